// The caller's pixel, in the order of orbelle_bmp_format, and where each channel goes.
#pragma once

namespace orbelle {

enum class Channels
{
    rgb,
    rgba,
    bgr,
    bgra,
};

constexpr unsigned channelCount(Channels c) { return c == Channels::rgb || c == Channels::bgr ? 3 : 4; }
constexpr bool hasAlphaChannel(Channels l) { return channelCount(l) == 4; }
// The colour channels alone, in the same order.
constexpr Channels colourChannels(Channels l)
{
    return l == Channels::rgba ? Channels::rgb : l == Channels::bgra ? Channels::bgr : l;
}
// The byte of a pixel that red, and blue, take.
constexpr unsigned redAt(Channels l) { return l == Channels::bgr || l == Channels::bgra ? 2 : 0; }
constexpr unsigned blueAt(Channels l) { return 2 - redAt(l); }

// One pixel in a layout: its channels' bytes in order, the alpha byte unused in 3-channel ones.
struct LaidPixel
{
    unsigned char bytes[4];
};

constexpr LaidPixel layPixel(Channels l, unsigned char r, unsigned char g, unsigned char b, unsigned char a)
{
    LaidPixel p{{0, g, 0, a}};
    p.bytes[redAt(l)] = r;
    p.bytes[blueAt(l)] = b;
    return p;
}

} // namespace orbelle
