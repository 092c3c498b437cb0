// The swizzles of long rows: blue-green-red pixels, as BMP files store them, into red-green-blue
// in place, and 4-byte pixels packed into 3 bytes in a chosen order.
#pragma once

#include <cstddef>

namespace orbelle {

// Exchanges the first and third byte of each of the width 3-byte pixels at row.
void swapRedBlue(unsigned char *row, std::size_t width);

// Packs the width 4-byte pixels at src into 3-byte ones at dst: bytes red, green and blue (each
// 0 to 3) of each pixel, in that order. Writes only the 3 * width bytes at dst.
void pickChannels(const unsigned char *src, unsigned char *dst, std::size_t width, int red, int green,
                  int blue);

} // namespace orbelle
