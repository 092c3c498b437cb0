// The memory a decoded picture lives in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace orbelle {

// Bytes in one row of width pixels of bitsPerPixel bits, padded to a multiple of 4 as BMP files
// and the block lay rows out. In 64 bits, so that any width a header can give (below 2^31) at up
// to 32 bits a pixel is exact on the 32-bit builds too.
constexpr std::uint64_t paddedRowBytes(std::uint64_t width, unsigned bitsPerPixel = 24)
{
    return (width * bitsPerPixel + 31) / 32 * 4;
}

// A block of size bytes, nullptr when there is no memory; released with free, which the C
// interface offers the caller as orbelle_bmp_free so that the block goes back to the C library
// that gave it. How its pages are backed is the system's affair.
inline unsigned char *allocatePixels(std::size_t size)
{
    return static_cast<unsigned char *>(std::malloc(size));
}

} // namespace orbelle
