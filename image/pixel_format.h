// How a picture's pixels are stored, and the one step that makes stored pixels the caller's: a
// piece of stored rows in, pixels of the caller's format out. Whatever stores pixels another way
// (a colour table, run lengths, alpha) adds its kind of stored pixel here.
#pragma once

#include <orbelle/bmp.h>

#include <cstddef>
#include <cstdint>

namespace orbelle {

// The caller's pixel, in the order of orbelle_bmp_format.
enum class Channels
{
    rgb,
    rgba,
    bgr,
    bgra,
};

constexpr unsigned channelCount(Channels c) { return c == Channels::rgb || c == Channels::bgr ? 3 : 4; }

// What the info header says of the pixels.
struct StoredPixels
{
    unsigned bitsPerPixel;
    std::uint32_t compression;
    std::uint32_t coloursUsed; // biClrUsed
    std::uint32_t masks[3]; // red, green, blue, where the header has bit-field masks
};

// One colour channel of a 16- or 32-bit pixel: where it sits and how it widens to 8 bits, each
// value v of `max` rounded to the nearest of 255, halves up, whatever the channel's width.
struct Channel
{
    std::uint32_t mask;
    unsigned shift; // lowest bit of the mask
    std::uint64_t max; // the channel's largest value
    int byte; // the byte of the pixel that is exactly this channel, or -1
    unsigned char widen[256]; // for channels of up to 8 bits
};

struct PixelFormat
{
    unsigned bytes; // of a stored pixel
    Channel red, green, blue; // of 16- and 32-bit pixels
    bool wholeBytes; // each channel is one byte of the pixel, as in nearly every 32-bit file
};

// The entries of the colour table the headers announce; 0 for none.
std::uint32_t announcedColours(const StoredPixels &stored);

// Whether pixels stored so can be made, and how they are read: 24-bit ones as they are, 16- and
// 32-bit ones through the file's masks or, plain, 5-5-5 and 8-8-8.
orbelle_bmp_error pixelFormat(const StoredPixels &stored, PixelFormat *fmt);

// Makes `rows` stored rows of `count` pixels each the caller's pixels: the first row at stored, the
// next storedStride further on; the first written at out, the next outStride (which may be
// negative) further on. out may be stored itself where stored pixels have 3 bytes and the
// caller's too. Writes only the pixels, never the bytes between them.
void convertRows(const PixelFormat &fmt, const unsigned char *stored, std::size_t storedStride, unsigned char *out,
                 std::ptrdiff_t outStride, std::size_t count, std::size_t rows, Channels channels);

// Makes count red, green, blue pixels (the scaler's) the caller's at out.
void packRgb(const unsigned char *rgb, unsigned char *out, std::size_t count, Channels channels);

} // namespace orbelle
