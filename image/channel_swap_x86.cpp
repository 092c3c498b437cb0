// The AVX2 kernels of the red-blue exchange, the 32-bit packing, and the widening and reordering
// into 4-byte pixels, compiled for that processor by function attributes so that the rest of the
// program keeps the baseline.
#include "x86_kernels.h"

#ifdef ORBELLE_WIDE_STEPS

#include <immintrin.h>

namespace orbelle {
namespace {

// 32 pixels are 96 bytes: six 16-byte blocks, two to each 32-byte word. A shuffle moves bytes
// only within a block, so each output block is put together from the block at its own place and
// the blocks before and after it, each brought into that place first.

// The control of one 32-byte shuffle: for each output block of a word, the bytes that source block
// `from` gives it; 0x80 (nothing) for the rest.
struct alignas(32) BlockShuffle
{
    unsigned char index[32];
};

constexpr void shuffleBlock(unsigned char *index, int out, int from)
{
    for (int k = 0; k < 16; ++k) {
        const int at = 16 * out + k;
        const int source = at % 3 == 0 ? at + 2 : at % 3 == 2 ? at - 2 : at;
        const int offset = source - 16 * from;
        index[k] = offset >= 0 && offset < 16 ? static_cast<unsigned char>(offset) : 0x80;
    }
}

// Word w holds output blocks 2w and 2w + 1; shift -1, 0 or 1 picks from the blocks before, at
// or after them.
constexpr BlockShuffle wordShuffle(int w, int shift)
{
    BlockShuffle shuffle{};
    shuffleBlock(shuffle.index, 2 * w, 2 * w + shift);
    shuffleBlock(shuffle.index + 16, 2 * w + 1, 2 * w + 1 + shift);
    return shuffle;
}

constexpr BlockShuffle kBefore[3] = {wordShuffle(0, -1), wordShuffle(1, -1), wordShuffle(2, -1)};
constexpr BlockShuffle kAt[3] = {wordShuffle(0, 0), wordShuffle(1, 0), wordShuffle(2, 0)};
constexpr BlockShuffle kAfter[3] = {wordShuffle(0, 1), wordShuffle(1, 1), wordShuffle(2, 1)};

__attribute__((target("avx2"))) __m256i shuffledBlocks(__m256i blocks, const BlockShuffle &shuffle)
{
    return _mm256_shuffle_epi8(blocks, _mm256_load_si256(reinterpret_cast<const __m256i *>(shuffle.index)));
}

__attribute__((target("avx2"))) __m256i loadWord(const unsigned char *p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}

__attribute__((target("avx2"))) void storeWord(unsigned char *p, __m256i word)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), word);
}

// Output word w of a group, from the blocks before, at and after its own two.
__attribute__((target("avx2"))) __m256i swappedWord(__m256i before, __m256i at, __m256i after, int w)
{
    return _mm256_or_si256(_mm256_or_si256(shuffledBlocks(before, kBefore[w]), shuffledBlocks(at, kAt[w])),
                           shuffledBlocks(after, kAfter[w]));
}

// Everything a group needs is loaded before any of it is stored: blocks12 and blocks34 overlap
// the words stored, and a load of bytes that a store has just written partly cannot be served
// from the store and waits until the store has reached the cache. Nothing past the group is
// read: the first block has no block before it and the last none after it.
__attribute__((target("avx2"))) std::size_t swapBy32(const unsigned char *src, unsigned char *dst,
                                                     std::size_t width)
{
    std::size_t x = 0;
    for (; x + 32 <= width; x += 32) {
        const unsigned char *p = src + 3 * x;
        unsigned char *d = dst + 3 * x;
        const __m256i blocks01 = loadWord(p), blocks23 = loadWord(p + 32), blocks45 = loadWord(p + 64);
        const __m256i blocks12 = loadWord(p + 16), blocks34 = loadWord(p + 48);
        // Block 0 in the upper half, nothing below it; block 5 in the lower, nothing above it.
        const __m256i blocksBefore01 = _mm256_permute2x128_si256(blocks01, blocks01, 0x08);
        const __m256i blocksAfter45 = _mm256_permute2x128_si256(blocks45, blocks45, 0x81);
        const __m256i out01 = swappedWord(blocksBefore01, blocks01, blocks12, 0);
        const __m256i out23 = swappedWord(blocks12, blocks23, blocks34, 1);
        const __m256i out45 = swappedWord(blocks34, blocks45, blocksAfter45, 2);
        storeWord(d, out01);
        storeWord(d + 32, out23);
        storeWord(d + 64, out45);
    }
    return x;
}

// Eight 4-byte pixels into 24 bytes a step: each half of the word packs its four into its low 12
// bytes, and a permute puts the two twelves side by side. Each store writes 8 bytes more, which
// the next step overwrites, so the steps stop where those would pass the end.
__attribute__((target("avx2"))) std::size_t pickBy8(const unsigned char *src, unsigned char *dst,
                                                    std::size_t width, const unsigned char order[3])
{
    // The pixel's first byte in each place, plus the channel's byte in it: built in registers, as
    // a loop over the bytes would cost a short row as much as its pixels.
    const __m256i pixel = _mm256_setr_epi8(0, 0, 0, 4, 4, 4, 8, 8, 8, 12, 12, 12, -128, -128, -128, -128, 0,
                                           0, 0, 4, 4, 4, 8, 8, 8, 12, 12, 12, -128, -128, -128, -128);
    const __m256i second = _mm256_setr_epi8(0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, 0, 0, 0, 0, -1, 0, 0,
                                            -1, 0, 0, -1, 0, 0, -1, 0, 0, 0, 0, 0);
    const __m256i third = _mm256_setr_epi8(0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, 0, 0, 0, 0, -1, 0, 0,
                                           -1, 0, 0, -1, 0, 0, -1, 0, 0, 0, 0);
    const __m256i first = _mm256_set1_epi8(static_cast<char>(order[0]));
    const __m256i channel =
        _mm256_blendv_epi8(_mm256_blendv_epi8(first, _mm256_set1_epi8(static_cast<char>(order[1])), second),
                           _mm256_set1_epi8(static_cast<char>(order[2])), third);
    const __m256i channels = _mm256_add_epi8(pixel, channel);
    const __m256i together = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    std::size_t x = 0;
    for (; 3 * x + 32 <= 3 * width; x += 8)
        storeWord(dst + 3 * x, _mm256_permutevar8x32_epi32(
                                   _mm256_shuffle_epi8(loadWord(src + 4 * x), channels), together));
    return x;
}

// Sixteen 3-byte pixels into 4-byte ones a step: each 16-byte half of a word is loaded from where
// its four pixels begin, so that one shuffle within the halves places them, and the opaque alpha
// is or-ed in. A load reads 4 bytes past its pixels, so the steps stop where that would pass the
// row's end.
__attribute__((target("avx2"))) __m256i loadHalves(const unsigned char *low, const unsigned char *high)
{
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(low))),
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(high)), 1);
}

__attribute__((target("avx2"))) std::size_t widenBy16(const unsigned char *src, unsigned char *dst,
                                                      std::size_t width, const unsigned char order[3])
{
    // Each pixel's first byte in its place plus the channel's byte in it, the fourth byte's place
    // past 0x80, which the shuffle makes 0: built in registers, not a loop over the bytes.
    const __m256i pixel = _mm256_setr_epi8(0, 0, 0, 0, 3, 3, 3, 3, 6, 6, 6, 6, 9, 9, 9, 9, 0, 0, 0, 0, 3, 3,
                                           3, 3, 6, 6, 6, 6, 9, 9, 9, 9);
    const unsigned channel = order[0] | order[1] << 8 | order[2] << 16 | 0x80u << 24;
    const __m256i channels = _mm256_add_epi8(pixel, _mm256_set1_epi32(static_cast<int>(channel)));
    const __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    std::size_t x = 0;
    for (; 3 * x + 52 <= 3 * width; x += 16) {
        const unsigned char *s = src + 3 * x;
        const __m256i a = _mm256_shuffle_epi8(loadHalves(s, s + 12), channels);
        const __m256i b = _mm256_shuffle_epi8(loadHalves(s + 24, s + 36), channels);
        storeWord(dst + 4 * x, _mm256_or_si256(a, opaque));
        storeWord(dst + 4 * x + 32, _mm256_or_si256(b, opaque));
    }
    return x;
}

// Sixteen 4-byte pixels reordered a step by one shuffle each eight, with the opaque alpha or-ed
// into the bytes that take it.
__attribute__((target("avx2"))) std::size_t pickFourBy16(const unsigned char *src, unsigned char *dst,
                                                         std::size_t width, const unsigned char order[4])
{
    // Each pixel's first byte plus the channel's byte in it, or past 0x80 for the opaque one:
    // built in registers, not a loop over the bytes.
    unsigned channel = 0, alpha = 0;
    for (unsigned k = 0; k < 4; ++k) {
        channel |= (order[k] < 4 ? order[k] : 0x80u) << 8 * k;
        alpha |= (order[k] < 4 ? 0u : 0xFFu) << 8 * k;
    }
    const __m256i pixel = _mm256_setr_epi8(0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12, 0, 0, 0, 0, 4,
                                           4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12);
    const __m256i channels = _mm256_add_epi8(pixel, _mm256_set1_epi32(static_cast<int>(channel)));
    const __m256i opaque = _mm256_set1_epi32(static_cast<int>(alpha));
    std::size_t x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m256i a = _mm256_shuffle_epi8(loadWord(src + 4 * x), channels);
        const __m256i b = _mm256_shuffle_epi8(loadWord(src + 4 * x + 32), channels);
        storeWord(dst + 4 * x, _mm256_or_si256(a, opaque));
        storeWord(dst + 4 * x + 32, _mm256_or_si256(b, opaque));
    }
    return x;
}

// 64 4-byte pixels packed a step with byte permutes: each of the three output words takes its
// bytes from two neighbouring input words by one permute. Where each output byte comes from: byte
// `pixel` of the word pair, plus the channel's byte in the pixel, and which channel it is.
struct PackPlan
{
    unsigned char pixelByte[3][64];
    unsigned long long second[3], third[3];
};

constexpr PackPlan packPlan()
{
    PackPlan plan{};
    for (unsigned j = 0; j < 3; ++j) {
        plan.second[j] = plan.third[j] = 0;
        for (unsigned m = 0; m < 64; ++m) {
            const unsigned at = 64 * j + m;
            plan.pixelByte[j][m] = static_cast<unsigned char>(4 * (at / 3) - 64 * j);
            if (at % 3 == 1)
                plan.second[j] |= 1ull << m;
            if (at % 3 == 2)
                plan.third[j] |= 1ull << m;
        }
    }
    return plan;
}

constexpr PackPlan kPackPlan = packPlan();

#define ORBELLE_VBMI __attribute__((target("avx512f,avx512bw,avx512vbmi")))

ORBELLE_VBMI std::size_t pickBy64(const unsigned char *src, unsigned char *dst, std::size_t width,
                                  const unsigned char order[3])
{
    __m512i index[3];
    for (unsigned j = 0; j < 3; ++j) {
        const __m512i channel = _mm512_mask_blend_epi8(
            kPackPlan.third[j],
            _mm512_mask_blend_epi8(kPackPlan.second[j], _mm512_set1_epi8(static_cast<char>(order[0])),
                                   _mm512_set1_epi8(static_cast<char>(order[1]))),
            _mm512_set1_epi8(static_cast<char>(order[2])));
        index[j] = _mm512_add_epi8(_mm512_loadu_si512(kPackPlan.pixelByte[j]), channel);
    }
    std::size_t x = 0;
    for (; x + 64 <= width; x += 64) {
        const unsigned char *s = src + 4 * x;
        const __m512i in0 = _mm512_loadu_si512(s), in1 = _mm512_loadu_si512(s + 64);
        const __m512i in2 = _mm512_loadu_si512(s + 128), in3 = _mm512_loadu_si512(s + 192);
        unsigned char *d = dst + 3 * x;
        _mm512_storeu_si512(d, _mm512_permutex2var_epi8(in0, index[0], in1));
        _mm512_storeu_si512(d + 64, _mm512_permutex2var_epi8(in1, index[1], in2));
        _mm512_storeu_si512(d + 128, _mm512_permutex2var_epi8(in2, index[2], in3));
    }
    return x;
}

} // namespace

std::size_t swapRedBlueWide(const unsigned char *src, unsigned char *dst, std::size_t width)
{
    return wideSteps() == WideSteps::avx2 ? swapBy32(src, dst, width) : 0;
}

std::size_t widenToFourWide(const unsigned char *src, unsigned char *dst, std::size_t width,
                            const unsigned char order[3])
{
    return wideSteps() == WideSteps::avx2 ? widenBy16(src, dst, width, order) : 0;
}

std::size_t pickFourWide(const unsigned char *src, unsigned char *dst, std::size_t width,
                         const unsigned char order[4])
{
    return wideSteps() == WideSteps::avx2 ? pickFourBy16(src, dst, width, order) : 0;
}

std::size_t pickChannelsWide(const unsigned char *src, unsigned char *dst, std::size_t width, int red,
                             int green, int blue)
{
    const unsigned char order[3] = {static_cast<unsigned char>(red), static_cast<unsigned char>(green),
                                    static_cast<unsigned char>(blue)};
    if (wideSteps() != WideSteps::avx2)
        return 0;
    const std::size_t x = bytePermutes() ? pickBy64(src, dst, width, order) : 0;
    return x + pickBy8(src + 4 * x, dst + 3 * x, width - x, order);
}

} // namespace orbelle

#endif
