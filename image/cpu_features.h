// What an x86 processor offers beyond its baseline, for the steps that have a wider form.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
// The wide steps are written with x86 byte shuffles, compiled for their processors by function
// attributes, so that the rest of the program keeps the baseline.
#define ORBELLE_SHUFFLE 1
#endif

// The widths of step in use; each includes those before it.
enum class WideSteps
{
    plain,
    ssse3, // 16-byte shuffles
    avx2, // 32-byte shuffles, and the system saves the 32-byte registers
};

// The widest steps the processor offers (plain off x86), unless held back below.
WideSteps wideSteps();
// Holds the steps in use back to at most widest, so that tests and benchmarks can run and time
// each narrower path on a processor that has a wider one.
void limitWideSteps(WideSteps widest);
