#!/usr/bin/env bash
# macho_checks.sh BUNDLE_DIR OBJECT HOST FRAMEWORK_STUBS LLVM_OBJDUMP LLVM_NM LLVM_LIPO
# The Mac bundle, object module and host as a Mac would load and link them: layout, processors,
# file types, libraries, exports, the GL, GLU and GLUT names the bundle looks up, which must be
# exactly those the program calls, the frameworks the host brings, and the arm64 signatures.
set -u
dir=$1 object=$2 host=$3 stubs=$4 objdump=$5 nm=$6 lipo=$7
binary=$dir/Contents/MacOS/OrbelleBundle
frameworks=/System/Library/Frameworks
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
expect "bundle development region" en "$(plist_value CFBundleDevelopmentRegion)"
for file in "$binary" "$object" "$host"; do
  expect "processors of ${file##*/}" "arm64 x86_64" "$("$lipo" -archs "$file" | tr ' ' '\n' | sort | xargs)"
done

for arch in x86_64 arm64; do
  echo "== $arch"
  filetype() { "$objdump" --macho --private-header --arch=$arch "$1" | awk 'NR == 3 { print $5 }'; }
  expect "bundle file type" BUNDLE "$(filetype "$binary")"
  expect "object file type" OBJECT "$(filetype "$object")"
  expect "host file type" EXECUTE "$(filetype "$host")"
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
  # GLUT may move into another directory as it starts; the viewer goes back to where it began.
  for name in _getcwd _chdir; do
    symbols -u --arch=$arch "$object" | grep -qx "$name" || fail "the object does not call ${name#_}"
  done

  # The host makes both frameworks part of the process before the bundle comes, and calls
  # nothing in them itself: the bundle finds them as it finds GL anywhere.
  expect "libraries the host loads" \
    "$frameworks/GLUT.framework/Versions/A/GLUT $frameworks/OpenGL.framework/Versions/A/OpenGL /usr/lib/libSystem.B.dylib" \
    "$("$objdump" --macho --dylibs-used --arch=$arch "$host" | awk 'NR > 1 { print $1 }' | sort | xargs)"
  host_names=$("$nm" -m -u --arch=$arch "$host")
  echo "host's undefined names: $(awk '{ print $3 }' <<<"$host_names" | xargs)"
  not_system=$(grep -v '(from libSystem)$' <<<"$host_names")
  [ -z "$not_system" ] || fail "the host takes names from elsewhere than libSystem: ${not_system//$'\n'/;}"
  for name in _dlopen _dlsym; do
    grep -q " $name (from libSystem)$" <<<"$host_names" || fail "the host does not call ${name#_}"
  done
  # The stubs the cross build links the host against offer what the bundle looks up, no more.
  offered=$(for stub in "$stubs"/*.framework/*.tbd; do symbols --arch=$arch "$stub"; done | gl_names)
  [ "$offered" = "$looked_up" ] ||
    fail "the framework stubs offer $(comm -13 <(echo "$looked_up") <(echo "$offered") | xargs) beyond," \
      "and lack $(comm -23 <(echo "$looked_up") <(echo "$offered") | xargs) of, what the bundle looks up"
done

# An arm64 Mac runs no code without a valid signature: each arm64 slice carries one whose page
# hashes match its contents. An ad-hoc signature is a code directory of SHA-256 page hashes.
be() { # FILE OFFSET SIZE: a big-endian number
  local byte n=0
  for byte in $(od -An -tu1 -v -j "$2" -N "$3" "$1"); do n=$((n * 256 + byte)); done
  echo $n
}
check_signature() { # FILE
  local slice signature cd page_size limit slots hashes i length
  slice=$(mktemp)
  "$lipo" -thin arm64 -output "$slice" "$1"
  signature=$("$objdump" --macho --private-headers "$slice" | awk '/cmd LC_CODE_SIGNATURE/ { found = 1 } found && $1 == "dataoff" { print $2; exit }')
  if [ -z "$signature" ]; then
    fail "${1##*/} (arm64) has no code signature"
  elif [ "$(be "$slice" "$signature" 4)" != $((0xfade0cc0)) ] || [ "$(be "$slice" $((signature + 12)) 4)" != 0 ]; then
    fail "${1##*/} (arm64): the signature does not start with a code directory"
  else
    cd=$((signature + $(be "$slice" $((signature + 16)) 4)))
    hashes=$((cd + $(be "$slice" $((cd + 16)) 4)))
    slots=$(be "$slice" $((cd + 28)) 4) limit=$(be "$slice" $((cd + 32)) 4)
    page_size=$((1 << $(be "$slice" $((cd + 39)) 1)))
    echo "${1##*/} (arm64): signed, $slots pages of $page_size bytes up to $limit, hash type $(be "$slice" $((cd + 37)) 1)"
    [ "$(be "$slice" $((cd + 37)) 1)" = 2 ] || fail "${1##*/} (arm64): page hashes are not SHA-256"
    [ "$limit" = "$signature" ] || fail "${1##*/} (arm64): the signature covers $limit bytes, not all $signature before it"
    [ "$slots" = $(((limit + page_size - 1) / page_size)) ] || fail "${1##*/} (arm64): $slots page hashes for $limit bytes"
    for ((i = 0; i < slots; i++)); do
      length=$((limit - i * page_size < page_size ? limit - i * page_size : page_size))
      [ "$(tail -c +$((i * page_size + 1)) "$slice" | head -c "$length" | sha256sum | cut -d' ' -f1)" = \
        "$(od -An -tx1 -v -j $((hashes + i * 32)) -N 32 "$slice" | tr -d ' \n')" ] ||
        { fail "${1##*/} (arm64): page $i does not match its signature"; break; }
    done
  fi
  rm -f "$slice"
}
for file in "$host" "$binary"; do check_signature "$file"; done
exit $failed
