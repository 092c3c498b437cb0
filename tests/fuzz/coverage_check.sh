#!/bin/sh
# coverage_check.sh FUZZER SOURCE...: fails unless every SOURCE (a path inside the project) has
# functions with coverage counters in FUZZER, as libFuzzer itself lists them; a loader built
# without coverage leaves the fuzzer blind to it.
set -u
fuzzer=$1
shift
functions=$("$fuzzer" -runs=0 -print_coverage=1 2>&1 | grep -E '^(UN)?COVERED_FUNC') || true
status=0
for source in "$@"; do
    if ! printf '%s\n' "$functions" | grep -qF -e " $source:" -e "/$source:"; then
        echo "no coverage in the fuzzer for $source"
        status=1
    fi
done
exit "$status"
