// The swizzles of long rows: blue-green-red pixels, as BMP files store them, into red-green-blue,
// 3-byte pixels widened to 4, and 4-byte pixels reordered or packed into 3 bytes in a chosen order.
#pragma once

#include <cstddef>

namespace orbelle {

// Exchanges the first and third byte of each of the width 3-byte pixels at row.
void swapRedBlue(unsigned char *row, std::size_t width);
// The same from src into dst, which is src or does not overlap it.
void swapRedBlue(const unsigned char *src, unsigned char *dst, std::size_t width);

// Packs the width 4-byte pixels at src into 3-byte ones at dst: bytes red, green and blue (each
// 0 to 3) of each pixel, in that order. Writes only the 3 * width bytes at dst.
void pickChannels(const unsigned char *src, unsigned char *dst, std::size_t width, int red, int green,
                  int blue);

// Widens the width 3-byte pixels at src into 4-byte ones at dst: bytes order[0], order[1] and
// order[2] (each 0 to 2) of each pixel, then 255.
void widenToFour(const unsigned char *src, unsigned char *dst, std::size_t width,
                 const unsigned char order[3]);

// Reorders the width 4-byte pixels at src into dst: byte k of each is byte order[k] of the pixel
// (0 to 3), or 255 where order[k] is 4 or more.
void pickFour(const unsigned char *src, unsigned char *dst, std::size_t width, const unsigned char order[4]);

} // namespace orbelle
