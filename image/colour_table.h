// A colour table laid out in the sink's channels for pixels of 1, 2, 4 and 8 bits and run lengths: every
// index a pixel can hold has an entry, so that no index ever reads outside it. Indices past the file's table
// are black, opaque. The table's fourth byte is reserved in BMP and never read: its colours are opaque.
#pragma once

#include "channels.h"

#include <cstddef>
#include <cstdint>

namespace orbelle {

constexpr unsigned kMostEntries = 256;

struct ColourTable
{
    Channels layout;
    LaidPixel entry[kMostEntries];
    // Byte k of every entry, for the wide steps' lookups of one channel at a time.
    unsigned char plane[4][kMostEntries];
};

// The table of `count` entries of entryBytes bytes (3 or 4: blue, green, red first) at bytes,
// laid out for `layout`; count is at most kMostEntries.
void makeColourTable(const unsigned char *bytes, unsigned count, unsigned entryBytes, Channels layout,
                     ColourTable *table);

// The `count` pixels of bitsPerPixel bits that a packed row holds from its first pixel on, most
// significant bits first as BMP stores them, through the table into out (channelCount(layout)
// bytes a pixel). The row holds at least (count * bitsPerPixel + 7) / 8 bytes.
void expandIndices(const unsigned char *packed, std::size_t count, unsigned bitsPerPixel,
                   const ColourTable &table, unsigned char *out);

} // namespace orbelle
