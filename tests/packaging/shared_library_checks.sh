#!/usr/bin/env bash
# shared_library_checks.sh DEB_DIR OUTDIR: checks liborbelle-bmp1, the shared library's package, that
# dpkg-buildpackage left in DEB_DIR: its files, its fields, the library's name, hardening and
# exported names (exactly the symbols file's, which is in the package for dpkg-shlibdeps), and its
# debug information in liborbelle-bmp1-dbgsym.
set -u
debs=$1 out=$2
failed=0
fail() { echo "FAIL: $*"; failed=1; }

lib=$(ls "$debs"/liborbelle-bmp1_*.deb) && dbgsym=$(ls "$debs"/liborbelle-bmp1-dbgsym_*.deb) ||
  { echo "FAIL: no liborbelle-bmp1 packages"; exit 1; }
rm -rf "$out" && mkdir -p "$out"
triplet=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
# The library's own version, apart from the package's (a snapshot's, or a program's new major).
library_version=$(sed -n 's/^set(ORBELLE_BMP_VERSION \([0-9.]*\))$/\1/p' "$(dirname "$0")/../../image/CMakeLists.txt")
so=usr/lib/$triplet/liborbelle-bmp.so.1

# The library and its one link, named by its major version; the documents and lintian's override
# (see below); ldconfig's trigger, debhelper's shlibs and the symbols file, and no maintainer
# script.
files=$(dpkg-deb -c "$lib" | awk '$1 !~ /^d/ { print $6 }' | sort | tr '\n' ' ')
doc=./usr/share/doc/liborbelle-bmp1
expected="./$so ./${so%.1}.$library_version $doc/changelog.Debian.gz $doc/changelog.gz $doc/copyright ./usr/share/lintian/overrides/liborbelle-bmp1 "
[ "$files" = "$expected" ] || fail "liborbelle-bmp1 holds: $files (expected: $expected)"
control=$(dpkg-deb -I "$lib" | awk '/^ +[0-9]+ bytes/ { print $NF }' | sort | tr '\n' ' ')
[ "$control" = "control md5sums shlibs symbols triggers " ] || fail "liborbelle-bmp1 control members: $control"
fields=$(dpkg-deb -f "$lib" Section Multi-Arch Pre-Depends Recommends | tr '\n' ' ')
echo "liborbelle-bmp1: $fields Depends: $(dpkg-deb -f "$lib" Depends)"
[ "$fields" = "Section: libs Multi-Arch: same " ] || fail "liborbelle-bmp1 declares: $fields"

root=$out/unpacked
mkdir -p "$root" && dpkg-deb -x "$lib" "$root" && dpkg-deb -e "$lib" "$root/DEBIAN"
soname=$(readelf -d "$root/$so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = liborbelle-bmp.so.1 ] || fail "the library's SONAME is ${soname:-none}"
# Built with the flags of the program (no control-flow marking in bookworm, see deb_checks.sh); its
# calls of memcpy, memset and fread take sizes known only at run time, into buffers the compiler
# cannot measure, where _FORTIFY_SOURCE checks nothing: hardening-check finds no checked call.
report=$(hardening-check --nocfprotection --nofortify "$root/$so") || fail "hardening-check $so:"$'\n'"$report"
readelf -S -W "$root/$so" | grep -q ' \.comment ' && fail "$so keeps its .comment section"
# It exports the symbols file's names, no more and no fewer.
exported=$(nm -D --defined-only "$root/$so" | awk '{ print $3 }' | sort)
listed=$(sed -n 's/^ \([^@]*\)@Base .*/\1/p' "$root/DEBIAN/symbols" | sort)
echo "exported: $(wc -l <<<"$exported") names, the symbols file lists $(wc -l <<<"$listed")"
[ -n "$exported" ] && [ "$exported" = "$listed" ] || fail "the exported names are not the symbols file's:
$(diff <(echo "$listed") <(echo "$exported"))"
id=$(readelf -n "$root/$so" | sed -n 's/^ *Build ID: //p')
dpkg-deb -c "$dbgsym" | grep -c "\./usr/lib/debug/\.build-id/${id:0:2}/${id:2}\.debug$" >/dev/null ||
  fail "liborbelle-bmp1-dbgsym lacks the library's debug information (build ID ${id:-none})"
[ $failed -eq 0 ] && rm -rf "$out"
exit $failed
