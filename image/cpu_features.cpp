// Part of the x86 kernels: the processor is asked directly, as the compiler's own check needs a
// runtime that the Mac's libSystem lacks.
#include "cpu_features.h"

#ifdef ORBELLE_WIDE_STEPS

#include <atomic>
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

// AVX-512 F, BW and VBMI, with the mask, upper 256 bits and upper 16 registers saved.
__attribute__((target("xsave"))) bool haveVbmi()
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (c & bit_OSXSAVE) == 0)
        return false;
    constexpr unsigned long long kAvx512State = 0xE6;
    if ((_xgetbv(0) & kAvx512State) != kAvx512State)
        return false;
    return __get_cpuid_count(7, 0, &a, &b, &c, &d) != 0 && (b & bit_AVX512F) != 0 &&
           (b & bit_AVX512BW) != 0 && (c & bit_AVX512VBMI) != 0;
}

WideSteps processorSteps() { return haveAvx2() ? WideSteps::avx2 : WideSteps::plain; }

// The steps in use, asked of the processor at the first call. Not a static local: its guard would
// need the C++ runtime, which the decoder does without. Threads that meet it unasked all find the
// same answer, and only the first store counts, so the value never changes but through
// limitWideSteps.
constexpr unsigned char kNotAsked = 0xff;
std::atomic<unsigned char> stepsInUse{kNotAsked};
// Whether the processor has the byte permutes, asked the same way; every thread finds one answer.
std::atomic<unsigned char> permutesOffered{kNotAsked};
std::atomic<bool> permutesHeld{false};

} // namespace

WideSteps wideSteps()
{
    unsigned char steps = stepsInUse.load(std::memory_order_relaxed);
    if (steps == kNotAsked) {
        const auto asked = static_cast<unsigned char>(processorSteps());
        steps = stepsInUse.compare_exchange_strong(steps, asked, std::memory_order_relaxed) ? asked : steps;
    }
    return static_cast<WideSteps>(steps);
}

bool bytePermutes()
{
    unsigned char have = permutesOffered.load(std::memory_order_relaxed);
    if (have == kNotAsked) {
        have = haveVbmi() ? 1 : 0;
        permutesOffered.store(have, std::memory_order_relaxed);
    }
    return have == 1 && !permutesHeld.load(std::memory_order_relaxed) && wideSteps() == WideSteps::avx2;
}

void holdBackBytePermutes(bool held) { permutesHeld.store(held, std::memory_order_relaxed); }

void limitWideSteps(WideSteps widest)
{
    const WideSteps offered = processorSteps();
    stepsInUse.store(static_cast<unsigned char>(widest < offered ? widest : offered),
                     std::memory_order_relaxed);
}

} // namespace orbelle

#endif
