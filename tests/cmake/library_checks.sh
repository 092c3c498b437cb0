#!/usr/bin/env bash
# library_checks.sh SOURCE_DIR WORK_DIR: builds and installs the decoder alone, checks what the
# install holds, what its archive and shared library define and export, then builds the example
# programs, C++ and C, the ways another project takes the decoder in (find_package,
# add_subdirectory, pkg-config, FetchContent) and runs them, and the Python example through ctypes.
set -u
src=$1 work=$2
failed=0
fail() { echo "FAIL: $*"; failed=$((failed + 1)); }
rm -rf "$work" && mkdir -p "$work"
src=$(cd "$src" && pwd) work=$(cd "$work" && pwd)

# step NAME COMMAND...: runs one step with its output in WORK/NAME.log, shown when it fails.
step() {
  local name=$1
  shift
  "$@" >"$work/$name.log" 2>&1 && return 0
  fail "$name: $*"
  cat "$work/$name.log"
  return 1
}
files_under() { (cd "$1" && find . ! -type d | LC_ALL=C sort); }

# The decoder on its own, without the viewer, the tools or anything they need.
library=$work/library prefix=$work/prefix
step library cmake -S "$src" -B "$library" -DCMAKE_BUILD_TYPE=Release -DORBELLE_VIEWER=OFF -DORBELLE_TOOLS=OFF \
  -DORBELLE_CLI=OFF &&
  step library-build cmake --build "$library" --parallel 2 &&
  step library-install cmake --install "$library" --prefix "$prefix" || exit 1
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:[A-Z]*=//p' "$library/CMakeCache.txt")
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$library/CMakeCache.txt")
# The public headers and no internal one, the archive, the shared library under its SONAME, the
# CMake package and the pkg-config file.
so=liborbelle-bmp.so major=${version%%.*}
runtime_files="./$libdir/$so.$major
./$libdir/$so.$version"
library_files="./include/orbelle/bmp.h
./include/orbelle/bmp.hpp
./include/orbelle/bmp_export.h
./include/orbelle/bmp_version.h
./$libdir/cmake/Orbelle/OrbelleConfig.cmake
./$libdir/cmake/Orbelle/OrbelleConfigVersion.cmake
./$libdir/cmake/Orbelle/OrbelleSharedTargets-release.cmake
./$libdir/cmake/Orbelle/OrbelleSharedTargets.cmake
./$libdir/cmake/Orbelle/OrbelleTargets-release.cmake
./$libdir/cmake/Orbelle/OrbelleTargets.cmake
./$libdir/liborbelle-bmp.a
./$libdir/$so
$runtime_files
./$libdir/pkgconfig/orbelle-bmp.pc"
library_files=$(LC_ALL=C sort <<<"$library_files")
installed=$(files_under "$prefix")
echo "the library installs: $(echo $installed)"
[ "$installed" = "$library_files" ] || fail "the library's install is not its headers, libraries and packages"
[ "$(readlink "$prefix/$libdir/$so")" = "$so.$major" ] && [ "$(readlink "$prefix/$libdir/$so.$major")" = "$so.$version" ] ||
  fail "$so is not a link to $so.$major, and that to $so.$version"

# Every name the archive defines is a C name of the interface or in namespace orbelle (its special
# names too: vtables, type information, guard variables, thunks, static locals), read in mangled
# form so that a return type or a template argument cannot pass for it. What the compiler adds on
# its own is allowed and listed: instantiations of the standard library's templates, and the weak,
# hidden reference to C++'s exception personality that every object with unwinding code carries.
archive=$prefix/$libdir/liborbelle-bmp.a
defined=$(nm --defined-only -g "$archive" | sed -n 's/^[0-9a-f]* \([A-Za-z]\) /\1 /p')
in_orbelle='^. (orbelle_bmp_[a-z0-9_]+$|_Z(T[VISHWTC]|GV|T[hv][0-9n_]*)?Z?N[rVK]*[RO]?7orbelle)'
compiler_made='^[WVu] (_Z(T[VIS])?Z?(St|N[rVK]*[RO]?(St|9__gnu_cxx))|DW\.ref\.__gxx_personality_v0$)'
[ -n "$defined" ] || fail "nm finds no names in the archive"
outside=$(grep -Ev "$in_orbelle" <<<"$defined" | grep -Ev "$compiler_made" | cut -c 3- | c++filt)
compiler_added=$(grep -Ev "$in_orbelle" <<<"$defined" | grep -E "$compiler_made" | cut -c 3- | c++filt)
echo "names the archive defines: $(grep -c . <<<"$defined"), in orbelle: $(grep -cE "$in_orbelle" <<<"$defined")"
[ -z "$compiler_added" ] || printf 'what the compiler adds:\n%s\n' "$compiler_added"
[ -z "$outside" ] || fail "the archive defines names outside namespace orbelle:"$'\n'"$outside"
# All of them hidden, the interface's too, so that a program or library linking the archive
# exports none of them.
seen=$(readelf -sW "$archive" | awk '($5 == "GLOBAL" || $5 == "WEAK") && $7 != "UND" { print $6, $8 }')
echo "visibility of the archive's names: $(cut -d ' ' -f 1 <<<"$seen" | sort | uniq -c | tr '\n' ' ')"
seen_outside=$(grep -v '^HIDDEN ' <<<"$seen" | cut -d ' ' -f 2 | c++filt)
[ -z "$seen_outside" ] || fail "the archive's names not hidden:"$'\n'"$seen_outside"
# What it needs from outside is the C library's alone: no name of the C++ runtime.
needed=$(comm -23 <(nm -u "$archive" | awk '{ print $2 }' | sort -u) <(nm --defined-only "$archive" | awk '{ print $3 }' | sort -u))
echo "the archive needs: $(echo $needed)"
cxx_runtime=$(grep -E '^(_Z|__cxa_|__gxx_|_Unwind_|__dynamic_cast)' <<<"$needed" | c++filt)
[ -z "$cxx_runtime" ] || fail "the archive needs the C++ runtime:"$'\n'"$cxx_runtime"

# The shared library: its SONAME, no C++ runtime library, and exactly the functions the C header
# declares exported.
shared=$prefix/$libdir/$so.$version
soname=$(objdump -p "$shared" | awk '$1 == "SONAME" { print $2 }')
libraries=$(objdump -p "$shared" | awk '$1 == "NEEDED" { print $2 }' | tr '\n' ' ')
echo "$so: SONAME $soname, needs $libraries"
[ "$soname" = "$so.$major" ] || fail "$so: SONAME ${soname:-none}, not $so.$major"
grep -qE 'libstdc\+\+|libgcc_s' <<<"$libraries" && fail "$so needs the C++ runtime: $libraries"
exported=$(nm -D --defined-only "$shared" | awk '{ print $2, $3 }' | sort)
declared=$(grep -oE '\borbelle_bmp_[a-z0-9_]+ *\(' "$prefix/include/orbelle/bmp.h" | tr -d ' (' | sed 's/^/T /' | sort -u)
echo "$so exports $(grep -c . <<<"$exported") names, bmp.h declares $(grep -c . <<<"$declared") functions"
[ -n "$declared" ] && [ "$exported" = "$declared" ] ||
  fail "$so does not export exactly the functions of bmp.h:"$'\n'"$(diff <(echo "$declared") <(echo "$exported"))"

# The archive in a shared library of someone else's, whole: it exports its own name and none of
# the decoder's.
printf 'int own_function(void) { return 0; }\n' >"$work/own.c"
step wrapper cc -shared -fPIC -o "$work/libwrapper.so" "$work/own.c" -Wl,--whole-archive "$archive" -Wl,--no-whole-archive &&
  { wrapper_names=$(nm -D --defined-only "$work/libwrapper.so" | awk '{ print $3 }' | tr '\n' ' ')
    echo "a shared library with the whole archive exports: $wrapper_names"
    [ "$wrapper_names" = "own_function " ] || fail "a shared library with the archive exports $wrapper_names"; }

# Pictures to decode: a 2 x 2 24-bit one, the same cut inside its pixels, a file that is no
# picture, and none at all.
pictures=$work/pictures
mkdir -p "$pictures"
le32() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $(($1 >> 8 & 255)))\\x00\\x00"; }
{
  printf 'BM' && le32 70 && le32 0 && le32 54
  le32 40 && le32 2 && le32 2 && printf '\x01\x00\x18\x00' && le32 0 && le32 16 && le32 0 && le32 0 && le32 0 && le32 0
  printf '\x10\x20\x30\x40\x50\x60\x00\x00\x70\x80\x90\xa0\xb0\xc0\x00\x00'
} >"$pictures/small.bmp"
head -c 60 "$pictures/small.bmp" >"$pictures/cut.bmp"
echo "not a picture" >"$pictures/text.bmp"

# decodes NAME COMMAND...: the command, given each picture, says on standard error what it decoded or why not, in one line
# of its own, with a status of 0 or 1, and nothing comes on standard output. Each refusal comes
# back as its own error.
decodes() {
  local name=$1 picture status expected out code said refusals= failed_before=$failed
  shift
  while read -r picture status expected; do
    out=$("$@" "$pictures/$picture" 2>"$work/said")
    code=$?
    said=$(cat "$work/said")
    [ -z "$out" ] || fail "$name $picture: printed on standard output: $out"
    [ "$code" = "$status" ] || fail "$name $picture: status $code, not $status"
    [ "${said#"$pictures/$picture: "}" != "$said" ] && [ "$(wc -l <"$work/said")" = 1 ] ||
      fail "$name $picture: said \"$said\", not one line of its own"
    if [ -n "$expected" ]; then
      [ "$said" = "$pictures/$picture: $expected" ] || fail "$name $picture: said \"$said\", not \"$expected\""
    else
      refusals+="${said#*: }"$'\n'
    fi
  done <<'EOF'
small.bmp 0 2 x 2, 24 bits a pixel
cut.bmp 1
text.bmp 1
missing.bmp 1
EOF
  [ "$(sort -u <<<"$refusals" | grep -c .)" = 3 ] || fail "$name: not three errors for three refusals: $refusals"
  [ $failed -gt $failed_before ] || echo "$name: decodes and refuses as it should"
}

# The examples as they are, from the install with find_package: the C++ one, and the C one with
# the shared library and with the archive.
step example cmake -S "$src/examples/decode" -B "$work/example" -DCMAKE_PREFIX_PATH="$prefix" &&
  step example-build cmake --build "$work/example" && decodes example "$work/example/decode"
for link in shared static; do
  [ $link = static ] && static=ON || static=OFF
  step example-c-$link cmake -S "$src/examples/decode-c" -B "$work/example-c-$link" -DCMAKE_PREFIX_PATH="$prefix" \
    -DDECODE_STATIC=$static -DCMAKE_C_FLAGS="-Wall -Wextra -pedantic -Werror" &&
    step example-c-$link-build cmake --build "$work/example-c-$link" &&
    decodes "C example ($link)" "$work/example-c-$link/decode"
done
readelf -d "$work/example-c-shared/decode" 2>/dev/null | grep -qF "[$so.$major]" ||
  fail "the C example linked with the shared library does not load $so.$major"

# The Python example through ctypes, with Debian's Python, on the installed shared library; it
# writes the pixels it decoded, red, green, blue, alpha, top row first.
python_decodes() {
  /usr/bin/python3 "$src/examples/decode-python/decode.py" "$1" "$shared" >"$work/python-$(basename "$1").out"
}
decodes "Python example" python_decodes
[ "$(cat "$work/python-small.bmp.out" 2>/dev/null)" = "908070ffc0b0a0ff
302010ff605040ff" ] || fail "the Python example decoded $(cat "$work/python-small.bmp.out" 2>/dev/null)"

# The decoder only at a version of the same major number, 1.0 to its own; the shared library as a
# component.
mkdir -p "$work/wants"
printf '%s\n' 'cmake_minimum_required(VERSION 3.25)' 'project(Wants LANGUAGES NONE)' \
  'find_package(Orbelle ${WANTED} REQUIRED COMPONENTS bmp bmp_shared)' >"$work/wants/CMakeLists.txt"
while read -r wanted expected; do
  log=$work/wants-$wanted.log
  cmake -S "$work/wants" -B "$work/wants-$wanted" -DWANTED="$wanted" -DCMAKE_PREFIX_PATH="$prefix" >"$log" 2>&1 &&
    result=found || result=refused
  [ "$result" = "$expected" ] || { fail "find_package(Orbelle $wanted): $result $version"; cat "$log"; }
  if [ "$result" = refused ] && ! grep -qF "compatible with requested version \"$wanted\"" "$log"; then
    fail "find_package(Orbelle $wanted): refused, but not for its version"; cat "$log"
  fi
done <<EOF
1.0 found
$version found
0.9 refused
$(awk -F. '{ print $1 "." $2 + 1 }' <<<"$version") refused
2.0 refused
EOF

# Another project's own program with names of the viewer's layer and the scaler, and its own
# library linking the decoder, installed with its CMake targets: from the install, and with
# Orbelle as its subproject, whose install it leaves out but for the component asked for.
for how in installed subproject; do
  consumer=$work/consumer-$how
  [ $how = installed ] && orbelle=-DCMAKE_PREFIX_PATH="$prefix" || orbelle=-DORBELLE_SOURCE_DIR="$src"
  # A subproject builds the shared library only when asked.
  step consumer-$how cmake -S "$src/tests/cmake/consumer" -B "$consumer" -DCMAKE_BUILD_TYPE=Release "$orbelle" \
    -DDECODE_EXAMPLE="$src/examples/decode" -DORBELLE_SHARED_LIBRARY=ON || continue
  # The library first: its install needs nothing else.
  step consumer-$how-library cmake --build "$consumer" --target pictures --parallel 2 &&
    step consumer-$how-install cmake --install "$consumer" --prefix "$consumer-install" || continue
  installed=$(files_under "$consumer-install")
  echo "consumer ($how) installs: $(echo $installed)"
  [ "$installed" = "./$libdir/cmake/Consumer/ConsumerTargets-release.cmake
./$libdir/cmake/Consumer/ConsumerTargets.cmake
./$libdir/libpictures.a" ] || fail "consumer ($how): its install holds more or less than its own library"
  grep -q 'INTERFACE_LINK_LIBRARIES "Orbelle::bmp"' "$consumer-install/$libdir/cmake/Consumer/ConsumerTargets.cmake" ||
    fail "consumer ($how): its installed library does not link Orbelle::bmp"
  step consumer-$how-build cmake --build "$consumer" --parallel 2 || continue
  decodes "consumer ($how)" "$consumer/decode"
  own=$(nm -C --defined-only "$consumer/decode" | grep -cE ' T (LoadBmp|readShortInt|readLongInt|scaleDown)\(')
  [ "$own" = 4 ] || fail "consumer ($how): not its own four names in its program, but $own"
done
# The subproject's two components, development and run time, are the library's install.
if [ -d "$work/consumer-subproject-install" ] &&
  step consumer-development cmake --install "$work/consumer-subproject" --prefix "$work/component" \
    --component Orbelle_Development &&
  step consumer-runtime cmake --install "$work/consumer-subproject" --prefix "$work/component" \
    --component Orbelle_Runtime; then
  [ "$(files_under "$work/component")" = "$library_files" ] ||
    fail "the subproject's Orbelle_Development and Orbelle_Runtime are not the library's install: $(files_under "$work/component")"
fi

# With pkg-config and the compiler alone: the C++ example, and the C one with the C compiler, which
# links no C++ runtime, against the shared library and against the archive.
export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
[ "$(pkg-config --modversion orbelle-bmp)" = "$version" ] || fail "pkg-config: not version $version"
step pkg-config g++ -std=c++17 -Wall -Wextra -o "$work/decode-pc" "$src/examples/decode/decode.cpp" \
  "$src/tests/cmake/consumer/own_names.cpp" $(pkg-config --cflags --libs orbelle-bmp) &&
  decodes pkg-config env LD_LIBRARY_PATH="$prefix/$libdir" "$work/decode-pc"
c99="cc -std=c99 -Wall -Wextra -pedantic -Werror"
step pkg-config-c $c99 -o "$work/decode-c-pc" "$src/examples/decode-c/decode.c" $(pkg-config --cflags --libs orbelle-bmp) &&
  decodes "pkg-config, C" env LD_LIBRARY_PATH="$prefix/$libdir" "$work/decode-c-pc"
step pkg-config-c-static $c99 -o "$work/decode-c-pc-static" "$src/examples/decode-c/decode.c" \
  $(pkg-config --cflags orbelle-bmp) -Wl,-Bstatic $(pkg-config --static --libs orbelle-bmp) -Wl,-Bdynamic &&
  decodes "pkg-config --static, C" "$work/decode-c-pc-static"
readelf -d "$work/decode-c-pc-static" 2>/dev/null | grep -q 'NEEDED.*liborbelle' &&
  fail "the C example linked -Bstatic still loads the shared library"

# The version the headers give and the one the library says at run time are the project's.
printf '%s\n' '#include <orbelle/bmp.h>' '#include <stdio.h>' '#include <string.h>' \
  'int main(void) { printf("%d.%d.%d %s %s\n", ORBELLE_BMP_VERSION_MAJOR, ORBELLE_BMP_VERSION_MINOR,' \
  '  ORBELLE_BMP_VERSION_PATCH, ORBELLE_BMP_VERSION_STRING, orbelle_bmp_version()); return 0; }' >"$work/version.c"
step version $c99 -o "$work/version" "$work/version.c" $(pkg-config --cflags --libs orbelle-bmp) &&
  { said=$(LD_LIBRARY_PATH="$prefix/$libdir" "$work/version")
    [ "$said" = "$version $version $version" ] || fail "the versions are $said, not $version"; }

# With FetchContent from this repository at its checked-out commit, into a C project. Sources that
# are no checkout of their own (an unpacked source package, which may lie inside another one) have
# no commit to fetch.
if [ "$(git -C "$src" rev-parse --show-toplevel 2>/dev/null)" = "$(cd "$src" && pwd -P)" ] &&
  commit=$(git -C "$src" rev-parse --verify -q HEAD); then
  step fetch cmake -S "$src/tests/cmake/fetch" -B "$work/fetch" -DORBELLE_REPOSITORY="file://$src" \
    -DORBELLE_TAG="$commit" -DDECODE_C_EXAMPLE="$src/examples/decode-c" &&
    step fetch-build cmake --build "$work/fetch" --parallel 2 && decodes FetchContent "$work/fetch/decode"
else
  echo "FetchContent: not tried, $src is not the top of a Git checkout"
fi

[ $failed -eq 0 ] && rm -rf "$work"
exit $((failed > 0))
