// Part of the x86 kernels: 32 pixels' channels, each a word of 32 bytes in pixel order, interleaved
// into 3- or 4-byte pixels and stored. Included only by the kernels' own sources, which are built
// for x86 alone.
#pragma once

#include <immintrin.h>

#include <cstddef>

namespace orbelle {

// Bytes 0 to 11 of each half: its four 4-byte pixels without their fourth bytes.
__attribute__((target("avx2"))) inline __m256i packThree(__m256i fours)
{
    const __m256i drop = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4,
                                          5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    // The two twelves side by side, in the low 24 bytes.
    return _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(fours, drop),
                                       _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
}

// c0 to c3 are bytes 0 to 3 of the 32 pixels; c3 is left out of 3-byte pixels. Writes exactly
// 32 * channels bytes at out.
__attribute__((target("avx2"))) inline void storePixels(__m256i c0, __m256i c1, __m256i c2, __m256i c3,
                                                        unsigned char *out, unsigned channels)
{
    const __m256i lo01 = _mm256_unpacklo_epi8(c0, c1), hi01 = _mm256_unpackhi_epi8(c0, c1);
    const __m256i lo23 = _mm256_unpacklo_epi8(c2, c3), hi23 = _mm256_unpackhi_epi8(c2, c3);
    // Each half of p0 holds pixels 0-3 of its half of the channels, p1 4-7, p2 8-11, p3 12-15.
    const __m256i p0 = _mm256_unpacklo_epi16(lo01, lo23), p1 = _mm256_unpackhi_epi16(lo01, lo23);
    const __m256i p2 = _mm256_unpacklo_epi16(hi01, hi23), p3 = _mm256_unpackhi_epi16(hi01, hi23);
    const __m256i pixels[4] = {
        _mm256_permute2x128_si256(p0, p1, 0x20), _mm256_permute2x128_si256(p2, p3, 0x20),
        _mm256_permute2x128_si256(p0, p1, 0x31), _mm256_permute2x128_si256(p2, p3, 0x31)};
    if (channels == 4) {
        for (std::ptrdiff_t k = 0; k < 4; ++k)
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 32 * k), pixels[k]);
        return;
    }
    // Each store but the last writes 8 bytes that the next one writes over.
    for (std::ptrdiff_t k = 0; k < 3; ++k)
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 24 * k), packThree(pixels[k]));
    const __m256i last = packThree(pixels[3]);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 72), _mm256_castsi256_si128(last));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(out + 88), _mm256_extracti128_si256(last, 1));
}

} // namespace orbelle
