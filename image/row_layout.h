// How rows lie in a BMP file: worked out once per open, from the headers, for every read after.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orbelle {

// Bytes in one row of width pixels of bitsPerPixel bits, padded to a multiple of 4 as BMP files
// lay rows out. In 64 bits, so that any width a header can give (below 2^31) at up to 32 bits a
// pixel is exact on the 32-bit builds too.
constexpr std::uint64_t paddedRowBytes(std::uint64_t width, unsigned bitsPerPixel = 24)
{
    return (width * bitsPerPixel + 31) / 32 * 4;
}

struct RowLayout
{
    std::size_t width;
    std::size_t height;
    bool topDown; // the first stored row is the picture's top one
    std::uint64_t offset; // of the first row, from the picture's first byte
    std::size_t pixelBytes; // of one row's pixels
    std::size_t stride; // of one row, padding included; the last row may lack its padding
};

} // namespace orbelle
