// The caller's layout, checked once per read, and the output stage at the end of every sink: a
// converted row put at its place in the caller's buffer or block, in the layout's order, or handed
// to the caller's row callback; padding zeros either way.
#pragma once

#include "channels.h"

#include <orbelle/bmp.h>

#include <cstddef>

namespace orbelle {

struct Output
{
    Channels channels;
    std::size_t width, height;
    std::size_t stride;
    std::size_t size; // stride times height
    bool topDown; // the layout's first row is the picture's top one
    unsigned char *pixels; // the buffer, or nullptr where rows go to fn through row
    unsigned char *row;
    orbelle_bmp_row_fn fn;
    void *user;
    bool stopped; // fn asked for no more rows
    bool premultiplied; // the 4 channels' colours multiplied by alpha
};

// The layout checked against a picture of pictureWidth x pictureHeight: BAD_ARGUMENT for an
// unknown format or order or a stride too small, SIZE_OUT_OF_RANGE, TOO_LARGE. Leaves the
// destination unset.
orbelle_bmp_error planOutput(const orbelle_bmp_layout &layout, std::size_t pictureWidth,
                             std::size_t pictureHeight, Output *out);

inline std::size_t pixelBytes(const Output &out) { return out.width * channelCount(out.channels); }

// The index in the layout's order of row y, 0 being the picture's bottom row.
inline std::size_t layoutIndex(const Output &out, std::size_t y)
{
    return out.topDown ? out.height - 1 - y : y;
}

// Where row y is written: its place in the buffer, or the callback's row.
inline unsigned char *rowAt(const Output &out, std::size_t y)
{
    return out.pixels != nullptr ? out.pixels + layoutIndex(out, y) * out.stride : out.row;
}

// Row y is written: zeros over its padding in a buffer; to fn otherwise. False once fn has stopped.
bool finishRow(Output *out, std::size_t y);

// Multiplies the colours of count 4-channel pixels at p by their alpha: round(a c / 255).
void premultiply(unsigned char *p, std::size_t count);

} // namespace orbelle
