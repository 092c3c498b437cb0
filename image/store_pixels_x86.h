// Part of the x86 kernels: 32 or 64 pixels' channels, each a word of bytes in pixel order,
// interleaved into 3- or 4-byte pixels and stored. Included only by the kernels' own sources, which are built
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

// The byte permutes' index words that interleave 64 pixels' channels c0 to c3, each a word of 64
// bytes in pixel order, into 3 or 4 bytes a pixel: output word j takes c0 and c1 by one two-word
// permute, then c2 and c3 where their masks are set by one-word ones.
template <unsigned Channels> struct Interleave
{
    unsigned char fromFirstTwo[Channels][64], fromOne[Channels][64];
    unsigned long long third[Channels], fourth[Channels];
};

template <unsigned Channels> constexpr Interleave<Channels> interleave()
{
    Interleave<Channels> v{};
    for (unsigned j = 0; j < Channels; ++j) {
        v.third[j] = v.fourth[j] = 0;
        for (unsigned m = 0; m < 64; ++m) {
            const unsigned at = 64 * j + m, channel = at % Channels, pixel = at / Channels;
            v.fromFirstTwo[j][m] = static_cast<unsigned char>(channel == 1 ? 64 + pixel : pixel);
            v.fromOne[j][m] = static_cast<unsigned char>(pixel);
            if (channel == 2)
                v.third[j] |= 1ull << m;
            if (channel == 3)
                v.fourth[j] |= 1ull << m;
        }
    }
    return v;
}

constexpr Interleave<3> kInterleave3 = interleave<3>();
constexpr Interleave<4> kInterleave4 = interleave<4>();

#define ORBELLE_VBMI __attribute__((target("avx512f,avx512bw,avx512vbmi")))

ORBELLE_VBMI inline __m512i load64(const unsigned char *p) { return _mm512_loadu_si512(p); }

// Byte k of the entries of a 256-byte plane that 64 bytes name: the two permutes each reach 128
// entries, the top bit picks which.
ORBELLE_VBMI inline __m512i lookUp(const __m512i plane[4], __m512i index, __mmask64 high)
{
    return _mm512_mask_blend_epi8(high, _mm512_permutex2var_epi8(plane[0], index, plane[1]),
                                  _mm512_permutex2var_epi8(plane[2], index, plane[3]));
}

// The first n of 64 bytes, as a mask.
inline __mmask64 firstBytes(std::size_t n) { return n >= 64 ? ~__mmask64{0} : (__mmask64{1} << n) - 1; }

// The first `bytes` of 64 at p, zeros after them; nothing past them is read.
ORBELLE_VBMI inline __m512i loadFirst(const unsigned char *p, std::size_t bytes)
{
    return bytes >= 64 ? load64(p) : _mm512_maskz_loadu_epi8(firstBytes(bytes), p);
}

// Writes 64 * Channels bytes at out, or the first `bytes` of them; c3 is left out of 3-byte pixels.
template <unsigned Channels>
ORBELLE_VBMI inline void storeInterleaved(const Interleave<Channels> &v, __m512i c0, __m512i c1, __m512i c2,
                                          __m512i c3, unsigned char *out,
                                          std::size_t bytes = std::size_t{64} * Channels)
{
    for (std::size_t j = 0; j < Channels && 64 * j < bytes; ++j) {
        __m512i word = _mm512_permutex2var_epi8(c0, load64(v.fromFirstTwo[j]), c1);
        word = _mm512_mask_permutexvar_epi8(word, v.third[j], load64(v.fromOne[j]), c2);
        if (Channels == 4)
            word = _mm512_mask_permutexvar_epi8(word, v.fourth[j], load64(v.fromOne[j]), c3);
        // A masked store only where it is needed: it costs many plain ones on some processors.
        if (bytes - 64 * j >= 64)
            _mm512_storeu_si512(out + 64 * j, word);
        else
            _mm512_mask_storeu_epi8(out + 64 * j, firstBytes(bytes - 64 * j), word);
    }
}

} // namespace orbelle
