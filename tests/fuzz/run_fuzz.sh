#!/bin/sh
# run_fuzz.sh FUZZER MAKE_SEEDS DICTIONARY DIR SECONDS: fuzzes for SECONDS from fresh seeds and a
# fixed random seed, so that a failure can be repeated, with the corpus and log in DIR, and prints
# the coverage it reached; a crash or a mismatch fails it, with the end of the fuzzer's report.
set -u
fuzzer=$1 make_seeds=$2 dictionary=$3 dir=$4 seconds=$5
corpus=$dir/corpus log=$dir/fuzz.log
rm -rf "$corpus" && mkdir -p "$corpus/seeds" "$corpus/found" && "$make_seeds" "$corpus/seeds" || exit 1
"$fuzzer" -seed=1 -max_total_time="$seconds" -max_len=4096 -rss_limit_mb=2048 -dict="$dictionary" \
    -artifact_prefix="$dir/" "$corpus/found" "$corpus/seeds" >"$log" 2>&1
status=$?
if [ "$status" -ne 0 ]; then
    tail -n 60 "$log"
    exit "$status"
fi
# The last status line: runs, cov (edges of the loader reached), ft (features), corp (inputs kept).
grep -E '^#[0-9]+' "$log" | tail -n 1
