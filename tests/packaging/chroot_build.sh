#!/usr/bin/env bash
# chroot_build.sh ARCH ARCHIVE OUTDIR CACHE_DIR: builds the binary packages for ARCH (amd64, or
# i386 on an amd64 machine), tests and all, as a buildd would: in a clean bookworm chroot of ARCH
# that holds nothing but what mmdebstrap's buildd variant and `apt-get build-dep` bring, from the
# source archive and the tree's debian/. Checks that dpkg-buildpackage passed, that the package's
# tests ran and passed, and that the packages are for ARCH; the .debs and the log are left in
# OUTDIR/debs.
# The chroot is made from deb.debian.org once for each Build-Depends and kept in CACHE_DIR as a
# tarball; each build unpacks it afresh and leaves it as it was. Runs as root, so mmdebstrap works
# in root mode and its hooks reach the chroot's folder as "$1": files go in and out with tar and cp
# there, never through a pipe (see cross_build.sh). The build runs under the personality of ARCH, as
# a buildd's i386 chroot does, so that uname and CMake see i686, not the machine's x86_64.
set -u
arch=$1 archive=$(realpath "$2") out=$3 cache=$4
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../.." && pwd)
mirror=http://deb.debian.org/debian
case $arch in
  amd64) personality=x86_64 ;;
  i386) personality=i686 ;;
  *) echo "FAIL: $arch is not a Debian architecture this machine runs"; exit 1 ;;
esac

. "$here/package_version.sh"
rm -rf "$out" && mkdir -p "$out/debs" "$cache"
out=$(realpath "$out")
# The source package's files, as dpkg-source wants them.
tree=$out/source/orbelle-$upstream
cp "$archive" "$out/source.orig.tar.gz" && mkdir -p "$out/source" &&
  mv "$out/source.orig.tar.gz" "$out/source/orbelle_$upstream.orig.tar.gz"
tar -xzf "$archive" -C "$out/source"
[ -d "$tree" ] || { echo "FAIL: $archive does not unpack to orbelle-$upstream"; exit 1; }
(cd "$src" && git ls-files -z debian | xargs -0 cp --parents -t "$tree") || { echo "FAIL: no debian/"; exit 1; }
debian_version_for_archive "$tree" || exit 1

# Named after the build dependencies it was made for, and those alone.
build_depends=$(awk '/^Build-Depends:/ { on = 1; print; next } on && /^[A-Z]/ { exit } on' "$tree/debian/control" |
  sha256sum | cut -c1-16)
chroot_tar=$cache/bookworm-$arch-native-$build_depends.tar
if [ ! -f "$chroot_tar" ]; then
  rm -f "$cache/bookworm-$arch-native-"*
  echo "making the chroot $chroot_tar"
  start=$(date +%s)
  mmdebstrap --quiet --variant=buildd --architectures="$arch" \
    --customize-hook="mkdir \"\$1/tmp/source\" && cp -r \"$tree/debian\" \"\$1/tmp/source/\"" \
    --customize-hook="chroot \"\$1\" apt-get build-dep -y -qq /tmp/source >/dev/null" \
    --customize-hook='rm -rf "$1/tmp/source"' \
    bookworm "${chroot_tar%.tar}.part.tar" "$mirror" >"$out/chroot.log" 2>&1 ||
    { cat "$out/chroot.log"; echo "FAIL: mmdebstrap"; exit 1; }
  mv "${chroot_tar%.tar}.part.tar" "$chroot_tar"
  echo "chroot made in $(($(date +%s) - start)) s"
fi

# The build's status and log come out either way; the chroot goes.
start=$(date +%s)
jobs=$(nproc)
[ "$jobs" -le 6 ] || jobs=6
mmdebstrap --quiet --variant=custom --architectures="$arch" --skip=update \
  --setup-hook="tar --numeric-owner --xattrs --xattrs-include='*' -C \"\$1\" -xf \"$chroot_tar\"" \
  --customize-hook="mkdir \"\$1/build\" && cp -a \"$out/source\" \"\$1/build/\"" \
  --customize-hook="setarch $personality chroot \"\$1\" sh -c 'mkdir /build/debs && cd /build/source/orbelle-$upstream &&
    { dpkg-buildpackage -us -uc -b -j$jobs >/build/debs/build.log 2>&1; echo \$? >/build/debs/status; } &&
    mv ../*.deb ../*.changes /build/debs/ 2>/dev/null; true'" \
  --customize-hook="cp -a \"\$1/build/debs/.\" \"$out/debs/\"" \
  bookworm /dev/null >"$out/mmdebstrap.log" 2>&1 || { cat "$out/mmdebstrap.log"; echo "FAIL: mmdebstrap"; exit 1; }
log=$out/debs/build.log
[ "$(cat "$out/debs/status" 2>/dev/null)" = 0 ] || { tail -n 60 "$log"; echo "FAIL: the build for $arch"; exit 1; }
echo "dpkg-buildpackage for $arch in the chroot: $(($(date +%s) - start)) s"

failed=0
fail() { echo "FAIL: $*"; failed=1; }
# The tests ran, the unit and end-to-end ones among them, and none of the project's own checks of
# its packaging.
grep -E '^[0-9]+% tests passed, 0 tests failed out of [0-9]+' "$log" || fail "no test summary in the log"
for test in bmp_loader bmp_sources formats format_reads e2e_native e2e_bundle tool_fixtures_decode cli; do
  grep -Eq "Test +#[0-9]+: $test \.+ +Passed" "$log" || fail "$test did not run and pass"
done
for test in configure_checks library_checks install_layout; do
  ! grep -Eq "Test +#[0-9]+: $test " "$log" || fail "the package build ran $test"
done
for name in orbelle orbelle-bmp liborbelle-bmp1 liborbelle-bmp-dev; do
  deb=$out/debs/${name}_${version}_$arch.deb
  [ -f "$deb" ] || { fail "no $name for $arch"; continue; }
  echo "$(basename "$deb"): $(dpkg-deb -c "$deb" | grep -vc '/$') files, Depends: $(dpkg-deb -f "$deb" Depends)"
done
[ $failed -eq 0 ] && rm -rf "$out/source"
exit $failed
