#!/usr/bin/env bash
# debian_build.sh ARCHIVE OUTDIR: builds the Debian source and binary packages from the source
# archive (package_source) and the tree's debian/, twice, in different settings, and checks them:
# the same .deb bytes from both builds, lintian, the packages' contents (deb_checks.sh), and the
# packages installed, run, built against and purged (installed_checks.sh). Runs as root, or with
# sudo for dpkg.
set -u
archive=$(realpath "$1") out=$2
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../.." && pwd)
failed=0
fail() { echo "FAIL: $*"; failed=1; }
as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

. "$here/package_version.sh"
rm -rf "$out" && mkdir -p "$out"
out=$(realpath "$out")

# build DIR UMASK TZ LC_ALL GENERATOR DEB_BUILD_OPTIONS: the source package's files in DIR, as
# dpkg-source wants them (the archive as the .orig.tar.gz, unpacked, with debian/ from the tree),
# then every package.
build() {
  local dir=$1 mask=$2 zone=$3 locale=$4 generator=$5 options=$6
  local tree=$dir/orbelle-$upstream
  mkdir -p "$dir"
  cp "$archive" "$dir/orbelle_$upstream.orig.tar.gz"
  tar -xzf "$archive" -C "$dir"
  (cd "$src" && git ls-files -z debian | xargs -0 cp --parents -t "$tree") || return 1
  debian_version_for_archive "$tree" || return 1
  if [ "$generator" = ninja ]; then
    sed -i 's/^\(\tdh \$@ --buildsystem=cmake\)$/\1+ninja/' "$tree/debian/rules"
    grep -q 'buildsystem=cmake+ninja$' "$tree/debian/rules" || { echo "cannot switch the rules to Ninja"; return 1; }
  fi
  echo "building in $dir: umask $mask, TZ=$zone, LC_ALL=$locale, $generator, DEB_BUILD_OPTIONS=$options"
  (cd "$tree" && umask "$mask" && env -u SOURCE_DATE_EPOCH DEB_BUILD_OPTIONS="$options" TZ="$zone" LC_ALL="$locale" \
     dpkg-buildpackage -us -uc -j"$build_jobs") >"$dir/build.log" 2>&1 || { tail -n 40 "$dir/build.log"; return 1; }
}
first=$out/first second=$out/elsewhere/at/another/depth
# The two builds run side by side, each with half the jobs (ORBELLE_JOBS, or a core each).
jobs=${ORBELLE_JOBS:-$(nproc)}
build_jobs=$(((jobs + 1) / 2))
# The second without the tests, which must not change what is packaged either. Both at once, each
# in its own folder.
build "$first" 022 UTC C.UTF-8 make "" & first_build=$!
build "$second" 002 Pacific/Kiritimati POSIX ninja nocheck & second_build=$!
wait $first_build || { wait $second_build; echo "FAIL: the first build"; exit 1; }
wait $second_build || { echo "FAIL: the second build"; exit 1; }

# Every binary package, the debug symbols' too, byte for byte: the program's and the shared
# library's, each with its debug symbols', and the library's development package (debhelper keeps
# no debug symbols of a static library), and no other.
names=$(cd "$first" && ls *.deb)
[ "$names" = "$(cd "$second" && ls *.deb)" ] || fail "the two builds made different packages"
packages=$(sed 's/_.*//' <<<"$names" | LC_ALL=C sort | tr '\n' ' ')
[ "$packages" = "liborbelle-bmp-dev liborbelle-bmp1 liborbelle-bmp1-dbgsym orbelle orbelle-bmp orbelle-bmp-dbgsym orbelle-dbgsym " ] ||
  fail "the builds made the packages $packages"
for deb in $names; do
  if cmp -s "$first/$deb" "$second/$deb"; then
    echo "same bytes: $deb ($(stat -c %s "$first/$deb") bytes, sha256 $(sha256sum "$first/$deb" | cut -c1-16))"
  else
    fail "$deb differs between the two builds"
  fi
done

# Nothing from lintian, pedantic and experimental tags included, but what debian/*lintian-overrides
# tells it to overlook, each with its reason (shown first; an override left unused is a tag too).
changes=$first/orbelle_${version}_$(dpkg --print-architecture).changes
lintian -I --pedantic -E --show-overrides --fail-on none "$changes" 2>&1 | grep -v '^running with root privileges'
lintian -I --pedantic -E --fail-on error,warning,info,pedantic "$changes" >"$out/lintian.log" 2>&1 || fail "lintian"
grep -q '^[EWIPX]: ' "$out/lintian.log" && fail "lintian: $(cat "$out/lintian.log")"
echo "lintian: $(grep -c '^[EWIPX]: ' "$out/lintian.log") tags beyond the overrides"

"$here/deb_checks.sh" "$first" "$out/deb-checks" || fail "deb_checks.sh"
"$here/shared_library_checks.sh" "$first" "$out/shared-library-checks" || fail "shared_library_checks.sh"
"$here/installed_checks.sh" "$first" "$out/installed" || fail "installed_checks.sh"

[ $failed -eq 0 ] && rm -rf "$out/elsewhere"
exit $failed
