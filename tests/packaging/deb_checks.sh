#!/usr/bin/env bash
# deb_checks.sh DEB_DIR OUTDIR: checks the binary packages dpkg-buildpackage left in DEB_DIR: what
# orbelle holds and declares, how its binaries are built and linked, and that orbelle-dbgsym holds
# the debug information of each of them; what liborbelle-bmp-dev holds and declares, and how its
# archive is built (the shared library's package: shared_library_checks.sh).
set -u
debs=$1 out=$2
failed=0
fail() { echo "FAIL: $*"; failed=1; }

deb=$(ls "$debs"/orbelle_*.deb) && dbgsym=$(ls "$debs"/orbelle-dbgsym_*.deb) &&
  dev=$(ls "$debs"/liborbelle-bmp-dev_*.deb) || { echo "FAIL: no packages"; exit 1; }
rm -rf "$out" && mkdir -p "$out"
triplet=$(dpkg-architecture -qDEB_HOST_MULTIARCH)

# holds DEB PATH...: the package holds exactly these files under /usr, and no maintainer script:
# it runs nothing when it is installed.
holds() {
  local deb=$1 files expected control
  shift
  files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort)
  expected=$(printf './usr/%s\n' "$@" | sort)
  [ "$files" = "$expected" ] || fail "$(basename "$deb") does not hold the expected files:
$(diff <(echo "$expected") <(echo "$files"))"
  control=$(dpkg-deb -I "$deb" | awk '/^ +[0-9]+ bytes/ { print $NF }' | sort | tr '\n' ' ')
  [ "$control" = "control md5sums " ] || fail "$(basename "$deb") control members: $control"
}
holds "$deb" bin/orbelle bin/orbelle-host "lib/$triplet/orbelle/OrbelleBundle.so" \
  share/doc/orbelle/README.md.gz share/doc/orbelle/changelog.Debian.gz share/doc/orbelle/changelog.gz \
  share/doc/orbelle/copyright share/doc/orbelle/docs/screenshot.png share/lintian/overrides/orbelle \
  share/man/man1/orbelle-host.1.gz share/man/man1/orbelle.1.gz share/orbelle/picture.bmp
# The tool's own package: the program and its manual page.
tool=$(ls "$debs"/orbelle-bmp_*.deb) || { echo "FAIL: no orbelle-bmp package"; exit 1; }
holds "$tool" bin/orbelle-bmp share/doc/orbelle-bmp/changelog.Debian.gz share/doc/orbelle-bmp/changelog.gz \
  share/doc/orbelle-bmp/copyright share/lintian/overrides/orbelle-bmp share/man/man1/orbelle-bmp.1.gz
# The CMake targets' file of each configuration is named after it: Debian builds None.
doc=share/doc/liborbelle-bmp-dev cmake=lib/$triplet/cmake/Orbelle
holds "$dev" include/orbelle/bmp.h include/orbelle/bmp.hpp include/orbelle/bmp_export.h \
  include/orbelle/bmp_version.h "lib/$triplet/liborbelle-bmp.a" "lib/$triplet/liborbelle-bmp.so" \
  "lib/$triplet/pkgconfig/orbelle-bmp.pc" "$cmake/OrbelleConfig.cmake" "$cmake/OrbelleConfigVersion.cmake" \
  "$cmake/OrbelleTargets.cmake" "$cmake/OrbelleTargets-none.cmake" "$cmake/OrbelleSharedTargets.cmake" \
  "$cmake/OrbelleSharedTargets-none.cmake" $doc/changelog.Debian.gz $doc/changelog.gz $doc/copyright \
  $doc/examples/decode/CMakeLists.txt $doc/examples/decode/decode.cpp \
  $doc/examples/decode-c/CMakeLists.txt $doc/examples/decode-c/decode.c \
  share/lintian/overrides/liborbelle-bmp-dev

# Unpacked where dpkg-shlibdeps expects a package's files.
root=$out/unpacked/debian/orbelle
mkdir -p "$root/DEBIAN" && dpkg-deb -x "$deb" "$root"
# The program links liborbelle-bmp1's library: unpacked beside it with its symbols file, as
# dpkg-shlibdeps finds it in a package build.
lib_root=$out/unpacked/debian/liborbelle-bmp1
mkdir -p "$lib_root" && dpkg-deb -x "$(ls "$debs"/liborbelle-bmp1_*.deb)" "$lib_root" &&
  dpkg-deb -e "$(ls "$debs"/liborbelle-bmp1_*.deb)" "$lib_root/DEBIAN"
printf 'Source: orbelle\n\nPackage: orbelle\nArchitecture: any\n\nPackage: liborbelle-bmp1\nArchitecture: any\n' \
  >"$out/unpacked/debian/control"
elves=$(cd "$root" && find * -type f -exec sh -c 'head -c 4 "$1" | grep -q "ELF"' _ {} \; -print | sort)
echo "ELF files: $(echo $elves)"
[ "$(wc -w <<<"$elves")" -eq 3 ] || fail "not the three ELF files: $elves"

debug_files=$(dpkg-deb -c "$dbgsym" | awk '$1 !~ /^d/ { print $6 }')
for elf in $elves; do
  # Bookworm's C start files carry no control-flow marking, so no program linked here can have
  # it, and Debian 12's build flags do not ask for it; everything else must be there.
  report=$(hardening-check --nocfprotection "$root/$elf") || fail "hardening-check $elf:"$'\n'"$report"
  echo "hardening-check $elf:"; sed -n 's/^ /    /p' <<<"$report"
  # Stripped of the compiler's notes as well as of symbols.
  readelf -S -W "$root/$elf" | grep -q ' \.comment ' && fail "$elf keeps its .comment section"
  # Its debug information, found by its build ID.
  id=$(readelf -n "$root/$elf" | sed -n 's/^ *Build ID: //p')
  grep -qx "\./usr/lib/debug/\.build-id/${id:0:2}/${id:2}\.debug" <<<"$debug_files" ||
    fail "orbelle-dbgsym lacks the debug information of $elf (build ID ${id:-none})"
  # Every library it records it calls, but for the host's GL, GLU and GLUT, loaded on purpose
  # for the bundle.
  unused=$(LD_LIBRARY_PATH=$lib_root/usr/lib/$triplet ldd -u -r "$root/$elf" | sed -n 's|^\t.*/||p' | sort | tr '\n' ' ')
  expected=
  [ "$elf" = usr/bin/orbelle-host ] && expected="libGL.so.1 libGLU.so.1 libglut.so.3.12 "
  [ "$unused" = "$expected" ] || fail "$elf links libraries it does not use: ${unused:-none} (expected: ${expected:-none})"
done

# Depends is what dpkg-shlibdeps finds, warning of nothing, and nothing else.
shlibdeps=$(cd "$out/unpacked" && dpkg-shlibdeps -O $(printf -- "-edebian/orbelle/%s " $elves) 2>"$out/shlibdeps.err")
[ -s "$out/shlibdeps.err" ] && fail "dpkg-shlibdeps warns: $(cat "$out/shlibdeps.err")"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
[ "$depends" = "${shlibdeps#shlibs:Depends=}" ] || fail "Depends is not what dpkg-shlibdeps finds (${shlibdeps#shlibs:Depends=})"

# The library's development package: for every architecture at once, needing the shared library of
# its own version, whose link it holds (the archive needs the C library alone, which every
# compiler's installation brings).
fields=$(dpkg-deb -f "$dev" Section Multi-Arch Depends Pre-Depends Recommends | tr '\n' ' ')
echo "liborbelle-bmp-dev: $fields"
[ "$fields" = "Section: libdevel Multi-Arch: same Depends: liborbelle-bmp1 (= $(dpkg-deb -f "$dev" Version)) " ] ||
  fail "liborbelle-bmp-dev declares: $fields"
dev_root=$out/unpacked/dev
mkdir -p "$dev_root" && dpkg-deb -x "$dev" "$dev_root"
dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/doc/orbelle/changelog.gz |
  cmp -s - "$dev_root/usr/$doc/changelog.gz" || fail "liborbelle-bmp-dev's change log is not the program's"
# Each object of the archive: stripped of its debug information and the compiler's notes (the
# GNU stack note stays), and built with the stack protector that dpkg-buildflags asks for.
archive=$dev_root/usr/lib/$triplet/liborbelle-bmp.a
mkdir -p "$out/objects" && (cd "$out/objects" && ar x "$archive") || fail "ar cannot read the archive"
objects=$(ar t "$archive")
echo "archive members: $(echo $objects)"
for o in $objects; do
  readelf -h "$out/objects/$o" | grep -Eq 'Type: +REL ' || fail "$o is not a relocatable object"
  readelf -S -W "$out/objects/$o" | grep -Eq ' \.(debug_[a-z_]*|comment) ' &&
    fail "$o keeps debug information or a .comment section"
done
nm -u "$archive" | grep -qw __stack_chk_fail || fail "no object of the archive is built with the stack protector"

# The manual names the package's own paths, with hyphens as roff writes them.
roff_lib=/usr/lib/${triplet//-/\\-}/orbelle/OrbelleBundle.so
zcat "$root/usr/share/man/man1/orbelle.1.gz" | grep -qxF '.I /usr/share/orbelle/picture.bmp' ||
  fail "orbelle(1) does not name /usr/share/orbelle/picture.bmp"
zcat "$root/usr/share/man/man1/orbelle-host.1.gz" | grep -qxF ".I $roff_lib" ||
  fail "orbelle-host(1) does not name $roff_lib"
[ $failed -eq 0 ] && rm -rf "$out"
exit $failed
