// What an x86 processor offers beyond its baseline, for the steps that have a wider form.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
// Whether the processor has SSSE3's byte shuffles.
bool haveSsse3();
// Whether AVX2 can be used: the processor has it and the system saves its 32-byte registers.
bool haveAvx2();
#endif
