#!/usr/bin/env bash
# installed_checks.sh DEB_DIR OUTDIR: installs orbelle, liborbelle-bmp1, liborbelle-bmp-dev and the
# debug symbols' packages from DEB_DIR, checks what they bring, runs the package's autopkgtests on
# them (the installed program and the bundle in a private X server, the library's examples built
# against the shared library and the archive), and purges them, checking that nothing of them is
# left. Where one is installed already it does nothing of that and fails: the test purges only
# what it installed itself.
set -u
debs=$1 out=$2
failed=0
fail() { echo "FAIL: $*"; failed=1; }
as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
rm -rf "$out" && mkdir -p "$out"

installed() { dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null | grep -qx installed; }
packages="orbelle orbelle-dbgsym orbelle-bmp orbelle-bmp-dbgsym liborbelle-bmp1 liborbelle-bmp1-dbgsym liborbelle-bmp-dev"
for p in $packages; do
  installed $p && { echo "FAIL: $p is installed already"; exit 1; }
done
# dpkg waits for no one: while apt holds the lock, it tries again.
dpkg_as_root() {
  local try
  for try in $(seq 60); do
    as_root dpkg "$@" >"$out/dpkg.log" 2>&1 && return 0
    grep -q 'lock' "$out/dpkg.log" || break
    sleep 5
  done
  cat "$out/dpkg.log"
  return 1
}
dpkg_as_root -i $(printf "$debs/%s_*.deb " $packages) || { echo "FAIL: dpkg -i"; exit 1; }
listed=$(dpkg -L $packages)
triplet=$(dpkg-architecture -qDEB_HOST_MULTIARCH)

# GLVND's libGL picks its vendor at run time; the package's dependencies must bring Mesa's, with
# the software renderer that draws where there is no GPU.
apt-cache depends --installed --recurse --no-recommends --no-suggests --no-conflicts --no-breaks \
  --no-replaces --no-enhances orbelle | grep -qx libgl1-mesa-dri ||
  fail "the package's dependencies do not bring Mesa's drivers (libgl1-mesa-dri)"
# The debugger finds the program's symbols by its build ID.
id=$(readelf -n /usr/bin/orbelle | sed -n 's/^ *Build ID: //p')
[ -f "/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug" ] || fail "no debug symbols for /usr/bin/orbelle"

# The package's own tests (debian/tests) against what is installed here: autopkgtest installs the
# same packages again over these, and their test dependencies, which scripts/setup has installed.
# -B: the binaries given, not built again from the source.
autopkgtest -B "$debs"/*.changes -- null >"$out/autopkgtest.log" 2>&1 ||
  { fail "autopkgtest"; cat "$out/autopkgtest.log"; }
sed -n '/@@@@ summary/,$ s/^[a-z][^ ]*  .*/autopkgtest: &/p' "$out/autopkgtest.log"

dpkg_as_root --purge $packages || fail "dpkg --purge"
for p in $packages; do
  dpkg-query -W -f='${db:Status-Status}\n' "$p" 2>/dev/null | grep -qvx not-installed && fail "$p is still known to dpkg"
done
left=
while IFS= read -r f; do
  { [ -f "$f" ] || [ -L "$f" ]; } && left+=" $f"
done <<<"$listed"
for d in /usr/share/orbelle "/usr/lib/$triplet/orbelle" /usr/share/doc/orbelle /usr/share/doc/orbelle-dbgsym \
         /usr/include/orbelle "/usr/lib/$triplet/cmake/Orbelle" /usr/share/doc/liborbelle-bmp-dev \
         /usr/share/doc/liborbelle-bmp1 /usr/share/doc/liborbelle-bmp1-dbgsym /usr/share/doc/orbelle-bmp /usr/share/doc/orbelle-bmp-dbgsym; do
  [ -e "$d" ] && left+=" $d"
done
[ -z "$left" ] || fail "left after the purge:$left"
echo "purged: $(wc -l <<<"$listed") paths, none of the package's left"
[ $failed -eq 0 ] && rm -rf "$out"
exit $failed
