#!/usr/bin/env bash
# configure_checks.sh SOURCE_DIR WORK_DIR: configures the project as a user would in ways the
# presets do not, and checks what configure says and what a parent project gets.
set -u
src=$1 work=$2
failed=0
fail() { echo "FAIL: $*"; failed=1; }
rm -rf "$work" && mkdir -p "$work"
# As a user configures, without the build flags a package build exports (CMake would take them).
unset CFLAGS CXXFLAGS CPPFLAGS LDFLAGS

# expect_refusal NAME WORDS CMAKE_ARGS...: configure must stop and say WORDS.
expect_refusal() {
  local name=$1 words=$2
  shift 2
  local log=$work/$name.log
  if cmake -S "$src" -B "$work/$name" "$@" >"$log" 2>&1; then
    fail "$name: configure succeeded"
  elif ! grep -qF "$words" "$log"; then
    fail "$name: configure did not say \"$words\""; cat "$log"
  else
    echo "$name: refused, saying \"$words\""
  fi
}

# A native build on a machine without GLUT, without GL and GLU, or without stb's headers.
expect_refusal no-glut "Not found: GLUT (libglut-dev)." -DCMAKE_DISABLE_FIND_PACKAGE_GLUT=ON
expect_refusal no-gl "Not found: OpenGL (libgl-dev), GLU (libglu1-mesa-dev)." -DCMAKE_DISABLE_FIND_PACKAGE_OpenGL=ON
# (stb's headers live in /usr/include/stb/, found through /usr/include, which hides GL's too.)
expect_refusal no-stb "stb (libstb-dev)." -DCMAKE_IGNORE_PATH=/usr/include
# A cross build to a target that has no GL libraries here (its root holds none; this machine's
# compiler stands in for the target's, which a package build does not have), whose toolchain file
# does not say where the GL headers are, or says it wrongly.
mkdir "$work/empty-root"
printf 'set(CMAKE_SYSTEM_NAME Linux)\nset(CMAKE_FIND_ROOT_PATH %s)\n' "$work/empty-root" >"$work/no-headers.cmake"
printf 'set(CMAKE_FIND_ROOT_PATH_MODE_%s ONLY)\n' LIBRARY INCLUDE PACKAGE >>"$work/no-headers.cmake"
expect_refusal cross-unset "set ORBELLE_GL_HEADERS_FROM" --toolchain "$work/no-headers.cmake"
expect_refusal cross-wrong "(now \"/nonexistent\")" --toolchain "$work/no-headers.cmake" \
  -DORBELLE_GL_HEADERS_FROM=/nonexistent

# A cross build whose target's GL libraries are installed, as Debian's multiarch packages put them,
# named as dh_auto_configure names the target (here this machine's own): the whole program, not
# the path above, with the sample picture written by a tool built for this machine.
multiarch=$work/multiarch
if cmake -S "$src" -B "$multiarch" -DCMAKE_SYSTEM_NAME=Linux -DCMAKE_SYSTEM_PROCESSOR="$(uname -m)" \
     -DORBELLE_TESTS=OFF >"$work/multiarch.log" 2>&1 &&
   cmake --build "$multiarch" --target orbelle_sample orbelle >>"$work/multiarch.log" 2>&1; then
  grep -q 'GL headers from' "$work/multiarch.log" && fail "multiarch: taken for a target without GL libraries"
  [ -x "$multiarch/tools/sample-tool/orbelle_make_sample" ] && [ -s "$multiarch/sample/picture.bmp" ] ||
    fail "multiarch: the sample picture was not written by the build machine's tool"
  echo "multiarch: the program, and the sample from the build machine's tool"
else
  fail "multiarch: configure or build failed"; tail -n 20 "$work/multiarch.log"
fi

# Flags that ask for checked C library calls themselves, as distributions' do (level 3 on newer
# ones), keep their level: a second definition would be warned of in every file.
log=$work/fortify-3.log
if ! cmake -S "$src" -B "$work/fortify-3" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-D_FORTIFY_SOURCE=3 \
       -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >"$log" 2>&1 ||
   ! cmake --build "$work/fortify-3" --target orbelle_bmp >>"$log" 2>&1; then
  fail "fortify-3: the decoder did not build with -D_FORTIFY_SOURCE=3 and warnings as errors"
  grep -m 5 -A 2 -E 'error|warning' "$log"
else
  echo "fortify-3: the decoder builds with the flags' level, unwarned"
fi
# Without Orbelle's hardening, the flags the build is given decide alone (dpkg-buildflags, for
# Debian's package).
unhardened=$work/unhardened
cmake -S "$src" -B "$unhardened" -DCMAKE_BUILD_TYPE=Release -DORBELLE_HARDENING=OFF \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >"$work/unhardened.log" 2>&1 || fail "unhardened: configure failed"
hardening=$(cat "$unhardened/compile_commands.json" $(find "$unhardened" -name link.txt) |
            grep -oE -e 'fstack-protector[a-z-]*|_FORTIFY_SOURCE[=0-9]*|format-security|z,relro|z,now' | sort -u)
echo "unhardened: Orbelle's own hardening flags: $(echo ${hardening:-none})"
[ -z "$hardening" ] || fail "unhardened: ORBELLE_HARDENING=OFF still hardens"

# As a subproject: the parent's own targets named viewer, tools and bench, the decoder through its
# alias, and only the parent's tests, install and package. Orbelle's decoder needs none of GL,
# GLUT, X11 or stb: the parent configures with every one of them out of sight.
parent=$work/parent
if ! cmake -S "$src/tests/cmake/subproject" -B "$parent" -DORBELLE_SOURCE_DIR="$src" \
       -DCMAKE_DISABLE_FIND_PACKAGE_OpenGL=ON -DCMAKE_DISABLE_FIND_PACKAGE_GLUT=ON \
       -DCMAKE_DISABLE_FIND_PACKAGE_X11=ON -DCMAKE_IGNORE_PATH=/usr/include >"$work/parent.log" 2>&1; then
  fail "subproject: configure failed"; cat "$work/parent.log"
elif ! cmake --build "$parent" >>"$work/parent.log" 2>&1; then
  fail "subproject: build failed"; cat "$work/parent.log"
else
  tests=$(cd "$parent" && ctest -N | sed -n 's/^ *Test *#[0-9]*: //p')
  echo "subproject: the parent's tests: $(echo $tests)"
  [ "$tests" = parent_loads ] || fail "subproject: the parent's tests are not its own"
  (cd "$parent" && ctest --output-on-failure >/dev/null) || fail "subproject: the parent's test failed"
  searched=$(grep -E '^(ORBELLE_STB|GLUT_|OPENGL_|X11_)' "$parent/CMakeCache.txt" | cut -d: -f1)
  [ -z "$searched" ] || fail "subproject: Orbelle looked for what its decoder does not need: $(echo $searched)"
  installed=$(cmake --install "$parent" --prefix "$work/parent-install" >/dev/null &&
              cd "$work/parent-install" && find . ! -type d | sort)
  echo "subproject: the parent installs: $(echo $installed)"
  [ "$installed" = ./bin/viewer ] || fail "subproject: the parent's install holds more than its own program"
  packaged=$(cd "$parent" && cpack >/dev/null && tar -tzf parent.tar.gz | grep -v '/$' | sort)
  echo "subproject: the parent packages: $(echo $packaged)"
  [ "$packaged" = parent/bin/viewer ] || fail "subproject: the parent's package holds more than its own program"
  # The parent gives itself no version, and so its package must not take Orbelle's.
  orbelle_version=$(sed -n 's/^project(Orbelle VERSION \([0-9.]*\) .*/\1/p' "$src/CMakeLists.txt")
  parent_version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$parent/CPackConfig.cmake")
  echo "subproject: the parent's package version: $parent_version (Orbelle's: $orbelle_version)"
  [ -n "$orbelle_version" ] && [ "$parent_version" != "$orbelle_version" ] ||
    fail "subproject: the parent's package has Orbelle's version"
fi
[ $failed -eq 0 ] && rm -rf "$work"
exit $failed
