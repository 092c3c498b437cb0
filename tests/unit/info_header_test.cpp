// The info header parser over every kind of header, from bytes laid out here field by field.
#include "info_header.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

namespace orbelle {
namespace {

// Writes v lowest byte first, growing the vector with zeros when needed and never shrinking it, so
// fields can be put in any order and gaps read as 0. At most 4 bytes, or the shift would exceed
// the width of v.
void put(std::vector<unsigned char> &b, std::size_t at, std::uint32_t v, unsigned bytes)
{
    if (b.size() < at + bytes)
        b.resize(at + bytes, 0);
    for (unsigned i = 0; i < bytes; ++i)
        b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

struct Layout
{
    std::uint32_t size;
    // Negative for a picture stored top row first; the parser is expected to give the magnitude
    // and set topDown.
    int height;
    unsigned bits;
    std::uint32_t compression;
    // Like compression, it reaches the bytes only when size is above 16, as shorter headers have
    // no room for it.
    std::uint32_t clrUsed;
    std::vector<std::uint32_t> masks; // at 40 on, inside the header or after it
    std::size_t given; // bytes handed over (0: as many as infoBytesWanted asks)
    std::uint32_t bfOffBits;
};

// The bytes from offset 14 of a file of 4 x |height| pixels, and the file's length: its
// pixels begin at bfOffBits.
std::vector<unsigned char> headerBytes(const Layout &l)
{
    std::vector<unsigned char> b;
    put(b, 0, l.size, 4);
    // The 12-byte header has 16-bit width and height, which moves the plane and bit counts to 8
    // and 10. Every other size takes the wider layout, even the refused 8 and 14, whose surplus
    // bytes are cut off again by given.
    if (l.size == 12) {
        put(b, 4, 4, 2);
        put(b, 6, static_cast<std::uint32_t>(l.height), 2);
        put(b, 8, 1, 2);
        put(b, 10, l.bits, 2);
    } else {
        put(b, 4, 4, 4);
        put(b, 8, static_cast<std::uint32_t>(l.height), 4);
        put(b, 12, 1, 2);
        put(b, 14, l.bits, 2);
        if (l.size > 16) {
            put(b, 16, l.compression, 4);
            put(b, 32, l.clrUsed, 4);
        }
    }
    // Pads a long header with zeros to its full size before the masks go in. Offset 40 then falls
    // inside a header of 52 bytes or more, and directly after one of 40.
    b.resize(std::max<std::size_t>(b.size(), l.size), 0);
    for (std::size_t i = 0; i < l.masks.size(); ++i)
        put(b, 40 + 4 * i, l.masks[i], 4);
    // What follows the header and its masks (a table, pixels) must never be read as either.
    const std::size_t wanted = infoBytesWanted(b.data(), b.size());
    // The wanted length is taken before this filler is added, so it rests on the header alone. Any
    // filler byte the parser took for a field or mask would show up as 0xEE in the results.
    b.resize(std::max(b.size(), kMostInfoBytes), 0xEE);
    // A nonzero given wins over the wanted length: 48 leaves a 40-byte header with two of its
    // three masks, and 30 ends inside the header.
    b.resize(l.given != 0 ? l.given : wanted);
    return b;
}

struct Expected
{
    HeaderProblem problem;
    Storage storage;
    // The entries that can be used, not those declared: 30 bytes of 3-byte entries give 10, and
    // 300 declared for 1-bit pixels give 2.
    std::uint32_t colours;
    unsigned entryBytes;
    bool hasAlpha;
    // Counted from the start of the file, so it includes the 14 bytes before the info header: 14 +
    // 40 + three masks of 4 bytes = 66.
    std::uint64_t headersEnd;
    std::uint32_t masks[4];
};

struct HeaderCase
{
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char *name;
    Layout layout;
    Expected expected;
};

// GoogleTest finds this through the namespace of HeaderCase and prints the name instead of a dump
// of the object's bytes.
void PrintTo(const HeaderCase &c, std::ostream *os) { *os << c.name; }

// Larger than every bfOffBits in the cases, so there a table is cut by where the pixels begin and
// not by the end of the file.
constexpr std::uint32_t kFile = 4096; // the file's length in every case

// Compression 3 depends on the header: with 40 bytes it announces masks, with 64 it is refused as
// compressed. A refused file has Storage::none but can still report its colours, as Rle4Of8Bits
// does with 256.
const HeaderCase kCases[] = {
    {"Os2v1Full",
     {12, 2, 8, 0, 0, {}, 0, 14 + 12 + 768},
     {HeaderProblem::none, Storage::indexed, 256, 3, false, 26, {}}},
    // The table is cut where the pixels begin.
    {"Os2v1Short",
     {12, 2, 8, 0, 0, {}, 0, 14 + 12 + 30},
     {HeaderProblem::none, Storage::indexed, 10, 3, false, 26, {}}},
    {"Os2v2Short",
     {16, 2, 4, 0, 0, {}, 0, 1000},
     {HeaderProblem::none, Storage::indexed, 16, 4, false, 30, {}}},
    {"Os2v2Huffman",
     {64, 2, 1, 3, 0, {}, 0, 1000},
     {HeaderProblem::compressed, Storage::none, 2, 4, false, 78, {}}},
    {"Os2v2Rle24",
     {64, 2, 24, 4, 0, {}, 0, 1000},
     {HeaderProblem::compressed, Storage::none, 0, 4, false, 78, {}}},
    {"Os2v2Rle8", {64, 2, 8, 1, 0, {}, 0, 2000}, {HeaderProblem::none, Storage::rle8, 256, 4, false, 78, {}}},
    {"FullTable",
     {40, 2, 8, 0, 0, {}, 0, 2000},
     {HeaderProblem::none, Storage::indexed, 256, 4, false, 54, {}}},
    {"ClrUsed", {40, 2, 8, 0, 5, {}, 0, 2000}, {HeaderProblem::none, Storage::indexed, 5, 4, false, 54, {}}},
    {"ClrUsedPastBits",
     {40, 2, 1, 0, 300, {}, 0, 2000},
     {HeaderProblem::none, Storage::indexed, 2, 4, false, 54, {}}},
    {"TwoBits", {40, 2, 2, 0, 0, {}, 0, 2000}, {HeaderProblem::none, Storage::indexed, 4, 4, false, 54, {}}},
    {"Rle4", {40, 2, 4, 2, 0, {}, 0, 2000}, {HeaderProblem::none, Storage::rle4, 16, 4, false, 54, {}}},
    {"Rle4Of8Bits",
     {40, 2, 8, 2, 0, {}, 0, 2000},
     {HeaderProblem::bitCount, Storage::none, 256, 4, false, 54, {}}},
    {"Rle8TopDown",
     {40, -2, 8, 1, 0, {}, 0, 2000},
     {HeaderProblem::compressed, Storage::none, 256, 4, false, 54, {}}},
    {"Plain16",
     {40, 2, 16, 0, 0, {}, 0, 54},
     {HeaderProblem::none, Storage::masked, 0, 4, false, 54, {0x7C00, 0x03E0, 0x1F, 0}}},
    {"Plain32",
     {40, 2, 32, 0, 0, {}, 0, 54},
     {HeaderProblem::none, Storage::masked, 0, 4, false, 54, {0xFF0000, 0xFF00, 0xFF, 0}}},
    // A table beside direct pixels is ignored.
    {"TableOf24", {40, 2, 24, 0, 10, {}, 0, 94}, {HeaderProblem::none, Storage::direct, 0, 4, false, 54, {}}},
    {"Bitfields40",
     {40, 2, 16, 3, 0, {0xF800, 0x7E0, 0x1F}, 0, 66},
     {HeaderProblem::none, Storage::masked, 0, 4, false, 66, {0xF800, 0x7E0, 0x1F, 0}}},
    {"AlphaBitfields40",
     {40, 2, 32, 6, 0, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, 0, 70},
     {HeaderProblem::none, Storage::masked, 0, 4, true, 70, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}}},
    {"Bitfields52",
     {52, 2, 16, 3, 0, {0x7C00, 0x3E0, 0x1F}, 0, 66},
     {HeaderProblem::none, Storage::masked, 0, 4, false, 66, {0x7C00, 0x3E0, 0x1F, 0}}},
    {"Argb1555In56",
     {56, 2, 16, 3, 0, {0x7C00, 0x3E0, 0x1F, 0x8000}, 0, 70},
     {HeaderProblem::none, Storage::masked, 0, 4, true, 70, {0x7C00, 0x3E0, 0x1F, 0x8000}}},
    {"V4Alpha",
     {108, 2, 32, 3, 0, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, 0, 122},
     {HeaderProblem::none, Storage::masked, 0, 4, true, 122, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}}},
    {"V5Argb4444",
     {124, 2, 16, 3, 0, {0xF00, 0xF0, 0xF, 0xF000}, 0, 138},
     {HeaderProblem::none, Storage::masked, 0, 4, true, 138, {0xF00, 0xF0, 0xF, 0xF000}}},
    // A plain 32-bit file's fourth byte is never alpha, whatever masks a long header holds.
    {"V5PlainWithAlphaMask",
     {124, 2, 32, 0, 0, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, 0, 138},
     {HeaderProblem::none, Storage::masked, 0, 4, false, 138, {0xFF0000, 0xFF00, 0xFF, 0}}},
    {"Png", {40, 2, 0, 5, 0, {}, 0, 54}, {HeaderProblem::compressed, Storage::none, 0, 4, false, 54, {}}},
    {"BitfieldsOf24",
     {40, 2, 24, 3, 0, {1, 2, 4}, 0, 66},
     {HeaderProblem::bitCount, Storage::none, 0, 4, false, 66, {1, 2, 4, 0}}},
    {"SevenBits", {40, 2, 7, 0, 0, {}, 0, 54}, {HeaderProblem::bitCount, Storage::none, 0, 4, false, 54, {}}},
    {"Size8", {8, 2, 8, 0, 0, {}, 8, 54}, {HeaderProblem::headerKind, Storage::none, 0, 0, false, 0, {}}},
    {"Size14", {14, 2, 8, 0, 0, {}, 14, 54}, {HeaderProblem::headerKind, Storage::none, 0, 0, false, 0, {}}},
    {"MasksCut",
     {40, 2, 16, 3, 0, {0xF800, 0x7E0}, 48, 66},
     {HeaderProblem::truncated, Storage::none, 0, 4, false, 54, {}}},
    {"HeaderCut",
     {40, 2, 8, 0, 0, {}, 30, 54},
     {HeaderProblem::truncated, Storage::none, 0, 4, false, 54, {}}},
};

class InfoHeaderTest : public testing::TestWithParam<HeaderCase>
{};

TEST_P(InfoHeaderTest, ReadsWhatTheFileIs)
{
    const HeaderCase &c = GetParam();
    const std::vector<unsigned char> bytes = headerBytes(c.layout);
    // Starts zeroed, so a field the parser leaves alone compares as 0.
    InfoHeader h{};
    EXPECT_EQ(parseInfoHeader(bytes.data(), bytes.size(), c.layout.bfOffBits, kFile, &h), c.expected.problem);
    EXPECT_EQ(h.storage, c.expected.storage);
    EXPECT_EQ(h.colours, c.expected.colours);
    EXPECT_EQ(h.entryBytes, c.expected.entryBytes);
    EXPECT_EQ(h.hasAlpha, c.expected.hasAlpha);
    EXPECT_EQ(h.headersEnd, c.expected.headersEnd);
    // The table is expected directly after the headers and any masks, even for files without a
    // table.
    EXPECT_EQ(h.tableOffset, c.expected.headersEnd);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(h.masks[i], c.expected.masks[i]) << "mask " << i;
    if (c.expected.problem == HeaderProblem::headerKind)
        return;
    // What the file is, even when its pixels are refused.
    EXPECT_EQ(h.size, c.layout.size);
    EXPECT_EQ(h.bitsPerPixel, c.layout.bits);
    EXPECT_EQ(h.compression, c.layout.size > 16 ? c.layout.compression : 0);
    // A header cut at 30 bytes still covers the bit count and compression, but not the entry count
    // at 32, so the remaining fields are checked only for complete headers.
    if (c.expected.problem == HeaderProblem::truncated)
        return;
    EXPECT_EQ(h.width, 4);
    EXPECT_EQ(h.height, 2);
    EXPECT_EQ(h.topDown, c.layout.height < 0);
    // The count as the file states it, before any limit: ClrUsedPastBits keeps 300 here while
    // colours is 2.
    EXPECT_EQ(h.declaredEntries, c.layout.size > 16 ? c.layout.clrUsed : 0);
}

INSTANTIATE_TEST_SUITE_P(Headers, InfoHeaderTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<HeaderCase> &info) { return info.param.name; });

// A header whose size says more than the file holds.
TEST(InfoHeaderFileTest, HeaderPastTheFileIsTruncated)
{
    // The buffer holds as much as infoBytesWanted asks for, so the refusal comes from the file
    // length alone: the header needs 14 + 124 = 138 bytes and the file has 114.
    const std::vector<unsigned char> bytes = headerBytes({124, 2, 24, 0, 0, {}, 0, 138});
    InfoHeader h{};
    EXPECT_EQ(parseInfoHeader(bytes.data(), bytes.size(), 138, 14 + 100, &h), HeaderProblem::truncated);
    EXPECT_EQ(h.bitsPerPixel, 24u);
}

// A table longer than the file, whose pixels would begin past its end: the entries the file holds.
TEST(InfoHeaderFileTest, TableIsCutWhereTheFileEnds)
{
    const std::vector<unsigned char> bytes = headerBytes({40, 2, 8, 0, 0, {}, 0, 9000});
    InfoHeader h{};
    // The table starts at 54 in a file of 96 bytes, which leaves 42: ten whole entries of 4 bytes,
    // with the last 2 bytes dropped. The file is still accepted.
    EXPECT_EQ(parseInfoHeader(bytes.data(), bytes.size(), 9000, 14 + 40 + 42, &h), HeaderProblem::none);
    EXPECT_EQ(h.colours, 10u);
}

// Nothing but the header's first bytes.
TEST(InfoHeaderFileTest, FewerThanFourBytesAreTruncated)
{
    // The header's own size field takes four bytes, so with three not even the kind of header can
    // be told, although the first byte looks like 40.
    const unsigned char bytes[3] = {40, 0, 0};
    InfoHeader h{};
    EXPECT_EQ(parseInfoHeader(bytes, sizeof bytes, 54, kFile, &h), HeaderProblem::truncated);
}

} // namespace
} // namespace orbelle
