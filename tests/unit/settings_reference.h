// What the tests of the reader's settings hold reads to: BMP files put together byte by byte, and
// the exact output of any layout of a picture given as straight RGBA, worked out the plain way.
#pragma once

#include "exact_average.h"
#include "read_settings.h"

#include <orbelle/bmp.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace settings {

using Bytes = std::vector<std::uint8_t>;

inline void put16(Bytes &b, std::size_t at, std::uint32_t v)
{
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void put32(Bytes &b, std::size_t at, std::uint32_t v)
{
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}

struct File
{
    std::uint32_t infoSize = 40;
    int width = 1, height = 1; // negative height: top row first
    int bits = 24;
    std::uint32_t compression = 0;
    std::int32_t xPels = 0, yPels = 0;
    Bytes extra; // masks, colour table
    Bytes pixels;
};

// The file header, the info header (12 bytes: OS/2 1.x; 16 to 64: as far as its size goes), extra, pixels.
inline Bytes bmpFile(const File &f)
{
    Bytes b(14 + 64, 0);
    const auto offBits = static_cast<std::uint32_t>(14 + f.infoSize + f.extra.size());
    put16(b, 0, 0x4D42);
    put32(b, 2, static_cast<std::uint32_t>(offBits + f.pixels.size()));
    put32(b, 10, offBits);
    put32(b, 14, f.infoSize);
    if (f.infoSize == 12) {
        put16(b, 18, static_cast<std::uint32_t>(f.width));
        put16(b, 20, static_cast<std::uint32_t>(std::abs(f.height)));
        put16(b, 22, 1);
        put16(b, 24, static_cast<std::uint32_t>(f.bits));
    } else {
        put32(b, 18, static_cast<std::uint32_t>(f.width));
        put32(b, 22, static_cast<std::uint32_t>(f.height));
        put16(b, 26, 1);
        put16(b, 28, static_cast<std::uint32_t>(f.bits));
        put32(b, 30, f.compression);
        put32(b, 38, static_cast<std::uint32_t>(f.xPels));
        put32(b, 42, static_cast<std::uint32_t>(f.yPels));
    }
    b.resize(14 + f.infoSize, 0);
    b.insert(b.end(), f.extra.begin(), f.extra.end());
    b.insert(b.end(), f.pixels.begin(), f.pixels.end());
    return b;
}

// A picture as straight RGBA, bottom row first, 4 * width bytes a row.
struct Straight
{
    int width = 0, height = 0;
    Bytes rgba;
    unsigned char *at(int x, int y) { return &rgba[4 * (static_cast<std::size_t>(y) * width + x)]; }
    const unsigned char *at(int x, int y) const
    {
        return &rgba[4 * (static_cast<std::size_t>(y) * width + x)];
    }
};

inline std::uint64_t rounded(std::uint64_t n, std::uint64_t d) { return (2 * n + d) / (2 * d); }

inline bool premultipliedFormat(int f)
{
    return f == ORBELLE_BMP_RGBA_PREMULTIPLIED || f == ORBELLE_BMP_BGRA_PREMULTIPLIED;
}
inline int channelsOf(int f) { return f == ORBELLE_BMP_RGB || f == ORBELLE_BMP_BGR ? 3 : 4; }
inline bool bgrFormat(int f)
{
    return f == ORBELLE_BMP_BGR || f == ORBELLE_BMP_BGRA || f == ORBELLE_BMP_BGRA_PREMULTIPLIED;
}

// The exact bytes of the layout (tight stride): at the picture's size the pixels themselves
// (premultiplied: round(a c / 255)); smaller, colours plain area averages in 3 channels, weighted
// by alpha in 4 (premultiplied: round(sum(w a c) / (255 W))).
inline Bytes expected(const Straight &s, const orbelle_bmp_layout &l)
{
    const int n = channelsOf(l.format);
    const bool premultiplied = premultipliedFormat(l.format), bgr = bgrFormat(l.format);
    const bool whole = l.width == s.width && l.height == s.height;
    const std::uint64_t sw = s.width, sh = s.height, dw = l.width, dh = l.height;
    Bytes out(static_cast<std::size_t>(n) * dw * dh);
    for (std::uint64_t y = 0; y < dh; ++y)
        for (std::uint64_t x = 0; x < dw; ++x) {
            unsigned v[4] = {0, 0, 0, 0};
            if (whole) {
                const unsigned char *p = s.at(static_cast<int>(x), static_cast<int>(y));
                for (int c = 0; c < 4; ++c)
                    v[c] = p[c];
                if (premultiplied)
                    for (int c = 0; c < 3; ++c)
                        v[c] = static_cast<unsigned>(rounded(std::uint64_t{p[3]} * p[c], 255));
            } else {
                std::uint64_t alpha = 0, weighted[3] = {}, plain[3] = {};
                for (std::uint64_t j = y * sh / dh; j < sh && j * dh < (y + 1) * sh; ++j)
                    for (std::uint64_t i = x * sw / dw; i < sw && i * dw < (x + 1) * sw; ++i) {
                        const unsigned char *p = s.at(static_cast<int>(i), static_cast<int>(j));
                        const std::uint64_t w =
                            orbelle::overlap(i, x, sw, dw) * orbelle::overlap(j, y, sh, dh);
                        alpha += w * p[3];
                        for (int c = 0; c < 3; ++c) {
                            weighted[c] += w * p[3] * p[c];
                            plain[c] += w * p[c];
                        }
                    }
                const std::uint64_t area = sw * sh;
                for (int c = 0; c < 3; ++c)
                    v[c] = static_cast<unsigned>(n == 3          ? rounded(plain[c], area)
                                                 : premultiplied ? rounded(weighted[c], 255 * area)
                                                 : alpha == 0    ? 0
                                                                 : rounded(weighted[c], alpha));
                v[3] = static_cast<unsigned>(rounded(alpha, area));
            }
            const std::uint64_t row = l.order == ORBELLE_BMP_TOP_DOWN ? dh - 1 - y : y;
            unsigned char *o = &out[static_cast<std::size_t>(n) * (row * dw + x)];
            o[0] = static_cast<unsigned char>(v[bgr ? 2 : 0]);
            o[1] = static_cast<unsigned char>(v[1]);
            o[2] = static_cast<unsigned char>(v[bgr ? 0 : 2]);
            if (n == 4)
                o[3] = static_cast<unsigned char>(v[3]);
        }
    return out;
}

// One read's outcome, its pixels copied out.
struct Outcome
{
    read_result r;
    Bytes pixels;
};

inline Outcome readOnce(const Bytes &file, int source, int call, int rule, bool keep,
                        const orbelle_bmp_layout &l)
{
    read_request q{file.data(), file.size(), source, call, rule, keep ? 1 : 0, l};
    Outcome o{};
    read_with_settings(&q, &o.r);
    if (o.r.pixels != nullptr)
        o.pixels.assign(o.r.pixels, o.r.pixels + o.r.size);
    orbelle_bmp_free(o.r.pixels);
    o.r.pixels = nullptr;
    return o;
}

inline const char *sourceName(int s)
{
    static const char *const kNames[] = {"memory", "file", "seeking callbacks", "callbacks that cannot seek"};
    return kNames[s];
}
inline const char *callName(int c)
{
    static const char *const kNames[] = {"orbelle_bmp_read", "orbelle_bmp_read_alloc",
                                         "orbelle_bmp_read_rows"};
    return kNames[c];
}

inline std::string describe(int source, int call, const orbelle_bmp_layout &l)
{
    return std::string(sourceName(source)) + ", " + callName(call) + ", format " + std::to_string(l.format) +
           ", " + std::to_string(l.width) + "x" + std::to_string(l.height) +
           (l.order == ORBELLE_BMP_TOP_DOWN ? " top down" : " bottom up");
}

} // namespace settings
