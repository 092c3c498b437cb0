#!/usr/bin/env bash
# source_version_checks.sh SOURCE_DIR WORK: in a clone of SOURCE_DIR, the source archive's name
# (source_version.sh) is the project's version at the release and a snapshot's name after it that
# differs for every content: a commit, another commit, changes not yet committed; a change to
# debian/ alone, which the archive does not hold, keeps the name.
set -u
src=$1 work=$2
failed=0
fail() { echo "FAIL: $*"; failed=1; }
rm -rf "$work" && git clone -q "$src" "$work/clone" || exit 1
cd "$work/clone" || exit 1
git config user.name checks && git config user.email checks@example.org
name() { "$src/packaging/source_version.sh" .; }
version=$(sed -n 's/^project(Orbelle VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)

git checkout -q "$(git log -1 --format=%H -- packaging/changelog)"
[ "$(name)" = "$version" ] || fail "the release is named $(name), not $version"
echo "# debian only" >>debian/README.source && git commit -qam "Debian only"
[ "$(name)" = "$version" ] || fail "a change to debian/ alone renamed the release $(name)"
echo "one" >>README.md && git commit -qam "One"
first=$(name)
case "$first" in
  "$version+git"[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]."$(git rev-parse --short=7 HEAD)") ;;
  *) fail "a snapshot is named $first" ;;
esac
echo "two" >>README.md
dirty=$(name)
git commit -qam "Two"
second=$(name)
for pair in "$first $second" "$first $dirty" "$dirty $second"; do
  set -- $pair
  [ "$1" != "$2" ] || fail "two contents share the name $1"
done
echo "release $version; snapshots $first, $dirty (uncommitted), $second"
exit $failed
