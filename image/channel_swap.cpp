// Long rows of every 24-bit picture read as RGB go through the red/blue swizzle, so it runs at
// close to memory speed: 32 pixels at a time where the x86 kernels (x86_kernels.h) have AVX2, 4
// here. The other swizzles take 8 or 16 pixels at a time there; these plain loops are the
// reference they are held to, and the path on other processors.
#include "channel_swap.h"
#include "x86_kernels.h"

#include <cstring>

namespace orbelle {
namespace {

// Four pixels as one 12-byte block, which compilers turn into a few word moves. Loaded whole
// before it is stored, so that src may be dst.
std::size_t swapByFours(const unsigned char *src, unsigned char *dst, std::size_t width)
{
    std::size_t x = 0;
    for (; x + 4 <= width; x += 4) {
        unsigned char t[12];
        std::memcpy(t, src + 3 * x, 12);
        const unsigned char swapped[12] = {t[2], t[1], t[0], t[5],  t[4],  t[3],
                                           t[8], t[7], t[6], t[11], t[10], t[9]};
        std::memcpy(dst + 3 * x, swapped, 12);
    }
    return x;
}

} // namespace

void swapRedBlue(unsigned char *row, std::size_t width) { swapRedBlue(row, row, width); }

void swapRedBlue(const unsigned char *src, unsigned char *dst, std::size_t width)
{
    std::size_t x = swapRedBlueWide(src, dst, width);
    x += swapByFours(src + 3 * x, dst + 3 * x, width - x);
    for (; x < width; ++x) {
        const unsigned char b = src[3 * x], r = src[3 * x + 2];
        dst[3 * x] = r;
        dst[3 * x + 1] = src[3 * x + 1];
        dst[3 * x + 2] = b;
    }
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

void widenToFour(const unsigned char *src, unsigned char *dst, std::size_t width,
                 const unsigned char order[3])
{
    const unsigned o0 = order[0], o1 = order[1], o2 = order[2];
    for (std::size_t x = widenToFourWide(src, dst, width, order); x < width; ++x) {
        const unsigned char *s = src + 3 * x;
        unsigned char *d = dst + 4 * x;
        d[0] = s[o0];
        d[1] = s[o1];
        d[2] = s[o2];
        d[3] = 255;
    }
}

void pickFour(const unsigned char *src, unsigned char *dst, std::size_t width, const unsigned char order[4])
{
    // Byte 4 of this pixel is the opaque alpha.
    for (std::size_t x = pickFourWide(src, dst, width, order); x < width; ++x) {
        const unsigned char s[5] = {src[4 * x], src[4 * x + 1], src[4 * x + 2], src[4 * x + 3], 255};
        for (unsigned k = 0; k < 4; ++k)
            dst[4 * x + k] = s[order[k] < 4 ? order[k] : 4];
    }
}

} // namespace orbelle
