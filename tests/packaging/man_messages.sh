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
# The decoder's words for what the viewer can meet: not success, not the missing file (the viewer
# says that in its own words, with the name), and none of a caller's mistakes or choices, which
# the viewer's fixed calls never make, nor a write's failure: the viewer writes nothing.
never_met='ORBELLE_BMP_(OK|CANNOT_OPEN|SIZE_OUT_OF_RANGE|NOT_OPEN|BAD_ARGUMENT|CANNOT_REREAD|OVER_LIMIT|BUFFER_TOO_SMALL|STOPPED|BUSY|CANNOT_WRITE):'
decoder=$(grep -h 'case ORBELLE_BMP_.*return "' "$@" | grep -Ev "$never_met" |
          sed 's/.*return "\([^"]*\)".*/\1/')
# The file name and an error the driver gives, as the viewer would fill them in.
messages=$(printf '%s\n%s\n' "$own" "$decoder" | sed 's/\[%s\]/[picture.bmp]/; s/: %s$/: GL_INVALID_VALUE/')
[ -n "$own" ] && [ -n "$decoder" ] || { echo "FAIL: no messages found in $*"; exit 1; }
while IFS= read -r m; do
  grep -qF -- "$m" "$man" || { echo "FAIL: $(basename "$man") does not list: $m"; failed=1; }
  grep -qF -- "| \`$m\` |" "$readme" || { echo "FAIL: README.md's table does not list: $m"; failed=1; }
done <<<"$messages"
exit $failed
