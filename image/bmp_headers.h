// The headers before the pixels: read from the source, field by field low byte first, and
// checked against the source's length or, where that is unknown, the caller's limits.
#pragma once

#include "pixel_format.h"
#include "row_layout.h"
#include "source.h"

#include <orbelle/bmp.h>

#include <cstdint>

namespace orbelle {

struct BmpHeaders
{
    orbelle_bmp_info info; // as far as the source goes
    StoredPixels stored;
    std::int32_t signedHeight; // as stored: negative for rows stored top row first
    std::uint64_t end; // where the headers, masks included, end
    std::uint64_t consumed; // how many bytes have been read
};

// Everything before the pixels, as far as the source goes.
orbelle_bmp_error readHeaders(const Source &source, BmpHeaders *h);

// Where the rows lie: they must begin after the headers and fit in the source's length or the
// limits, before anything is allocated. Sets the info's size once it is a picture's.
orbelle_bmp_error layRows(BmpHeaders *h, const Source &source, const orbelle_bmp_limits &limits,
                          RowLayout *rows);

} // namespace orbelle
