#!/usr/bin/env bash
# man_messages.sh MANPAGE SOURCE...: every message the viewer can print is explained in the manual,
# and in the README's table beside it (README.md at the top of the tree that holds the manual): the
# program's own ("...\n" literals) and the decoder's words for its refusals (describe()'s texts).
set -u
man=$1
shift
readme=$(dirname "$man")/../README.md
failed=0
own=$(grep -ho '"[A-Z][^"]*\\n"' "$@" | sed 's/^"//; s/\\n"$//')
decoder=$(grep -h 'case BmpError::.*return "' "$@" | grep -v '// the viewer' |
          sed 's/.*return "\([^"]*\)".*/\1/')
# The file name and an error the driver gives, as the viewer would fill them in.
messages=$(printf '%s\n%s\n' "$own" "$decoder" | sed 's/\[%s\]/[picture.bmp]/; s/: %s$/: GL_INVALID_VALUE/')
[ -n "$own" ] && [ -n "$decoder" ] || { echo "FAIL: no messages found in $*"; exit 1; }
while IFS= read -r m; do
  grep -qF -- "$m" "$man" || { echo "FAIL: $(basename "$man") does not list: $m"; failed=1; }
  grep -qF -- "| \`$m\` |" "$readme" || { echo "FAIL: README.md's table does not list: $m"; failed=1; }
done <<<"$messages"
exit $failed
