#!/usr/bin/env bash
# library_checks.sh SOURCE_DIR WORK_DIR: builds and installs the decoder alone, checks what the
# install holds and what its archive defines, then builds the example program the three ways
# another project takes the decoder in (find_package, add_subdirectory, pkg-config) and runs it.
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
step library cmake -S "$src" -B "$library" -DCMAKE_BUILD_TYPE=Release -DORBELLE_VIEWER=OFF -DORBELLE_TOOLS=OFF &&
  step library-build cmake --build "$library" --parallel 2 &&
  step library-install cmake --install "$library" --prefix "$prefix" || exit 1
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:[A-Z]*=//p' "$library/CMakeCache.txt")
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$library/CMakeCache.txt")
# The public headers and no internal one, the archive, the CMake package and the pkg-config file.
library_files="./include/orbelle/bmp.h
./include/orbelle/bmp.hpp
./include/orbelle/bmp_interim.h
./$libdir/cmake/Orbelle/OrbelleConfig.cmake
./$libdir/cmake/Orbelle/OrbelleConfigVersion.cmake
./$libdir/cmake/Orbelle/OrbelleTargets-release.cmake
./$libdir/cmake/Orbelle/OrbelleTargets.cmake
./$libdir/liborbelle-bmp.a
./$libdir/pkgconfig/orbelle-bmp.pc"
installed=$(files_under "$prefix")
echo "the library installs: $(echo $installed)"
[ "$installed" = "$library_files" ] || fail "the library's install is not its header, archive and packages"

# Every name the archive defines is a C name of the interface (orbelle_bmp_) or in namespace
# orbelle (its special names too: vtables, type information, guard variables, thunks, static
# locals), read in mangled form so that a return type or a template argument cannot pass for it. What the compiler adds on its own is allowed
# and listed: instantiations of the standard library's templates, and the weak, hidden reference
# to C++'s exception personality that every object with unwinding code carries.
defined=$(nm --defined-only -g "$prefix/$libdir/liborbelle-bmp.a" | sed -n 's/^[0-9a-f]* \([A-Za-z]\) /\1 /p')
in_orbelle='^. (orbelle_bmp_|_Z(T[VISHWTC]|GV|T[hv][0-9n_]*)?Z?N[rVK]*[RO]?7orbelle)'
compiler_made='^[WVu] (_Z(T[VIS])?Z?(St|N[rVK]*[RO]?(St|9__gnu_cxx))|DW\.ref\.__gxx_personality_v0$)'
[ -n "$defined" ] || fail "nm finds no names in the archive"
outside=$(grep -Ev "$in_orbelle" <<<"$defined" | grep -Ev "$compiler_made" | cut -c 3- | c++filt)
compiler_added=$(grep -Ev "$in_orbelle" <<<"$defined" | grep -E "$compiler_made" | cut -c 3- | c++filt)
echo "names the archive defines: $(grep -c . <<<"$defined"), in orbelle: $(grep -cE "$in_orbelle" <<<"$defined")"
[ -z "$compiler_added" ] || printf 'what the compiler adds:\n%s\n' "$compiler_added"
[ -z "$outside" ] || fail "the archive defines names outside namespace orbelle:"$'\n'"$outside"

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

# decodes NAME PROGRAM: the program says on standard error what it decoded or why not, in one line
# of its own, with a status of 0 or 1, and nothing comes on standard output. Each refusal comes
# back as its own error.
decodes() {
  local name=$1 program=$2 picture status expected out code said refusals= failed_before=$failed
  while read -r picture status expected; do
    out=$("$program" "$pictures/$picture" 2>"$work/said")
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

# The example as it is, from the install with find_package.
step example cmake -S "$src/examples/decode" -B "$work/example" -DCMAKE_PREFIX_PATH="$prefix" &&
  step example-build cmake --build "$work/example" && decodes example "$work/example/decode"

# The decoder only at a version of the same major number, 1.0 to its own.
mkdir -p "$work/wants"
printf '%s\n' 'cmake_minimum_required(VERSION 3.25)' 'project(Wants LANGUAGES NONE)' \
  'find_package(Orbelle ${WANTED} REQUIRED)' >"$work/wants/CMakeLists.txt"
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
1.1 refused
2.0 refused
EOF

# Another project's own program with names of the viewer's layer and the scaler, and its own
# library linking the decoder, installed with its CMake targets: from the install, and with
# Orbelle as its subproject, whose install it leaves out but for the component asked for.
for how in installed subproject; do
  consumer=$work/consumer-$how
  [ $how = installed ] && orbelle=-DCMAKE_PREFIX_PATH="$prefix" || orbelle=-DORBELLE_SOURCE_DIR="$src"
  step consumer-$how cmake -S "$src/tests/cmake/consumer" -B "$consumer" -DCMAKE_BUILD_TYPE=Release "$orbelle" \
    -DDECODE_EXAMPLE="$src/examples/decode" || continue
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
if [ -d "$work/consumer-subproject-install" ] &&
  step consumer-component cmake --install "$work/consumer-subproject" --prefix "$work/component" \
    --component Orbelle_Development; then
  [ "$(files_under "$work/component")" = "$library_files" ] ||
    fail "the subproject's Orbelle_Development is not the library's install: $(files_under "$work/component")"
fi

# With pkg-config and the compiler alone.
export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
[ "$(pkg-config --modversion orbelle-bmp)" = "$version" ] || fail "pkg-config: not version $version"
step pkg-config g++ -std=c++17 -Wall -Wextra -o "$work/decode-pc" "$src/examples/decode/decode.cpp" \
  "$src/tests/cmake/consumer/own_names.cpp" $(pkg-config --cflags --libs orbelle-bmp) &&
  decodes pkg-config "$work/decode-pc"

[ $failed -eq 0 ] && rm -rf "$work"
exit $((failed > 0))
