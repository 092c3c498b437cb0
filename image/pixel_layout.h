// The orders of channels a row can be made in, and where each channel goes.
#pragma once

namespace orbelle {

enum class PixelLayout
{
    rgb,
    rgba,
    bgr,
    bgra,
};

constexpr unsigned channelsOf(PixelLayout l) { return l == PixelLayout::rgba || l == PixelLayout::bgra ? 4 : 3; }
constexpr bool hasAlphaChannel(PixelLayout l) { return channelsOf(l) == 4; }
// The byte of a pixel that red, and blue, take.
constexpr unsigned redAt(PixelLayout l) { return l == PixelLayout::bgr || l == PixelLayout::bgra ? 2 : 0; }
constexpr unsigned blueAt(PixelLayout l) { return 2 - redAt(l); }

// One pixel in a layout: its channels' bytes in order, the alpha byte unused in 3-channel ones.
struct LaidPixel
{
    unsigned char bytes[4];
};

constexpr LaidPixel layPixel(PixelLayout l, unsigned char r, unsigned char g, unsigned char b, unsigned char a)
{
    LaidPixel p{{0, g, 0, a}};
    p.bytes[redAt(l)] = r;
    p.bytes[blueAt(l)] = b;
    return p;
}

} // namespace orbelle
