// The headers before the pixels: read from the source, field by field low byte first, and
// checked against the source's length or, where that is unknown, the caller's limits.
#pragma once

#include "colour_table.h"
#include "info_header.h"
#include "source.h"

#include <orbelle/bmp.h>

#include <cstdint>

namespace orbelle {

struct BmpHeaders
{
    orbelle_bmp_info info; // as far as the source goes
    InfoHeader header;
    unsigned char table[4 * kMostEntries]; // the colour table's entries the pixels use, as stored
    std::uint64_t consumed; // how many bytes have been read
    // 1 or 2 where the source begins as an icon's or a cursor's directory does (readHeaders then
    // says NOT_BMP), with the bytes read as the file header for the directory's reader; else 0.
    unsigned iconType;
    unsigned char lead[kFileHeaderBytes];
};

// Everything before the pixels, as far as the source goes: the headers, the masks, the colour table
// (where the source's length is unknown, only within the limits).
orbelle_bmp_error readHeaders(const Source &source, const orbelle_bmp_limits &limits, BmpHeaders *h);

} // namespace orbelle
