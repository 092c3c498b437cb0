// The plain unpacking of masked pixels, the reference of the x86 kernels (x86_kernels.h), which
// take 16-bit ones 32 at a time.
#include "masked_pixels.h"
#include "le_bytes.h"
#include "x86_kernels.h"

#include <algorithm>
#include <cstdint>

namespace orbelle {

namespace {

unsigned char widened(std::uint64_t v, std::uint64_t max)
{
    // For a 5-bit channel, 16 of 31 gives (4080 + 15) / 31 = 132. The product is 64-bit because a
    // wide channel's v * 255 would overflow 32 bits.
    return max == 0 ? 0 : static_cast<unsigned char>((v * 255 + max / 2) / max);
}

void setChannel(MaskChannel *c, std::uint32_t mask, unsigned bytes)
{
    c->mask = mask;
    c->shift = 0;
    unsigned bits = 0;
    // A zero mask has no set bit to stop the shift loop; skipping it leaves max at 0.
    if (mask != 0) {
        while (!(mask >> c->shift & 1))
            ++c->shift;
        // Counts up to the highest set bit, gaps included; the bound of 32 comes first because
        // shifting by 32 is undefined.
        while (bits + c->shift < 32 && mask >> (c->shift + bits))
            ++bits;
    }
    c->max = (std::uint64_t{1} << bits) - 1;
    // The last test keeps a 16-bit pixel's mask such as 0x00FF0000 from naming byte 2, which
    // belongs to the next pixel.
    const bool isByte = mask == 0xFFu << c->shift && c->shift % 8 == 0 && c->shift / 8 < bytes;
    c->byte = isByte ? static_cast<int>(c->shift / 8) : -1;
    for (unsigned v = 0; v < 256; ++v)
        c->widen[v] = widened(std::min<std::uint64_t>(v, c->max), c->max);
}

// The multiply, add and shift that give every widened value of the channel in 16-bit arithmetic:
// for each shift and multiplier near 255 / max scaled by it, the additions that suit each value
// form a range, and the ranges of all values must meet.
bool findMultiply(MaskChannel *c)
{
    if (c->max > 255)
        return false;
    for (unsigned down = 0; down < 16; ++down) {
        const std::int64_t centre =
            c->max == 0 ? 0 : (std::int64_t{255} << down) / static_cast<std::int64_t>(c->max);
        for (std::int64_t times = std::max<std::int64_t>(0, centre - 1); times <= centre + 2; ++times) {
            std::int64_t low = 0, high = INT64_MAX;
            for (std::int64_t v = 0; v <= static_cast<std::int64_t>(c->max); ++v) {
                const std::int64_t t = c->widen[v];
                low = std::max(low, (t << down) - v * times);
                high = std::min(high, ((t + 1) << down) - 1 - v * times);
            }
            if (low <= high && static_cast<std::int64_t>(c->max) * times + low <= 0xFFFF) {
                c->times = static_cast<std::uint16_t>(times);
                c->plus = static_cast<std::uint16_t>(low);
                c->down = static_cast<unsigned char>(down);
                return true;
            }
        }
    }
    return false;
}

unsigned char channelValue(const MaskChannel &c, std::uint32_t pixel)
{
    const std::uint32_t v = (pixel & c.mask) >> c.shift;
    return c.max <= 0xFF ? c.widen[v] : widened(v, c.max);
}

template <unsigned N>
void convertWholeBytes(const unsigned char *src, std::size_t count, const MaskedFormat &f, Channels channels,
                       unsigned char *out)
{
    const unsigned r = redAt(channels), b = blueAt(channels), n = f.bytes;
    const int sr = f.channel[0].byte, sg = f.channel[1].byte, sb = f.channel[2].byte, sa = f.channel[3].byte;
    for (std::size_t x = 0; x < count; ++x, src += n, out += N) {
        out[r] = src[sr];
        out[1] = src[sg];
        out[b] = src[sb];
        // Without an alpha mask sa is -1, so f.alpha must be tested before src[sa] is read.
        if (N == 4)
            out[3] = f.alpha ? src[sa] : 255;
    }
}

template <unsigned N>
void convertAny(const unsigned char *src, std::size_t count, const MaskedFormat &f, Channels channels,
                unsigned char *out)
{
    const unsigned r = redAt(channels), b = blueAt(channels), n = f.bytes;
    for (std::size_t x = 0; x < count; ++x, src += n, out += N) {
        const std::uint32_t pixel = n == 4 ? le32(src) : le16(src);
        out[r] = channelValue(f.channel[0], pixel);
        out[1] = channelValue(f.channel[1], pixel);
        out[b] = channelValue(f.channel[2], pixel);
        if (N == 4)
            out[3] = f.alpha ? channelValue(f.channel[3], pixel) : 255;
    }
}

} // namespace

void makeMaskedFormat(unsigned bitsPerPixel, const std::uint32_t masks[4], MaskedFormat *format)
{
    format->bytes = bitsPerPixel / 8;
    for (unsigned c = 0; c < 4; ++c)
        setChannel(&format->channel[c], masks[c], format->bytes);
    format->alpha = masks[3] != 0;
    const MaskChannel *ch = format->channel;
    format->wholeBytes =
        ch[0].byte >= 0 && ch[1].byte >= 0 && ch[2].byte >= 0 && (!format->alpha || ch[3].byte >= 0);
    format->multiplies = format->bytes == 2;
    for (unsigned c = 0; c < 4; ++c)
        format->multiplies = findMultiply(&format->channel[c]) && format->multiplies;
}

void convertMasked(const unsigned char *stored, std::size_t count, const MaskedFormat &format,
                   Channels channels, unsigned char *out)
{
    const std::size_t done = convertMaskedWide(stored, count, format, channels, out);
    stored += done * format.bytes;
    out += done * channelCount(channels);
    count -= done;
    const bool four = channelCount(channels) == 4;
    if (format.wholeBytes && four)
        convertWholeBytes<4>(stored, count, format, channels, out);
    else if (format.wholeBytes)
        convertWholeBytes<3>(stored, count, format, channels, out);
    else if (four)
        convertAny<4>(stored, count, format, channels, out);
    else
        convertAny<3>(stored, count, format, channels, out);
}

} // namespace orbelle
