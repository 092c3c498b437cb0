// Indices of every width through the colour table into every layout, with tables shorter than
// the indices and entries of 3 and 4 bytes, each table handed over in a block of its own size.
#include "colour_table.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace orbelle {
namespace {

// Entry i of a test table: blue, green, red (and a reserved byte that must never show).
std::vector<unsigned char> fileTable(unsigned count, unsigned entryBytes)
{
    std::vector<unsigned char> t;
    for (unsigned i = 0; i < count; ++i) {
        const unsigned char e[4] = {static_cast<unsigned char>(i ^ 0x55), static_cast<unsigned char>(255 - i),
                                    static_cast<unsigned char>(i), 0x11};
        t.insert(t.end(), e, e + entryBytes);
    }
    return t;
}

struct TableCase
{
    unsigned bits;
    unsigned count; // entries in the file
    unsigned entryBytes;
    Channels layout;
};

void PrintTo(const TableCase &c, std::ostream *os)
{
    *os << c.bits << " bits, " << c.count << " entries of " << c.entryBytes << ", layout "
        << static_cast<int>(c.layout);
}

class ColourTableTest : public testing::TestWithParam<TableCase>
{};

TEST_P(ColourTableTest, EveryIndexGoesThroughTheTable)
{
    const TableCase &c = GetParam();
    const std::vector<unsigned char> bytes = fileTable(c.count, c.entryBytes);
    ColourTable table{};
    makeColourTable(bytes.data(), c.count, c.entryBytes, c.layout, &table);
    // Every index the width holds, twice over, from an odd start within a byte too.
    const unsigned values = 1u << c.bits, perByte = 8 / c.bits;
    const std::size_t count = 2 * values + 1;
    std::vector<unsigned> index(count);
    std::vector<unsigned char> packed((count * c.bits + 7) / 8, 0);
    for (std::size_t x = 0; x < count; ++x) {
        index[x] = static_cast<unsigned>((x * 7 + 3) % values);
        packed[x / perByte] |= static_cast<unsigned char>(index[x] << (8 - c.bits * (1 + x % perByte)));
    }
    const unsigned channels = channelCount(c.layout);
    std::vector<unsigned char> out(count * channels + 1, 0xEE);
    expandIndices(packed.data(), count, c.bits, table, out.data());
    EXPECT_EQ(out.back(), 0xEE) << "written past the row";
    for (std::size_t x = 0; x < count; ++x) {
        const unsigned i = index[x];
        const bool inTable = i < c.count;
        const LaidPixel want =
            inTable ? layPixel(c.layout, static_cast<unsigned char>(i), static_cast<unsigned char>(255 - i),
                               static_cast<unsigned char>(i ^ 0x55), 255)
                    : layPixel(c.layout, 0, 0, 0, 255);
        for (unsigned k = 0; k < channels; ++k)
            ASSERT_EQ(out[x * channels + k], want.bytes[k])
                << "pixel " << x << " index " << i << " byte " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tables, ColourTableTest,
    testing::Values(TableCase{1, 2, 4, Channels::rgb}, TableCase{1, 1, 4, Channels::bgra},
                    TableCase{2, 4, 4, Channels::rgba}, TableCase{2, 3, 3, Channels::bgr},
                    TableCase{4, 16, 3, Channels::rgb}, TableCase{4, 9, 4, Channels::rgba},
                    TableCase{8, 256, 4, Channels::bgr}, TableCase{8, 256, 3, Channels::bgra},
                    TableCase{8, 100, 4, Channels::rgb}, TableCase{8, 0, 4, Channels::rgba}));

} // namespace
} // namespace orbelle
