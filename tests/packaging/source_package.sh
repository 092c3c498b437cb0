#!/usr/bin/env bash
# source_package.sh BUILD_DIR: makes the source package of the configured BUILD_DIR (cpack's
# package_source, the Debian package's .orig.tar.gz) twice, the second a minute later by its
# clock, and checks that both have the same bytes and that it holds exactly the files git tracks
# but debian/, every entry (folders too) at the last commit's time, owned by root, with the modes
# of a 022 umask. Leaves the archive in BUILD_DIR.
set -u
build=$(realpath "$1")
src=$(cd "$(dirname "$0")/../.." && pwd)
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# make_package [WRAPPER...]: package_source, run through WRAPPER.
make_package() { (cd "$build" && "$@" cpack --config CPackSourceConfig.cmake >source-package.log 2>&1); }
name=$(sed -n 's/^set(CPACK_SOURCE_PACKAGE_FILE_NAME "\(.*\)")$/\1/p' "$build/CPackSourceConfig.cmake")
archive=$build/$name.tar.gz
make_package || { cat "$build/source-package.log"; echo "FAIL: package_source"; exit 1; }
first=$(mktemp)
trap 'rm -f "$first"' EXIT
cp "$archive" "$first"
# faketime moves every clock the programs read a minute on, but leaves the times they read from the
# files as they are (NO_FAKE_STAT); what the kernel stamps (a file or folder made) it cannot move,
# and a second passes for that.
sleep 1
make_package env NO_FAKE_STAT=1 faketime -f +60s ||
  { cat "$build/source-package.log"; echo "FAIL: package_source a minute later"; exit 1; }
if cmp -s "$first" "$archive"; then
  echo "same bytes a minute apart: $(basename "$archive") ($(stat -c %s "$archive") bytes, sha256 $(sha256sum "$archive" | cut -c1-16))"
else
  fail "two source packages a minute apart differ"
fi

files=$(tar -tzf "$archive" | grep -v '/$' | sed 's|^[^/]*/||' | sort)
[ "$files" = "$(git -C "$src" ls-files -- . ':!debian' | sort)" ] || fail "the archive does not hold exactly the tracked files"
commit_time=$(date -u -d "@$(git -C "$src" log -1 --format=%ct)" '+%F %T')
entries=$(tar --utc --full-time --numeric-owner -tvzf "$archive" | awk '{ print $1, $2, $4, $5 }' | sort | uniq -c)
echo "entries (count, mode, owner, time):"$'\n'"$entries"
kinds=$(awk '{ print $2, $3, $4, $5 }' <<<"$entries" | tr '\n' ';')
[ "$kinds" = "-rw-r--r-- 0/0 $commit_time;-rwxr-xr-x 0/0 $commit_time;drwxr-xr-x 0/0 $commit_time;" ] ||
  fail "entries not all at the last commit's time ($commit_time), owned by root, with a 022 umask's modes"
exit $failed
