#!/usr/bin/env bash
# bundle_checks.sh BUNDLE BARE_HOST [EMULATOR...]
# The bundle needs no GL library, shows only main, and names a GL function the process lacks,
# whether the host is given the module or a bundle directory holding it.
set -u
bundle=$1 host=$2
shift 2
failed=0
fail() { echo "FAIL: $*"; failed=1; }

needed=$(readelf -d "$bundle" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
echo "needs: $(echo $needed)"
for lib in $needed; do
  case $lib in
    libc.so.*|libstdc++.so.*|libm.so.*|libgcc_s.so.*|ld*.so*) ;;
    *) fail "the bundle needs $lib" ;;
  esac
done

exported=$(readelf --dyn-syms -W "$bundle" | awk 'NR > 3 && $7 != "UND" && $5 != "LOCAL" && $8 != "" { print $8 }' | sort -u)
echo "exports: $(echo $exported)"
[ "$exported" = main ] || fail "the bundle exports more than main"

# A host that loads no GL: the first call the program makes, glutInit, cannot be found.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
out=$(cd "$work" && "$@" "$host" "$bundle" 2>&1)
status=$?
echo "without GL: status $status, said: $out"
[ "$status" -eq 1 ] || fail "exit status $status, not 1"
[ "$out" = "Cannot find glutInit in this process" ] || fail "unexpected message"

# The same module given as a Mac-style bundle directory, NAME.bundle/Contents/MacOS/NAME.
mkdir -p "$work/Orbelle.bundle/Contents/MacOS"
cp "$bundle" "$work/Orbelle.bundle/Contents/MacOS/Orbelle"
for given in Orbelle.bundle Orbelle.bundle/; do
  out=$(cd "$work" && "$@" "$host" "$given" 2>&1)
  [ "$out" = "Cannot find glutInit in this process" ] || fail "as the directory $given: $out"
done
exit $failed
