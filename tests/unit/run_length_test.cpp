// Run-length streams, well made and hostile, against the rows they must give: whole, and fed a
// byte at a time; in a layout without alpha (skipped pixels the table's first colour) and with
// (skipped pixels transparent). Random streams end cleanly with every row given exactly once.
#include "run_length.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace orbelle {
namespace {

// Decodes run-length streams into rows and compares them with rows of colour table indices written
// out by hand. decode takes a stream through start, feed, end and finish, while collect, called
// back by the decoder, copies each row into a Collected and says whether to go on. The expected
// bytes come from the same table the decoder was given, so a case needs only indices and serves
// every layout. Random streams have no expected rows; for them only the number of rows is checked.
constexpr int kSkipped = -1;
constexpr unsigned kTableEntries = 16; // indices from 16 on lie past the table

struct RunCase
{
    const char *name;
    std::size_t width, height;
    // Pairs of count and value, with a count of 0 as an escape: 0 0 ends the row, 0 1 ends the
    // picture, 0 2 is followed by a step across and up, and 0 n from n = 3 on by n literal pixels,
    // padded to an even number of bytes. In Runs, 3 5 1 6 fills the first row, and 2 7 0 1 leaves
    // the last two pixels of the second skipped.
    std::vector<unsigned char> stream;
    std::vector<std::vector<int>> rows; // bottom row first: indices, or kSkipped
    unsigned bits;
    // The value of the last feed, not whether an end mark was present: DeltaPastPicture has none,
    // yet its step of 5 rows up leaves a picture of 2, and that finishes it.
    bool wantsMore; // the stream left the picture unfinished
};

void PrintTo(const RunCase &c, std::ostream *os) { *os << c.name; }

// A row of `width` painted by runs one after another from its left end, each `count` pixels that
// repeat its pattern, the rest unpainted: the long runs the decoder writes many pixels a store.
struct Run
{
    std::vector<int> pattern;
    std::size_t count;
};
std::vector<int> runsRow(std::size_t width, const std::vector<Run> &runs)
{
    std::vector<int> row(width, kSkipped);
    std::size_t x = 0;
    for (const Run &run : runs)
        for (std::size_t k = 0; k < run.count; ++k)
            row[x++] = run.pattern[k % run.pattern.size()];
    return row;
}

// clang-format off
const RunCase kCases[] = {
    {"Runs", 4, 2, {3, 5, 1, 6, 0, 0, 2, 7, 0, 1}, {{5, 5, 5, 6}, {7, 7, kSkipped, kSkipped}}, 8, false},
    {"AbsoluteOddPadded", 4, 1, {0, 3, 1, 2, 3, 0, 1, 9, 0, 1}, {{1, 2, 3, 9}}, 8, false},
    {"AbsoluteEven", 4, 1, {0, 4, 1, 2, 3, 4, 0, 1}, {{1, 2, 3, 4}}, 8, false},
    {"Delta", 4, 3, {1, 1, 0, 2, 2, 1, 1, 2, 0, 1},
     {{1, kSkipped, kSkipped, kSkipped}, {kSkipped, kSkipped, kSkipped, 2}, {kSkipped, kSkipped, kSkipped, kSkipped}},
     8, false},
    {"DeltaAcrossOnly", 4, 1, {0, 2, 2, 0, 2, 3, 0, 1}, {{kSkipped, kSkipped, 3, 3}}, 8, false},
    {"RunPastRow", 3, 2, {5, 4, 0, 0, 1, 1, 0, 1}, {{4, 4, 4}, {1, kSkipped, kSkipped}}, 8, false},
    {"AbsolutePastRow", 2, 1, {0, 3, 1, 2, 3, 0, 0, 1}, {{1, 2}}, 8, false},
    {"DeltaPastPicture", 2, 2, {1, 1, 0, 2, 0, 5, 1, 9}, {{1, kSkipped}, {kSkipped, kSkipped}}, 8, false},
    {"DeltaPastRow", 2, 2, {0, 2, 9, 0, 1, 3, 0, 0, 1, 4}, {{kSkipped, kSkipped}, {4, kSkipped}}, 8, true},
    {"EndsEarly", 2, 3, {2, 3, 0}, {{3, 3}, {kSkipped, kSkipped}, {kSkipped, kSkipped}}, 8, true},
    {"RowsPastTheLast", 1, 1, {1, 1, 0, 0, 1, 2, 0, 1}, {{1}}, 8, false},
    {"IndexPastTable", 2, 1, {1, 200, 1, 15, 0, 1}, {{200, 15}}, 8, false},
    {"Rle4Run", 5, 1, {5, 0x12, 0, 1}, {{1, 2, 1, 2, 1}}, 4, false},
    {"LongRuns", 40, 2, {37, 5, 0, 0, 16, 6, 17, 7, 0, 1},
     {runsRow(40, {{{5}, 37}}), runsRow(40, {{{6}, 16}, {{7}, 17}})}, 8, false},
    {"Rle4LongRuns", 39, 1, {37, 0x12, 0, 1}, {runsRow(39, {{{1, 2}, 37}})}, 4, false},
    {"Rle4RunsOfEachLength", 39, 1, {16, 0x34, 17, 0x56, 6, 0x78, 0, 1},
     {runsRow(39, {{{3, 4}, 16}, {{5, 6}, 17}, {{7, 8}, 6}})}, 4, false},
    {"Rle4AbsoluteEvenBytes", 5, 1, {0, 3, 0x12, 0x30, 2, 0x55, 0, 1}, {{1, 2, 3, 5, 5}}, 4, false},
    {"Rle4AbsoluteOddBytes", 6, 1, {0, 5, 0x12, 0x34, 0x50, 0x00, 1, 0x77, 0, 1}, {{1, 2, 3, 4, 5, 7}}, 4, false},
    {"Rle4RunPastRow", 3, 1, {9, 0xAB, 0, 1}, {{10, 11, 10}}, 4, false},
    {"Rle4Delta", 3, 2, {0, 2, 1, 1, 1, 0xC0, 0, 1}, {{kSkipped, kSkipped, kSkipped}, {kSkipped, 12, kSkipped}}, 4, false},
};
// clang-format on

struct Collected
{
    std::vector<std::vector<unsigned char>> rows;
    // Length of one row. The callback gets a bare pointer, so collect has to know how much to
    // copy.
    std::size_t bytes;
    // Number of rows at which collect asks the decoder to stop.
    std::size_t stopAfter;
};

bool collect(void *user, unsigned char *row)
{
    auto *c = static_cast<Collected *>(user);
    c->rows.emplace_back(row, row + c->bytes);
    return c->rows.size() < c->stopAfter;
}

// The channels take separate ranges, 100 to 115, 50 to 65 and 10 to 25, so a wrong index or
// swapped channels change the bytes. Entry 12, for one, is made from 112, 62, 22.
ColourTable testTable(Channels layout)
{
    std::vector<unsigned char> bytes;
    for (unsigned i = 0; i < kTableEntries; ++i) {
        const unsigned char e[4] = {static_cast<unsigned char>(100 + i), static_cast<unsigned char>(50 + i),
                                    static_cast<unsigned char>(10 + i), 0};
        bytes.insert(bytes.end(), e, e + 4);
    }
    ColourTable table{};
    makeColourTable(bytes.data(), kTableEntries, 4, layout, &table);
    return table;
}

// Decodes the stream in pieces of `piece` bytes (0: whole).
Collected decode(const RunCase &c, const ColourTable &table, std::size_t piece, bool *wantsMore,
                 std::size_t stopAfter = SIZE_MAX)
{
    Collected got{{}, c.width * channelCount(table.layout), stopAfter};
    // The decoder holds the address of got and fills it through collect, so got has to outlive the
    // calls below.
    RunLengthDecoder *d = startRunLength(c.width, c.height, c.bits, &table, collect, &got);
    EXPECT_NE(d, nullptr);
    // An empty stream fed whole makes the step 0, which is harmless because the loop below then
    // never runs.
    const std::size_t step = piece == 0 ? c.stream.size() : piece;
    bool more = true;
    // Feeding stops at the first false, so bytes after the end of the picture in later pieces are
    // not handed over.
    for (std::size_t at = 0; at < c.stream.size() && more; at += step)
        more = feedRunLength(d, c.stream.data() + at, std::min(step, c.stream.size() - at));
    *wantsMore = more;
    // A stream that ran out still owes rows: EndsEarly completes only one of three, and the test
    // expects all three once decoding is over. After a stop asked for by the sink, no more may
    // come.
    endRunLength(d);
    finishRunLength(d);
    return got;
}

class RunLengthTest : public testing::TestWithParam<std::tuple<RunCase, Channels, std::size_t>>
{};

TEST_P(RunLengthTest, GivesItsRows)
{
    const auto &[c, layout, piece] = GetParam();
    const ColourTable table = testTable(layout);
    bool wantsMore = false;
    const Collected got = decode(c, table, piece, &wantsMore);
    EXPECT_EQ(wantsMore, c.wantsMore);
    // Has to end the test on a mismatch, as the loops below index got.rows by the expected height.
    ASSERT_EQ(got.rows.size(), c.height);
    const unsigned channels = channelCount(layout);
    const LaidPixel skip = channels == 4 ? LaidPixel{{0, 0, 0, 0}} : table.entry[0];
    for (std::size_t y = 0; y < c.height; ++y)
        for (std::size_t x = 0; x < c.width; ++x) {
            const int i = c.rows[y][x];
            // The index may lie past the 16 colours given, as 200 does in IndexPastTable; the
            // expected bytes are then whatever makeColourTable left in that entry.
            const LaidPixel &want = i == kSkipped ? skip : table.entry[i];
            for (unsigned k = 0; k < channels; ++k)
                ASSERT_EQ(got.rows[y][x * channels + k], want.bytes[k]) << "row " << y << " pixel " << x;
        }
}

INSTANTIATE_TEST_SUITE_P(Streams, RunLengthTest,
                         testing::Combine(testing::ValuesIn(kCases),
                                          testing::Values(Channels::rgb, Channels::bgra),
                                          testing::Values(std::size_t{0}, std::size_t{1})),
                         [](const testing::TestParamInfo<RunLengthTest::ParamType> &info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == Channels::rgb ? "Rgb" : "Bgra") +
                                    (std::get<2>(info.param) == 0 ? "Whole" : "Bytewise");
                         });

// The stream holds two rows and is fed whole, so the decoder has the second at hand when collect
// refuses after the first. Neither the rest of that feed nor endRunLength may deliver it.
TEST(RunLengthSinkTest, StopsWhenTheSinkSaysSo)
{
    const ColourTable table = testTable(Channels::rgb);
    bool wantsMore = true;
    const Collected got = decode(kCases[0], table, 0, &wantsMore, 1);
    EXPECT_EQ(got.rows.size(), 1u);
    EXPECT_FALSE(wantsMore);
}

// Random bytes, under the sanitizers: every row exactly once, nothing outside the buffers.
TEST(RunLengthSinkTest, RandomStreamsGiveEveryRowOnce)
{
    const ColourTable table = testTable(Channels::rgba);
    // A fixed seed gives the same streams on every run, so a failure can be repeated.
    std::mt19937 random(26);
    for (int n = 0; n < 2000; ++n) {
        RunCase c{"random", 1 + random() % 9, 1 + random() % 5, {}, {}, random() % 2 == 0 ? 4u : 8u, false};
        c.stream.resize(random() % 64);
        // About a quarter of the bytes are forced to 0, 1 or 2, so that escapes, row ends and
        // steps turn up far more often than in evenly spread bytes.
        for (unsigned char &b : c.stream)
            b = static_cast<unsigned char>(random() % 4 == 0 ? random() % 3 : random());
        bool wantsMore = false;
        EXPECT_EQ(decode(c, table, 1 + random() % 4, &wantsMore).rows.size(), c.height);
    }
}

} // namespace
} // namespace orbelle
