// Every conversion of stored rows, through the plain loops and through each width of step the
// processor offers: the same bytes, and the pixels a direct reading of the stored ones gives. Every
// stored kind into every layout and row order, widths 1 to 67, rows that lie back to back or apart,
// and rows at every alignment.
#include "colour_table.h"
#include "cpu_features.h"
#include "masked_pixels.h"
#include "pixel_format.h"
#include "row_reader.h"
#include "source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace orbelle {
namespace {

struct StoredKind
{
    const char *name;
    Storage storage;
    unsigned bits;
    std::uint32_t masks[4]; // masked kinds
    unsigned colours; // indexed kinds: the entries in the file's table
};

void PrintTo(const StoredKind &k, std::ostream *os) { *os << k.name; }

const StoredKind kKinds[] = {
    {"Index1", Storage::indexed, 1, {}, 2},
    {"Index1ShortTable", Storage::indexed, 1, {}, 1},
    {"Index2", Storage::indexed, 2, {}, 4},
    {"Index2ShortTable", Storage::indexed, 2, {}, 3},
    {"Index4", Storage::indexed, 4, {}, 16},
    {"Index4ShortTable", Storage::indexed, 4, {}, 5},
    {"Index8", Storage::indexed, 8, {}, 256},
    {"Index8ShortTable", Storage::indexed, 8, {}, 20},
    {"Rgb555", Storage::masked, 16, {0x7C00, 0x3E0, 0x1F, 0}, 0},
    {"Rgb565", Storage::masked, 16, {0xF800, 0x7E0, 0x1F, 0}, 0},
    {"Argb1555", Storage::masked, 16, {0x7C00, 0x3E0, 0x1F, 0x8000}, 0},
    {"Argb4444", Storage::masked, 16, {0xF00, 0xF0, 0xF, 0xF000}, 0},
    {"Bgr556", Storage::masked, 16, {0x1F, 0x3E0, 0xFC00, 0}, 0},
    {"Rgb7Bits", Storage::masked, 16, {0x7F, 0x3F80, 0xC000, 0}, 0},
    {"Red10Bits", Storage::masked, 16, {0x3FF, 0xFC00, 0, 0}, 0},
    {"Direct24", Storage::direct, 24, {}, 0},
    {"Xrgb8888", Storage::masked, 32, {0xFF0000, 0xFF00, 0xFF, 0}, 0},
    {"Argb8888", Storage::masked, 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, 0},
    {"Rgba8888", Storage::masked, 32, {0xFF000000, 0xFF0000, 0xFF00, 0xFF}, 0},
    {"Abgr8888", Storage::masked, 32, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, 0},
    {"Rgb101010A2", Storage::masked, 32, {0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000}, 0},
    {"Rgb888Apart", Storage::masked, 32, {0xFF000, 0xFF0, 0xF0000000, 0}, 0},
};

constexpr Channels kLayouts[] = {Channels::rgb, Channels::rgba, Channels::bgr, Channels::bgra};

// Stored bytes that reach every value: a fixed pseudo-random sequence.
std::vector<unsigned char> noise(std::size_t n, std::uint32_t seed)
{
    std::vector<unsigned char> v(n);
    for (auto &b : v) {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<unsigned char>(seed >> 24);
    }
    return v;
}

// The file's table: blue, green, red and a reserved byte that must never show.
std::vector<unsigned char> fileTable(unsigned colours)
{
    std::vector<unsigned char> t = noise(4 * std::size_t{colours}, 7);
    for (unsigned i = 0; i < colours; ++i)
        t[4 * i + 3] = 0x5A;
    return t;
}

unsigned lowestBit(std::uint32_t m)
{
    unsigned s = 0;
    while (m != 0 && !(m >> s & 1))
        ++s;
    return s;
}

// Channel value of a mask, read straight from the rule: the nearest byte, halves up.
unsigned char maskValue(std::uint32_t pixel, std::uint32_t mask)
{
    if (mask == 0)
        return 0;
    const unsigned shift = lowestBit(mask);
    unsigned top = 32;
    while (!(mask >> (top - 1) & 1))
        --top;
    const std::uint64_t max = (std::uint64_t{1} << (top - shift)) - 1;
    const std::uint64_t v = (pixel & mask) >> shift;
    return static_cast<unsigned char>((255 * v + max / 2) / max);
}

// Pixel x of a stored row, as the caller sees it in `layout`.
LaidPixel expectedPixel(const StoredKind &k, const std::vector<unsigned char> &table,
                        const unsigned char *row, std::size_t x, Channels layout)
{
    if (k.storage == Storage::indexed) {
        const unsigned perByte = 8 / k.bits;
        const unsigned index = row[x / perByte] >> (8 - k.bits * (1 + x % perByte)) & ((1u << k.bits) - 1);
        if (index >= k.colours)
            return layPixel(layout, 0, 0, 0, 255);
        const unsigned char *e = table.data() + std::size_t{4} * index;
        return layPixel(layout, e[2], e[1], e[0], 255);
    }
    if (k.storage == Storage::direct) {
        const unsigned char *p = row + 3 * x;
        return layPixel(layout, p[2], p[1], p[0], 255);
    }
    const unsigned n = k.bits / 8;
    std::uint32_t pixel = 0;
    for (unsigned b = 0; b < n; ++b)
        pixel |= std::uint32_t{row[n * x + b]} << 8 * b;
    const unsigned char alpha = k.masks[3] != 0 ? maskValue(pixel, k.masks[3]) : 255;
    return layPixel(layout, maskValue(pixel, k.masks[0]), maskValue(pixel, k.masks[1]),
                    maskValue(pixel, k.masks[2]), alpha);
}

// One shape of a conversion: its rows, where they lie, and where they go.
struct Shape
{
    std::size_t width, rows;
    std::size_t storedGap; // bytes between stored rows beyond their pixels
    std::size_t storedOffset, outOffset; // from a 64-byte boundary
    std::size_t padding, outGap; // zeros after each converted row, then bytes left alone
    bool reversed; // the output's rows in the other order: a negative stride
};

constexpr unsigned char kUntouched = 0xC3;

// The output block after the conversion, and what it should hold.
struct Converted
{
    std::vector<unsigned char> got, want;
};

Converted convert(const StoredKind &k, const Shape &s, Channels layout)
{
    PixelFormat fmt{};
    fmt.storage = k.storage;
    fmt.bits = k.bits;
    if (k.storage == Storage::masked)
        makeMaskedFormat(k.bits, k.masks, &fmt.masked);
    const std::vector<unsigned char> table = fileTable(k.colours);
    ColourTable laid{};
    makeColourTable(table.data(), k.colours, 4, layout, &laid);
    fmt.table = &laid;

    const std::size_t pixelBytes = (s.width * k.bits + 7) / 8, storedStride = pixelBytes + s.storedGap;
    const unsigned channels = channelCount(layout);
    const std::size_t made = s.width * channels, outStride = made + s.padding + s.outGap;
    // The block's start is as aligned as the allocator makes it (16 bytes at least on x86), and the
    // last stored row ends the block, so that a read past it is the sanitizers' to see.
    const std::size_t storedBytes = (s.rows - 1) * storedStride + pixelBytes;
    std::vector<unsigned char> storedBlock =
        noise(s.storedOffset + storedBytes, static_cast<std::uint32_t>(s.width * 131 + k.bits));
    const unsigned char *storedAt = storedBlock.data() + s.storedOffset;

    Converted c;
    const std::size_t outBytes = s.rows * outStride, guard = 64;
    std::vector<unsigned char> outBlock(guard + s.outOffset + outBytes + guard, kUntouched);
    unsigned char *outAt = outBlock.data() + guard + s.outOffset;
    unsigned char *first = s.reversed ? outAt + (s.rows - 1) * outStride : outAt;
    const auto step = static_cast<std::ptrdiff_t>(outStride) * (s.reversed ? -1 : 1);
    convertRows(fmt, storedAt, storedStride, first, step, s.width, s.rows, layout, s.padding);
    c.got.assign(outAt, outAt + outBytes);
    c.want.assign(outBytes, kUntouched);
    for (std::size_t r = 0; r < s.rows; ++r) {
        const std::size_t at = (s.reversed ? s.rows - 1 - r : r) * outStride;
        for (std::size_t x = 0; x < s.width; ++x) {
            const LaidPixel p = expectedPixel(k, table, storedAt + r * storedStride, x, layout);
            std::memcpy(&c.want[at + x * channels], p.bytes, channels);
        }
        std::memset(&c.want[at + made], 0, s.padding);
    }
    // Nothing written before the first row or after the last.
    const auto untouched = [](unsigned char b) { return b == kUntouched; };
    EXPECT_TRUE(std::all_of(outBlock.data(), outAt, untouched));
    EXPECT_TRUE(std::all_of(outAt + outBytes, outBlock.data() + outBlock.size(), untouched));
    return c;
}

// Where two blocks first differ, as row, pixel and byte, or "none".
std::string firstDifference(const std::vector<unsigned char> &a, const std::vector<unsigned char> &b,
                            std::size_t stride, unsigned channels)
{
    const auto at = std::mismatch(a.begin(), a.end(), b.begin()).first - a.begin();
    if (static_cast<std::size_t>(at) == a.size())
        return "none";
    const auto i = static_cast<std::size_t>(at);
    return "row " + std::to_string(i / stride) + " pixel " + std::to_string(i % stride / channels) +
           " byte " + std::to_string(i % stride % channels) + ": " + std::to_string(a[i]) + " not " +
           std::to_string(b[i]);
}

// The widths of step to hold to each other: the plain one first, as the reference, then AVX2
// alone, then with the byte permutes.
struct Steps
{
    WideSteps widest;
    bool permutes;
};

std::vector<Steps> stepsOffered()
{
    std::vector<Steps> steps{{WideSteps::plain, false}};
    if (wideSteps() >= WideSteps::avx2)
        steps.push_back({WideSteps::avx2, false});
    if (bytePermutes())
        steps.push_back({WideSteps::avx2, true});
    return steps;
}

class ConversionKernelsTest : public testing::TestWithParam<StoredKind>
{
protected:
    void SetUp() override { widest = wideSteps(); }
    void TearDown() override
    {
        limitWideSteps(widest);
        holdBackBytePermutes(false);
    }
    WideSteps widest = WideSteps::plain;
};

TEST_P(ConversionKernelsTest, EveryStepGivesThePixelsOfTheRule)
{
    const StoredKind &k = GetParam();
    const std::vector<Steps> steps = stepsOffered();
    for (const Channels layout : kLayouts) {
        for (std::size_t width = 1; width <= 67; ++width) {
            // Rows back to back (which the conversion may take as one long row) and apart, in
            // both orders, at offsets and paddings that change with the width.
            for (unsigned shape = 0; shape < 4; ++shape) {
                const bool apart = shape & 1;
                const Shape s{width,
                              width % 5 + 2,
                              apart ? 1 + width % 7 : 0,
                              (width + shape) % 4 + std::size_t{16} * (shape / 2),
                              (width * 3 + shape) % 4 + std::size_t{32} * (shape & 1),
                              apart ? (width + shape) % 5 : 0,
                              apart ? width % 3 : 0,
                              shape >= 2};
                const unsigned channels = channelCount(layout);
                const std::size_t stride = width * channels + s.padding + s.outGap;
                Converted reference;
                for (const Steps step : steps) {
                    limitWideSteps(step.widest);
                    holdBackBytePermutes(!step.permutes);
                    const Converted c = convert(k, s, layout);
                    SCOPED_TRACE(testing::Message()
                                 << "layout " << static_cast<int>(layout) << ", width " << width << ", shape "
                                 << shape << ", steps " << static_cast<int>(step.widest)
                                 << (step.permutes ? " with byte permutes" : ""));
                    ASSERT_EQ(firstDifference(c.got, c.want, stride, channels), "none");
                    if (step.widest == WideSteps::plain)
                        reference = c;
                    else
                        ASSERT_EQ(firstDifference(c.got, reference.got, stride, channels), "none");
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, ConversionKernelsTest, testing::ValuesIn(kKinds),
                         [](const testing::TestParamInfo<StoredKind> &info) { return info.param.name; });

// The plain scaler's 3-byte rows widened with an opaque alpha, at every width of step.
TEST(OpaqueAlpha, EveryStepKeepsTheColours)
{
    const WideSteps widest = wideSteps();
    for (const Steps step : stepsOffered()) {
        limitWideSteps(step.widest);
        holdBackBytePermutes(!step.permutes);
        for (std::size_t width = 1; width <= 67; ++width) {
            const std::vector<unsigned char> colours =
                noise(3 * width + width % 4, static_cast<std::uint32_t>(width));
            std::vector<unsigned char> out(4 * width + 8, kUntouched), want(out.size(), kUntouched);
            const std::size_t at = width % 4;
            for (std::size_t x = 0; x < width; ++x) {
                std::memcpy(&want[at + 4 * x], &colours[width % 4 + 3 * x], 3);
                want[at + 4 * x + 3] = 255;
            }
            addOpaqueAlpha(colours.data() + width % 4, out.data() + at, width);
            ASSERT_EQ(firstDifference(out, want, out.size(), 4), "none")
                << "width " << width << ", steps " << static_cast<int>(step.widest);
        }
    }
    limitWideSteps(widest);
    holdBackBytePermutes(false);
}

// Stored rows from memory, handed out where they lie to a sink that keeps its pieces: the same
// pieces as through scratch, and the same end where the source is cut short.
struct Collected
{
    std::vector<unsigned char> bytes;
    std::size_t pieces = 0;
    const unsigned char *firstAt = nullptr;
};

bool collect(void *context, const RowPiece &piece)
{
    auto *c = static_cast<Collected *>(context);
    if (c->pieces++ == 0)
        c->firstAt = piece.bytes;
    for (std::size_t r = 0; r < piece.rows; ++r) {
        const unsigned char *row = piece.bytes + r * piece.stride;
        c->bytes.insert(c->bytes.end(), row, row + piece.count * 3);
    }
    return true;
}

TEST(StoredRows, FromMemoryWhereTheyLieAsThroughScratch)
{
    RowLayout rows{};
    rows.width = 1000;
    rows.height = 300; // more than one piece of rows
    rows.pixelBytes = 3000;
    rows.stride = 3000;
    const std::vector<unsigned char> file = noise(rows.stride * rows.height, 3);
    for (const std::size_t cut : {file.size(), file.size() - 1, file.size() / 2, std::size_t{10}}) {
        Collected through, inPlace;
        MemoryState one{file.data(), cut, 0}, two{file.data(), cut, 0};
        const orbelle_bmp_error a = readStoredRows(memorySource(&one), rows, 24, RowSink{collect, &through});
        const orbelle_bmp_error b =
            readStoredRows(memorySource(&two), rows, 24, RowSink{collect, &inPlace, true});
        EXPECT_EQ(a, b) << "cut at " << cut;
        EXPECT_EQ(through.bytes, inPlace.bytes) << "cut at " << cut;
        EXPECT_EQ(one.at, two.at) << "cut at " << cut;
        if (inPlace.pieces > 0) {
            EXPECT_EQ(inPlace.firstAt, file.data()) << "copied first";
        }
    }
}

// Rows read into a block, or handed out where they lie to a sink that keeps its pieces: each of
// the block's rows the same, in either order, and the same end where the source is cut short.
struct Placed
{
    std::vector<std::vector<unsigned char>> rows;
    std::size_t width;
};

bool place(void *context, const RowPiece &piece)
{
    auto *p = static_cast<Placed *>(context);
    for (std::size_t r = 0; r < piece.rows; ++r) {
        const unsigned char *row = piece.bytes + r * piece.stride;
        p->rows.at(piece.first + r).assign(row, row + 3 * p->width);
    }
    return true;
}

TEST(StoredRows, InPlaceFromMemoryAsThroughTheBlock)
{
    RowLayout rows{};
    rows.width = 999;
    rows.height = 250;
    rows.pixelBytes = 3 * rows.width;
    rows.stride = rows.pixelBytes + 3;
    const std::vector<unsigned char> file = noise(rows.stride * rows.height, 5);
    for (const bool reversed : {false, true}) {
        for (const std::size_t cut : {file.size(), file.size() - 3, file.size() - 4, file.size() / 3}) {
            Placed read{std::vector<std::vector<unsigned char>>(rows.height), rows.width};
            Placed inPlace = read;
            std::vector<unsigned char> block(file.size());
            MemoryState one{file.data(), cut, 0}, two{file.data(), cut, 0};
            const orbelle_bmp_error a =
                readRowsInPlace(memorySource(&one), rows, block.data(), reversed, RowSink{place, &read});
            const orbelle_bmp_error b = readRowsInPlace(memorySource(&two), rows, block.data(), reversed,
                                                        RowSink{place, &inPlace, true});
            EXPECT_EQ(a, b) << "cut at " << cut << (reversed ? ", reversed" : "");
            EXPECT_EQ(read.rows, inPlace.rows) << "cut at " << cut << (reversed ? ", reversed" : "");
            EXPECT_EQ(one.at, two.at) << "cut at " << cut;
        }
        // Whole, each row is the file's row from its own end.
        Placed whole{std::vector<std::vector<unsigned char>>(rows.height), rows.width};
        MemoryState all{file.data(), file.size(), 0};
        ASSERT_EQ(readRowsInPlace(memorySource(&all), rows, nullptr, reversed, RowSink{place, &whole, true}),
                  ORBELLE_BMP_OK);
        for (std::size_t y = 0; y < rows.height; ++y) {
            const unsigned char *row = file.data() + (reversed ? rows.height - 1 - y : y) * rows.stride;
            ASSERT_EQ(whole.rows[y], std::vector<unsigned char>(row, row + rows.pixelBytes)) << "row " << y;
        }
    }
}

} // namespace
} // namespace orbelle
