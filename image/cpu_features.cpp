// Part of the x86 kernels: the processor is asked directly, as the compiler's own check needs a
// runtime that the Mac's libSystem lacks.
#include "cpu_features.h"

#ifdef ORBELLE_WIDE_STEPS

#include <cpuid.h>
#include <immintrin.h>

namespace orbelle {
namespace {

__attribute__((target("xsave"))) bool haveAvx2()
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (c & bit_OSXSAVE) == 0 || (c & bit_AVX) == 0)
        return false;
    constexpr unsigned long long kSseAndAvxState = 6;
    if ((_xgetbv(0) & kSseAndAvxState) != kSseAndAvxState)
        return false;
    return __get_cpuid_count(7, 0, &a, &b, &c, &d) != 0 && (b & bit_AVX2) != 0;
}

WideSteps processorSteps() { return haveAvx2() ? WideSteps::avx2 : WideSteps::plain; }

// Asked once, as the program starts: a variable initialised at its first use would need a guard
// from the C++ runtime, which the Mac bundle does without. Nothing reads it before main.
WideSteps stepsInUse = processorSteps();

} // namespace

WideSteps wideSteps() { return stepsInUse; }

void limitWideSteps(WideSteps widest)
{
    const WideSteps offered = processorSteps();
    stepsInUse = widest < offered ? widest : offered;
}

} // namespace orbelle

#endif
