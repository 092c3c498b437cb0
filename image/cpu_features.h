// Which width of step the picture's kernels take: the plain one, or the x86 processor's wider one.
#pragma once

// The x86 kernels are built in (CMake's ORBELLE_X86_KERNELS) and this is code for an x86
// processor: a universal Mac build compiles the same sources for ARM as well. They are compiled
// for AVX2 by GCC's function attributes, with <cpuid.h>: GCC and Clang (clang-cl too) alone.
// MSVC, which names x86 _M_IX86 and _M_X64, takes the plain steps; it would need the kernels in
// files of their own compiled with /arch:AVX2, and __cpuidex and _xgetbv from <intrin.h>.
#if defined(ORBELLE_X86_KERNELS) && (defined(__x86_64__) || defined(__i386__)) &&                            \
    (defined(__GNUC__) || defined(__clang__))
#define ORBELLE_WIDE_STEPS 1
#endif

namespace orbelle {

enum class WideSteps
{
    plain,
    avx2, // 32-byte shuffles, and the system saves the 32-byte registers
};

#ifdef ORBELLE_WIDE_STEPS
// The widest steps the processor offers, unless held back below: asked once, safe from any thread.
WideSteps wideSteps();
// Holds the steps in use back to at most widest, so that Orbelle's tests and benchmarks can run
// and time the plain path on a processor that has the wider one. Internal, like every name here:
// no user of the library sees it.
void limitWideSteps(WideSteps widest);
// Whether the AVX2 steps may also take 64 bytes at a time with byte permutes across them
// (AVX-512 VBMI, its registers saved by the system): the 8-bit colour table's lookups and 16-bit
// pixels. Held back with the AVX2 steps, or alone by holdBackBytePermutes (for tests and
// benchmarks, as limitWideSteps).
bool bytePermutes();
void holdBackBytePermutes(bool held);
#else
// Without the x86 kernels every step is plain.
inline WideSteps wideSteps() { return WideSteps::plain; }
inline void limitWideSteps(WideSteps) {}
inline bool bytePermutes() { return false; }
inline void holdBackBytePermutes(bool) {}
#endif

} // namespace orbelle
