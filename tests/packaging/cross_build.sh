#!/usr/bin/env bash
# cross_build.sh ARCHIVE ARCH NATIVE_DEB_DIR OUTDIR CACHE_DIR: cross-builds the binary packages for
# the Debian architecture ARCH the Debian way, in a clean bookworm chroot that holds nothing but
# what mmdebstrap's buildd variant, the cross compiler and `apt-get build-dep -a ARCH` bring, and
# checks that they hold the files of the native build's packages in NATIVE_DEB_DIR, built for ARCH.
# The chroot is made from deb.debian.org once for each Build-Depends and kept in CACHE_DIR as a
# tarball; each build unpacks it afresh and leaves it as it was. Runs as root, so mmdebstrap works
# in root mode and its hooks reach the chroot's folder as "$1": files go in and out with tar and cp
# there. Not with its tar-in: that pipes the tarball into tar, which stops reading at the archive's
# end mark, and mmdebstrap's own tarballs run on past it, so the pipe's writer dies of SIGPIPE
# whenever tar is the quicker ("special hook failed with exit code 13").
set -u
archive=$(realpath "$1") arch=$2 native=$(realpath "$3") out=$4 cache=$5
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../.." && pwd)
failed=0
fail() { echo "FAIL: $*"; failed=1; }
profiles=cross,nocheck
mirror=http://deb.debian.org/debian

ls "$native"/*.deb >/dev/null 2>&1 || { echo "FAIL: no native packages in $native"; exit 1; }
. "$here/package_version.sh"
rm -rf "$out" && mkdir -p "$out/debs" "$cache"
out=$(realpath "$out")
# The source package's files, as dpkg-source wants them.
tree=$out/source/orbelle-$upstream
mkdir -p "$tree"
cp "$archive" "$out/source/orbelle_$upstream.orig.tar.gz"
tar -xzf "$archive" -C "$out/source"
(cd "$src" && git ls-files -z debian | xargs -0 cp --parents -t "$tree") || { echo "FAIL: no debian/"; exit 1; }
debian_version_for_archive "$tree" || exit 1

# Named after the build dependencies it was made for.
build_depends=$(sed -n '/^Build-Depends:/,/^[A-Z]/p' "$tree/debian/control" | sha256sum | cut -c1-16)
chroot_tar=$cache/bookworm-$arch-$build_depends.tar
if [ ! -f "$chroot_tar" ]; then
  rm -f "$cache/bookworm-$arch-"*
  echo "making the chroot $chroot_tar"
  start=$(date +%s)
  mmdebstrap --quiet --variant=buildd --architectures="$(dpkg --print-architecture),$arch" \
    --include="crossbuild-essential-$arch" \
    --customize-hook="mkdir \"\$1/tmp/source\" && cp -r \"$tree/debian\" \"\$1/tmp/source/\"" \
    --customize-hook="chroot \"\$1\" apt-get build-dep -y -qq -a $arch -P $profiles /tmp/source >/dev/null" \
    --customize-hook='rm -rf "$1/tmp/source"' \
    bookworm "${chroot_tar%.tar}.part.tar" "$mirror" >"$out/chroot.log" 2>&1 || { cat "$out/chroot.log"; echo "FAIL: mmdebstrap"; exit 1; }
  mv "${chroot_tar%.tar}.part.tar" "$chroot_tar"
  echo "chroot made in $(($(date +%s) - start)) s"
fi

# The build's status and log come out either way; the chroot goes.
start=$(date +%s)
jobs=$(nproc)
[ "$jobs" -le 6 ] || jobs=6
mmdebstrap --quiet --variant=custom --skip=update --setup-hook="tar --numeric-owner --xattrs --xattrs-include='*' -C \"\$1\" -xf \"$chroot_tar\"" \
  --customize-hook="mkdir \"\$1/build\" && cp -a \"$out/source\" \"\$1/build/\"" \
  --customize-hook="chroot \"\$1\" sh -c 'mkdir /build/debs && cd /build/source/orbelle-$upstream &&
    { dpkg-buildpackage -a $arch -P$profiles -us -uc -b -j$jobs >/build/debs/build.log 2>&1; echo \$? >/build/debs/status; } &&
    mv ../*.deb ../*.changes /build/debs/ 2>/dev/null; true'" \
  --customize-hook="cp -a \"\$1/build/debs/.\" \"$out/debs/\"" \
  bookworm /dev/null >"$out/mmdebstrap.log" 2>&1 || { cat "$out/mmdebstrap.log"; echo "FAIL: mmdebstrap"; exit 1; }
[ "$(cat "$out/debs/status" 2>/dev/null)" = 0 ] || { tail -n 40 "$out/debs/build.log"; echo "FAIL: the cross build"; exit 1; }
echo "dpkg-buildpackage -a $arch -P$profiles in the chroot: $(($(date +%s) - start)) s"

# Each package: the native one's files, with the native library folder named for ARCH (the debug
# symbols' files are named after build IDs, so only their count); the same control fields but
# the architecture, the size and the libraries depended on, of which ARCH may need more (i386's
# programs call libgcc's 64-bit division); each ELF file built for ARCH, the rest the same bytes.
native_triplet=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
triplet=$(dpkg-architecture -a"$arch" -qDEB_HOST_MULTIARCH 2>/dev/null)
machine=$(dpkg-architecture -a"$arch" -qDEB_HOST_GNU_CPU 2>/dev/null)
files() { dpkg-deb -c "$1" | awk '{ print $6 }' | sort; }
fields() { dpkg-deb -f "$1" | grep -Ev '^(Architecture|Installed-Size|Build-Ids|Depends):'; }
depends() { dpkg-deb -f "$1" Depends | tr ',|' '\n\n' | awk 'NF { print $1 }' | sort; }
for deb in "$native"/*.deb; do
  name=$(basename "$deb" | sed 's/_.*//')
  cross=$(ls "$out/debs/${name}_${version}_$arch.deb" 2>/dev/null) || { fail "no $name for $arch"; continue; }
  if [ "${name%-dbgsym}" != "$name" ]; then
    [ "$(files "$deb" | grep -vc '/$')" = "$(files "$cross" | grep -vc '/$')" ] || fail "$name: not as many files as natively"
  else
    diff <(files "$deb" | sed "s|/$native_triplet/|/$triplet/|") <(files "$cross") >"$out/$name.files.diff" ||
      fail "$name does not hold the native package's files: $(cat "$out/$name.files.diff")"
  fi
  diff <(fields "$deb") <(fields "$cross") >"$out/$name.fields.diff" ||
    fail "$name's control fields differ from the native package's: $(cat "$out/$name.fields.diff")"
  missing=$(comm -13 <(depends "$cross") <(depends "$deb"))
  [ -z "$missing" ] || fail "$name for $arch does not depend on $(echo $missing)"
  [ "$(dpkg-deb -f "$cross" Architecture)" = "$arch" ] || fail "$name is not for $arch"
  echo "$(basename "$cross"): $(files "$cross" | grep -vc '/$') files;$(dpkg-deb -I "$cross" | grep -E '^ (Architecture|Multi-Arch|Depends):' | tr -s ' ' | tr '\n' ';')"
done

# What file says of every file of the program's package that is not text or a picture.
root=$out/unpacked
mkdir -p "$root" && dpkg-deb -x "$out/debs/orbelle_${version}_$arch.deb" "$root"
for f in usr/bin/orbelle usr/bin/orbelle-host "usr/lib/$triplet/orbelle/OrbelleBundle.so"; do
  said=$(file -b "$root/$f")
  echo "$f: $said"
  grep -q "^ELF .*, $(sed 's/aarch64/ARM aarch64/; s/^i686$/Intel 80386/' <<<"$machine")," <<<"$said" ||
    fail "$f is not built for $arch"
done
# The sample picture, written by the build machine's tool: the same as the native package's.
dpkg-deb --fsys-tarfile "$native/orbelle_${version}_$(dpkg --print-architecture).deb" |
  tar -xOf - ./usr/share/orbelle/picture.bmp | cmp -s - "$root/usr/share/orbelle/picture.bmp" ||
  fail "the sample picture is not the native package's"
echo "picture.bmp: $(file -b "$root/usr/share/orbelle/picture.bmp")"
[ $failed -eq 0 ] && rm -rf "$out/source" "$root"
exit $failed
