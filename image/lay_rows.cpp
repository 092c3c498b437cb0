// Where a picture's rows lie, worked out once at the open from its headers: they must begin after
// the headers and fit in the source's known length or, where that is unknown, the limits, before
// anything is allocated for them.
#include "lay_rows.h"

#include "checked_math.h"

#include <cstddef>
#include <cstdint>
#include <limits>

namespace orbelle {

namespace {

// Rows of the header's size from bfOffBits on within the source's known length (the last row may
// lack its padding), or within the limits where the length is unknown.
struct Rows64
{
    std::uint64_t width, height, offset, pixelBytes, stride;
};

orbelle_bmp_error fitRows(const Source &source, const orbelle_bmp_limits &limits, const Rows64 &rows,
                          bool runLength, bool keepTruncated)
{
    // A run-length stream does not say how many pixels it paints (an end of picture paints them
    // all), and every read makes them all: its picture is held to the limits as what a whole read
    // of it writes, 4 bytes a pixel, whatever its source.
    if (runLength) {
        std::uint64_t made = 0;
        if (mulOverflows(rows.width * rows.height, std::uint64_t{4}, &made) || made > limits.max_bytes)
            return ORBELLE_BMP_OVER_LIMIT;
        if (source.lengthKnown)
            return ORBELLE_BMP_OK;
        const bool within = rows.width <= limits.max_width && rows.height <= limits.max_height &&
                            rows.offset <= limits.max_bytes;
        return within ? ORBELLE_BMP_OK : ORBELLE_BMP_OVER_LIMIT;
    }
    if (source.lengthKnown) {
        const std::uint64_t stored = rows.offset < source.length ? source.length - rows.offset : 0;
        if (rows.pixelBytes <= stored && (rows.height - 1) <= (stored - rows.pixelBytes) / rows.stride)
            return ORBELLE_BMP_OK;
        // Kept, rows the file lacks are made all the same: held to the limits as from a source
        // of unknown length, so that a few bytes cannot claim a world of them.
        if (!keepTruncated)
            return ORBELLE_BMP_TRUNCATED;
    }
    std::uint64_t end = 0;
    if (rows.width > limits.max_width || rows.height > limits.max_height ||
        mulOverflows(rows.stride, rows.height - 1, &end) ||
        addOverflows(end, rows.offset + rows.pixelBytes, &end) || end > limits.max_bytes)
        return ORBELLE_BMP_OVER_LIMIT;
    return ORBELLE_BMP_OK;
}

} // namespace

orbelle_bmp_error layRows(BmpHeaders *h, const Source &source, const orbelle_bmp_limits &limits,
                          bool keepTruncated, RowLayout *rows)
{
    orbelle_bmp_info &info = h->info;
    const std::uint64_t offset = info.bf_off_bits;
    const InfoHeader &header = h->header;
    if (offset < header.headersEnd)
        return ORBELLE_BMP_OFFSET_IN_HEADERS;
    if (source.lengthKnown && offset > source.length && !keepTruncated)
        return ORBELLE_BMP_OFFSET_PAST_END;
    if (header.width <= 0 || header.height == 0)
        return ORBELLE_BMP_NO_PIXELS;
    const std::int64_t height = header.height;
    if (height > std::numeric_limits<int>::max())
        return ORBELLE_BMP_TOO_LARGE;
    info.height = static_cast<int>(height);
    info.top_down = header.topDown;

    // Width below 2^31 and at most 32 bits a pixel: these fit in 64 bits.
    const auto width = static_cast<std::uint64_t>(info.width);
    const unsigned bits = header.bitsPerPixel;
    const Rows64 wide{width, static_cast<std::uint64_t>(height), offset, (width * bits + 7) / 8,
                      paddedRowBytes(width, bits)};
    const bool runLength = header.storage == Storage::rle8 || header.storage == Storage::rle4;
    if (const orbelle_bmp_error why = fitRows(source, limits, wide, runLength, keepTruncated);
        why != ORBELLE_BMP_OK)
        return why;
    // A stored row is read whole into scratch: it must be addressable. The picture need not be,
    // only each read's output (a shrunk read of any picture works on 32 bits).
    if (wide.stride > std::numeric_limits<std::size_t>::max())
        return ORBELLE_BMP_TOO_LARGE;
    *rows = {static_cast<std::size_t>(width),
             static_cast<std::size_t>(height),
             info.top_down != 0,
             offset,
             static_cast<std::size_t>(wide.pixelBytes),
             static_cast<std::size_t>(wide.stride)};
    return ORBELLE_BMP_OK;
}

} // namespace orbelle
