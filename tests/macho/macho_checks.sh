#!/usr/bin/env bash
# macho_checks.sh BUNDLE_DIR OBJECT LLVM_OBJDUMP LLVM_NM LLVM_LIPO
# The Mac bundle and object module as a Mac would load and link them: layout, processors, file
# types, libraries, exports, and the GL, GLU and GLUT names the bundle looks up, which must be
# exactly those the program calls.
set -u
dir=$1 object=$2 objdump=$3 nm=$4 lipo=$5
binary=$dir/Contents/MacOS/OrbelleBundle
failed=0
fail() { echo "FAIL: $*"; failed=1; }
expect() { # WHAT EXPECTED ACTUAL
  echo "$1: ${3//$'\n'/ }"
  [ "$3" = "$2" ] || fail "$1 should be: $2"
}
plist_value() { sed -n "/<key>$1<\/key>/{n;s/.*<string>\(.*\)<\/string>.*/\1/p}" "$dir/Contents/Info.plist"; }
# GL, GLU and GLUT function names, without the Mach-O leading underscore.
gl_names() { sed -nE 's/^_?((gl|glu|glut)[A-Z][A-Za-z0-9]*)$/\1/p' | sort -u; }
symbols() { "$nm" "$@" | awk '{ print $NF }'; }

[ -f "$binary" ] || { echo "FAIL: no $binary"; exit 1; }
expect "bundle executable" OrbelleBundle "$(plist_value CFBundleExecutable)"
expect "bundle package type" BNDL "$(plist_value CFBundlePackageType)"
for file in "$binary" "$object"; do
  expect "processors of ${file##*/}" "arm64 x86_64" "$("$lipo" -archs "$file" | tr ' ' '\n' | sort | xargs)"
done

for arch in x86_64 arm64; do
  echo "== $arch"
  filetype() { "$objdump" --macho --private-header --arch=$arch "$1" | awk 'NR == 3 { print $5 }'; }
  expect "bundle file type" BUNDLE "$(filetype "$binary")"
  expect "object file type" OBJECT "$(filetype "$object")"
  expect "libraries the bundle loads" /usr/lib/libSystem.B.dylib \
    "$("$objdump" --macho --dylibs-used --arch=$arch "$binary" | awk 'NR > 1 { print $1 }')"
  expect "bundle exports" _main "$("$objdump" --macho --exports-trie --arch=$arch "$binary" | awk '/^0x/ { print $2 }')"
  expect "GL names the bundle leaves undefined" "" "$(symbols -u --arch=$arch "$binary" | gl_names)"

  symbols -g --defined-only --arch=$arch "$object" | grep -qx _main || fail "the object has no main"
  called=$(symbols -u --arch=$arch "$object" | gl_names)
  expect "GL names the object defines" "" "$(symbols -g --defined-only --arch=$arch "$object" | gl_names)"
  [ -n "$called" ] || fail "the object calls no GL function"
  echo "the program calls $(echo "$called" | wc -l) GL, GLU and GLUT functions"
  # The names handed to the look-up are the bundle's string literals.
  looked_up=$("$objdump" --macho --section=__TEXT,__cstring --arch=$arch "$binary" | awk 'NR > 2 { print $2 }' | gl_names)
  [ "$looked_up" = "$called" ] ||
    fail "looked up but not called: $(comm -13 <(echo "$called") <(echo "$looked_up") | xargs);" \
      "called but not looked up: $(comm -23 <(echo "$called") <(echo "$looked_up") | xargs)"

  missing=$(comm -23 <(symbols -g --defined-only --arch=$arch "$object" | sort -u) \
    <(symbols --defined-only --arch=$arch "$binary" | sort -u))
  [ -z "$missing" ] || fail "the bundle lacks the object's ${missing//$'\n'/ }"
done
exit $failed
