#!/usr/bin/env bash
# deb_checks.sh OUTDIR: run in the build tree; makes the .deb there with cpack and checks what it
# declares, what it holds, and that lintian finds no error or warning in it.
set -u
out=$1
failed=0
fail() { echo "FAIL: $*"; failed=1; }

rm -rf "$out"
cpack -G DEB -B "$out" >/dev/null || { echo "FAIL: cpack"; exit 1; }
deb=$(ls "$out"/orbelle_*.deb)

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# What the binaries link, as dpkg-shlibdeps finds it, and the driver it cannot see.
for p in libc6 libstdc++6 libgcc-s1 libopengl0 libglx0 libglut3.12 libglu1-mesa libgl1-mesa-dri; do
  [[ ", $depends," == *", $p "* || ", $depends," == *", $p,"* ]] || fail "Depends lacks $p"
done

files=$(dpkg-deb -c "$deb" | awk '{ print $6 }')
for f in usr/bin/orbelle usr/bin/orbelle-host usr/lib/orbelle/OrbelleBundle.so usr/share/orbelle/picture.bmp \
         usr/share/man/man1/orbelle.1.gz usr/share/man/man1/orbelle-host.1.gz \
         usr/share/doc/orbelle/copyright usr/share/doc/orbelle/changelog.gz usr/share/doc/orbelle/README.md; do
  grep -qx "\./$f" <<<"$files" || fail "the package lacks /$f"
done

lintian --fail-on error,warning "$deb" || fail "lintian"
exit $failed
