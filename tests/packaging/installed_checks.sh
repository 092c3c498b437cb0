#!/usr/bin/env bash
# installed_checks.sh DEB_DIR OUTDIR: installs orbelle and orbelle-dbgsym from DEB_DIR, runs the
# installed program, and the bundle through its host, in a private X server, and purges both,
# checking that nothing of them is left. Where orbelle is installed already it does nothing of
# that and fails: the test purges only what it installed itself.
set -u
debs=$1 out=$2
failed=0
fail() { echo "FAIL: $*"; failed=1; }
as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
rm -rf "$out" && mkdir -p "$out"

installed() { dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null | grep -qx installed; }
for p in orbelle orbelle-dbgsym; do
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
dpkg_as_root -i "$debs"/orbelle_*.deb "$debs"/orbelle-dbgsym_*.deb || { echo "FAIL: dpkg -i"; exit 1; }
listed=$(dpkg -L orbelle orbelle-dbgsym)
triplet=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
bundle=/usr/lib/$triplet/orbelle/OrbelleBundle.so

# GLVND's libGL picks its vendor at run time; the package's dependencies must bring Mesa's, with
# the software renderer that draws where there is no GPU.
apt-cache depends --installed --recurse --no-recommends --no-suggests --no-conflicts --no-breaks \
  --no-replaces --no-enhances orbelle | grep -qx libgl1-mesa-dri ||
  fail "the package's dependencies do not bring Mesa's drivers (libgl1-mesa-dri)"
# The debugger finds the program's symbols by its build ID.
id=$(readelf -n /usr/bin/orbelle | sed -n 's/^ *Build ID: //p')
[ -f "/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug" ] || fail "no debug symbols for /usr/bin/orbelle"

# shown OUTPUT COMMAND...: runs COMMAND in a private X server and prints the geometry of its
# window named Framework once it is there, and whether the program still runs a second later.
shown() {
  xvfb-run -a -s '-screen 0 1024x768x24' bash -c '
    out=$1; shift
    "$@" >"$out" 2>&1 & program=$!
    geometry=
    for _ in $(seq 100); do
      geometry=$(xwininfo -name Framework 2>/dev/null | sed -n "s/^ *-geometry //p")
      [ -n "$geometry" ] || ! kill -0 $program 2>/dev/null && break
      sleep 0.1
    done
    sleep 1
    kill -0 $program 2>/dev/null && state=running || state=ended
    kill $program 2>/dev/null; wait $program 2>/dev/null
    echo "${geometry:-no window}, $state"' _ "$@"
}
header=$'si=19778\nl=393270\nsi=0\nsi=0\nl=54'
work=$out/run
mkdir -p "$work/empty" "$work/sample"
ln -s /usr/share/orbelle/picture.bmp "$work/sample/picture.bmp"
for program in orbelle "orbelle-host $bundle"; do
  name=${program%% *}
  # Without a picture: the message and status 1.
  said=$(cd "$work/empty" && xvfb-run -a -s '-screen 0 1024x768x24' $program 2>&1)
  status=$?
  echo "$name without picture.bmp: status $status, said: $said"
  [ "$status" -eq 1 ] && [ "$said" = "Could not open input file [picture.bmp]" ] ||
    fail "$name without a picture did not refuse it with its message"
  # With the installed sample: its header, and the window, which stays until it is closed.
  state=$(cd "$work/sample" && shown "$work/$name.out" $program)
  echo "$name with the sample picture: $state, printed: $(head -n 5 "$work/$name.out" | tr '\n' ' ')"
  case $state in 640x480+*", running") ;; *) fail "$name did not keep a 640x480 window open" ;; esac
  [ "$(head -n 5 "$work/$name.out")" = "$header" ] || fail "$name did not print the sample's header"
done

dpkg_as_root --purge orbelle-dbgsym orbelle || fail "dpkg --purge"
for p in orbelle orbelle-dbgsym; do
  dpkg-query -W -f='${db:Status-Status}\n' "$p" 2>/dev/null | grep -qvx not-installed && fail "$p is still known to dpkg"
done
left=
while IFS= read -r f; do
  { [ -f "$f" ] || [ -L "$f" ]; } && left+=" $f"
done <<<"$listed"
for d in /usr/share/orbelle "/usr/lib/$triplet/orbelle" /usr/share/doc/orbelle /usr/share/doc/orbelle-dbgsym; do
  [ -e "$d" ] && left+=" $d"
done
[ -z "$left" ] || fail "left after the purge:$left"
echo "purged: $(wc -l <<<"$listed") paths, none of the package's left"
[ $failed -eq 0 ] && rm -rf "$out"
exit $failed
