// Red and blue trade places in every pixel of every 24-bit picture, so this runs at close to
// memory speed: on x86 processors with SSSE3, 16 pixels at a time by byte shuffles; elsewhere 4.
#include "channel_swap.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#define ORBELLE_SHUFFLE 1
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
        const unsigned char swapped[12] = {t[2], t[1], t[0], t[5], t[4], t[3],
                                           t[8], t[7], t[6], t[11], t[10], t[9]};
        std::memcpy(p, swapped, 12);
    }
    return x;
}

#ifdef ORBELLE_SHUFFLE

// Which bytes of input word `in` go where in output word `out`, in a group of 16 pixels (three
// 16-byte words); 0x80 marks bytes that come from another word.
struct alignas(16) Pick
{
    unsigned char index[16];
};

constexpr Pick pick(int out, int in)
{
    Pick p{};
    for (int k = 0; k < 16; ++k) {
        const int at = 16 * out + k;
        const int from = at % 3 == 0 ? at + 2 : at % 3 == 2 ? at - 2 : at;
        const int offset = from - 16 * in;
        p.index[k] = offset >= 0 && offset < 16 ? static_cast<unsigned char>(offset) : 0x80;
    }
    return p;
}

constexpr Pick kPick[3][3] = {{pick(0, 0), pick(0, 1), pick(0, 2)},
                              {pick(1, 0), pick(1, 1), pick(1, 2)},
                              {pick(2, 0), pick(2, 1), pick(2, 2)}};

__attribute__((target("ssse3"))) __m128i part(__m128i word, int out, int in)
{
    return _mm_shuffle_epi8(word, _mm_load_si128(reinterpret_cast<const __m128i *>(kPick[out][in].index)));
}

// Each output word draws on its own input word and the bytes next to it in the neighbours.
__attribute__((target("ssse3"))) std::size_t swapBySixteens(unsigned char *row, std::size_t width)
{
    std::size_t x = 0;
    for (; x + 16 <= width; x += 16) {
        __m128i *p = reinterpret_cast<__m128i *>(row + 3 * x);
        const __m128i a = _mm_loadu_si128(p);
        const __m128i b = _mm_loadu_si128(p + 1);
        const __m128i c = _mm_loadu_si128(p + 2);
        _mm_storeu_si128(p, _mm_or_si128(part(a, 0, 0), part(b, 0, 1)));
        _mm_storeu_si128(p + 1, _mm_or_si128(_mm_or_si128(part(a, 1, 0), part(b, 1, 1)), part(c, 1, 2)));
        _mm_storeu_si128(p + 2, _mm_or_si128(part(b, 2, 1), part(c, 2, 2)));
    }
    return x;
}

const bool kHaveShuffle = __builtin_cpu_supports("ssse3");

#endif

std::size_t swapWide(unsigned char *row, std::size_t width)
{
#ifdef ORBELLE_SHUFFLE
    if (kHaveShuffle)
        return swapBySixteens(row, width);
#endif
    return swapByFours(row, width);
}

} // namespace

void swapRedBlue(unsigned char *row, std::size_t width)
{
    for (std::size_t x = swapWide(row, width); x < width; ++x)
        swapOne(row + 3 * x);
}
