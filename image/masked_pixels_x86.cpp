// The wide kernels of 16-bit masked pixels (5-6-5, 5-5-5, 4-4-4-4, 1-5-5-5 ...). With AVX2, sixteen
// pixels to a word, each channel masked, shifted down and widened by the multiply, add and shift
// that makeMaskedFormat found exact for it, then packed to bytes and interleaved; with byte
// permutes, each channel widened through its table instead.
#include "x86_kernels.h"

#ifdef ORBELLE_WIDE_STEPS

#include "masked_pixels.h"
#include "store_pixels_x86.h"

namespace orbelle {
namespace {

struct Widening
{
    __m256i mask, times, plus;
    __m128i shift, down;
};

__attribute__((target("avx2"))) Widening wideningOf(const MaskChannel &c)
{
    return {_mm256_set1_epi16(static_cast<short>(c.mask & 0xFFFF)),
            _mm256_set1_epi16(static_cast<short>(c.times)), _mm256_set1_epi16(static_cast<short>(c.plus)),
            _mm_cvtsi32_si128(static_cast<int>(c.shift)), _mm_cvtsi32_si128(c.down)};
}

__attribute__((target("avx2"))) __m256i widened(__m256i pixels, const Widening &w)
{
    const __m256i v = _mm256_srl_epi16(_mm256_and_si256(pixels, w.mask), w.shift);
    return _mm256_srl_epi16(_mm256_add_epi16(_mm256_mullo_epi16(v, w.times), w.plus), w.down);
}

// One channel of 32 pixels as bytes in pixel order: packing works within halves, the permute
// puts the two sixteens back in order.
__attribute__((target("avx2"))) __m256i channelBytes(__m256i first, __m256i second, const Widening &w)
{
    return _mm256_permute4x64_epi64(_mm256_packus_epi16(widened(first, w), widened(second, w)), 0xD8);
}

__attribute__((target("avx2"))) std::size_t widenBy32(const unsigned char *stored, std::size_t count,
                                                      const MaskedFormat &f, Channels channels,
                                                      unsigned char *out)
{
    const Widening red = wideningOf(f.channel[0]), green = wideningOf(f.channel[1]),
                   blue = wideningOf(f.channel[2]), alpha = wideningOf(f.channel[3]);
    const bool bgr = redAt(channels) == 2, four = channelCount(channels) == 4, keepAlpha = four && f.alpha;
    const __m256i opaque = _mm256_set1_epi8(-1);
    std::size_t x = 0;
    for (; x + 32 <= count; x += 32) {
        const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(stored + 2 * x));
        const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(stored + 2 * x + 32));
        const __m256i r = channelBytes(first, second, red), g = channelBytes(first, second, green);
        const __m256i b = channelBytes(first, second, blue);
        const __m256i a = keepAlpha ? channelBytes(first, second, alpha) : opaque;
        storePixels(bgr ? b : r, g, bgr ? r : b, a, out + x * channelCount(channels), channelCount(channels));
    }
    return x;
}

// 64 pixels a step with byte permutes: each channel's values gathered into one word of bytes and
// widened through its 256-byte table (one permute where values stay below 64), then interleaved.
// The masked loads and stores take the row's last pixels too, where a plain loop would cost as
// much as all the steps before.
struct Plane
{
    __m512i mask, table[4];
    __m128i shift;
    bool masks, shifts; // the mask clears bits above the channel; the channel is not at bit 0
    bool small; // values below 64
};

ORBELLE_VBMI Plane planeOf(const MaskChannel &c)
{
    const unsigned mask = c.mask & 0xFFFF;
    return {_mm512_set1_epi16(static_cast<short>(mask)),
            {load64(c.widen), load64(c.widen + 64), load64(c.widen + 128), load64(c.widen + 192)},
            _mm_cvtsi32_si128(static_cast<int>(c.shift)),
            (0xFFFFu >> c.shift) != (mask >> c.shift),
            c.shift != 0,
            c.max < 64};
}

// The low bytes of the 64 16-bit values in first and second, in order.
constexpr Interleave<1> lowBytes()
{
    Interleave<1> v{};
    for (unsigned m = 0; m < 64; ++m)
        v.fromFirstTwo[0][m] = static_cast<unsigned char>(2 * m);
    return v;
}
constexpr Interleave<1> kLowBytes = lowBytes();

ORBELLE_VBMI inline __attribute__((always_inline)) __m512i widenedBytes(__m512i first, __m512i second,
                                                                        const Plane &p)
{
    __m512i a = first, b = second;
    if (p.masks) {
        a = _mm512_and_si512(a, p.mask);
        b = _mm512_and_si512(b, p.mask);
    }
    if (p.shifts) {
        a = _mm512_srl_epi16(a, p.shift);
        b = _mm512_srl_epi16(b, p.shift);
    }
    const __m512i values = _mm512_permutex2var_epi8(a, load64(kLowBytes.fromFirstTwo[0]), b);
    // The zero-masking form with every byte kept: the plain one leaves GCC 12 warning of its own
    // undefined first operand.
    return p.small ? _mm512_maskz_permutexvar_epi8(~__mmask64{0}, values, p.table[0])
                   : lookUp(p.table, values, _mm512_movepi8_mask(values));
}

template <unsigned Channels>
ORBELLE_VBMI std::size_t permuteBy64(const unsigned char *stored, std::size_t count, const MaskedFormat &f,
                                     bool bgr, unsigned char *out, const Interleave<Channels> &v)
{
    const Plane red = planeOf(f.channel[0]), green = planeOf(f.channel[1]), blue = planeOf(f.channel[2]),
                alpha = planeOf(f.channel[3]);
    const bool keepAlpha = Channels == 4 && f.alpha;
    const __m512i opaque = _mm512_set1_epi8(-1);
    // The last pixels of the row, fewer than 64, by masked loads and stores.
    for (std::size_t x = 0; x < count; x += 64) {
        const std::size_t n = count - x < 64 ? count - x : 64;
        const __m512i first = loadFirst(stored + 2 * x, 2 * n);
        const __m512i second = n > 32 ? loadFirst(stored + 2 * x + 64, 2 * n - 64) : _mm512_setzero_si512();
        const __m512i r = widenedBytes(first, second, red), g = widenedBytes(first, second, green);
        const __m512i b = widenedBytes(first, second, blue);
        const __m512i a = keepAlpha ? widenedBytes(first, second, alpha) : opaque;
        storeInterleaved(v, bgr ? b : r, g, bgr ? r : b, a, out + x * Channels, n * Channels);
    }
    return count;
}

} // namespace

std::size_t convertMaskedWide(const unsigned char *stored, std::size_t count, const MaskedFormat &format,
                              Channels channels, unsigned char *out)
{
    const MaskChannel *c = format.channel;
    const bool narrow = c[0].max <= 255 && c[1].max <= 255 && c[2].max <= 255 && c[3].max <= 255;
    if (format.bytes == 2 && narrow && bytePermutes()) {
        const bool bgr = redAt(channels) == 2;
        return channelCount(channels) == 4 ? permuteBy64(stored, count, format, bgr, out, kInterleave4)
                                           : permuteBy64(stored, count, format, bgr, out, kInterleave3);
    }
    return wideSteps() == WideSteps::avx2 && format.multiplies
               ? widenBy32(stored, count, format, channels, out)
               : 0;
}

} // namespace orbelle

#endif
