// How a picture's pixels are stored, and the one step that makes stored pixels the caller's: a
// piece of stored rows in, pixels of the caller's format out: 24-bit ones as they are, 16- and
// 32-bit ones through their masks, 1- to 8-bit ones through the colour table. Run-length pictures
// are made rows by their own decoder (run_length.h) and never come here.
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
    const ColourTable *table; // of indexed ones: set for each read, in the channels it makes
};

// How pixels stored as the header says are read.
void pixelFormat(const InfoHeader &header, PixelFormat *fmt);

// Makes `rows` stored rows of `count` pixels each the caller's pixels: the first row at stored, the
// next storedStride further on; the first written at out, the next outStride (which may be
// negative) further on, each followed by `padding` zeros. out may be stored itself where stored
// pixels have 3 bytes and the caller's too. Indexed pixels need the table in `channels`.
void convertRows(const PixelFormat &fmt, const unsigned char *stored, std::size_t storedStride,
                 unsigned char *out, std::ptrdiff_t outStride, std::size_t count, std::size_t rows,
                 Channels channels, std::size_t padding);

// Makes count red, green, blue pixels (the scaler's) the caller's at out.
void packRgb(const unsigned char *rgb, unsigned char *out, std::size_t count, Channels channels);

} // namespace orbelle
