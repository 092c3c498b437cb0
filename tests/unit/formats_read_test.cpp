// Every kind of picture the formats add, read through the C interface from memory: fitted reads
// at several sizes equal the exact reference of the whole read, with and without alpha (RGB
// through the plain average, RGBA through the alpha-weighted one); the header says what the file
// is; pixels a run-length stream skips are the documented colour.
#include "exact_average.h"
#include "raw_bmp.h"

#include <orbelle/bmp.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace orbelle {
namespace {

constexpr int kWidth = 9, kHeight = 5;

// Runs, a delta, an odd absolute run, ends of line and of the picture: rows 0 and 1 whole, row 2
// half, row 3 skipped by the delta, row 4 after it.
const std::vector<std::uint8_t> kRle8 = {9, 3, 0, 0, 4, 7, 0, 5, 1, 2, 3, 4, 250, 0, 0, 0,
                                         4, 2, 0, 2, 1, 2, 0, 3, 9, 8, 7, 0, 2,   1, 0, 1};
const std::vector<std::uint8_t> kRle4 = {9, 0x31, 0, 0,    0, 9, 0x12, 0x34, 0x56, 0x78, 0x90, 0,
                                         0, 0,    5, 0xAB, 0, 2, 1,    2,    3,    0xCD, 0,    1};

struct FormatCase
{
    const char *name;
    std::vector<std::uint8_t> file;
    unsigned bits;
    bool hasAlpha;
};

void PrintTo(const FormatCase &c, std::ostream *os) { *os << c.name; }

std::vector<std::uint8_t> indexed(std::uint32_t info, int bits, unsigned entries)
{
    return rawBmp({info, kWidth, kHeight, bits, 0, info >= 40 ? entries : 0,
                   colourTable(entries, info == 12 ? 3 : 4), patternRows(kWidth, kHeight, bits)});
}

std::vector<std::uint8_t> masked(std::uint32_t info, int bits, std::uint32_t compression,
                                 std::initializer_list<std::uint32_t> masks)
{
    std::vector<std::uint8_t> f =
        rawBmp({info, kWidth, kHeight, bits, compression, 0, {}, patternRows(kWidth, kHeight, bits)});
    const std::vector<std::uint8_t> m = maskBytes(masks);
    if (info >= 56) {
        std::copy(m.begin(), m.end(), f.begin() + 54);
        return f;
    }
    return rawBmp({info, kWidth, kHeight, bits, compression, 0, m, patternRows(kWidth, kHeight, bits)});
}

const FormatCase kCases[] = {
    {"OneBit", indexed(40, 1, 2), 1, false},
    {"TwoBits", indexed(40, 2, 4), 2, false},
    {"FourBitsShortTable", indexed(40, 4, 5), 4, false},
    {"EightBits", indexed(40, 8, 256), 8, false},
    {"Os2v1", indexed(12, 8, 256), 8, false},
    {"Os2v2Short", indexed(16, 4, 16), 4, false},
    {"Os2v2", indexed(64, 8, 200), 8, false},
    {"Rle8", rawBmp({40, kWidth, kHeight, 8, 1, 16, colourTable(16, 4), kRle8}), 8, false},
    {"Rle4", rawBmp({40, kWidth, kHeight, 4, 2, 16, colourTable(16, 4), kRle4}), 4, false},
    {"Argb1555", masked(124, 16, 3, {0x7C00, 0x3E0, 0x1F, 0x8000}), 16, true},
    {"Argb4444", masked(124, 16, 3, {0xF00, 0xF0, 0xF, 0xF000}), 16, true},
    {"AlphaBitfields", masked(40, 32, 6, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}), 32, true},
    {"V4Alpha", masked(108, 32, 3, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}), 32, true},
};

struct Reader
{
    orbelle_bmp_reader *r = orbelle_bmp_create();
    ~Reader() { orbelle_bmp_destroy(r); }
};

// The picture at w x h, bottom row first, rows 4-aligned (RGB, the reference's layout) or tight (RGBA).
std::vector<unsigned char> read(const std::vector<std::uint8_t> &file, int w, int h,
                                orbelle_bmp_format format)
{
    Reader reader;
    EXPECT_EQ(orbelle_bmp_open_memory(reader.r, file.data(), file.size()), ORBELLE_BMP_OK);
    const orbelle_bmp_layout layout{w, h, format, ORBELLE_BMP_BOTTOM_UP,
                                    format == ORBELLE_BMP_RGB ? ORBELLE_BMP_STRIDE_ALIGN4
                                                              : ORBELLE_BMP_STRIDE_TIGHT};
    std::size_t size = 0;
    EXPECT_EQ(orbelle_bmp_buffer_size(reader.r, &layout, &size), ORBELLE_BMP_OK);
    std::vector<unsigned char> pixels(size);
    EXPECT_EQ(orbelle_bmp_read(reader.r, &layout, pixels.data(), size), ORBELLE_BMP_OK);
    return pixels;
}

class FormatReadTest : public testing::TestWithParam<FormatCase>
{};

TEST_P(FormatReadTest, HeaderSaysWhatTheFileIs)
{
    const FormatCase &c = GetParam();
    Reader reader;
    ASSERT_EQ(orbelle_bmp_open_memory(reader.r, c.file.data(), c.file.size()), ORBELLE_BMP_OK);
    orbelle_bmp_info info{};
    ASSERT_EQ(orbelle_bmp_get_info(reader.r, &info), ORBELLE_BMP_OK);
    EXPECT_EQ(info.bits_per_pixel, c.bits);
    EXPECT_EQ(info.has_alpha != 0, c.hasAlpha);
    EXPECT_EQ(info.width, kWidth);
    EXPECT_EQ(info.height, kHeight);
}

TEST_P(FormatReadTest, FittedReadsAreTheExactAverage)
{
    const FormatCase &c = GetParam();
    const std::vector<unsigned char> rgb = read(c.file, kWidth, kHeight, ORBELLE_BMP_RGB);
    const std::vector<unsigned char> rgba = read(c.file, kWidth, kHeight, ORBELLE_BMP_RGBA);
    const int sizes[][2] = {{8, 4}, {4, 2}, {3, 5}, {1, 1}};
    for (const auto &s : sizes) {
        const int w = s[0], h = s[1];
        const std::vector<unsigned char> fittedRgb = read(c.file, w, h, ORBELLE_BMP_RGB);
        const std::vector<unsigned char> fittedRgba = read(c.file, w, h, ORBELLE_BMP_RGBA);
        const auto stride = static_cast<std::size_t>(paddedRowBytes(static_cast<std::uint64_t>(w)));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                unsigned plain[3], weighted[4];
                exactAverage(rgb.data(), kWidth, kHeight, w, h, x, y, plain);
                exactAlphaAverage(rgba.data(), kWidth, kHeight, w, h, x, y, weighted);
                for (int k = 0; k < 3; ++k)
                    ASSERT_EQ(fittedRgb[y * stride + 3 * static_cast<std::size_t>(x) + k], plain[k])
                        << w << "x" << h << " pixel " << x << "," << y << " channel " << k;
                for (int k = 0; k < 4; ++k)
                    ASSERT_EQ(fittedRgba[4 * (static_cast<std::size_t>(y) * w + x) + k], weighted[k])
                        << w << "x" << h << " RGBA pixel " << x << "," << y << " channel " << k;
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, FormatReadTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<FormatCase> &info) { return info.param.name; });

// Row 3 of the run-length picture, which the delta skips: the table's first colour in RGB,
// transparent in RGBA; and an index past the table (250) black, opaque.
TEST(RunLengthReadTest, SkippedPixelsAreTheDocumentedColour)
{
    const std::vector<std::uint8_t> file = kCases[7].file;
    const std::vector<unsigned char> rgb = read(file, kWidth, kHeight, ORBELLE_BMP_RGB);
    const std::vector<unsigned char> rgba = read(file, kWidth, kHeight, ORBELLE_BMP_RGBA);
    const std::vector<std::uint8_t> table = colourTable(16, 4);
    const auto stride = static_cast<std::size_t>(paddedRowBytes(kWidth));
    for (int x = 0; x < kWidth; ++x) {
        const std::size_t at = 3 * stride + 3 * static_cast<std::size_t>(x);
        EXPECT_EQ(rgb[at], table[2]) << x;
        EXPECT_EQ(rgb[at + 2], table[0]) << x;
        EXPECT_EQ(rgba[4 * (std::size_t{3} * kWidth + x) + 3], 0) << x;
    }
    const std::size_t past = 4 * (std::size_t{kWidth} + 8); // row 1, pixel 8: index 250
    EXPECT_EQ(std::vector<unsigned char>(rgba.begin() + past, rgba.begin() + past + 4),
              (std::vector<unsigned char>{0, 0, 0, 255}));
}

} // namespace
} // namespace orbelle
