// The conversion of stored pixels. Rows of a few pixels are converted many rows to a loop, so that
// a narrow picture costs what a wide one does a byte; long rows go to the wide steps a row at a time.
#include "pixel_format.h"
#include "channel_swap.h"

#include <algorithm>
#include <cstring>

namespace orbelle {

namespace {

// Rows at least this many pixels long go to the wide steps.
constexpr std::size_t kWideRun = 16;
// Short 32-bit rows are packed this many pixels at a time, on the stack.
constexpr std::size_t kRunPixels = 512;

// How a pixel of 3 bytes is read: blue, green, red (24-bit files), or red, green, blue (the
// scaler's rows).
enum class Kind
{
    bgr24,
    rgb24,
};

template <Kind K> inline void readPixel(const unsigned char *p, unsigned char rgb[3])
{
    constexpr bool bgr = K == Kind::bgr24;
    rgb[0] = p[bgr ? 2 : 0];
    rgb[1] = p[1];
    rgb[2] = p[bgr ? 0 : 2];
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

// Zeros over the bytes after a row's pixels: the few of 4-byte alignment one by one, as a call
// would cost more than a short row's pixels.
inline void zeroPadding(unsigned char *p, std::size_t padding)
{
    if (padding >= 4) {
        std::memset(p, 0, padding);
        return;
    }
    if (padding > 0)
        p[0] = 0;
    if (padding > 1)
        p[1] = 0;
    if (padding > 2)
        p[2] = 0;
}

template <Kind K, Channels C>
void convertEach(const unsigned char *stored, std::size_t storedStride, unsigned char *out,
                 std::ptrdiff_t outStride, std::size_t count, std::size_t rows, std::size_t padding)
{
    if (count == 1) {
        // A column of single pixels, with nothing kept from one row to the next but the two places.
        for (std::size_t r = 0; r < rows; ++r, stored += storedStride, out += outStride) {
            unsigned char rgb[3];
            readPixel<K>(stored, rgb);
            writePixel<C>(rgb, out);
            zeroPadding(out + channelCount(C), padding);
        }
        return;
    }
    for (std::size_t r = 0; r < rows; ++r, stored += storedStride, out += outStride) {
        const unsigned char *s = stored;
        unsigned char *o = out;
        for (std::size_t x = 0; x < count; ++x, s += 3, o += channelCount(C)) {
            unsigned char rgb[3];
            readPixel<K>(s, rgb);
            writePixel<C>(rgb, o);
        }
        zeroPadding(o, padding);
    }
}

template <Kind K>
void convertAs(const unsigned char *stored, std::size_t storedStride, unsigned char *out,
               std::ptrdiff_t outStride, std::size_t count, std::size_t rows, Channels channels,
               std::size_t padding)
{
    const auto each = channels == Channels::rgb    ? convertEach<K, Channels::rgb>
                      : channels == Channels::rgba ? convertEach<K, Channels::rgba>
                      : channels == Channels::bgr  ? convertEach<K, Channels::bgr>
                                                   : convertEach<K, Channels::bgra>;
    each(stored, storedStride, out, outStride, count, rows, padding);
}

// One long row through the wide steps: 24-bit rows copied or swizzled, or widened to 4 bytes;
// 32-bit ones of whole bytes picked in the caller's order.
void wideRow(const PixelFormat &fmt, const unsigned char *stored, unsigned char *out, std::size_t count,
             Channels channels)
{
    const bool four = channelCount(channels) == 4;
    if (fmt.bits == 24) {
        if (four) {
            // Blue, green, red as stored: red first unless the caller wants blue first.
            const unsigned char order[3] = {static_cast<unsigned char>(blueAt(channels)), 1,
                                            static_cast<unsigned char>(redAt(channels))};
            widenToFour(stored, out, count, order);
        } else if (channels == Channels::rgb) {
            swapRedBlue(stored, out, count);
        } else if (out != stored) {
            std::memcpy(out, stored, 3 * count);
        }
        return;
    }
    const MaskChannel *c = fmt.masked.channel;
    const auto byteOf = [](const MaskChannel &m) { return static_cast<unsigned char>(m.byte); };
    if (four) {
        unsigned char order[4] = {0, byteOf(c[1]), 0,
                                  fmt.masked.alpha ? byteOf(c[3]) : static_cast<unsigned char>(4)};
        order[redAt(channels)] = byteOf(c[0]);
        order[blueAt(channels)] = byteOf(c[2]);
        pickFour(stored, out, count, order);
        return;
    }
    const bool rgb = channels == Channels::rgb;
    pickChannels(stored, out, count, rgb ? c[0].byte : c[2].byte, c[1].byte, rgb ? c[2].byte : c[0].byte);
}

} // namespace

void pixelFormat(const InfoHeader &header, PixelFormat *fmt)
{
    *fmt = {};
    fmt->storage = header.storage;
    fmt->bits = header.bitsPerPixel;
    if (header.storage == Storage::masked)
        makeMaskedFormat(header.bitsPerPixel, header.masks, &fmt->masked);
}

void convertRows(const PixelFormat &fmt, const unsigned char *stored, std::size_t storedStride,
                 unsigned char *out, std::ptrdiff_t outStride, std::size_t count, std::size_t rows,
                 Channels channels, std::size_t padding)
{
    const auto made = static_cast<std::ptrdiff_t>(count * channelCount(channels));
    if (isRunLength(fmt)) {
        // Decoded through the table already: copied, unless converted in place.
        for (std::size_t r = 0; r < rows; ++r, stored += storedStride, out += outStride) {
            if (out != stored)
                std::memcpy(out, stored, static_cast<std::size_t>(made));
            zeroPadding(out + made, padding);
        }
        return;
    }
    // Rows with no gaps between them, stored and converted, are one long row.
    if (rows > 1 && fmt.bits % 8 == 0 && 8 * storedStride == count * fmt.bits && outStride == made &&
        padding == 0) {
        convertRows(fmt, stored, 0, out, 0, count * rows, 1, channels, 0);
        return;
    }
    const bool wideKind = fmt.bits == 24 || (fmt.bits == 32 && fmt.masked.wholeBytes);
    if (count < kWideRun && rows > 1 && fmt.bits == 32 && 4 * count == storedStride && wideKind &&
        channelCount(channels) == 3) {
        // Short 32-bit rows, which have no padding: packed as one long run a few at a time, then
        // spread out to their rows.
        unsigned char run[3 * kRunPixels];
        const std::size_t perRun = kRunPixels / count;
        for (std::size_t r = 0; r < rows; r += perRun) {
            const std::size_t n = std::min(perRun, rows - r);
            // Packed as RGB: the spreading below puts the channels in the caller's order.
            wideRow(fmt, stored + r * storedStride, run, n * count, Channels::rgb);
            convertAs<Kind::rgb24>(run, 3 * count, out + static_cast<std::ptrdiff_t>(r) * outStride,
                                   outStride, count, n, channels, padding);
        }
        return;
    }
    if (count >= kWideRun && wideKind) {
        for (std::size_t r = 0; r < rows; ++r, stored += storedStride, out += outStride) {
            wideRow(fmt, stored, out, count, channels);
            zeroPadding(out + made, padding);
        }
        return;
    }
    if (fmt.bits == 24) {
        convertAs<Kind::bgr24>(stored, storedStride, out, outStride, count, rows, channels, padding);
        return;
    }
    for (std::size_t r = 0; r < rows; ++r, stored += storedStride, out += outStride) {
        if (fmt.storage == Storage::indexed)
            expandIndices(stored, count, fmt.bits, *fmt.table, out);
        else
            convertMasked(stored, count, fmt.masked, channels, out);
        zeroPadding(out + made, padding);
    }
}

void addOpaqueAlpha(const unsigned char *colours, unsigned char *out, std::size_t count)
{
    // Read as red, green, blue and written in the same order: the colours keep theirs.
    const unsigned char order[3] = {0, 1, 2};
    widenToFour(colours, out, count, order);
}

} // namespace orbelle
