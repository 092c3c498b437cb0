// 16- and 32-bit pixels whose channels lie under masks (5-5-5, 5-6-5, 8-8-8, ARGB1555, ARGB4444,
// 10-10-10-2 ...), unpacked into bytes in any channel order. Each channel value v of a channel whose
// largest value is max becomes (255 v + max / 2) / max: the nearest byte, halves up, whatever
// the channel's width. RGBA and BGRA take the alpha mask's channel, or 255 where the file has
// none; a channel with no mask is 0.
#pragma once

#include "channels.h"

#include <cstddef>
#include <cstdint>

namespace orbelle {

struct MaskChannel
{
    std::uint32_t mask;
    unsigned shift; // lowest bit of the mask
    std::uint64_t max; // the channel's largest value
    int byte; // the byte of the pixel that is exactly this channel, or -1
    unsigned char widen[256]; // for channels of up to 8 bits
    // The widening of a channel of up to 8 bits as (v times + plus) >> down, exact for every v
    // and never past 16 bits, where there is such a one: for the wide steps.
    std::uint16_t times, plus;
    unsigned char down;
};

struct MaskedFormat
{
    unsigned bytes; // 2 or 4
    MaskChannel channel[4]; // red, green, blue, alpha
    bool alpha; // the file has an alpha mask
    bool wholeBytes; // every channel with a mask is one byte of the pixel
    bool multiplies; // 16-bit pixels whose every channel widens by times, plus and down
};

// The format of bitsPerPixel (16 or 32) pixels under masks (red, green, blue, alpha; alpha 0:
// none).
void makeMaskedFormat(unsigned bitsPerPixel, const std::uint32_t masks[4], MaskedFormat *format);

// Converts count stored pixels (little-endian) into out, in `channels`.
void convertMasked(const unsigned char *stored, std::size_t count, const MaskedFormat &format,
                   Channels channels, unsigned char *out);

} // namespace orbelle
