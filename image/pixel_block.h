// The memory a decoded picture lives in.
#pragma once

#include <cstddef>
#include <cstdint>

// Bytes in one row of width pixels of bitsPerPixel bits, padded to a multiple of 4 as BMP files
// and the block lay rows out. In 64 bits, so that any width a header can give (below 2^31) at up
// to 32 bits a pixel is exact on the 32-bit builds too.
constexpr std::uint64_t paddedRowBytes(std::uint64_t width, unsigned bitsPerPixel = 24)
{
    return (width * bitsPerPixel + 31) / 32 * 4;
}

// A block of size bytes from malloc, to be released with free; nullptr when there is no memory.
// Big blocks ask the system for huge pages, where it has them, so that filling them costs far
// fewer page faults.
unsigned char *allocatePixels(std::size_t size);

#ifdef __linux__
// How many huge pages the system could hand out now without compacting memory: its free blocks
// of a huge page or more, in every zone.
std::size_t freeHugePages();
#endif
