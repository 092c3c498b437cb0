// The info header that follows a BMP file's 14-byte file header, read from bytes in memory: every
// kind writers use (OS/2 1.x and 2.x, Windows 40 to 124 bytes), the bit-field masks that follow or
// sit inside it, and where the colour table lies. It reports what the file is even when its
// pixels are then refused.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orbelle {

constexpr std::uint64_t kFileHeaderBytes = 14;

// Compressions as stored. OS/2 2.x headers give 3 and 4 other meanings (Huffman 1-D, 24-bit
// run-length), both refused.
constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiRle8 = 1;
constexpr std::uint32_t kBiRle4 = 2;
constexpr std::uint32_t kBiBitfields = 3;
constexpr std::uint32_t kBiAlphaBitfields = 6;

enum class HeaderProblem
{
    none,
    truncated, // the file ends inside the header or its masks
    headerKind, // an info header of a size no writer uses (below 12, or 13 to 15)
    compressed, // Huffman 1-D, 24-bit run-length, JPEG, PNG, any unknown code, and run-length
                // pictures stored top row first, which BMP does not define
    bitCount, // a pixel size the compression does not take
};

// How the pixels are stored, when they can be read.
enum class Storage
{
    none, // refused
    indexed, // 1, 2, 4 or 8 bits: indices into the colour table
    rle8,
    rle4,
    direct, // 24 bits: blue, green, red
    masked, // 16 or 32 bits: channels under masks
};

struct InfoHeader
{
    std::uint32_t size; // 12, 16, 40, 52, 56, 64, 108, 124 ...
    std::int64_t width;
    std::int64_t height; // positive
    bool topDown;
    unsigned bitsPerPixel;
    std::uint32_t compression; // as stored (0 in a 12- or 16-byte header, which has none)
    Storage storage;
    std::uint32_t masks[4]; // red, green, blue, alpha of masked pixels (16-bit plain: 5-5-5)
    std::uint64_t headersEnd; // offset from the file's start where the headers and masks end
    std::uint64_t tableOffset; // of the colour table, from the file's start
    unsigned entryBytes; // of one table entry: 3 after a 12-byte header, else 4
    std::uint32_t declaredEntries; // as the header announces them (biClrUsed, 0 meaning the full table)
    std::uint32_t colours; // entries the pixels use: the declared ones that lie before the pixels
    bool hasAlpha; // masked pixels with an alpha mask
    // The resolution as stored, pixels per metre; 0 in 12-byte headers and short OS/2 2.x ones.
    std::int32_t xPelsPerMeter, yPelsPerMeter;
};

// The most bytes from offset 14 parseInfoHeader reads.
constexpr std::size_t kMostInfoBytes = 56;

// How many bytes from offset 14 parseInfoHeader wants, given the first `size` of them (at least
// the header's size field, 4): the parts of the header it reads and the masks that may follow it,
// never the colour table. Asked again as more come, until it wants no more than it has.
std::size_t infoBytesWanted(const unsigned char *bytes, std::size_t size);

// Reads the header from `size` bytes at `bytes` (the file from offset 14, as many as
// infoBytesWanted asks for, fewer where the file ends). A file of unknown length is UINT64_MAX long.
// bfOffBits and the file's length bound the colour table: entries that would lie at or past either are not
// counted in `colours`. Fills *info as far as the bytes go, whatever it returns.
HeaderProblem parseInfoHeader(const unsigned char *bytes, std::size_t size, std::uint32_t bfOffBits,
                              std::uint64_t fileSize, InfoHeader *info);

} // namespace orbelle
