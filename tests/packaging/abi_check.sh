#!/usr/bin/env bash
# abi_check.sh BUILD_DIR [--write]: compares the ABI of the shared library in BUILD_DIR (built with
# debug information, as the presets' RelWithDebInfo is) with the 1.x baseline beside this script,
# liborbelle-bmp1.abi, which libabigail's abidw wrote from the public headers' view of the library.
# A function or variable removed, or one whose type changed (a struct it takes grown, a field moved,
# an enumerator renumbered), fails: programs built against an earlier 1.x would break. Functions
# added pass, and are listed. --write makes the baseline again from BUILD_DIR, for a release that
# adds to the interface on purpose. The baseline is x86-64's: the sizes of other machines' types
# differ, so another machine's library is refused.
set -u
build=$1 write=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
baseline=$here/liborbelle-bmp1.abi
library=$build/image/liborbelle-bmp.so.1
[ -e "$library" ] || { echo "FAIL: no $library (configure with ORBELLE_SHARED_LIBRARY=ON)"; exit 1; }
library=$(realpath "$library")
readelf -h "$library" | grep -Eq 'Machine: +Advanced Micro Devices X86-64' ||
  { echo "FAIL: $library is not x86-64's, the baseline's machine"; exit 1; }
readelf -S "$library" | grep -q '\.debug_info' ||
  { echo "FAIL: $library has no debug information (build it RelWithDebInfo or Debug)"; exit 1; }
# The headers the library was built from; only what they declare counts, without the build's paths or source lines, so that the same
# interface gives the same file from any tree.
src=$(sed -n 's/^Orbelle_SOURCE_DIR:STATIC=//p' "$build/CMakeCache.txt")
[ -d "$src/image/include/orbelle" ] || { echo "FAIL: $build names no Orbelle source tree"; exit 1; }
headers=(--headers-dir "$src/image/include/orbelle" --headers-dir "$build/image/include/orbelle")

if [ "$write" = --write ]; then
  abidw "${headers[@]}" --drop-private-types --no-corpus-path --no-comp-dir-path --no-show-locs \
    --type-id-style hash --out-file "$baseline" "$library" || { echo "FAIL: abidw"; exit 1; }
  echo "wrote $baseline from $library"
  exit 0
fi

# The baseline holds the public types alone; the library's own, the reader's definition among them,
# are out of a caller's reach (the reader is opaque) and change nothing here.
report=$(abidiff --no-show-locs "$baseline" "$library")
status=$?
# abidiff's status is a bit field: 1 it failed, 2 it was misused, 4 the ABI changed, 8 in a way that
# breaks its users (a symbol removed). A type changed under a function is only 4, so the summary
# decides: nothing removed or changed, whatever was added.
summary=$(grep -E '^(Functions|Variables|Function symbols|Variable symbols) changes summary:' <<<"$report")
echo "${summary:-no changes}"
if [ $((status & 3)) -ne 0 ]; then
  echo "$report"; echo "FAIL: abidiff could not compare (status $status)"; exit 1
fi
if [ $((status & 8)) -ne 0 ] || grep -Eq '(^|, )[1-9][0-9]* (Removed|Changed)' <<<"$summary"; then
  echo "$report"; echo "FAIL: the library breaks the 1.x ABI of $baseline"; exit 1
fi
[ $((status & 4)) -eq 0 ] || { grep -E "^  \[A\] " <<<"$report"; echo "added to the 1.x ABI, nothing removed or changed"; }
echo "$(basename "$library"): the 1.x ABI holds"
