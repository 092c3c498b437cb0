// The AVX2 kernel of the colour table's lookups for 1-, 2- and 4-bit indices: a table of up to 16
// entries fits a byte shuffle, one shuffle for each channel of 32 pixels. The indices are taken
// apart into a byte each first: nibbles by a shift and a mask, pairs of bits by three shifts, bits
// by a compare with each one's place.
#include "x86_kernels.h"

#ifdef ORBELLE_WIDE_STEPS

#include "colour_table.h"
#include "store_pixels_x86.h"

#include <cstring>

namespace orbelle {
namespace {

template <unsigned Bits> __attribute__((target("avx2"))) __m256i indicesOf(const unsigned char *p);

// 16 bytes: each byte's high nibble is the first pixel, its low one the second.
template <> __attribute__((target("avx2"))) __m256i indicesOf<4>(const unsigned char *p)
{
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    const __m128i nibble = _mm_set1_epi8(0x0F);
    const __m128i high = _mm_and_si128(_mm_srli_epi16(v, 4), nibble), low = _mm_and_si128(v, nibble);
    return _mm256_set_m128i(_mm_unpackhi_epi8(high, low), _mm_unpacklo_epi8(high, low));
}

// 8 bytes of four pixels each, from the high bits down.
template <> __attribute__((target("avx2"))) __m256i indicesOf<2>(const unsigned char *p)
{
    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p));
    const __m128i pair = _mm_set1_epi8(3);
    const __m128i a = _mm_and_si128(_mm_srli_epi16(v, 6), pair),
                  b = _mm_and_si128(_mm_srli_epi16(v, 4), pair);
    const __m128i c = _mm_and_si128(_mm_srli_epi16(v, 2), pair), d = _mm_and_si128(v, pair);
    const __m128i ab = _mm_unpacklo_epi8(a, b), cd = _mm_unpacklo_epi8(c, d);
    return _mm256_set_m128i(_mm_unpackhi_epi16(ab, cd), _mm_unpacklo_epi16(ab, cd));
}

// 4 bytes of eight pixels each: every byte spread over eight, each of those keeping its own bit.
template <> __attribute__((target("avx2"))) __m256i indicesOf<1>(const unsigned char *p)
{
    int word = 0;
    std::memcpy(&word, p, 4);
    const __m256i spread = _mm256_shuffle_epi8(
        _mm256_set1_epi32(word), _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2,
                                                  2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3));
    const __m256i place = _mm256_set1_epi64x(0x0102040810204080);
    const __m256i set = _mm256_cmpeq_epi8(_mm256_and_si256(spread, place), place);
    return _mm256_and_si256(set, _mm256_set1_epi8(1));
}

template <unsigned Bits>
__attribute__((target("avx2"))) std::size_t lookupBy32(const unsigned char *packed, std::size_t count,
                                                       const ColourTable &table, unsigned char *out)
{
    // Byte k of the first 16 entries, in each half of word k: all that indices of 4 bits reach.
    __m256i channel[4];
    for (unsigned k = 0; k < 4; ++k)
        channel[k] =
            _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(table.plane[k])));
    const unsigned channels = channelCount(table.layout);
    std::size_t x = 0;
    for (; x + 32 <= count; x += 32) {
        const __m256i index = indicesOf<Bits>(packed + x * Bits / 8);
        storePixels(_mm256_shuffle_epi8(channel[0], index), _mm256_shuffle_epi8(channel[1], index),
                    _mm256_shuffle_epi8(channel[2], index), _mm256_shuffle_epi8(channel[3], index),
                    out + x * channels, channels);
    }
    return x;
}

// 8-bit indices 64 at a time, each colour channel looked up in its plane of the table (indexed
// colours are opaque, so the fourth byte is 255 without a lookup).
template <unsigned Channels>
ORBELLE_VBMI std::size_t lookupBy64(const unsigned char *packed, std::size_t count, const ColourTable &table,
                                    unsigned char *out, const Interleave<Channels> &v)
{
    __m512i plane[3][4];
    for (unsigned k = 0; k < 3; ++k)
        for (unsigned q = 0; q < 4; ++q)
            plane[k][q] = load64(table.plane[k] + std::size_t{64} * q);
    const __m512i opaque = _mm512_set1_epi8(-1);
    // The last pixels of the row, fewer than 64, by masked loads and stores.
    for (std::size_t x = 0; x < count; x += 64) {
        const std::size_t n = count - x < 64 ? count - x : 64;
        const __m512i index = loadFirst(packed + x, n);
        const __mmask64 high = _mm512_movepi8_mask(index);
        storeInterleaved(v, lookUp(plane[0], index, high), lookUp(plane[1], index, high),
                         lookUp(plane[2], index, high), opaque, out + x * Channels, n * Channels);
    }
    return count;
}

// Indices of 1, 2 or 4 bits 64 at a time with byte permutes: the bytes of each 8 pixels spread to
// their own 8-byte lane, a multishift takes each pixel's bits to a byte of its own, and one
// permute a channel looks them up in the table's first 64 entries, all that they reach.
template <unsigned Bits> struct Unpack
{
    unsigned char spread[64], shift[64];
};

template <unsigned Bits> constexpr Unpack<Bits> unpackPlan()
{
    Unpack<Bits> u{};
    for (unsigned q = 0; q < 64; ++q) {
        const unsigned i = q % 8; // the pixel within its lane
        u.spread[q] = static_cast<unsigned char>(i < Bits ? q / 8 * Bits + i : 0);
        u.shift[q] = static_cast<unsigned char>(i * Bits / 8 * 8 + 8 - Bits * (i % (8 / Bits) + 1));
    }
    return u;
}

constexpr Unpack<1> kUnpack1 = unpackPlan<1>();
constexpr Unpack<2> kUnpack2 = unpackPlan<2>();
constexpr Unpack<4> kUnpack4 = unpackPlan<4>();

ORBELLE_VBMI __m512i permuted(__m512i index, __m512i table)
{
    // The zero-masking forms with every byte kept, here and for the multishift: the plain ones
    // leave GCC 12 warning of their own undefined first operand.
    return _mm512_maskz_permutexvar_epi8(~__mmask64{0}, index, table);
}

template <unsigned Bits, unsigned Channels>
ORBELLE_VBMI std::size_t unpackBy64(const unsigned char *packed, std::size_t count, const ColourTable &table,
                                    unsigned char *out, const Unpack<Bits> &u, const Interleave<Channels> &v)
{
    const __m512i plane0 = load64(table.plane[0]), plane1 = load64(table.plane[1]),
                  plane2 = load64(table.plane[2]);
    const __m512i spread = load64(u.spread), shift = load64(u.shift);
    const __m512i bits = _mm512_set1_epi8(static_cast<char>((1u << Bits) - 1)), opaque = _mm512_set1_epi8(-1);
    // The last pixels of the row, fewer than 64, by masked loads and stores.
    for (std::size_t x = 0; x < count; x += 64) {
        const std::size_t n = count - x < 64 ? count - x : 64;
        const __m512i bytes = loadFirst(packed + x * Bits / 8, (n * Bits + 7) / 8);
        const __m512i index = _mm512_and_si512(
            _mm512_maskz_multishift_epi64_epi8(~__mmask64{0}, shift, permuted(spread, bytes)), bits);
        storeInterleaved(v, permuted(index, plane0), permuted(index, plane1), permuted(index, plane2), opaque,
                         out + x * Channels, n * Channels);
    }
    return count;
}

template <unsigned Bits>
ORBELLE_VBMI std::size_t unpackBy64(const unsigned char *packed, std::size_t count, const ColourTable &table,
                                    unsigned char *out, const Unpack<Bits> &u)
{
    return channelCount(table.layout) == 4 ? unpackBy64(packed, count, table, out, u, kInterleave4)
                                           : unpackBy64(packed, count, table, out, u, kInterleave3);
}

} // namespace

std::size_t expandIndicesWide(const unsigned char *packed, std::size_t count, unsigned bitsPerPixel,
                              const ColourTable &table, unsigned char *out)
{
    if (wideSteps() != WideSteps::avx2)
        return 0;
    switch (bitsPerPixel) {
    case 1:
        return bytePermutes() ? unpackBy64(packed, count, table, out, kUnpack1)
                              : lookupBy32<1>(packed, count, table, out);
    case 2:
        return bytePermutes() ? unpackBy64(packed, count, table, out, kUnpack2)
                              : lookupBy32<2>(packed, count, table, out);
    case 4:
        return bytePermutes() ? unpackBy64(packed, count, table, out, kUnpack4)
                              : lookupBy32<4>(packed, count, table, out);
    case 8:
        if (!bytePermutes())
            return 0;
        return channelCount(table.layout) == 4 ? lookupBy64(packed, count, table, out, kInterleave4)
                                               : lookupBy64(packed, count, table, out, kInterleave3);
    default: return 0;
    }
}

} // namespace orbelle

#endif
