#!/usr/bin/env bash
# installed_checks.sh DEB_DIR OUTDIR: installs orbelle, orbelle-dbgsym and liborbelle-bmp-dev from
# DEB_DIR, runs the installed program, and the bundle through its host, in a private X server,
# builds the library's installed example with CMake and with pkg-config and runs it, and purges the
# three, checking that nothing of them is left. Where one is installed already it does nothing of
# that and fails: the test purges only what it installed itself.
set -u
debs=$1 out=$2
failed=0
fail() { echo "FAIL: $*"; failed=1; }
as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
rm -rf "$out" && mkdir -p "$out"

installed() { dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null | grep -qx installed; }
packages="orbelle orbelle-dbgsym liborbelle-bmp-dev"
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

# The library's example, copied from its package and built with the installed header, archive and
# CMake or pkg-config files alone. It decodes the sample and refuses a cut copy and a file that
# is no picture, each with its reason, on standard error only.
examples=/usr/share/doc/liborbelle-bmp-dev/examples
cp -r "$examples/decode" "$work/decode" || fail "no example in $examples"
cmake -S "$work/decode" -B "$work/decode-cmake" >"$work/decode.log" 2>&1 &&
  cmake --build "$work/decode-cmake" >>"$work/decode.log" 2>&1 ||
  { fail "the example does not build with CMake"; cat "$work/decode.log"; }
package_dir=$(sed -n 's/^Orbelle_DIR:[A-Z]*=//p' "$work/decode-cmake/CMakeCache.txt" 2>/dev/null)
[ "$package_dir" = "/usr/lib/$triplet/cmake/Orbelle" ] || fail "CMake found Orbelle in ${package_dir:-no folder}"
# pkg-config recognises the package's folders as the system's and leaves them out.
flags=$(pkg-config --cflags --libs orbelle-bmp)
echo "pkg-config orbelle-bmp $(pkg-config --modversion orbelle-bmp): $flags"
[ "$(echo $flags)" = -lorbelle-bmp ] || fail "pkg-config gives $flags, not the library alone"
g++ -std=c++17 -Wall -Wextra -o "$work/decode-pkg-config" "$work/decode/decode.cpp" $flags 2>"$work/pkg-config.log" ||
  { fail "the example does not build with pkg-config's flags"; cat "$work/pkg-config.log"; }
sample=/usr/share/orbelle/picture.bmp
size=$(od -A n -t d4 -j 18 -N 8 "$sample" | awk '{ print $1 " x " $2 }')
head -c 1000 "$sample" >"$work/cut.bmp"
printf 'not a picture\n' >"$work/text.bmp"
for program in "$work/decode-cmake/decode" "$work/decode-pkg-config"; do
  # Debian's compiler links position-independent executables, which only position-independent
  # code goes into.
  readelf -h "$program" 2>/dev/null | grep -Eq 'Type: +DYN ' || fail "$program is not position-independent"
  while IFS=: read -r picture status said; do
    printed=$("$program" "$picture" 2>"$work/said")
    code=$?
    [ "$code" = "$status" ] && [ -z "$printed" ] && [ "$(cat "$work/said")" = "$picture: $said" ] ||
      fail "$program $picture: status $code (not $status), printed \"$printed\", said \"$(cat "$work/said")\""
  done <<EOF
$sample:0:$size, 24 bits a pixel
$work/cut.bmp:1:Picture file is truncated
$work/text.bmp:1:Not a BMP file
EOF
done
echo "the example, built with CMake and with pkg-config: decodes the sample ($size), refuses a cut copy and a text"

dpkg_as_root --purge $packages || fail "dpkg --purge"
for p in $packages; do
  dpkg-query -W -f='${db:Status-Status}\n' "$p" 2>/dev/null | grep -qvx not-installed && fail "$p is still known to dpkg"
done
left=
while IFS= read -r f; do
  { [ -f "$f" ] || [ -L "$f" ]; } && left+=" $f"
done <<<"$listed"
for d in /usr/share/orbelle "/usr/lib/$triplet/orbelle" /usr/share/doc/orbelle /usr/share/doc/orbelle-dbgsym \
         /usr/include/orbelle "/usr/lib/$triplet/cmake/Orbelle" /usr/share/doc/liborbelle-bmp-dev; do
  [ -e "$d" ] && left+=" $d"
done
[ -z "$left" ] || fail "left after the purge:$left"
echo "purged: $(wc -l <<<"$listed") paths, none of the package's left"
[ $failed -eq 0 ] && rm -rf "$out"
exit $failed
