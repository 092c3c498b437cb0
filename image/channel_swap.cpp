// Red and blue trade places in every pixel of every 24-bit picture, so this runs at close to
// memory speed: on x86 processors with AVX2, 32 pixels at a time by byte shuffles; elsewhere 4.
// 32-bit pictures lose their fourth byte the same way, by shuffles where SSSE3 has them.
#include "channel_swap.h"
#include "cpu_features.h"

#include <cstring>

#ifdef ORBELLE_SHUFFLE
#include <immintrin.h>
#endif

namespace {

// One pixel, for the pixels left over after the wide steps.
void swapOne(unsigned char *p)
{
    const unsigned char b = p[0];
    p[0] = p[2];
    p[2] = b;
}

// Four pixels as one 12-byte block, which compilers turn into a few word moves.
std::size_t swapByFours(unsigned char *row, std::size_t width)
{
    std::size_t x = 0;
    for (; x + 4 <= width; x += 4) {
        unsigned char *p = row + 3 * x;
        unsigned char t[12];
        std::memcpy(t, p, 12);
        const unsigned char swapped[12] = {t[2], t[1], t[0], t[5],  t[4],  t[3],
                                           t[8], t[7], t[6], t[11], t[10], t[9]};
        std::memcpy(p, swapped, 12);
    }
    return x;
}

#ifdef ORBELLE_SHUFFLE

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
__attribute__((target("avx2"))) std::size_t swapByThirtyTwos(unsigned char *row, std::size_t width)
{
    std::size_t x = 0;
    for (; x + 32 <= width; x += 32) {
        unsigned char *p = row + 3 * x;
        const __m256i blocks01 = loadWord(p), blocks23 = loadWord(p + 32), blocks45 = loadWord(p + 64);
        const __m256i blocks12 = loadWord(p + 16), blocks34 = loadWord(p + 48);
        // Block 0 in the upper half, nothing below it; block 5 in the lower, nothing above it.
        const __m256i blocksBefore01 = _mm256_permute2x128_si256(blocks01, blocks01, 0x08);
        const __m256i blocksAfter45 = _mm256_permute2x128_si256(blocks45, blocks45, 0x81);
        const __m256i out01 = swappedWord(blocksBefore01, blocks01, blocks12, 0);
        const __m256i out23 = swappedWord(blocks12, blocks23, blocks34, 1);
        const __m256i out45 = swappedWord(blocks34, blocks45, blocksAfter45, 2);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), out01);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(p + 32), out23);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(p + 64), out45);
    }
    return x;
}

// Four 4-byte pixels into 12 bytes a step. Each store writes 4 bytes more, which the next step
// overwrites, so the steps stop where those would pass the end.
__attribute__((target("ssse3"))) std::size_t pickByFours(const unsigned char *src, unsigned char *dst,
                                                         std::size_t width, const unsigned char order[3])
{
    alignas(16) unsigned char index[16];
    for (int k = 0; k < 16; ++k)
        index[k] = k < 12 ? static_cast<unsigned char>(4 * (k / 3) + order[k % 3]) : 0x80;
    const __m128i channels = _mm_load_si128(reinterpret_cast<const __m128i *>(index));
    std::size_t x = 0;
    for (; 3 * x + 16 <= 3 * width; x += 4)
        _mm_storeu_si128(
            reinterpret_cast<__m128i *>(dst + 3 * x),
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 4 * x)), channels));
    return x;
}

#endif

// As many pixels as the processor's widest step takes; the rest are left.
std::size_t swapWide([[maybe_unused]] unsigned char *row, [[maybe_unused]] std::size_t width)
{
#ifdef ORBELLE_SHUFFLE
    if (wideSteps() >= WideSteps::avx2)
        return swapByThirtyTwos(row, width);
#endif
    return 0;
}

} // namespace

void pickChannels(const unsigned char *src, unsigned char *dst, std::size_t width, int red, int green,
                  int blue)
{
    std::size_t x = 0;
#ifdef ORBELLE_SHUFFLE
    const unsigned char order[3] = {static_cast<unsigned char>(red), static_cast<unsigned char>(green),
                                    static_cast<unsigned char>(blue)};
    if (wideSteps() >= WideSteps::ssse3)
        x = pickByFours(src, dst, width, order);
#endif
    for (; x < width; ++x) {
        dst[3 * x] = src[4 * x + red];
        dst[3 * x + 1] = src[4 * x + green];
        dst[3 * x + 2] = src[4 * x + blue];
    }
}

void swapRedBlue(unsigned char *row, std::size_t width)
{
    std::size_t x = swapWide(row, width);
    x += swapByFours(row + 3 * x, width - x);
    for (; x < width; ++x)
        swapOne(row + 3 * x);
}
