#!/usr/bin/env bash
# deb_checks.sh OUTDIR SOURCE_DIR: run in the build tree; makes the .deb there with cpack and checks
# what it declares, what it holds, how its binaries are built and linked, that another build of
# the same sources elsewhere gives the same bytes, and that lintian finds no error or warning.
set -u
out=$1 src=$2
failed=0
fail() { echo "FAIL: $*"; failed=1; }

rm -rf "$out" && mkdir -p "$out"
# Nothing from the caller's environment may make the package reproducible.
env -u SOURCE_DATE_EPOCH cpack -G DEB -B "$out/package" >"$out/cpack.log" 2>&1 ||
  { echo "FAIL: cpack"; cat "$out/cpack.log"; exit 1; }
deb=$(ls "$out"/package/orbelle_*.deb)

files=$(dpkg-deb -c "$deb" | awk '{ print $6 }')
for f in usr/bin/orbelle usr/bin/orbelle-host usr/lib/orbelle/OrbelleBundle.so usr/share/orbelle/picture.bmp \
         usr/share/man/man1/orbelle.1.gz usr/share/man/man1/orbelle-host.1.gz \
         usr/share/doc/orbelle/copyright usr/share/doc/orbelle/changelog.gz usr/share/doc/orbelle/README.md \
         usr/share/doc/orbelle/docs/screenshot.png; do
  grep -qx "\./$f" <<<"$files" || fail "the package lacks /$f"
done

# Unpacked where dpkg-shlibdeps expects a package's files.
root=$out/unpacked/debian/orbelle
mkdir -p "$root/DEBIAN" && dpkg-deb -x "$deb" "$root"
printf 'Source: orbelle\n\nPackage: orbelle\nArchitecture: any\n' >"$out/unpacked/debian/control"
elves=$(cd "$root" && find * -type f -exec sh -c 'head -c 4 "$1" | grep -q "ELF"' _ {} \; -print | sort)
echo "ELF files: $(echo $elves)"
[ "$(wc -w <<<"$elves")" -eq 3 ] || fail "not the three ELF files: $elves"

for elf in $elves; do
  # Bookworm's C start files carry no control-flow marking, so no program linked here can have
  # it, and Debian 12's build flags do not ask for it; everything else must be there.
  report=$(hardening-check --nocfprotection "$root/$elf") || fail "hardening-check $elf:"$'\n'"$report"
  # Every library it records it calls, but for the host's GL, GLU and GLUT, loaded on purpose
  # for the bundle.
  unused=$(ldd -u -r "$root/$elf" | sed -n 's|^\t.*/||p' | sort | tr '\n' ' ')
  expected=
  [ "$elf" = usr/bin/orbelle-host ] && expected="libGL.so.1 libGLU.so.1 libglut.so.3.12 "
  [ "$unused" = "$expected" ] || fail "$elf links libraries it does not use: ${unused:-none} (expected: ${expected:-none})"
done

# Depends is what dpkg-shlibdeps finds, warning of nothing, and the GL vendor it cannot see.
shlibdeps=$(cd "$out/unpacked" && dpkg-shlibdeps -O $(printf -- "-edebian/orbelle/%s " $elves) 2>"$out/shlibdeps.err")
[ -s "$out/shlibdeps.err" ] && fail "dpkg-shlibdeps warns: $(cat "$out/shlibdeps.err")"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
[ "$depends" = "libglx-mesa0, ${shlibdeps#shlibs:Depends=}" ] ||
  fail "Depends is not libglx-mesa0 and what dpkg-shlibdeps finds (${shlibdeps#shlibs:Depends=})"

# The manual names the package's own paths.
zcat "$root/usr/share/man/man1/orbelle.1.gz" | grep -q '^\.I /usr/share/orbelle/picture\.bmp$' ||
  fail "orbelle(1) does not name /usr/share/orbelle/picture.bmp"
zcat "$root/usr/share/man/man1/orbelle-host.1.gz" | grep -q '^\.I /usr/lib/orbelle/OrbelleBundle\.so$' ||
  fail "orbelle-host(1) does not name /usr/lib/orbelle/OrbelleBundle.so"

# The same sources, copied to another path and built in another tree (without the tests and
# benchmarks, which the package does not hold), give the same package, byte for byte.
mkdir -p "$out/source"
(cd "$src" && git ls-files -co --exclude-standard -z | xargs -0 cp --parents -t "$out/source") ||
  fail "cannot copy the sources"
if cmake -S "$out/source" -B "$out/tree" -DCMAKE_BUILD_TYPE="$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' CMakeCache.txt)" \
     -DORBELLE_TESTS=OFF -DORBELLE_BENCH=OFF >"$out/tree.log" 2>&1 &&
   cmake --build "$out/tree" -j 4 >>"$out/tree.log" 2>&1 &&
   (cd "$out/tree" && env -u SOURCE_DATE_EPOCH cpack -G DEB -B "$out/again") >>"$out/tree.log" 2>&1; then
  cmp "$deb" "$out"/again/orbelle_*.deb || fail "another build of the same sources gives another package"
else
  fail "the second build failed"; cat "$out/tree.log"
fi

lintian --fail-on error,warning "$deb" || fail "lintian"
[ $failed -eq 0 ] && rm -rf "$out/source" "$out/tree"
exit $failed
