// The alpha-weighted downscaler against the exact reference (exact_average.h), byte for byte, at
// many sizes, with rows from the bottom up and from the top down, fed in pieces; and the two
// properties the weighting is for.
#include "exact_average.h"
#include "scale_down_alpha.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <tuple>
#include <vector>

namespace orbelle {
namespace {

// Scales pictures of four-byte pixels down and compares the result with a slow exact reference,
// then with a few averages worked out by hand. picture makes the source, and into wraps a Block as
// the sink through which the scaler hands back finished rows. The scaler is started with that
// sink, fed pixels in row order and finished before the output is read. The Block and its vector
// must live until then, since the sink only points to them.
enum class Alpha
{
    varied,
    opaque,
    clear, // every pixel transparent
    holes, // every third pixel transparent, the rest opaque
};

// Rows follow each other without padding, and values wrap at 256: red at x = 7, y = 0 is 259,
// stored as 3. Transparent pixels keep their colours, so one that leaks into an average shows.
std::vector<unsigned char> picture(std::size_t w, std::size_t h, Alpha alpha)
{
    std::vector<unsigned char> p(4 * w * h);
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            unsigned char *q = &p[4 * (y * w + x)];
            q[0] = static_cast<unsigned char>(x * 37 + y * 11);
            q[1] = static_cast<unsigned char>(x * x + 3 * y);
            q[2] = static_cast<unsigned char>(y * 97 + 5);
            // Counts on across rows, so the holes shift when the width is no multiple of 3: at
            // width 16 they start at x = 0 in row 0 and at x = 2 in row 1.
            const std::size_t i = x + y * w;
            q[3] = alpha == Alpha::varied   ? static_cast<unsigned char>(i * 53 + 7)
                   : alpha == Alpha::opaque ? 255
                   : alpha == Alpha::clear  ? 0
                                            : (i % 3 == 0 ? 0 : 255);
        }
    return p;
}

struct Block
{
    // Not owned; must already hold 4 * width bytes for every output row, as the sink never resizes
    // it.
    std::vector<unsigned char> *pixels;
    std::size_t width;
};

// The scaler's rows into the block's pixels, rows 4 * width bytes apart, bottom row first.
ScaledRows into(Block *block)
{
    // The lambda captures nothing and reaches its block through context. Each row is placed by its
    // y, not by its order of arrival, so one sink serves both feeding orders.
    return {[](void *context, std::size_t y, const unsigned char *row) {
                const auto *b = static_cast<const Block *>(context);
                std::copy(row, row + 4 * b->width, b->pixels->data() + 4 * b->width * y);
            },
            block};
}

struct ScaleCase
{
    // Source width and height, then output width and height; the output may not be larger either
    // way.
    std::size_t sw, sh, dw, dh;
    Alpha alpha;
};

void PrintTo(const ScaleCase &c, std::ostream *os)
{
    *os << c.sw << "x" << c.sh << " to " << c.dw << "x" << c.dh << " alpha " << static_cast<int>(c.alpha);
}

class AlphaScaleTest : public testing::TestWithParam<std::tuple<ScaleCase, bool>>
{};

TEST_P(AlphaScaleTest, EqualsTheExactAverage)
{
    const auto &[c, topFirst] = GetParam();
    const std::vector<unsigned char> src = picture(c.sw, c.sh, c.alpha);
    std::vector<unsigned char> out(4 * c.dw * c.dh, 0xEE);
    Block block{&out, c.dw};
    AlphaScaler *s = startAlphaScale(into(&block), c.sw, c.sh, c.dw, c.dh, topFirst);
    ASSERT_NE(s, nullptr);
    // No call marks the end of a row; the scaler has to tell from the pixel count. The last piece
    // is cut to what the row has left, so a width of 7 goes in as 3, 3 and 1.
    for (std::size_t r = 0; r < c.sh; ++r) {
        // src is stored bottom row first. With topFirst and 5 rows the order is 4, 3, 2, 1, 0: the
        // same picture either way, so the reference is the same too.
        const std::size_t j = topFirst ? c.sh - 1 - r : r;
        // In pieces of 3 pixels.
        for (std::size_t x = 0; x < c.sw; x += 3)
            scaleAlphaPixels(s, &src[4 * (j * c.sw + x)], std::min<std::size_t>(3, c.sw - x));
    }
    finishAlphaScale(s);
    for (std::size_t y = 0; y < c.dh; ++y) {
        for (std::size_t x = 0; x < c.dw; ++x) {
            unsigned want[4];
            exactAlphaAverage(src.data(), c.sw, c.sh, c.dw, c.dh, x, y, want);
            for (int k = 0; k < 4; ++k)
                ASSERT_EQ(out[4 * (y * c.dw + x) + k], want[k])
                    << "pixel " << x << "," << y << " channel " << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, AlphaScaleTest,
                         testing::Combine(testing::Values(ScaleCase{7, 5, 7, 5, Alpha::varied},
                                                          ScaleCase{7, 5, 3, 2, Alpha::varied},
                                                          ScaleCase{16, 16, 5, 7, Alpha::holes},
                                                          ScaleCase{33, 9, 1, 1, Alpha::varied},
                                                          ScaleCase{12, 12, 4, 4, Alpha::clear},
                                                          ScaleCase{13, 11, 6, 10, Alpha::opaque},
                                                          ScaleCase{100, 3, 99, 2, Alpha::varied}),
                                          testing::Bool()));

// A transparent pixel does not darken an opaque neighbour, and a transparent area is 0, 0, 0, 0.
TEST(AlphaScaleRuleTest, TransparentPixelsCarryNoColour)
{
    struct Rule
    {
        unsigned char left[4], right[4], want[4];
    };
    // Alpha is the plain average, colour the average weighted by alpha. First rule: alpha 127.5
    // rounds to 128, and red is 255 * 255 / 255 = 255. Third: alpha is (255 + 85) / 2 = 170, and
    // colour 255 * 255 / 340 = 191.25, so 191. In the second the weights sum to 0, so there is
    // nothing to divide by and the colours must come out 0.
    const Rule kRules[] = {
        {{255, 0, 0, 255}, {0, 0, 0, 0}, {255, 0, 0, 128}},
        {{200, 100, 50, 0}, {10, 20, 30, 0}, {0, 0, 0, 0}},
        {{255, 255, 255, 255}, {0, 0, 0, 85}, {191, 191, 191, 170}},
    };
    for (const Rule &r : kRules) {
        unsigned char src[8];
        std::copy(r.left, r.left + 4, src);
        std::copy(r.right, r.right + 4, src + 4);
        std::vector<unsigned char> got(4);
        Block block{&got, 1};
        // Two pixels side by side into one, so both weigh the same by area and only alpha tells
        // them apart.
        AlphaScaler *s = startAlphaScale(into(&block), 2, 1, 1, 1, false);
        ASSERT_NE(s, nullptr);
        scaleAlphaPixels(s, src, 2);
        finishAlphaScale(s);
        EXPECT_EQ(got, std::vector<unsigned char>(r.want, r.want + 4));
    }
}

// An output wider than the source and one of no width both give null, which leaves no scaler to
// feed or finish.
TEST(AlphaScaleRuleTest, SizesOutsideThePictureAreRefused)
{
    std::vector<unsigned char> out(16);
    Block block{&out, 1};
    EXPECT_EQ(startAlphaScale(into(&block), 2, 2, 3, 1, false), nullptr);
    EXPECT_EQ(startAlphaScale(into(&block), 2, 2, 0, 1, false), nullptr);
}

} // namespace
} // namespace orbelle
