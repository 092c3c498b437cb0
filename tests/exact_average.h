// The exact area average that a shrunk picture must equal, worked out the slow, plain way: the
// reference of the downscaler's tests and of the fuzzer, never part of the program.
#pragma once

#include "row_layout.h"

#include <algorithm>
#include <cstdint>

namespace orbelle {

// How much of source pixel i, [i * to, (i + 1) * to), lies in output pixel k, [k * from, (k + 1) * from),
// along an axis of `from` pixels made `to`: in units of 1 / to of a source pixel.
inline std::uint64_t overlap(std::uint64_t i, std::uint64_t k, std::uint64_t from, std::uint64_t to)
{
    const std::uint64_t lo = std::max(i * to, k * from), hi = std::min((i + 1) * to, (k + 1) * from);
    return hi > lo ? hi - lo : 0;
}

// Output pixel (x, y) of the sw x sh picture at block (the loader's layout) made dw x dh: each
// channel the exact average of the area the pixel covers, rounded half up. The weights are parts
// of 1 / dw of a pixel across and 1 / dh down, so the whole area is sw * sh of them.
inline void exactAverage(const unsigned char *block, std::uint64_t sw, std::uint64_t sh, std::uint64_t dw,
                         std::uint64_t dh, std::uint64_t x, std::uint64_t y, unsigned out[3])
{
    const std::uint64_t stride = orbelle::paddedRowBytes(sw);
    std::uint64_t sum[3] = {0, 0, 0};
    for (std::uint64_t j = y * sh / dh; j < sh && j * dh < (y + 1) * sh; ++j)
        for (std::uint64_t i = x * sw / dw; i < sw && i * dw < (x + 1) * sw; ++i) {
            const std::uint64_t weight = overlap(i, x, sw, dw) * overlap(j, y, sh, dh);
            for (int c = 0; c < 3; ++c)
                sum[c] += weight * block[j * stride + 3 * i + c];
        }
    const std::uint64_t area = sw * sh;
    for (int c = 0; c < 3; ++c)
        out[c] = static_cast<unsigned>((2 * sum[c] + area) / (2 * area));
}

// The same for a picture of 4 bytes a pixel, alpha last, rows 4 * sw bytes apart: alpha the
// plain area average, colours weighted by alpha, 0 where the area is fully transparent. The
// picture has pixels: sw and sh are 1 or more.
inline void exactAlphaAverage(const unsigned char *block, std::uint64_t sw, std::uint64_t sh,
                              std::uint64_t dw, std::uint64_t dh, std::uint64_t x, std::uint64_t y,
                              unsigned out[4])
{
    std::uint64_t alpha = 0, colour[3] = {0, 0, 0};
    for (std::uint64_t j = y * sh / dh; j < sh && j * dh < (y + 1) * sh; ++j)
        for (std::uint64_t i = x * sw / dw; i < sw && i * dw < (x + 1) * sw; ++i) {
            const unsigned char *p = block + 4 * (j * sw + i);
            const std::uint64_t weighted = overlap(i, x, sw, dw) * overlap(j, y, sh, dh) * p[3];
            alpha += weighted;
            for (int c = 0; c < 3; ++c)
                colour[c] += weighted * p[c];
        }
    const std::uint64_t area = std::max<std::uint64_t>(sw * sh, 1);
    for (int c = 0; c < 3; ++c)
        out[c] = alpha == 0 ? 0 : static_cast<unsigned>((2 * colour[c] + alpha) / (2 * alpha));
    out[3] = static_cast<unsigned>((2 * alpha + area) / (2 * area));
}

} // namespace orbelle
