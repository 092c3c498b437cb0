#!/usr/bin/env bash
# resource_checks.sh EXE VERSION WINDRES OBJDUMP: the Windows program carries its version, icon and
# manifest, no debug sections, and the subsystem version of the oldest Windows it runs on.
set -u
exe=$1 version=$2 windres=$3 objdump=$4
failed=0
fail() { echo "FAIL: $*"; failed=1; }

sections=$("$objdump" -h "$exe" | awk '$1 ~ /^[0-9]+$/ { print $2 }')
echo "sections: $(echo $sections)"
grep -q '^\.debug' <<<"$sections" && fail "the program carries debug sections"

# Windows 7, as in the manifest.
header=$("$objdump" -p "$exe")
subsystem=$(awk '$1 == "MajorSubsystemVersion" { major = $2 } $1 == "MinorSubsystemVersion" { minor = $2 }
                 END { print major "." minor }' <<<"$header")
echo "subsystem version: $subsystem"
[ "$subsystem" = 6.1 ] || fail "subsystem version $subsystem, not 6.1 (Windows 7)"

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
