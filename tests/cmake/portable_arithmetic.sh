#!/usr/bin/env bash
# portable_arithmetic.sh SOURCE_DIR WORK_DIR: the decoder as a compiler without GCC's and Clang's
# extensions (MSVC) would take it. No MSVC runs here: its sources use no builtin outside
# checked_math.h and no function attribute outside the x86 kernels' guard, and the decoder built
# with the portable overflow checks alone (-DORBELLE_PORTABLE_ARITHMETIC=ON), warnings as errors,
# passes its sources' and formats' tests.
set -u
src=$1 work=$2
failed=0
fail() { echo "FAIL: $*"; failed=1; }
rm -rf "$work" && mkdir -p "$work"
unset CFLAGS CXXFLAGS CPPFLAGS LDFLAGS

builtins=$(grep -rn '__builtin_' "$src/image" | grep -v '/checked_math\.h:')
if [ -n "$builtins" ]; then
  fail "builtins outside checked_math.h, which MSVC has no path for:"$'\n'"$builtins"
else
  echo "builtins: only in checked_math.h"
fi
# GCC's attributes and <cpuid.h> only after the guard that leaves them to GCC and Clang on x86
# (cpu_features.h), or in a header that every file includes only after it; the export macro's
# attribute is for ELF alone.
after_guard() { awk -v line="$1" '/^#ifdef ORBELLE_WIDE_STEPS/ { guarded = 1 } $0 ~ line && !guarded { exit 1 }' "$2"; }
unguarded=0
for file in $(grep -rlE '__attribute__|#include <cpuid\.h>' "$src/image" | grep -v '/bmp_export\.h$'); do
  after_guard '__attribute__|#include <cpuid\.h>' "$file" && continue
  name=$(basename "$file")
  includers=$(grep -rlF "#include \"$name\"" "$src/image")
  ok=$([[ $name == *.h && -n $includers ]] && echo 1 || echo 0)
  for includer in $includers; do after_guard "#include \"$name\"" "$includer" || ok=0; done
  [ "$ok" -eq 1 ] ||
    { fail "${file#"$src"/}: a GCC attribute or <cpuid.h> outside #ifdef ORBELLE_WIDE_STEPS"; unguarded=1; }
done
[ $unguarded -eq 1 ] || echo "attributes: only in the x86 kernels, behind their guard"

build=$work/build log=$work/build.log
if ! cmake -S "$src" -B "$build" -DORBELLE_VIEWER=OFF -DORBELLE_TOOLS=OFF -DORBELLE_TESTS=ON \
       -DORBELLE_PORTABLE_ARITHMETIC=ON -DCMAKE_BUILD_TYPE=Release -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
       -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >"$log" 2>&1 ||
   ! cmake --build "$build" --target orbelle_sources_tests orbelle_format_read_tests >>"$log" 2>&1; then
  fail "the decoder did not build with the portable overflow checks and warnings as errors"
  grep -m 5 -A 2 -E 'error|warning' "$log"
else
  grep -q 'ORBELLE_PORTABLE_ARITHMETIC.*lay_rows\.cpp' "$build/compile_commands.json" ||
    fail "the decoder was not compiled with ORBELLE_PORTABLE_ARITHMETIC"
  if (cd "$build" && ctest -R '^(bmp_sources|format_reads)$' --output-on-failure >>"$log" 2>&1); then
    echo "portable: the decoder builds unwarned and passes its sources' and formats' tests"
  else
    fail "the decoder's tests failed with the portable overflow checks"; tail -n 30 "$log"
  fi
fi
[ $failed -eq 0 ] && rm -rf "$work"
exit $failed
