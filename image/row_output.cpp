#include "row_output.h"

#include <cstdint>
#include <cstring>
#include <limits>

namespace orbelle {

orbelle_bmp_error planOutput(const orbelle_bmp_layout &layout, std::size_t pictureWidth, std::size_t pictureHeight,
                             Output *out)
{
    const bool knownFormat = layout.format >= ORBELLE_BMP_RGB && layout.format <= ORBELLE_BMP_BGRA;
    const bool knownOrder = layout.order == ORBELLE_BMP_BOTTOM_UP || layout.order == ORBELLE_BMP_TOP_DOWN;
    if (!knownFormat || !knownOrder)
        return ORBELLE_BMP_BAD_ARGUMENT;
    if (layout.width < 1 || layout.height < 1 || static_cast<std::size_t>(layout.width) > pictureWidth ||
        static_cast<std::size_t>(layout.height) > pictureHeight)
        return ORBELLE_BMP_SIZE_OUT_OF_RANGE;
    *out = {};
    out->channels = static_cast<Channels>(layout.format);
    out->width = static_cast<std::size_t>(layout.width);
    out->height = static_cast<std::size_t>(layout.height);
    out->topDown = layout.order == ORBELLE_BMP_TOP_DOWN;
    // Within the picture's own width, whose 24-bit rows are addressable: no overflow here.
    const std::size_t tight = pixelBytes(*out);
    if (layout.stride == ORBELLE_BMP_STRIDE_TIGHT)
        out->stride = tight;
    else if (layout.stride == ORBELLE_BMP_STRIDE_ALIGN4)
        out->stride = (tight + 3) / 4 * 4;
    else if (layout.stride < tight)
        return ORBELLE_BMP_BAD_ARGUMENT;
    else
        out->stride = layout.stride;
    if (__builtin_mul_overflow(out->stride, out->height, &out->size) ||
        out->size > static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max()))
        return ORBELLE_BMP_TOO_LARGE;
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

} // namespace orbelle
