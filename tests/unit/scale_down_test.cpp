// The downscaler against the exact area average, worked out here pixel by pixel in whole numbers
// and rounded half up, byte for byte: in place, in pieces and in runs of whole rows from the
// bottom row up and from the top row down, on the plain path and on the wide one where the
// processor has it (and the build the x86 kernels).
#include "block_scale.h"
#include "cpu_features.h"
#include "exact_average.h"
#include "row_layout.h"
#include "scale_down.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace orbelle {
namespace {

std::size_t stride(std::size_t width) { return static_cast<std::size_t>(orbelle::paddedRowBytes(width)); }

enum class Pattern
{
    varied, // every channel different from its neighbours
    white,
    stripesAcross, // one-pixel columns, black and white, black first
    stripesDown, // one-pixel rows, black and white, bottom row black
    whiteLeft836, // the left 83.6 % white, the rest black
};

unsigned char patternValue(Pattern pattern, std::size_t x, std::size_t y, std::size_t w, int channel)
{
    switch (pattern) {
    case Pattern::varied:
        return static_cast<unsigned char>(channel == 0   ? x * 37 + y * 11
                                          : channel == 1 ? x * x + 3 * y
                                                         : (x >> 8) * 5 + y * 97);
    case Pattern::white: return 255;
    case Pattern::stripesAcross: return x % 2 == 0 ? 0 : 255;
    case Pattern::stripesDown: return y % 2 == 0 ? 0 : 255;
    case Pattern::whiteLeft836: return 1000 * x < 836 * w ? 255 : 0;
    }
    return 0;
}

// A block in the loader's layout whose padding bytes are all 0xEE, so that reading one as a
// pixel shows.
std::vector<unsigned char> block(std::size_t w, std::size_t h, Pattern pattern)
{
    std::vector<unsigned char> b(stride(w) * h, 0xEE);
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                b[y * stride(w) + 3 * x + c] = patternValue(pattern, x, y, w, c);
    return b;
}

// The reference, as a whole block in the loader's layout.
std::vector<unsigned char> exactScale(const std::vector<unsigned char> &src, std::uint64_t sw,
                                      std::uint64_t sh, std::uint64_t dw, std::uint64_t dh)
{
    std::vector<unsigned char> out(stride(dw) * dh, 0);
    if (sw * sh == 0)
        return out; // an empty picture has nothing to average
    for (std::uint64_t y = 0; y < dh; ++y)
        for (std::uint64_t x = 0; x < dw; ++x) {
            unsigned average[3];
            exactAverage(src.data(), sw, sh, dw, dh, x, y, average);
            for (int c = 0; c < 3; ++c)
                out[static_cast<std::size_t>(y * stride(dw) + 3 * x + c)] =
                    static_cast<unsigned char>(average[c]);
        }
    return out;
}

struct ScaleCase
{
    const char *name;
    std::size_t sw, sh, dw, dh;
    Pattern pattern;
    int corner; // what output pixel (0, 0) must be in every channel, worked out by hand; -1: not given
};

void PrintTo(const ScaleCase &c, std::ostream *os) { *os << c.name; }

// The sizes the loader hands over come in pieces like these, some too short for a wide step.
const std::size_t kPieces[] = {13, 1, 64, 2, 7, 301, 5};

// The scaled picture, over a block of 0xAA, the source handed to the scaler by feed, bottom row
// first or top row first.
template <typename Feed> std::vector<unsigned char> scaleFed(const ScaleCase &c, bool topFirst, Feed feed)
{
    std::vector<unsigned char> out(stride(c.dw) * c.dh, 0xAA);
    {
        const BlockScale s(out.data(), c.sw, c.sh, c.dw, c.dh, topFirst);
        EXPECT_NE(s.scaler(), nullptr);
        if (s.scaler() != nullptr)
            feed(s.scaler());
    }
    return out;
}

// The source fed a row at a time in pieces.
std::vector<unsigned char> scaleInPieces(const std::vector<unsigned char> &src, const ScaleCase &c,
                                         bool topFirst)
{
    return scaleFed(c, topFirst, [&](RowScaler *s) {
        std::size_t k = 0;
        for (std::size_t r = 0; r < c.sh; ++r) {
            const unsigned char *row = &src[(topFirst ? c.sh - 1 - r : r) * stride(c.sw)];
            for (std::size_t x = 0; x < c.sw;) {
                const std::size_t count = std::min(kPieces[k++ % std::size(kPieces)], c.sw - x);
                // Each piece in a block of its own, so that the sanitizers see a read past it.
                const std::vector<unsigned char> piece(row + 3 * x, row + 3 * (x + count));
                scalePixels(s, piece.data(), count);
                x += count;
            }
        }
    });
}

// Runs of whole rows as the loader hands them over when rows are short.
const std::size_t kRuns[] = {1, 3, 64, 2, 1000, 7};

// The source fed in runs of whole rows, each run in a block of its own in the order its rows come.
std::vector<unsigned char> scaleInRuns(const std::vector<unsigned char> &src, const ScaleCase &c,
                                       bool topFirst)
{
    return scaleFed(c, topFirst, [&](RowScaler *s) {
        const std::size_t w = stride(c.sw);
        std::size_t k = 0;
        for (std::size_t r = 0; r < c.sh;) {
            const std::size_t count = std::min(kRuns[k++ % std::size(kRuns)], c.sh - r);
            std::vector<unsigned char> run(count * w);
            for (std::size_t i = 0; i < count; ++i, ++r)
                std::copy_n(&src[(topFirst ? c.sh - 1 - r : r) * w], w, &run[i * w]);
            scaleRows(s, run.data(), w, count);
        }
    });
}

// The first row and column where two scaled pictures differ, for the failure message.
std::string firstDifference(const std::vector<unsigned char> &got, const std::vector<unsigned char> &want,
                            std::size_t dw)
{
    for (std::size_t k = 0; k < want.size(); ++k)
        if (got[k] != want[k])
            return "row " + std::to_string(k / stride(dw)) + " byte " + std::to_string(k % stride(dw)) +
                   ": " + std::to_string(got[k]) + " instead of " + std::to_string(want[k]);
    return "none";
}

class ScaleDownTest : public ::testing::TestWithParam<std::tuple<ScaleCase, WideSteps>>
{
protected:
    void SetUp() override
    {
        limitWideSteps(std::get<1>(GetParam()));
        if (wideSteps() != std::get<1>(GetParam()))
            GTEST_SKIP() << "the processor lacks this path";
    }
    void TearDown() override { limitWideSteps(WideSteps::avx2); }
};

TEST_P(ScaleDownTest, EveryByteIsTheAreasExactAverageRoundedHalfUp)
{
    const ScaleCase &c = std::get<0>(GetParam());
    const std::vector<unsigned char> src = block(c.sw, c.sh, c.pattern);
    const std::vector<unsigned char> exact = exactScale(src, c.sw, c.sh, c.dw, c.dh);
    if (c.corner >= 0) {
        ASSERT_EQ(std::vector<unsigned char>(exact.begin(), exact.begin() + 3),
                  std::vector<unsigned char>(3, static_cast<unsigned char>(c.corner)))
            << "the reference itself";
    }

    std::vector<unsigned char> inPlace = src;
    ASSERT_TRUE(scaleDownInPlace(inPlace.data(), c.sw, c.sh, c.dw, c.dh));
    inPlace.resize(exact.size());
    EXPECT_TRUE(inPlace == exact) << "in place, first difference at "
                                  << firstDifference(inPlace, exact, c.dw);

    for (const bool topFirst : {false, true}) {
        const std::vector<unsigned char> pieced = scaleInPieces(src, c, topFirst);
        EXPECT_TRUE(pieced == exact) << (topFirst ? "top row first" : "bottom row first")
                                     << ", in pieces, first difference at "
                                     << firstDifference(pieced, exact, c.dw);
        const std::vector<unsigned char> runs = scaleInRuns(src, c, topFirst);
        EXPECT_TRUE(runs == exact) << (topFirst ? "top row first" : "bottom row first")
                                   << ", in runs of rows, first difference at "
                                   << firstDifference(runs, exact, c.dw);
    }
}

std::string caseName(const ::testing::TestParamInfo<ScaleDownTest::ParamType> &info)
{
    const char *const paths[] = {"Plain", "Avx2"};
    return std::string(std::get<0>(info.param).name) + paths[static_cast<int>(std::get<1>(info.param))];
}

// One case a line, as a table.
// clang-format off
INSTANTIATE_TEST_SUITE_P(Sizes, ScaleDownTest, ::testing::Combine(::testing::Values(
    ScaleCase{"TwoToOne", 8, 6, 4, 3, Pattern::varied, -1},
    ScaleCase{"TwoToOneAcrossOnly", 10, 3, 5, 3, Pattern::varied, -1},
    ScaleCase{"TwoToOneDownOnly", 5, 6, 5, 3, Pattern::varied, -1},
    ScaleCase{"FourToOne", 16, 8, 4, 2, Pattern::varied, -1},
    ScaleCase{"SameSize", 5, 3, 5, 3, Pattern::varied, -1},
    ScaleCase{"ThreeToTwo", 6, 9, 4, 6, Pattern::varied, -1},
    ScaleCase{"OneByN", 1, 9, 1, 4, Pattern::varied, -1},
    ScaleCase{"NByOne", 9, 1, 4, 1, Pattern::varied, -1},
    ScaleCase{"NotAMultiple", 7, 5, 3, 2, Pattern::varied, -1},
    ScaleCase{"OddToPowersOfTwo", 21, 11, 16, 8, Pattern::varied, -1},
    ScaleCase{"JustUnderThreeToOne", 301, 7, 101, 3, Pattern::varied, -1},
    ScaleCase{"ToOnePixel", 13, 7, 1, 1, Pattern::varied, -1},
    ScaleCase{"LargeRatio", 1000, 3, 3, 1, Pattern::varied, -1},
    ScaleCase{"WorldMapShape", 2161, 1081, 1638, 819, Pattern::varied, -1},
    ScaleCase{"WiderThan65536", 100000, 2, 50000, 1, Pattern::varied, -1},
    ScaleCase{"WiderThan65536NotAMultiple", 100001, 3, 65537, 2, Pattern::varied, -1},
    ScaleCase{"StripesToOnePixel", 32768, 2, 1, 1, Pattern::stripesAcross, 128},
    ScaleCase{"StripesToThreeAcross", 32768, 2, 3, 2, Pattern::stripesAcross, -1},
    ScaleCase{"StripesToThreeDown", 2, 131072, 2, 3, Pattern::stripesDown, -1},
    ScaleCase{"NarrowDownOnly", 3, 1001, 3, 7, Pattern::varied, -1},
    ScaleCase{"MostlyWhiteRowToOnePixel", 100000, 1, 1, 1, Pattern::whiteLeft836, 213},
    // Sums past 32 bits: down, then across within one output pixel; at 16843320 the first guess
    // at the quotient of an exact half, in floating point, falls just short of it.
    ScaleCase{"AreaPastThirtyTwoBits", 4111, 4099, 4096, 1, Pattern::white, 255},
    ScaleCase{"AreaPastThirtyTwoBitsRowsStraddled", 3001, 2797, 2048, 2, Pattern::varied, -1},
    ScaleCase{"RowPastThirtyTwoBits", 16843013, 1, 1, 1, Pattern::white, 255},
    ScaleCase{"ColumnPastThirtyTwoBits", 1, 8388611, 1, 2, Pattern::varied, -1},
    ScaleCase{"LongStripedRow", 16843013, 1, 2, 1, Pattern::stripesAcross, -1},
    ScaleCase{"LongStripedRowHalfWayBetween", 16843320, 1, 1, 1, Pattern::stripesAcross, 128}),
    ::testing::Values(WideSteps::plain, WideSteps::avx2)),
    caseName);
// clang-format on

TEST(ScaleDownLimits, SizesOutsideTheRangeAreRefused)
{
    unsigned char dst[16] = {};
    EXPECT_EQ(BlockScale(dst, 4, 4, 0, 1, false).scaler(), nullptr);
    EXPECT_EQ(BlockScale(dst, 4, 4, 1, 0, false).scaler(), nullptr);
    EXPECT_EQ(BlockScale(dst, 4, 4, 5, 1, false).scaler(), nullptr);
    EXPECT_EQ(BlockScale(dst, 4, 4, 1, 5, false).scaler(), nullptr);
    EXPECT_FALSE(scaleDownInPlace(dst, 1, 1, 2, 1));
}

// out holds want and, after it, the 16 bytes of 0xAA it was given, untouched.
void expectScaledAndNothingPast(const std::vector<unsigned char> &want, const std::vector<unsigned char> &out)
{
    EXPECT_TRUE(std::equal(want.begin(), want.end(), out.begin()));
    EXPECT_EQ(std::vector<unsigned char>(out.begin() + static_cast<std::ptrdiff_t>(want.size()), out.end()),
              std::vector<unsigned char>(16, 0xAA));
}

TEST(ScaleDownLimits, PixelsPastARowOrTheLastRowAreDropped)
{
    const std::vector<unsigned char> src = block(4, 2, Pattern::varied);
    const std::vector<unsigned char> want = exactScale(src, 4, 2, 2, 1);
    std::vector<unsigned char> out(want.size() + 16, 0xAA);
    {
        const BlockScale scale(out.data(), 4, 2, 2, 1, false);
        RowScaler *s = scale.scaler();
        ASSERT_NE(s, nullptr);
        // The bottom row and one pixel more.
        std::vector<unsigned char> bottomAndMore(15, 9);
        std::copy(src.begin(), src.begin() + 12, bottomAndMore.begin());
        scalePixels(s, bottomAndMore.data(), 5);
        for (int row = 0; row < 3; ++row)
            scalePixels(s, src.data() + stride(4), 4);
    }
    expectScaledAndNothingPast(want, out);
}

TEST(ScaleDownLimits, RowsPastTheLastAreDropped)
{
    const std::vector<unsigned char> src = block(1, 6, Pattern::varied);
    const std::vector<unsigned char> want = exactScale(src, 1, 4, 1, 2);
    std::vector<unsigned char> out(want.size() + 16, 0xAA);
    {
        const BlockScale scale(out.data(), 1, 4, 1, 2, false);
        RowScaler *s = scale.scaler();
        ASSERT_NE(s, nullptr);
        scaleRows(s, src.data(), stride(1), 3);
        scaleRows(s, src.data() + 3 * stride(1), stride(1), 3);
    }
    expectScaledAndNothingPast(want, out);
}

// 255 times an output pixel's area, with the rounding term, must fit in 64 bits: an area of
// 2^31 - 1 by 2^25 - 1 pixels does, 2^31 - 1 by 2^31 - 1 does not.
TEST(ScaleDownLimits, AreasWhoseSumsWouldPassSixtyFourBitsAreRefused)
{
    unsigned char dst[4] = {};
    EXPECT_NE(BlockScale(dst, 2147483647, 33554431, 1, 1, false).scaler(), nullptr);
    EXPECT_EQ(BlockScale(dst, 2147483647, 2147483647, 1, 1, false).scaler(), nullptr);
    finishScale(nullptr);
}

} // namespace
} // namespace orbelle
