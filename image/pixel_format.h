// How a picture's pixels are stored, and the conversion every row goes through on its way to a
// sink: a piece of rows in, pixels in the sink's channels out. 24-bit pixels are swizzled, 16- and
// 32-bit ones unpacked through their masks, 1- to 8-bit ones looked up in the colour table;
// run-length rows, which their producer has already decoded through the table, are copied.
#pragma once

#include "channels.h"
#include "colour_table.h"
#include "info_header.h"
#include "masked_pixels.h"

#include <orbelle/bmp.h>

#include <cstddef>
#include <cstdint>

namespace orbelle {

struct PixelFormat
{
    Storage storage;
    unsigned bits; // of a stored pixel
    MaskedFormat masked; // of 16- and 32-bit pixels
    const ColourTable *table; // of indexed and run-length ones: set for each read, in the sink's channels
};

inline bool isRunLength(const PixelFormat &fmt)
{
    return fmt.storage == Storage::rle8 || fmt.storage == Storage::rle4;
}

// Whether rows converted into `channels` fit where they were read, so that a sink may convert
// them in place: 24-bit pixels into 3 channels, and decoded run-length rows, which stay as they are.
inline bool convertsInPlace(const PixelFormat &fmt, Channels channels)
{
    return isRunLength(fmt) || (fmt.bits == 24 && channelCount(channels) == 3);
}

// How pixels stored as the header says are read.
void pixelFormat(const InfoHeader &header, PixelFormat *fmt);

// Converts `rows` rows of `count` pixels each into `channels`: the first row at stored, the next
// storedStride further on; the first written at out, the next outStride (which may be negative)
// further on, each followed by `padding` zeros. out may be stored itself where convertsInPlace
// says so. Indexed and run-length pixels need the table in `channels`.
void convertRows(const PixelFormat &fmt, const unsigned char *stored, std::size_t storedStride,
                 unsigned char *out, std::ptrdiff_t outStride, std::size_t count, std::size_t rows,
                 Channels channels, std::size_t padding);

// Widens count 3-byte pixels (the plain scaler's) to 4 bytes at out, the fourth opaque.
void addOpaqueAlpha(const unsigned char *colours, unsigned char *out, std::size_t count);

} // namespace orbelle
