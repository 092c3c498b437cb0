#!/usr/bin/env bash
# source_checks.sh SOURCE_DIR OUTDIR: the source archive of packaging/source_archive.sh holds the
# files git tracks, as they are in the work tree, but the Debian packaging, and nothing else (no
# build tree, nothing untracked), and the same files give the same bytes whenever it is made.
set -u
src=$1 out=$2
failed=0
fail() { echo "FAIL: $*"; failed=1; }
make_archive=$src/packaging/source_archive.sh

rm -rf "$out" && mkdir -p "$out"
# tracked_files DIR: what git tracks there, outside debian/, and the work tree still has.
tracked_files() {
  (cd "$1" && git ls-files -z -- . ':!debian' | xargs -0 -I{} sh -c '[ -e "$1" ] || [ -L "$1" ] && echo "$1"' _ {} | sort)
}
# archived NAME ARCHIVE: the files the archive holds, without their folder NAME/.
archived() { tar -tzf "$2" | grep -v '/$' | sed "s|^$1/||" | sort; }

"$make_archive" "$src" "$out/orbelle-test.tar.gz" || { echo "FAIL: source_archive.sh"; exit 1; }
listed=$(archived orbelle-test "$out/orbelle-test.tar.gz")
[ "$listed" = "$(tracked_files "$src")" ] || fail "the archive does not hold exactly the tracked files:
$(diff <(tracked_files "$src") <(echo "$listed") | head -20)"
echo "files: $(wc -l <<<"$listed"), bytes: $(stat -c %s "$out/orbelle-test.tar.gz")"
mkdir "$out/unpacked" && tar -xzf "$out/orbelle-test.tar.gz" -C "$out/unpacked"
while IFS= read -r f; do
  cmp -s "$src/$f" "$out/unpacked/orbelle-test/$f" || fail "$f differs from the work tree's"
done <<<"$listed"

# A clone with a changed tracked file, a new untracked one and an ignored build tree, made into an
# archive twice a second apart.
clone=$out/clone
git clone -q "$src" "$clone" || { echo "FAIL: git clone"; exit 1; }
echo changed >>"$clone/README.md"
echo untracked >"$clone/untracked.txt"
mkdir -p "$clone/build/default" && echo built >"$clone/build/default/output"
mkdir "$out/first" "$out/second"
first=$out/first/clone.tar.gz
"$make_archive" "$clone" "$first" && sleep 1 && "$make_archive" "$clone" "$out/second/clone.tar.gz" ||
  { echo "FAIL: source_archive.sh in the clone"; exit 1; }
cmp -s "$first" "$out/second/clone.tar.gz" || fail "two archives of the same files differ"
[ "$(archived clone "$first")" = "$(tracked_files "$clone")" ] ||
  fail "the clone's archive does not hold exactly its tracked files"
tar -xzf "$first" -C "$out/first" clone/README.md &&
  cmp -s "$clone/README.md" "$out/first/clone/README.md" || fail "the archive lacks the uncommitted change"
# Every file carries the last commit's time, and the modes of a 022 umask.
commit_time=$(git -C "$clone" log -1 --format=%ct)
times=$(tar --utc --full-time -tvzf "$first" | awk '{ print $4 " " $5 }' | sort -u)
[ "$times" = "$(date -u -d "@$commit_time" '+%F %T')" ] || fail "file times are not the last commit's: $times"
modes=$(tar -tvzf "$first" | awk '{ print $1 }' | sort -u | tr '\n' ' ')
[ "$modes" = "-rw-r--r-- -rwxr-xr-x drwxr-xr-x " ] || fail "modes in the archive: $modes"
[ $failed -eq 0 ] && rm -rf "$out"
exit $failed
