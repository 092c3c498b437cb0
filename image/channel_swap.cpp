// Long rows of every 24-bit picture read as RGB go through the red/blue swizzle, so it runs at
// close to memory speed: 32 pixels at a time where the x86 kernels (x86_kernels.h) have AVX2, 4
// here. Long 32-bit rows are packed to 3 bytes the same way, 8 pixels at a time there.
#include "channel_swap.h"
#include "x86_kernels.h"

#include <cstring>

namespace orbelle {
namespace {

// One pixel, for the pixels left over after the wider steps.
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

} // namespace

void swapRedBlue(unsigned char *row, std::size_t width)
{
    std::size_t x = swapRedBlueWide(row, width);
    x += swapByFours(row + 3 * x, width - x);
    for (; x < width; ++x)
        swapOne(row + 3 * x);
}

void pickChannels(const unsigned char *src, unsigned char *dst, std::size_t width, int red, int green,
                  int blue)
{
    for (std::size_t x = pickChannelsWide(src, dst, width, red, green, blue); x < width; ++x) {
        dst[3 * x] = src[4 * x + red];
        dst[3 * x + 1] = src[4 * x + green];
        dst[3 * x + 2] = src[4 * x + blue];
    }
}

} // namespace orbelle
