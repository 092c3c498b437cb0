#include "colour_table.h"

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
}

namespace {

template <unsigned Channels>
void expand(const unsigned char *packed, std::size_t count, unsigned bits, const ColourTable &table,
            unsigned char *out)
{
    const unsigned perByte = 8 / bits, mask = (1u << bits) - 1;
    for (std::size_t x = 0; x < count; ++x, out += Channels) {
        const unsigned shift = 8 - bits * (1 + static_cast<unsigned>(x % perByte));
        const unsigned index = packed[x / perByte] >> shift & mask;
        std::memcpy(out, table.entry[index].bytes, Channels);
    }
}

// Each pixel as one 4-byte store: of 3-byte pixels the fourth byte is the next pixel's, written
// over right after; the last pixel takes its own 3 bytes only.
template <unsigned Channels>
void expand8(const unsigned char *packed, std::size_t count, const ColourTable &table, unsigned char *out)
{
    if (count == 0)
        return;
    for (std::size_t x = 0; x + 1 < count; ++x, out += Channels)
        std::memcpy(out, table.entry[packed[x]].bytes, 4);
    std::memcpy(out, table.entry[packed[count - 1]].bytes, Channels);
}

} // namespace

void expandIndices(const unsigned char *packed, std::size_t count, unsigned bitsPerPixel,
                   const ColourTable &table, unsigned char *out)
{
    const bool four = channelCount(table.layout) == 4;
    if (bitsPerPixel == 8) {
        if (four)
            expand8<4>(packed, count, table, out);
        else
            expand8<3>(packed, count, table, out);
    } else if (four) {
        expand<4>(packed, count, bitsPerPixel, table, out);
    } else {
        expand<3>(packed, count, bitsPerPixel, table, out);
    }
}

} // namespace orbelle
