// The downscaler's AVX2 kernels, compiled for that processor by function attributes so that the
// rest of the program keeps the baseline: two output columns a step across, and 32 bytes a step
// out of the row of sums. Their sums and quotients are the plain steps' own, exactly.
#include "x86_kernels.h"

#ifdef ORBELLE_WIDE_STEPS

#include <immintrin.h>
#include <new>

namespace orbelle {

// Each output column's first source pixel, and the weights of that pixel and the next three (0
// past the column's end).
struct WideColumns
{
    std::size_t dw;
    const std::uint32_t *first;
    const std::int16_t *weights;
};

namespace {

constexpr std::size_t kTaps = 4;
// Weights are at most the axis's pixel length, and are multiplied in signed 16-bit lanes.
constexpr std::uint64_t kWidestWeight = 32767;

// A column's four pixels, loaded as 16 bytes from its first, go into 16-bit lanes channel by
// channel: pixels 0 and 1 side by side, then pixels 2 and 3. Its four weights, loaded as 8 bytes,
// go into pairs to match, each repeated for the three channels. Each pair is multiplied by its
// pair of weights and added, and the two halves added: red, green and blue sums and a spare lane,
// which the next column's store overwrites. Two columns a step, one in each 16-byte half.
constexpr unsigned char kPixels01[16] = {0, 0x80, 3, 0x80, 1,    0x80, 4,    0x80,
                                         2, 0x80, 5, 0x80, 0x80, 0x80, 0x80, 0x80};
constexpr unsigned char kPixels23[16] = {6, 0x80, 9,  0x80, 7,    0x80, 10,   0x80,
                                         8, 0x80, 11, 0x80, 0x80, 0x80, 0x80, 0x80};
// The upper half's weights are the second column's, 8 bytes further on.
constexpr unsigned char kWeights01[32] = {0, 1, 2,  3,  0, 1, 2,  3,  0, 1, 2,  3,  0x80, 0x80, 0x80, 0x80,
                                          8, 9, 10, 11, 8, 9, 10, 11, 8, 9, 10, 11, 0x80, 0x80, 0x80, 0x80};
constexpr unsigned char kWeights23[32] = {4,  5,    6,    7,    4,    5,  6,    7,    4,    5,   6,
                                          7,  0x80, 0x80, 0x80, 0x80, 12, 13,   14,   15,   12,  13,
                                          14, 15,   12,   13,   14,   15, 0x80, 0x80, 0x80, 0x80};

__attribute__((target("avx2"))) __m256i loadHalves(const void *low, const void *high)
{
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(static_cast<const __m128i *>(low))),
                                   _mm_loadu_si128(static_cast<const __m128i *>(high)), 1);
}

// Two columns' sums, each four lanes, the second three values on.
__attribute__((target("avx2"))) void storeColumnPair(std::uint32_t *out, __m256i sums)
{
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm256_castsi256_si128(sums));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 3), _mm256_extracti128_si256(sums, 1));
}

__attribute__((target("avx2"))) void storeColumnPair(std::uint64_t *out, __m256i sums)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out),
                        _mm256_cvtepu32_epi64(_mm256_castsi256_si128(sums)));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 3),
                        _mm256_cvtepu32_epi64(_mm256_extracti128_si256(sums, 1)));
}

// Whether the 16 bytes from pixel `first` on lie in the piece of pixels from `from` to `to`.
bool windowFits(std::size_t first, std::size_t from, std::size_t to)
{
    return 3 * (first - from) + 16 <= 3 * (to - from);
}

// The table is read through locals, which the stores cannot change.
template <typename Sum>
__attribute__((target("avx2"))) std::size_t shrinkColumnPairs(const WideColumns &columns, Sum *shrunk,
                                                              const unsigned char *rgb, std::size_t from,
                                                              std::size_t to, std::size_t x)
{
    const std::size_t dw = columns.dw;
    const std::uint32_t *first = columns.first;
    const std::int16_t *weights = columns.weights;
    const __m256i pixels01 = loadHalves(kPixels01, kPixels01), pixels23 = loadHalves(kPixels23, kPixels23);
    const __m256i weights01 = loadHalves(kWeights01, kWeights01 + 16);
    const __m256i weights23 = loadHalves(kWeights23, kWeights23 + 16);
    for (; x + 1 < dw && windowFits(first[x + 1], from, to); x += 2) {
        const __m256i pixels = loadHalves(rgb + 3 * (first[x] - from), rgb + 3 * (first[x + 1] - from));
        const __m256i w = _mm256_broadcastsi128_si256(
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(weights + kTaps * x)));
        storeColumnPair(
            shrunk + 3 * x,
            _mm256_add_epi32(
                _mm256_madd_epi16(_mm256_shuffle_epi8(pixels, pixels01), _mm256_shuffle_epi8(w, weights01)),
                _mm256_madd_epi16(_mm256_shuffle_epi8(pixels, pixels23), _mm256_shuffle_epi8(w, weights23))));
    }
    return x;
}

// Eight quotients at once: the high halves of the even lanes' products and of the odd lanes'.
__attribute__((target("avx2"))) __m256i quotients(__m256i sums, __m256i half, __m256i multiplier,
                                                  __m128i shift)
{
    const __m256i n = _mm256_add_epi32(sums, half);
    const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(n, multiplier), 32);
    const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(n, 32), multiplier);
    return _mm256_srl_epi32(_mm256_blend_epi32(even, odd, 0xAA), shift);
}

__attribute__((target("avx2"))) std::size_t writeBytesBy32(const std::uint32_t *sum, unsigned char *out,
                                                           std::size_t n, std::uint32_t half,
                                                           const NarrowDivision &d)
{
    const __m256i halves = _mm256_set1_epi32(static_cast<int>(half));
    const __m256i multiplier = _mm256_set1_epi32(static_cast<int>(d.multiplier));
    const __m128i shift = _mm_cvtsi32_si128(static_cast<int>(d.shift));
    // Packing works within each 16-byte half; the permute puts the four-byte groups back in order.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        __m256i q[4];
        for (std::size_t k = 0; k < 4; ++k)
            q[k] = quotients(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(sum + i + 8 * k)), halves,
                             multiplier, shift);
        const __m256i bytes =
            _mm256_packus_epi16(_mm256_packus_epi32(q[0], q[1]), _mm256_packus_epi32(q[2], q[3]));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i), _mm256_permutevar8x32_epi32(bytes, order));
    }
    return i;
}

} // namespace

std::size_t wideColumnsBytes(const Axis &across, std::size_t dw)
{
    // Every column's pixels must fit in the four, with weights that fit their lanes.
    if (wideSteps() != WideSteps::avx2 || across.pixel > kWidestWeight || across.box > 3 * across.pixel + 1)
        return 0;
    return roundUp16(sizeof(WideColumns)) + roundUp16(dw * sizeof(std::uint32_t)) +
           dw * kTaps * sizeof(std::int16_t);
}

const WideColumns *makeWideColumns(unsigned char *at, const Axis &across, std::size_t dw)
{
    auto *first = reinterpret_cast<std::uint32_t *>(at + roundUp16(sizeof(WideColumns)));
    auto *weights = reinterpret_cast<std::int16_t *>(at + roundUp16(sizeof(WideColumns)) +
                                                     roundUp16(dw * sizeof(std::uint32_t)));
    for (std::size_t x = 0; x < dw; ++x) {
        first[x] = static_cast<std::uint32_t>(firstPixel(across, x));
        for (std::size_t tap = 0; tap < kTaps; ++tap)
            weights[kTaps * x + tap] = static_cast<std::int16_t>(overlap(across, first[x] + tap, x));
    }
    return ::new (at) WideColumns{dw, first, weights};
}

std::size_t shrinkColumnsWide(const WideColumns &columns, std::uint32_t *shrunk, const unsigned char *rgb,
                              std::size_t from, std::size_t to, std::size_t x)
{
    return shrinkColumnPairs(columns, shrunk, rgb, from, to, x);
}

std::size_t shrinkColumnsWide(const WideColumns &columns, std::uint64_t *shrunk, const unsigned char *rgb,
                              std::size_t from, std::size_t to, std::size_t x)
{
    return shrinkColumnPairs(columns, shrunk, rgb, from, to, x);
}

std::size_t writeBytesWide(const std::uint32_t *sum, unsigned char *out, std::size_t n, std::uint32_t half,
                           const NarrowDivision &d)
{
    return wideSteps() == WideSteps::avx2 ? writeBytesBy32(sum, out, n, half, d) : 0;
}

} // namespace orbelle

#endif
