// The AVX2 kernel of 16-bit masked pixels (5-6-5, 5-5-5, 4-4-4-4, 1-5-5-5 ...): sixteen pixels to a
// word, each channel masked, shifted down and widened by the multiply, add and shift that
// makeMaskedFormat found exact for it, then packed to bytes and interleaved.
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

} // namespace

std::size_t convertMaskedWide(const unsigned char *stored, std::size_t count, const MaskedFormat &format,
                              Channels channels, unsigned char *out)
{
    return wideSteps() == WideSteps::avx2 && format.multiplies
               ? widenBy32(stored, count, format, channels, out)
               : 0;
}

} // namespace orbelle

#endif
