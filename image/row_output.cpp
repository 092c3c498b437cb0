#include "row_output.h"

#include "checked_math.h"

#include <cstdint>
#include <cstring>
#include <limits>

namespace orbelle {

orbelle_bmp_error planOutput(const orbelle_bmp_layout &layout, std::size_t pictureWidth,
                             std::size_t pictureHeight, Output *out)
{
    const bool knownFormat =
        layout.format >= ORBELLE_BMP_RGB && layout.format <= ORBELLE_BMP_BGRA_PREMULTIPLIED;
    const bool knownOrder = layout.order == ORBELLE_BMP_BOTTOM_UP || layout.order == ORBELLE_BMP_TOP_DOWN;
    if (!knownFormat || !knownOrder)
        return ORBELLE_BMP_BAD_ARGUMENT;
    if (layout.width < 1 || layout.height < 1 || static_cast<std::size_t>(layout.width) > pictureWidth ||
        static_cast<std::size_t>(layout.height) > pictureHeight)
        return ORBELLE_BMP_SIZE_OUT_OF_RANGE;
    *out = {};
    out->premultiplied = layout.format >= ORBELLE_BMP_RGBA_PREMULTIPLIED;
    out->channels = layout.format == ORBELLE_BMP_RGBA_PREMULTIPLIED   ? Channels::rgba
                    : layout.format == ORBELLE_BMP_BGRA_PREMULTIPLIED ? Channels::bgra
                                                                      : static_cast<Channels>(layout.format);
    out->width = static_cast<std::size_t>(layout.width);
    out->height = static_cast<std::size_t>(layout.height);
    out->topDown = layout.order == ORBELLE_BMP_TOP_DOWN;
    // A row of the widest picture at 4 bytes a pixel overflows 32 bits: checked in 64.
    const std::uint64_t tight = std::uint64_t{out->width} * channelCount(out->channels);
    const std::uint64_t stride = layout.stride == ORBELLE_BMP_STRIDE_TIGHT    ? tight
                                 : layout.stride == ORBELLE_BMP_STRIDE_ALIGN4 ? (tight + 3) / 4 * 4
                                                                              : layout.stride;
    if (stride < tight)
        return ORBELLE_BMP_BAD_ARGUMENT;
    std::uint64_t size = 0;
    if (mulOverflows(stride, std::uint64_t{out->height}, &size) ||
        size > static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max()))
        return ORBELLE_BMP_TOO_LARGE;
    out->stride = static_cast<std::size_t>(stride);
    out->size = static_cast<std::size_t>(size);
    return ORBELLE_BMP_OK;
}

bool finishRow(Output *out, std::size_t y)
{
    if (out->pixels != nullptr) {
        const std::size_t used = pixelBytes(*out);
        std::memset(rowAt(*out, y) + used, 0, out->stride - used);
        return true;
    }
    if (out->fn(out->user, static_cast<int>(layoutIndex(*out, y)), out->row) != 0)
        out->stopped = true;
    return !out->stopped;
}

void premultiply(unsigned char *p, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i, p += 4) {
        const unsigned a = p[3];
        if (a == 255)
            continue;
        // round(a c / 255), halves up: floor((2 a c + 255) / 510).
        for (int c = 0; c < 3; ++c)
            p[c] = static_cast<unsigned char>((2 * a * p[c] + 255) / 510);
    }
}

} // namespace orbelle
