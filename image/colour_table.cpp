// The lookups of indexed pixels: plain here, whole bytes of indices taken apart by shifts; 16 or
// 32 pixels at a time through the x86 kernels (x86_kernels.h) where the table fits a shuffle.
#include "colour_table.h"
#include "x86_kernels.h"

#include <cstring>

namespace orbelle {

void makeColourTable(const unsigned char *bytes, unsigned count, unsigned entryBytes, Channels layout,
                     ColourTable *table)
{
    table->layout = layout;
    for (unsigned i = 0; i < kMostEntries; ++i)
        table->entry[i] = layPixel(layout, 0, 0, 0, 255);
    for (unsigned i = 0; i < count && i < kMostEntries; ++i) {
        const unsigned char *e = bytes + std::size_t{i} * entryBytes;
        table->entry[i] = layPixel(layout, e[2], e[1], e[0], 255);
    }
    for (unsigned k = 0; k < 4; ++k)
        for (unsigned i = 0; i < kMostEntries; ++i)
            table->plane[k][i] = table->entry[i].bytes[k];
}

namespace {

// Each pixel as one 4-byte store: of 3-byte pixels the fourth byte is the next pixel's, written
// over right after; the last pixel of the row takes its own 3 bytes only.
inline void putEntry(const ColourTable &table, unsigned index, unsigned char *out)
{
    std::memcpy(out, table.entry[index].bytes, 4);
}

// A byte of indices at a time, taken apart by shifts: the pixels of each byte unrolled, as the
// index size is known. The last byte, which may hold fewer pixels, goes one pixel at a time.
template <unsigned Bits, unsigned Channels>
void expandPacked(const unsigned char *packed, std::size_t count, const ColourTable &table,
                  unsigned char *out)
{
    constexpr unsigned mask = (1u << Bits) - 1;
    constexpr std::size_t perByte = 8 / Bits;
    if (count == 0)
        return;
    // Whole bytes whose pixels all have a pixel after them, so that every 4-byte store is safe.
    const std::size_t bytes = (count - 1) / perByte;
    for (std::size_t i = 0; i < bytes; ++i, out += perByte * Channels) {
        const unsigned b = packed[i];
        for (std::size_t k = 0; k < perByte; ++k)
            putEntry(table, b >> (8 - Bits * (k + 1)) & mask, out + k * Channels);
    }
    const unsigned last = packed[bytes];
    for (std::size_t x = bytes * perByte, k = 0; x < count; ++x, ++k, out += Channels)
        std::memcpy(out, table.entry[last >> (8 - Bits * (k + 1)) & mask].bytes, Channels);
}

template <unsigned Channels>
void expand8(const unsigned char *packed, std::size_t count, const ColourTable &table, unsigned char *out)
{
    if (count == 0)
        return;
    for (std::size_t x = 0; x + 1 < count; ++x, out += Channels)
        putEntry(table, packed[x], out);
    std::memcpy(out, table.entry[packed[count - 1]].bytes, Channels);
}

template <unsigned Channels>
void expandAs(const unsigned char *packed, std::size_t count, unsigned bits, const ColourTable &table,
              unsigned char *out)
{
    switch (bits) {
    case 1: expandPacked<1, Channels>(packed, count, table, out); break;
    case 2: expandPacked<2, Channels>(packed, count, table, out); break;
    case 4: expandPacked<4, Channels>(packed, count, table, out); break;
    default: expand8<Channels>(packed, count, table, out);
    }
}

} // namespace

void expandIndices(const unsigned char *packed, std::size_t count, unsigned bitsPerPixel,
                   const ColourTable &table, unsigned char *out)
{
    const unsigned channels = channelCount(table.layout);
    // The wide step takes whole bytes of indices; the rest start at a byte.
    const std::size_t done = expandIndicesWide(packed, count, bitsPerPixel, table, out);
    packed += done * bitsPerPixel / 8;
    out += done * channels;
    if (channels == 4)
        expandAs<4>(packed, count - done, bitsPerPixel, table, out);
    else
        expandAs<3>(packed, count - done, bitsPerPixel, table, out);
}

} // namespace orbelle
