#!/usr/bin/env bash
# man_messages.sh MANPAGE SOURCE...: every message the sources print is explained in the manual,
# and in the README's table beside it (README.md at the top of the tree that holds the manual).
set -u
man=$1
shift
readme=$(dirname "$man")/../README.md
failed=0
messages=$(grep -ho '"[A-Z][^"]*\\n"' "$@" | sed 's/^"//; s/\\n"$//; s/%s/picture.bmp/')
[ -n "$messages" ] || { echo "FAIL: no messages found in $*"; exit 1; }
while IFS= read -r m; do
  grep -qF -- "$m" "$man" || { echo "FAIL: $(basename "$man") does not list: $m"; failed=1; }
  grep -qF -- "| \`$m\` |" "$readme" || { echo "FAIL: README.md's table does not list: $m"; failed=1; }
done <<<"$messages"
exit $failed
