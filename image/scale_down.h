// Shrinks a picture by averaging, for graphics drivers that cannot take it at its own size.
#pragma once

#include <cstddef>

// Shrinks the sw x sh picture in the block at pix (rows bottom-up, 3 bytes a pixel, each row
// padded to a multiple of 4 bytes, as the loader makes it) to dw x dh, in place: the result, in
// the same layout, takes the start of the block. Each output pixel is the average of the area of
// the picture it covers, the pixels on the area's edges weighted by the part of them inside it.
// Needs 1 <= dw <= sw and 1 <= dh <= sh. Returns false, with the block untouched, when there is
// no memory for the few rows' worth of scratch it needs.
bool scaleDown(unsigned char *pix, std::size_t sw, std::size_t sh, std::size_t dw, std::size_t dh);
