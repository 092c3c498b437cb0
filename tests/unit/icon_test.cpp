// The Windows program's icon as the build draws it: a well-formed .ico of a lit sphere.
#include "sphere_icon.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace {

// Builds the value from the highest byte down, so the bytes 0x28, 0, 0, 0 give 40. A position past
// the end makes at() throw, which fails the test instead of reading outside the vector.
std::uint32_t le(const std::vector<std::uint8_t> &bytes, std::size_t at, int size)
{
    std::uint32_t value = 0;
    for (int i = size; i-- > 0;)
        value = value << 8 | bytes.at(at + static_cast<std::size_t>(i));
    return value;
}

// The sum of the three colour bytes, 0 to 765; alpha is left out.
int brightness(const std::vector<std::uint8_t> &rgba, int size, int x, int y)
{
    const std::size_t at =
        (static_cast<std::size_t>(y) * static_cast<std::size_t>(size) + static_cast<std::size_t>(x)) * 4;
    return rgba[at] + rgba[at + 1] + rgba[at + 2];
}

} // namespace

TEST(IconTest, FileHoldsEverySizeAt32BitsWithItsMask)
{
    const std::vector<std::uint8_t> ico = encodeSphereIcon();
    ASSERT_EQ(le(ico, 0, 2), 0u);
    ASSERT_EQ(le(ico, 2, 2), 1u); // icon
    ASSERT_EQ(le(ico, 4, 2), std::size(kIconSizes));
    // Where the next image must begin: at first just past the 6-byte header and one 16-byte entry
    // for each size.
    std::size_t end = 6 + 16 * std::size(kIconSizes);
    for (std::size_t i = 0; i < std::size(kIconSizes); ++i) {
        const std::size_t entry = 6 + 16 * i;
        const auto size = static_cast<std::uint32_t>(kIconSizes[i]);
        SCOPED_TRACE(size);
        // Width and height have one byte each, so a size of 256 could not pass here.
        EXPECT_EQ(le(ico, entry, 1), size);
        EXPECT_EQ(le(ico, entry + 1, 1), size);
        EXPECT_EQ(le(ico, entry + 4, 2), 1u);
        EXPECT_EQ(le(ico, entry + 6, 2), 32u);
        const std::uint32_t length = le(ico, entry + 8, 4);
        const std::uint32_t offset = le(ico, entry + 12, 4);
        EXPECT_EQ(offset, end); // images follow one another
        // A 40-byte header, 4 bytes a pixel, then a mask of one bit a pixel with rows padded to 32
        // bits: size 16 gives 40 + 1024 + 64 = 1128.
        EXPECT_EQ(length, 40 + size * size * 4 + (size + 31) / 32 * 4 * size);
        EXPECT_EQ(le(ico, offset, 4), 40u);
        EXPECT_EQ(le(ico, offset + 4, 4), size);
        EXPECT_EQ(le(ico, offset + 8, 4), 2 * size); // colour and mask
        EXPECT_EQ(le(ico, offset + 14, 2), 32u);
        end = offset + length;
    }
    EXPECT_EQ(end, ico.size());
}

TEST(IconTest, SphereIsLitFromTheUpperLeftOnATransparentGround)
{
    for (const int size : kIconSizes) {
        SCOPED_TRACE(size);
        const std::vector<std::uint8_t> rgba = drawSphere(size);
        const int last = size - 1;
        // The offsets already count bytes, so + 3 lands on alpha; size 16 gives 0, 60, 960 and
        // 1020.
        for (const int corner : {0, last * 4, last * size * 4, (last * size + last) * 4})
            EXPECT_EQ(rgba[static_cast<std::size_t>(corner) + 3], 0) << "corner " << corner;
        EXPECT_EQ(rgba[(static_cast<std::size_t>(size) * size / 2 + size / 2) * 4 + 3], 255);
        // For size 16 the lit sample is at 5,5 and the shaded one at 11,11.
        const int q1 = size / 4;
        const int q3 = size - 1 - size / 4;
        EXPECT_GT(brightness(rgba, size, q1 + 1, q1 + 1), 2 * brightness(rgba, size, q3, q3));
        EXPECT_GT(brightness(rgba, size, size / 2, size / 2), brightness(rgba, size, q3, q3));
    }
}
