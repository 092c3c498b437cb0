// Shrinks a picture by averaging: every read smaller than the picture.
#pragma once

#include <cstddef>

namespace orbelle {

// Pixels are 3 bytes, each averaged on its own, so that the channels may come in any order: red,
// green, blue, or blue, green, red. Each output byte is the exact average of the area of the
// picture its pixel covers, the pixels on the area's edges weighted by the part of them
// inside it, rounded once to the nearest whole value, halves up. Being exact, the bytes are the
// same on every processor, with the AVX2 kernels or without; halving the picture again adds no
// drift (an area of one colour keeps that colour exactly); and the tests compare them byte for
// byte with a plain reference.
//
// Weights are whole numbers: across, a source pixel is dw / gcd(sw, dw) units long and an output
// pixel sw / gcd(sw, dw), and likewise down, so an output pixel's area is
// (sw / gcd(sw, dw)) * (sh / gcd(sh, dh)) units (not source pixels: a source pixel is
// (dw / gcd(sw, dw)) * (dh / gcd(sh, dh)) of them). Sizes need 1 <= dw <= sw and 1 <= dh <= sh,
// sw and sh below 2^32, and the area below 2^56, so that 255 times it fits in 64 bits: a bound
// that only pictures of more than 2^56 pixels can reach. Areas below 2^23 are summed in 32 bits,
// larger ones in 64.

// A sw x sh picture made dw x dh one source row at a time, so that the source never has to be
// whole in memory.
struct RowScaler;

// Where a scale's output rows go: row y (0 the bottom one) as 3 * dw bytes in the source's order,
// handed over as soon as its last source row is in, before the next source row is read, so that a
// sink may write over source rows already taken. The bytes stay the scaler's.
struct ScaledRows
{
    void (*row)(void *context, std::size_t y, const unsigned char *rgb);
    void *context;
};

// Starts a scale whose rows go to out. The rows will come bottom row first, or top row first when
// topFirst is set; the result is the same either way. The scratch is one block: at most 51 bytes
// an output column (87 where the sums need 64 bits) and a few hundred more, nothing that grows
// with sw. Returns nullptr when there is no memory for it, or for sizes outside the above.
RowScaler *startScale(ScaledRows out, std::size_t sw, std::size_t sh, std::size_t dw, std::size_t dh,
                      bool topFirst);
// Adds the next count pixels (3 * count bytes) of the current source row; the row is complete
// once sw pixels have come. A piece never runs past the end of its row. Each output row is
// written as soon as its last source row is in.
void scalePixels(RowScaler *s, const unsigned char *rgb, std::size_t count);
// Adds rows whole source rows, the first at rgb and each next one stride bytes on: the same as
// scalePixels on each in turn, in one call, which costs a narrow picture less. The current row
// must be at its start.
void scaleRows(RowScaler *s, const unsigned char *rgb, std::size_t stride, std::size_t rows);
// Releases the scratch, whether or not every row came; nullptr is taken too.
void finishScale(RowScaler *s);

} // namespace orbelle
