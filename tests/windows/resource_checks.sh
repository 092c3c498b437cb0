#!/usr/bin/env bash
# resource_checks.sh EXE VERSION WINDRES OBJDUMP: the Windows program carries its version, icon and
# manifest, and no debug sections.
set -u
exe=$1 version=$2 windres=$3 objdump=$4
failed=0
fail() { echo "FAIL: $*"; failed=1; }

sections=$("$objdump" -h "$exe" | awk '$1 ~ /^[0-9]+$/ { print $2 }')
echo "sections: $(echo $sections)"
grep -q '^\.debug' <<<"$sections" && fail "the program carries debug sections"

rc=$("$windres" -J coff -O rc -i "$exe") || { echo "FAIL: windres cannot read $exe"; exit 1; }
expect() { grep -qF -- "$1" <<<"$rc" || fail "no $2"; }
expect 'Has 3 elements' "icon of three sizes"
[ "$(grep -c 'RT_ICON \*/' <<<"$rc")" -eq 3 ] || fail "not three icon images"
expect "VALUE \"ProductName\", \"Orbelle\"" "product name"
expect "VALUE \"FileVersion\", \"$version\"" "file version $version"
expect "FILEVERSION ${version//./, }, 0" "numeric file version"
expect 'VALUE "FileDescription", "' "description"
expect 'RT_MANIFEST' "manifest"
expect '<supportedOS Id=""{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}""/>' "Windows 10 in the manifest"
expect 'PerMonitorV2' "DPI awareness in the manifest"
expect 'level=""asInvoker""' "execution level in the manifest"
exit $failed
