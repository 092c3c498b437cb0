// Truncated pictures, kept: files cut before their first row, inside a row, at a row's end, inside
// a long row's second part, inside a run-length stream, and files that lack only the last row's
// padding, through every source and read, whole and shrunk. The rows the file holds are those of
// the whole file's read, every pixel after them transparent black, and the read says how many
// rows it took. Not kept, each is refused as before.
#include "settings_reference.h"

#include <gtest/gtest.h>

#include <functional>

using namespace settings;

namespace {

// A file and where the pixels begin in it.
struct Whole
{
    Bytes file;
    std::size_t offBits;
    std::size_t stride; // of a stored row, or 0 for run lengths
    int rule = ORBELLE_BMP_ALPHA_NEVER;
};

Whole stored(int width, int height, int bits, std::uint32_t compression, Bytes extra,
             const std::function<std::uint8_t(std::size_t)> &byte)
{
    File f;
    f.width = width;
    f.height = height;
    f.bits = bits;
    f.compression = compression;
    f.extra = std::move(extra);
    const std::size_t stride = (static_cast<std::size_t>(width) * bits + 31) / 32 * 4;
    f.pixels.resize(stride * static_cast<std::size_t>(std::abs(height)));
    for (std::size_t i = 0; i < f.pixels.size(); ++i)
        f.pixels[i] = byte(i);
    return {bmpFile(f), 14 + 40 + f.extra.size(), stride};
}

Bytes table(unsigned n)
{
    Bytes t;
    for (unsigned i = 0; i < n; ++i)
        for (unsigned b = 0; b < 4; ++b)
            t.push_back(static_cast<std::uint8_t>(b == 3 ? 0 : i * (37 + 20 * b) + 9));
    return t;
}

Bytes argbMasks()
{
    Bytes m;
    for (std::uint32_t v : {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u})
        for (int i = 0; i < 4; ++i)
            m.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return m;
}

const auto kPattern = [](std::size_t i) { return static_cast<std::uint8_t>(i * 53 + 7 + i / 997); };

// RLE8, each row its own runs and an end of line, the last an end of picture; `codeStart` gets
// where each row's codes begin.
Whole runLength(int width, int height, std::vector<std::size_t> *codeStart)
{
    File f;
    f.width = width;
    f.height = height;
    f.bits = 8;
    f.compression = 1;
    f.extra = table(256);
    for (int y = 0; y < height; ++y) {
        codeStart->push_back(f.pixels.size());
        const int first = (y * 3) % width + 1;
        f.pixels.insert(f.pixels.end(), {static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(y * 7)});
        // Then a delta over two pixels and an absolute run of three, where the row has room.
        if (first + 5 <= width)
            f.pixels.insert(f.pixels.end(), {0, 2, 2, 0, 0, 3, 1, 2, 3, 0});
        f.pixels.insert(f.pixels.end(), {0, static_cast<std::uint8_t>(y == height - 1 ? 1 : 0)});
    }
    codeStart->push_back(f.pixels.size());
    return {bmpFile(f), 14 + 40 + f.extra.size(), 0};
}

std::vector<std::size_t> gRuns;
const Whole kRle = runLength(29, 17, &gRuns);

struct DamagedCase
{
    const char *name;
    std::function<Whole()> make;
    // Where the copy ends, from the pixels' start given the row stride; and the rows it holds whole.
    std::function<std::size_t(const Whole &)> cut;
    int held;
};

const auto kRgb24 = [] { return stored(37, 23, 24, 0, {}, kPattern); };
const auto kTopDown4 = [] { return stored(37, -23, 4, 0, table(16), kPattern); };
const auto kArgb = [] { return stored(300, 600, 32, 6, argbMasks(), kPattern); };
const auto kLongRows = [] { return stored(100000, 3, 24, 0, {}, kPattern); };
const auto kPlainIfAny = [] {
    Whole w = stored(61, 40, 32, 0, {}, kPattern);
    w.rule = ORBELLE_BMP_ALPHA_IF_ANY;
    return w;
};

const DamagedCase kCases[] = {
    {"BeforeTheFirstRow", kRgb24, [](const Whole &) { return std::size_t{0}; }, 0},
    {"InsideRow5", kRgb24, [](const Whole &w) { return 5 * w.stride + 50; }, 5},
    {"AtRow9sEnd", kRgb24, [](const Whole &w) { return 9 * w.stride; }, 9},
    {"InsideTheLastRow", kRgb24, [](const Whole &w) { return 23 * w.stride - w.stride + 1; }, 22},
    {"OnlyTheLastPadding", kRgb24, [](const Whole &w) { return 23 * w.stride - 1; }, 23},
    {"TopDownIndexed", kTopDown4, [](const Whole &w) { return 11 * w.stride + 3; }, 11},
    {"ManyPieces", kArgb, [](const Whole &w) { return 450 * w.stride + 1001; }, 450},
    {"LongRowsSecondPart", kLongRows, [](const Whole &w) { return w.stride + 290000; }, 1},
    {"LongRowsFirstPart", kLongRows, [](const Whole &w) { return 2 * w.stride + 100; }, 2},
    {"PlainIfAny", kPlainIfAny, [](const Whole &w) { return 30 * w.stride + 9; }, 30},
    {"RunLengthAtTheStart", [] { return kRle; }, [](const Whole &) { return std::size_t{0}; }, 0},
    {"RunLengthInsideRow6", [] { return kRle; }, [](const Whole &) { return gRuns[6] + 3; }, 6},
    {"RunLengthAfterRow10", [] { return kRle; }, [](const Whole &) { return gRuns[11]; }, 11},
    {"RunLengthBeforeItsEnd", [] { return kRle; }, [](const Whole &) { return gRuns[17] - 1; }, 16},
    {"RunLengthWhole", [] { return kRle; }, [](const Whole &) { return gRuns[17]; }, 17},
};

class DamagedReadTest : public testing::TestWithParam<DamagedCase>
{};

// The whole file read as straight pixels, 4 or 3 channels (then opaque), rows from `held` on, in
// the file's order, transparent black.
Straight reference(const Whole &w, int channels, int held)
{
    orbelle_bmp_reader *r = orbelle_bmp_create();
    orbelle_bmp_set_alpha_rule(r, w.rule);
    EXPECT_EQ(orbelle_bmp_open_memory(r, w.file.data(), w.file.size()), ORBELLE_BMP_OK);
    orbelle_bmp_info info{};
    orbelle_bmp_get_info(r, &info);
    const orbelle_bmp_layout l{info.width, info.height, channels == 4 ? ORBELLE_BMP_RGBA : ORBELLE_BMP_RGB,
                               ORBELLE_BMP_BOTTOM_UP, ORBELLE_BMP_STRIDE_TIGHT};
    unsigned char *pixels = nullptr;
    std::size_t size = 0;
    EXPECT_EQ(orbelle_bmp_read_alloc(r, &l, &pixels, &size), ORBELLE_BMP_OK);
    orbelle_bmp_destroy(r);
    Straight s{info.width, info.height, Bytes(4 * static_cast<std::size_t>(info.width) * info.height)};
    for (int y = 0; y < info.height; ++y) {
        const int stored = info.top_down ? info.height - 1 - y : y;
        for (int x = 0; x < info.width; ++x) {
            const unsigned char *p =
                pixels + static_cast<std::size_t>(channels) * (static_cast<std::size_t>(y) * info.width + x);
            unsigned char *o = s.at(x, y);
            for (int c = 0; c < 4; ++c)
                o[c] = stored >= held ? (c == 3 && channels == 3 ? 255 : 0) : c < channels ? p[c] : 255;
        }
    }
    orbelle_bmp_free(pixels);
    return s;
}

TEST_P(DamagedReadTest, GivesTheRowsTheFileHolds)
{
    const DamagedCase &c = GetParam();
    const Whole w = c.make();
    const Bytes cut(w.file.begin(), w.file.begin() + static_cast<std::ptrdiff_t>(w.offBits + c.cut(w)));
    const Straight four = reference(w, 4, c.held), three = reference(w, 3, c.held);
    const int width = four.width, height = four.height;
    const bool truncated = c.held < height;
    const bool runLength = w.stride == 0;
    const int sizes[2][2] = {{width, height}, {(width + 2) / 3, (height + 1) / 2}};
    for (int source = READ_FROM_MEMORY; source <= READ_FROM_STREAM_IO; ++source) {
        for (int call = READ_INTO_BUFFER; call <= READ_ROWS; ++call)
            for (int format : {ORBELLE_BMP_RGB, ORBELLE_BMP_BGRA, ORBELLE_BMP_RGBA_PREMULTIPLIED})
                for (const auto &size : sizes) {
                    const orbelle_bmp_layout l{size[0], size[1], format, ORBELLE_BMP_TOP_DOWN,
                                               ORBELLE_BMP_STRIDE_TIGHT};
                    SCOPED_TRACE(describe(source, call, l));
                    const Outcome o = readOnce(cut, source, call, w.rule, true, l);
                    ASSERT_EQ(o.r.open, ORBELLE_BMP_OK);
                    EXPECT_EQ(o.r.read, truncated ? ORBELLE_BMP_TRUNCATED : ORBELLE_BMP_OK);
                    EXPECT_EQ(o.r.rows_error, ORBELLE_BMP_OK);
                    EXPECT_EQ(o.r.rows_read, c.held);
                    if (call == READ_ROWS) {
                        EXPECT_EQ(o.r.rows_handed, l.height);
                    }
                    ASSERT_FALSE(o.pixels.empty());
                    EXPECT_TRUE(o.pixels == expected(channelsOf(format) == 4 ? four : three, l));
                }
        // Not kept: refused as before, where the rows' end is known at the open or found at the
        // read; a run-length stream that ends early is no error.
        SCOPED_TRACE(sourceName(source));
        const orbelle_bmp_layout l{width, height, ORBELLE_BMP_RGBA, ORBELLE_BMP_BOTTOM_UP, 0};
        const Outcome o = readOnce(cut, source, READ_ALLOC, w.rule, false, l);
        const bool knownLength = source == READ_FROM_MEMORY || source == READ_FROM_FILE;
        if (!truncated || runLength) {
            EXPECT_EQ(o.r.open, ORBELLE_BMP_OK);
            EXPECT_EQ(o.r.read, ORBELLE_BMP_OK);
            EXPECT_EQ(o.r.rows_read, c.held);
        } else if (knownLength) {
            EXPECT_EQ(o.r.open, ORBELLE_BMP_TRUNCATED);
        } else {
            EXPECT_EQ(o.r.open, ORBELLE_BMP_OK);
            EXPECT_EQ(o.r.read, ORBELLE_BMP_TRUNCATED);
            EXPECT_TRUE(o.pixels.empty());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cuts, DamagedReadTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<DamagedCase> &i) {
                             return std::string(i.param.name);
                         });

// A file cut before the pixels begin: kept, no rows; not kept, its offset is past its end.
TEST(DamagedOffsetTest, PastTheEndIsNoRows)
{
    const Whole w = kTopDown4();
    const Bytes cut(w.file.begin(), w.file.begin() + static_cast<std::ptrdiff_t>(w.offBits - 10));
    const orbelle_bmp_layout l{37, 23, ORBELLE_BMP_RGBA, ORBELLE_BMP_BOTTOM_UP, 0};
    const Outcome kept = readOnce(cut, READ_FROM_MEMORY, READ_ALLOC, 0, true, l);
    EXPECT_EQ(kept.r.open, ORBELLE_BMP_OK);
    EXPECT_EQ(kept.r.read, ORBELLE_BMP_TRUNCATED);
    EXPECT_EQ(kept.r.rows_read, 0);
    EXPECT_TRUE(kept.pixels == Bytes(std::size_t{4} * 37 * 23, 0));
    EXPECT_EQ(readOnce(cut, READ_FROM_MEMORY, READ_ALLOC, 0, false, l).r.open, ORBELLE_BMP_OFFSET_PAST_END);
    // A source that cannot seek ends before the first row; one whose table it ends inside is refused.
    EXPECT_EQ(readOnce(cut, READ_FROM_STREAM_IO, READ_ROWS, 0, true, l).r.open, ORBELLE_BMP_TRUNCATED);
    Whole gap = kRgb24();
    put32(gap.file, 10, static_cast<std::uint32_t>(gap.offBits + 100));
    gap.file.resize(gap.offBits + 60);
    for (int source = READ_FROM_MEMORY; source <= READ_FROM_STREAM_IO; ++source) {
        SCOPED_TRACE(sourceName(source));
        const Outcome stream = readOnce(gap.file, source, READ_ROWS, 0, true, l);
        EXPECT_EQ(stream.r.open, ORBELLE_BMP_OK);
        EXPECT_EQ(stream.r.read, ORBELLE_BMP_TRUNCATED);
        EXPECT_EQ(stream.r.rows_handed, 23);
        EXPECT_TRUE(stream.pixels == Bytes(std::size_t{4} * 37 * 23, 0));
    }
}

// Kept, a file that claims more rows than it holds is held to the limits, as one of unknown length.
TEST(DamagedLimitsTest, HoldTheRowsTheFileLacks)
{
    File f;
    f.width = 1 << 20;
    f.height = 1 << 20;
    f.pixels.assign(100, 1);
    const Bytes file = bmpFile(f);
    orbelle_bmp_reader *r = orbelle_bmp_create();
    orbelle_bmp_set_keep_truncated(r, 1);
    EXPECT_EQ(orbelle_bmp_open_memory(r, file.data(), file.size()), ORBELLE_BMP_OVER_LIMIT);
    orbelle_bmp_destroy(r);
}

} // namespace
