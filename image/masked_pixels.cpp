/*
 * Turns rows of 16- or 32-bit masked pixels into bytes in two stages. makeMaskedFormat works out
 * each mask's shift, range and lookup table once, and convertMasked then reads that format without
 * changing it, so it must be filled first. Pixels whose channels are whole bytes are copied byte
 * by byte; the others are masked, shifted and scaled.
 */
#include "masked_pixels.h"
#include "le_bytes.h"

#include <algorithm>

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
    // A colour with a zero mask has byte -1 and so forces the general path, which writes it as 0.
    format->wholeBytes =
        ch[0].byte >= 0 && ch[1].byte >= 0 && ch[2].byte >= 0 && (!format->alpha || ch[3].byte >= 0);
}

void convertMasked(const unsigned char *stored, std::size_t count, const MaskedFormat &format,
                   Channels channels, unsigned char *out)
{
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
