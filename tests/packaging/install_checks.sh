#!/usr/bin/env bash
# install_checks.sh BUILD_DIR PREFIX: installs the build under PREFIX with cmake --install and checks
# what lands there: every file in its place, the manual naming this prefix's paths, no link of the
# installed README that leads nowhere, and nothing written into the build tree but CMake's own list
# of what it installed.
set -u
build=$1 prefix=$2
failed=0
fail() { echo "FAIL: $*"; failed=1; }

rm -rf "$prefix"
marker=$(mktemp)
trap 'rm -f "$marker"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null || { echo "FAIL: cmake --install"; exit 1; }
# CTest and the other tests write under Testing/ and tests/ while this runs.
written=$(find "$build" \( -path "$build/tests" -o -path "$build/Testing" \) -prune -o -newer "$marker" ! -type d -print |
          grep -vx "$build/install_manifest.txt")
[ -z "$written" ] || fail "cmake --install wrote into the build tree: $(echo $written)"

libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:[A-Z]*=//p' "$build/CMakeCache.txt")
for f in bin/orbelle bin/orbelle-host "$libdir/orbelle/OrbelleBundle.so" share/orbelle/picture.bmp \
         share/man/man1/orbelle.1 share/man/man1/orbelle-host.1 \
         share/doc/orbelle/README.md share/doc/orbelle/LICENSE share/doc/orbelle/changelog; do
  [ -f "$prefix/$f" ] || fail "no $f"
done
for f in bin/orbelle bin/orbelle-host; do
  [ -x "$prefix/$f" ] || fail "$f is not executable"
done
# The manual pages are written, not copied: they too must be readable by all and in CMake's list.
for page in orbelle orbelle-host; do
  mode=$(stat -c %a "$prefix/share/man/man1/$page.1")
  [ "$mode" = 644 ] || fail "$page.1 has mode $mode, not 644"
  grep -qxF "$prefix/share/man/man1/$page.1" "$build/install_manifest.txt" ||
    fail "$page.1 is not in install_manifest.txt"
done

# Each page names the files of this prefix and no other, with every hyphen of their paths (the
# prefix's and the library folder's, lib/x86_64-linux-gnu on Debian) as roff writes it.
roff() { printf '%s' "${1//-/\\-}"; }
names() {
  local page=$1 path=$2 text
  text=$(cat "$prefix/share/man/man1/$page.1")
  grep -qxF ".I $(roff "$prefix/$path")" <<<"$text" || fail "$page(1) does not name $prefix/$path"
  if grep -v -F "$(roff "$prefix")/" <<<"$text" | grep -q '/usr/\(share\|lib\)/orbelle'; then
    fail "$page(1) names a path of another prefix"
  fi
}
names orbelle share/orbelle/picture.bmp
names orbelle-host "$libdir/orbelle/OrbelleBundle.so"

# Every relative link and image of the installed README is there beside it.
docdir=$prefix/share/doc/orbelle
links=$(grep -o '](\([^)]*\))' "$docdir/README.md" | sed 's/^](//; s/)$//' | grep -v '^[a-z]*:' | grep -v '^#')
for link in $links; do
  [ -e "$docdir/$link" ] || fail "the installed README links $link, which is not installed"
done
echo "README links: $(echo $links)"
[ $failed -eq 0 ] && rm -rf "$prefix"
exit $failed
