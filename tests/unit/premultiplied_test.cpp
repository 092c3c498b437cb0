// Premultiplied RGBA and BGRA: pictures whose alpha comes from masks of 8, 4 and 1 bits, from the
// alpha rule, from a run-length stream's unpainted pixels, and opaque ones, at their own size and
// at sizes that split pixels, through every source and read, held to the exact reference: each
// colour rounded once, round(a c / 255) whole and round(sum(w a c) / (255 W)) smaller.
#include "settings_reference.h"

#include <gtest/gtest.h>

#include <functional>

using namespace settings;

namespace {

struct Picture
{
    Bytes file;
    Straight pixels;
    int rule = ORBELLE_BMP_ALPHA_NEVER;
};

void putMasks(Bytes *extra, std::initializer_list<std::uint32_t> masks)
{
    for (std::uint32_t m : masks)
        for (int i = 0; i < 4; ++i)
            extra->push_back(static_cast<std::uint8_t>(m >> (8 * i)));
}

unsigned widen(unsigned v, unsigned max) { return (255 * v + max / 2) / max; }

// width x height pixels under alpha bit fields of `bits` bits: red, green, blue, alpha of
// rb, gb, bb, ab bits from the top down; each value from (x, y).
Picture masked(int width, int height, int bits, const unsigned (&widths)[4], std::uint32_t compression)
{
    File f;
    f.width = width;
    f.height = height;
    f.bits = bits;
    f.compression = compression;
    std::uint32_t masks[4];
    unsigned shift = static_cast<unsigned>(bits);
    for (int c = 0; c < 4; ++c) {
        // Alpha highest, then red, green, blue.
        const int at = c == 0 ? 3 : c - 1;
        shift -= widths[at];
        masks[at] = ((1u << widths[at]) - 1) << shift;
    }
    putMasks(&f.extra, {masks[0], masks[1], masks[2], masks[3]});
    Straight s{width, height, Bytes(4 * static_cast<std::size_t>(width) * height)};
    const std::size_t stride = (static_cast<std::size_t>(width) * bits + 31) / 32 * 4;
    f.pixels.assign(stride * static_cast<std::size_t>(height), 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint32_t pixel = 0;
            for (int c = 0; c < 4; ++c) {
                const unsigned max = (1u << widths[c]) - 1;
                // Every alpha from 0 to max comes, and whole rows of 0 and of max.
                unsigned v = static_cast<unsigned>(x * (3 + c) + y * (5 + 2 * c) + 11 * c) % (max + 1);
                if (c == 3 && y % 7 == 0)
                    v = 0;
                if (c == 3 && y % 7 == 1)
                    v = max;
                unsigned shiftOf = 0;
                while (!(masks[c] >> shiftOf & 1))
                    ++shiftOf;
                pixel |= v << shiftOf;
                s.at(x, y)[c] = static_cast<unsigned char>(widen(v, max));
            }
            for (int b = 0; b < bits / 8; ++b)
                f.pixels[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * (bits / 8) +
                         b] = static_cast<std::uint8_t>(pixel >> (8 * b));
        }
    return {bmpFile(f), s};
}

// Plain 32-bit pixels, their fourth byte alpha by the ALWAYS rule.
Picture plainAlways(int width, int height)
{
    const unsigned widths[4] = {8, 8, 8, 8};
    Picture p = masked(width, height, 32, widths, 0);
    // The same pixels without the masks: compression 0 stores none.
    File f;
    f.width = width;
    f.height = height;
    f.bits = 32;
    const Bytes &all = p.file;
    f.pixels.assign(all.end() - static_cast<std::ptrdiff_t>(4 * static_cast<std::size_t>(width) * height),
                    all.end());
    p.file = bmpFile(f);
    p.rule = ORBELLE_BMP_ALPHA_ALWAYS;
    return p;
}

// An RLE8 picture: each row a run of its own colour over part of it, the rest unpainted.
Picture runLength(int width, int height)
{
    File f;
    f.width = width;
    f.height = height;
    f.bits = 8;
    f.compression = 1;
    for (int i = 0; i < 256; ++i)
        for (int b : {i * 3 % 256, i * 7 % 256, i * 11 % 256, 0})
            f.extra.push_back(static_cast<std::uint8_t>(b));
    Straight s{width, height, Bytes(4 * static_cast<std::size_t>(width) * height, 0)};
    for (int y = 0; y < height; ++y) {
        const int painted = (y * 5) % (width + 1), index = (y * 13 + 1) % 256;
        if (painted > 0) {
            f.pixels.push_back(static_cast<std::uint8_t>(painted));
            f.pixels.push_back(static_cast<std::uint8_t>(index));
        }
        f.pixels.push_back(0);
        f.pixels.push_back(y == height - 1 ? 1 : 0);
        for (int x = 0; x < painted; ++x) {
            unsigned char *o = s.at(x, y);
            o[0] = static_cast<unsigned char>(index * 11 % 256);
            o[1] = static_cast<unsigned char>(index * 7 % 256);
            o[2] = static_cast<unsigned char>(index * 3 % 256);
            o[3] = 255;
        }
    }
    return {bmpFile(f), s};
}

Picture opaque24(int width, int height)
{
    File f;
    f.width = width;
    f.height = height;
    Straight s{width, height, Bytes(4 * static_cast<std::size_t>(width) * height)};
    const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
    f.pixels.assign(stride * static_cast<std::size_t>(height), 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                const auto v = static_cast<unsigned char>(x * 9 + y * 4 + c * 70);
                s.at(x, y)[c] = v;
                s.at(x, y)[3] = 255;
                f.pixels[static_cast<std::size_t>(y) * stride + 3 * static_cast<std::size_t>(x) + 2 - c] = v;
            }
    return {bmpFile(f), s};
}

struct PremultipliedCase
{
    const char *name;
    std::function<Picture()> make;
};

const unsigned kArgb8888[4] = {8, 8, 8, 8}, kArgb4444[4] = {4, 4, 4, 4}, kArgb1555[4] = {5, 5, 5, 1};

const PremultipliedCase kCases[] = {
    {"Argb8888", [] { return masked(41, 29, 32, kArgb8888, 6); }},
    {"Argb4444", [] { return masked(33, 30, 16, kArgb4444, 6); }},
    {"Argb1555", [] { return masked(30, 17, 16, kArgb1555, 6); }},
    {"PlainAlways", [] { return plainAlways(27, 31); }},
    {"RunLength", [] { return runLength(26, 19); }},
    {"Opaque", [] { return opaque24(25, 14); }},
    // Many rows a piece and more pieces than one.
    {"Argb8888Tall", [] { return masked(257, 700, 32, kArgb8888, 6); }},
};

class PremultipliedTest : public testing::TestWithParam<PremultipliedCase>
{};

TEST_P(PremultipliedTest, RoundsEachColourOnce)
{
    const Picture p = GetParam().make();
    const int w = p.pixels.width, h = p.pixels.height;
    const int sizes[][2] = {{w, h}, {w - 1, h}, {(w + 1) / 2, (h + 2) / 3}, {1, 1}, {w / 3 + 1, h - 1}};
    for (int source = READ_FROM_MEMORY; source <= READ_FROM_STREAM_IO; ++source)
        for (int call = READ_INTO_BUFFER; call <= READ_ROWS; ++call)
            for (int format :
                 {ORBELLE_BMP_RGBA_PREMULTIPLIED, ORBELLE_BMP_BGRA_PREMULTIPLIED, ORBELLE_BMP_RGBA})
                for (const auto &size : sizes)
                    for (int order : {ORBELLE_BMP_BOTTOM_UP, ORBELLE_BMP_TOP_DOWN}) {
                        if (order == ORBELLE_BMP_TOP_DOWN &&
                            (source != READ_FROM_MEMORY || call != READ_INTO_BUFFER))
                            continue;
                        const orbelle_bmp_layout l{size[0], size[1], format, order, ORBELLE_BMP_STRIDE_TIGHT};
                        SCOPED_TRACE(describe(source, call, l));
                        const Outcome o = readOnce(p.file, source, call, p.rule, false, l);
                        ASSERT_EQ(o.r.open, ORBELLE_BMP_OK);
                        ASSERT_EQ(o.r.read, ORBELLE_BMP_OK);
                        EXPECT_TRUE(o.pixels == expected(p.pixels, l));
                    }
}

// Premultiplied pixels of an opaque picture are its straight ones.
TEST(PremultipliedOpaqueTest, AreTheStraightOnes)
{
    const Picture p = opaque24(19, 12);
    for (const auto &size : {std::pair{19, 12}, std::pair{7, 5}}) {
        const orbelle_bmp_layout straight{size.first, size.second, ORBELLE_BMP_BGRA, ORBELLE_BMP_TOP_DOWN, 0};
        orbelle_bmp_layout premultiplied = straight;
        premultiplied.format = ORBELLE_BMP_BGRA_PREMULTIPLIED;
        EXPECT_TRUE(readOnce(p.file, READ_FROM_MEMORY, READ_ALLOC, 0, false, straight).pixels ==
                    readOnce(p.file, READ_FROM_MEMORY, READ_ALLOC, 0, false, premultiplied).pixels);
    }
}

INSTANTIATE_TEST_SUITE_P(Pictures, PremultipliedTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<PremultipliedCase> &i) {
                             return std::string(i.param.name);
                         });

} // namespace
