// Pixels under masks, with and without alpha, into every layout: one stored pixel a case.
#include "masked_pixels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace orbelle {
namespace {

// Puts one stored pixel through makeMaskedFormat and convertMasked for each pairing of a bit
// format with an output layout. The table gives the pixel as a number beside the red, green, blue
// and alpha it stands for, and layPixel turns those four into the bytes expected in the layout
// under test. Each test is named by its case and its layout together.
struct MaskCase
{
    const char *name;
    unsigned bits;
    // Red, green, blue, alpha in that order. A mask of 0 means the channel is not stored: a colour
    // then reads 0, alpha 255.
    std::uint32_t masks[4];
    std::uint32_t pixel;
    // A field of n bits is scaled by 255 / (2^n - 1) and rounded: blue 17 of 31 in Argb1555Clear
    // is 139.8, so 140; alpha 1 of 3 in Rgb101010A2 is 85.
    unsigned char rgba[4]; // what the pixel is, alpha 255 where the file has none
};

void PrintTo(const MaskCase &c, std::ostream *os) { *os << c.name; }

const MaskCase kCases[] = {
    {"Argb1555Opaque", 16, {0x7C00, 0x3E0, 0x1F, 0x8000}, 0xFC00, {255, 0, 0, 255}},
    {"Argb1555Clear", 16, {0x7C00, 0x3E0, 0x1F, 0x8000}, 0x0011, {0, 0, 140, 0}},
    {"Argb4444", 16, {0xF00, 0xF0, 0xF, 0xF000}, 0x8421, {68, 34, 17, 136}},
    {"Rgb565", 16, {0xF800, 0x7E0, 0x1F, 0}, 0x07E0, {0, 255, 0, 255}},
    {"Rgb555TopBitSet", 16, {0x7C00, 0x3E0, 0x1F, 0}, 0x8001, {0, 0, 8, 255}},
    {"Bgra8888", 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, 0x80102030, {0x10, 0x20, 0x30, 0x80}},
    {"Rgba8888", 32, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, 0x40302010, {0x10, 0x20, 0x30, 0x40}},
    {"Xrgb8888", 32, {0xFF0000, 0xFF00, 0xFF, 0}, 0x77102030, {0x10, 0x20, 0x30, 255}},
    {"Rgb101010A2", 32, {0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000}, 0x7FF003FF, {255, 0, 255, 85}},
    {"NoGreenMask", 32, {0xFF0000, 0, 0xFF, 0xFF000000}, 0xFFFFFFFF, {255, 0, 255, 255}},
};

class MaskedPixelsTest : public testing::TestWithParam<std::tuple<MaskCase, Channels>>
{};

TEST_P(MaskedPixelsTest, ChannelsWidenedIntoTheLayout)
{
    const auto &[c, layout] = GetParam();
    MaskedFormat format{};
    makeMaskedFormat(c.bits, c.masks, &format);
    const unsigned bytes = c.bits / 8, channels = channelCount(layout);
    // Three pixels, so that a step across them shows.
    std::vector<unsigned char> stored;
    // Lowest byte first, whatever the machine's own byte order: 0xFC00 is stored as 0x00, 0xFC.
    for (int n = 0; n < 3; ++n)
        for (unsigned i = 0; i < bytes; ++i)
            stored.push_back(static_cast<unsigned char>(c.pixel >> (8 * i)));
    // The one byte past the three pixels stays 0xEE unless the conversion writes too far.
    std::vector<unsigned char> out(3 * channels + 1, 0xEE);
    convertMasked(stored.data(), 3, format, layout, out.data());
    const LaidPixel want = layPixel(layout, c.rgba[0], c.rgba[1], c.rgba[2], c.rgba[3]);
    for (unsigned n = 0; n < 3; ++n)
        for (unsigned k = 0; k < channels; ++k)
            EXPECT_EQ(out[n * channels + k], want.bytes[k]) << "pixel " << n << " byte " << k;
    EXPECT_EQ(out.back(), 0xEE);
}

std::string caseName(const testing::TestParamInfo<MaskedPixelsTest::ParamType> &info)
{
    // Indexed by the layout's numeric value, so the order has to follow the enumerators of
    // Channels.
    static const char *const kLayouts[] = {"Rgb", "Rgba", "Bgr", "Bgra"};
    return std::string(std::get<0>(info.param).name) + kLayouts[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(Masks, MaskedPixelsTest,
                         testing::Combine(testing::ValuesIn(kCases),
                                          testing::Values(Channels::rgb, Channels::rgba, Channels::bgr,
                                                          Channels::bgra)),
                         caseName);

} // namespace
} // namespace orbelle
