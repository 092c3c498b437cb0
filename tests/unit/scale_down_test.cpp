// The downscaler against the exact area average, worked out here pixel by pixel in integers.
#include "scale_down.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

std::size_t stride(std::size_t width) { return (width * 3 + 3) / 4 * 4; }

// A block in the loader's layout whose padding bytes are all 0xEE, so that reading one as a
// pixel shows; plain gives every pixel the same colour.
std::vector<unsigned char> block(std::size_t w, std::size_t h, bool plain)
{
    std::vector<unsigned char> b(stride(w) * h, 0xEE);
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            unsigned char *p = &b[y * stride(w) + 3 * x];
            p[0] = plain ? 200 : static_cast<unsigned char>(x * 37 + y * 11);
            p[1] = plain ? 100 : static_cast<unsigned char>(x * x + 3 * y);
            p[2] = plain ? 50 : static_cast<unsigned char>((x >> 8) * 5 + y * 97);
        }
    return b;
}

// How much of source pixel i, [i * to, (i + 1) * to), lies in output pixel k, [k * from, (k + 1) * from).
std::uint64_t overlap(std::uint64_t i, std::uint64_t k, std::uint64_t from, std::uint64_t to)
{
    const std::uint64_t lo = std::max(i * to, k * from), hi = std::min((i + 1) * to, (k + 1) * from);
    return hi > lo ? hi - lo : 0;
}

// Channel c of output pixel (x, y): the exact average of the source area it covers.
double exactAverage(const std::vector<unsigned char> &src, std::size_t sw, std::size_t sh, std::size_t dw,
                    std::size_t dh, std::uint64_t x, std::uint64_t y, int c)
{
    // In 64 bits, like the scaler's own footprints, also where std::size_t has 32.
    const std::uint64_t w = sw, h = sh, fw = dw, fh = dh;
    std::uint64_t total = 0;
    for (std::uint64_t j = y * h / fh; j < h && j * fh < (y + 1) * h; ++j)
        for (std::uint64_t i = x * w / fw; i < w && i * fw < (x + 1) * w; ++i)
            total += overlap(i, x, w, fw) * overlap(j, y, h, fh) *
                     src[static_cast<std::size_t>(j * stride(sw) + 3 * i + c)];
    return static_cast<double>(total) / (static_cast<double>(sw) * static_cast<double>(sh));
}

struct ScaleCase
{
    const char *name;
    std::size_t sw, sh, dw, dh;
    bool plain;
    bool halfUp; // sizes that halve exactly: every average is exact and halves round up
};

class ScaleDownTest : public ::testing::TestWithParam<ScaleCase>
{};

TEST_P(ScaleDownTest, EachPixelIsTheAverageOfTheAreaItCovers)
{
    const ScaleCase &c = GetParam();
    const std::vector<unsigned char> src = block(c.sw, c.sh, c.plain);
    std::vector<unsigned char> scaled = src;
    ASSERT_TRUE(scaleDown(scaled.data(), c.sw, c.sh, c.dw, c.dh));
    const unsigned char *out = scaled.data();
    int wrong = 0;
    for (std::size_t y = 0; y < c.dh; ++y) {
        for (std::size_t x = 0; x < c.dw; ++x)
            for (int ch = 0; ch < 3; ++ch) {
                const double exact = exactAverage(src, c.sw, c.sh, c.dw, c.dh, x, y, ch);
                const int got = out[y * stride(c.dw) + 3 * x + ch];
                // Off an exact half, the nearest value; at one, either neighbour unless halves round up.
                const bool right = c.halfUp ? got == static_cast<int>(std::floor(exact + 0.5))
                                            : std::abs(got - exact) <= 0.5 + 1.0 / 64;
                if (!right && ++wrong <= 3)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") channel " << ch << " is " << got
                                  << ", the area's average is " << exact;
            }
        for (std::size_t k = 3 * c.dw; k < stride(c.dw); ++k)
            EXPECT_EQ(out[y * stride(c.dw) + k], 0) << "padding of row " << y;
    }
    EXPECT_EQ(wrong, 0);
}

// One case a line, as a table.
// clang-format off
INSTANTIATE_TEST_SUITE_P(Sizes, ScaleDownTest, ::testing::Values(
    ScaleCase{"TwoToOne", 8, 6, 4, 3, false, true},
    ScaleCase{"TwoToOneAcrossOnly", 10, 3, 5, 3, false, true},
    ScaleCase{"TwoToOneDownOnly", 5, 6, 5, 3, false, true},
    ScaleCase{"FourToOne", 16, 8, 4, 2, false, true},
    ScaleCase{"SameSize", 5, 3, 5, 3, false, true},
    ScaleCase{"ThreeToTwo", 6, 9, 4, 6, false, false},
    ScaleCase{"OneByN", 1, 9, 1, 4, false, false},
    ScaleCase{"NByOne", 9, 1, 4, 1, false, false},
    ScaleCase{"NotAMultiple", 7, 5, 3, 2, false, false},
    ScaleCase{"OddToPowersOfTwo", 21, 11, 16, 8, false, false},
    ScaleCase{"ToOnePixel", 13, 7, 1, 1, false, false},
    ScaleCase{"LargeRatio", 1000, 3, 3, 1, false, false},
    ScaleCase{"PlainStaysPlainToTheEdges", 2001, 1001, 1024, 512, true, false},
    ScaleCase{"WiderThan65536", 100000, 2, 50000, 1, false, true},
    ScaleCase{"WiderThan65536NotAMultiple", 100001, 3, 65537, 2, false, false}),
    [](const ::testing::TestParamInfo<ScaleCase> &info) { return std::string(info.param.name); });
// clang-format on

} // namespace
