// Stored pixels made the caller's. Rows of a few pixels are made many rows to a loop, so that a
// narrow picture costs what a wide one does a byte; long rows go to the wide steps a row at a time.
#include "pixel_format.h"
#include "channel_swap.h"

#include <algorithm>
#include <cstring>

namespace orbelle {

namespace {

constexpr std::uint32_t BI_RGB = 0;
constexpr std::uint32_t BI_BITFIELDS = 3;

// Rows at least this many pixels long go to the wide steps.
constexpr std::size_t kWideRun = 16;

// What the scaler's rows are read with: nothing, as they are red, green, blue bytes.
constexpr PixelFormat kScalerRows{};

unsigned char widened(std::uint64_t v, std::uint64_t max)
{
    return max == 0 ? 0 : static_cast<unsigned char>((v * 255 + max / 2) / max);
}

void setChannel(Channel *c, std::uint32_t mask, unsigned bytes)
{
    c->mask = mask;
    c->shift = 0;
    unsigned bits = 0;
    if (mask != 0) {
        while (!(mask >> c->shift & 1))
            ++c->shift;
        while (bits + c->shift < 32 && mask >> (c->shift + bits))
            ++bits;
    }
    c->max = (std::uint64_t{1} << bits) - 1;
    const bool isByte = mask == 0xFFu << c->shift && c->shift % 8 == 0 && c->shift / 8 < bytes;
    c->byte = isByte ? static_cast<int>(c->shift / 8) : -1;
    for (unsigned v = 0; v < 256; ++v)
        c->widen[v] = widened(std::min<std::uint64_t>(v, c->max), c->max);
}

unsigned char channelValue(const Channel &c, std::uint32_t pixel)
{
    const std::uint32_t v = (pixel & c.mask) >> c.shift;
    return c.max <= 0xFF ? c.widen[v] : widened(v, c.max);
}

// How a stored pixel is read: blue, green, red bytes (24-bit files); one byte a channel; through
// the masks; or red, green, blue bytes (the scaler's rows).
enum class Kind
{
    bgr24,
    wholeBytes,
    masked,
    rgb24,
};

template <Kind K> inline void readPixel(const PixelFormat &fmt, const unsigned char *p, unsigned char rgb[3])
{
    if constexpr (K == Kind::bgr24) {
        rgb[0] = p[2];
        rgb[1] = p[1];
        rgb[2] = p[0];
    } else if constexpr (K == Kind::rgb24) {
        rgb[0] = p[0];
        rgb[1] = p[1];
        rgb[2] = p[2];
    } else if constexpr (K == Kind::wholeBytes) {
        rgb[0] = p[fmt.red.byte];
        rgb[1] = p[fmt.green.byte];
        rgb[2] = p[fmt.blue.byte];
    } else {
        std::uint32_t pixel = p[0] | static_cast<std::uint32_t>(p[1]) << 8;
        if (fmt.bytes == 4)
            pixel |= static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
        rgb[0] = channelValue(fmt.red, pixel);
        rgb[1] = channelValue(fmt.green, pixel);
        rgb[2] = channelValue(fmt.blue, pixel);
    }
}

template <Channels C> inline void writePixel(const unsigned char rgb[3], unsigned char *o)
{
    constexpr bool bgr = C == Channels::bgr || C == Channels::bgra;
    o[0] = rgb[bgr ? 2 : 0];
    o[1] = rgb[1];
    o[2] = rgb[bgr ? 0 : 2];
    if constexpr (channelCount(C) == 4)
        o[3] = 255;
}

template <Kind K, Channels C>
void convertEach(const PixelFormat &fmt, const unsigned char *stored, std::size_t storedStride, unsigned char *out,
                 std::ptrdiff_t outStride, std::size_t count, std::size_t rows)
{
    const unsigned bytes = K == Kind::bgr24 || K == Kind::rgb24 ? 3 : fmt.bytes;
    for (std::size_t r = 0; r < rows; ++r, stored += storedStride, out += outStride) {
        const unsigned char *s = stored;
        unsigned char *o = out;
        for (std::size_t x = 0; x < count; ++x, s += bytes, o += channelCount(C)) {
            unsigned char rgb[3];
            readPixel<K>(fmt, s, rgb);
            writePixel<C>(rgb, o);
        }
    }
}

template <Kind K>
void convertAs(const PixelFormat &fmt, const unsigned char *stored, std::size_t storedStride, unsigned char *out,
               std::ptrdiff_t outStride, std::size_t count, std::size_t rows, Channels channels)
{
    switch (channels) {
    case Channels::rgb: convertEach<K, Channels::rgb>(fmt, stored, storedStride, out, outStride, count, rows); break;
    case Channels::rgba: convertEach<K, Channels::rgba>(fmt, stored, storedStride, out, outStride, count, rows); break;
    case Channels::bgr: convertEach<K, Channels::bgr>(fmt, stored, storedStride, out, outStride, count, rows); break;
    case Channels::bgra: convertEach<K, Channels::bgra>(fmt, stored, storedStride, out, outStride, count, rows); break;
    }
}

// One long row through the wide steps: 24-bit rows copied, red and blue exchanged for RGB;
// 32-bit ones of whole bytes picked in the caller's order.
void wideRow(const PixelFormat &fmt, const unsigned char *stored, unsigned char *out, std::size_t count,
             Channels channels)
{
    const bool rgb = channels == Channels::rgb;
    if (fmt.bytes == 3) {
        if (out != stored)
            std::memcpy(out, stored, 3 * count);
        if (rgb)
            swapRedBlue(out, count);
        return;
    }
    const int first = rgb ? fmt.red.byte : fmt.blue.byte, last = rgb ? fmt.blue.byte : fmt.red.byte;
    pickChannels(stored, out, count, first, fmt.green.byte, last);
}

} // namespace

std::uint32_t announcedColours(const StoredPixels &stored)
{
    auto nc = static_cast<std::int32_t>(stored.coloursUsed);
    if (nc == 0) {
        switch (stored.bitsPerPixel) {
        case 1: nc = 2; break;
        case 4: nc = 16; break;
        case 8: nc = 256; break;
        default: nc = 0; break;
        }
    }
    return nc > 0 ? static_cast<std::uint32_t>(nc) : 0;
}

orbelle_bmp_error pixelFormat(const StoredPixels &stored, PixelFormat *fmt)
{
    static constexpr std::uint32_t kPlain16[3] = {0x7C00, 0x03E0, 0x001F};
    static constexpr std::uint32_t kPlain32[3] = {0x00FF0000, 0x0000FF00, 0x000000FF};
    // A colour table is not taken: the decoder only makes pixels of their own colour.
    if (announcedColours(stored) > 0)
        return ORBELLE_BMP_PALETTED;
    const bool bitfields = stored.compression == BI_BITFIELDS;
    if (!bitfields && stored.compression != BI_RGB)
        return ORBELLE_BMP_COMPRESSED;
    const unsigned bits = stored.bitsPerPixel;
    if (bits != 16 && bits != 32 && (bits != 24 || bitfields))
        return ORBELLE_BMP_BIT_COUNT;
    fmt->bytes = bits / 8;
    if (fmt->bytes == 3)
        return ORBELLE_BMP_OK;
    const std::uint32_t *masks = bitfields ? stored.masks : bits == 16 ? kPlain16 : kPlain32;
    setChannel(&fmt->red, masks[0], fmt->bytes);
    setChannel(&fmt->green, masks[1], fmt->bytes);
    setChannel(&fmt->blue, masks[2], fmt->bytes);
    fmt->wholeBytes = fmt->red.byte >= 0 && fmt->green.byte >= 0 && fmt->blue.byte >= 0;
    return ORBELLE_BMP_OK;
}

void convertRows(const PixelFormat &fmt, const unsigned char *stored, std::size_t storedStride, unsigned char *out,
                 std::ptrdiff_t outStride, std::size_t count, std::size_t rows, Channels channels)
{
    const bool wideKind = fmt.bytes == 3 || (fmt.bytes == 4 && fmt.wholeBytes);
    if (count >= kWideRun && wideKind && channelCount(channels) == 3) {
        for (std::size_t r = 0; r < rows; ++r, stored += storedStride, out += outStride)
            wideRow(fmt, stored, out, count, channels);
        return;
    }
    if (fmt.bytes == 3)
        convertAs<Kind::bgr24>(fmt, stored, storedStride, out, outStride, count, rows, channels);
    else if (fmt.wholeBytes)
        convertAs<Kind::wholeBytes>(fmt, stored, storedStride, out, outStride, count, rows, channels);
    else
        convertAs<Kind::masked>(fmt, stored, storedStride, out, outStride, count, rows, channels);
}

void packRgb(const unsigned char *rgb, unsigned char *out, std::size_t count, Channels channels)
{
    if (channels == Channels::rgb) {
        std::memcpy(out, rgb, 3 * count);
        return;
    }
    convertAs<Kind::rgb24>(kScalerRows, rgb, 0, out, 0, count, 1, channels);
}

} // namespace orbelle
