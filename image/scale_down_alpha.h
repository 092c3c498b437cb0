// Shrinks a picture with alpha by averaging, as scale_down.h does pictures without: exact whole
// weights, each output value rounded once, halves up, the same bytes on every processor.
//
// Colours are averaged weighted by alpha, so that transparent pixels do not darken their
// neighbours. With w the weight of a source pixel in an output pixel (the part of it inside,
// in the whole units of scale_down.h), a its alpha and c a colour channel, over the output
// pixel's area W (the sum of its weights):
//
//     alpha  = round(sum(w a) / W)
//     colour = round(sum(w a c) / sum(w a)), or 0 where sum(w a) = 0 (the area is fully transparent)
//
// round(n / d) being floor(n / d + 1/2). The area must be below 2^64 / 255^2 (about 2^48), so
// that every sum fits in 64 bits: a bound only pictures of more than 2^48 pixels can reach.
#pragma once

#include "scale_down.h"

#include <cstddef>

namespace orbelle {

// A sw x sh picture of 4 bytes a pixel, alpha last (RGBA or BGRA: the three colours are alike),
// made dw x dh one source row at a time.
struct AlphaScaler;

// Starts a scale whose rows go to out (as ScaledRows says, but 4 * dw bytes each). The source rows
// come bottom row first, or top row first when topFirst is set. Scratch: 100 bytes an output
// column and a few more. Returns nullptr when there is no memory for it, or for sizes outside
// 1 <= dw <= sw, 1 <= dh <= sh, sw and sh below 2^32 and the bound above.
AlphaScaler *startAlphaScale(ScaledRows out, std::size_t sw, std::size_t sh, std::size_t dw, std::size_t dh,
                             bool topFirst);
// Adds the next count pixels of the current source row; a piece never runs past its row, and
// pixels past the row or after the last row are dropped.
void scaleAlphaPixels(AlphaScaler *s, const unsigned char *rgba, std::size_t count);
// Releases the scratch, whether or not every row came; nullptr is taken too.
void finishAlphaScale(AlphaScaler *s);

// From now on the colours go out premultiplied by alpha, from the same sums, rounded once:
// colour = round(sum(w a c) / (255 W)).
void premultiplyAlphaScale(AlphaScaler *s);
// Every pixel taken so far turns out to have had alpha 0: the sums of the rows still open, and of
// the current row, are zeroed. Rows already written are the caller's to make (0, 0, 0, 0).
void clearAlphaScale(AlphaScaler *s);
// A scale started late, at source row `rows` (counted as they come) and pixel `pixel` of it: the
// pixels before counted as transparent, and the output rows they finished left to the caller.
void resumeAlphaScale(AlphaScaler *s, std::size_t rows, std::size_t pixel);
// The current source row's pixels so far are dropped: the row starts again at its left.
void restartAlphaRow(AlphaScaler *s);

} // namespace orbelle
