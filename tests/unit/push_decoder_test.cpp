// The push decoder against whole reads: every kind of picture pushed in pieces of 1, 7 and 4096
// bytes gives the rows orbelle_bmp_read_rows gives, in the same order, whole and shrunk, in every
// format and order; truncated and hostile files fail as a source of unknown length does; an
// endless run-length stream stops at the limit; callbacks that stop, re-enter or destroy.
// With ORBELLE_TOOL_FIXTURES naming write_fixtures.py's folder, its files too.
#include "bmp_writer.h"
#include "raw_bmp.h"

#include <orbelle/bmp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Reader
{
    orbelle_bmp_reader *r = orbelle_bmp_create();
    ~Reader() { orbelle_bmp_destroy(r); }
};

// Runs, a delta, an odd absolute run, ends of line and of the picture.
const Bytes kRle8 = {9, 3, 0, 0, 4, 7, 0, 5, 1, 2, 3, 4, 250, 0, 0, 0,
                     4, 2, 0, 2, 1, 2, 0, 3, 9, 8, 7, 0, 2,   1, 0, 1};
const Bytes kRle4 = {9, 0x31, 0, 0,    0, 9, 0x12, 0x34, 0x56, 0x78, 0x90, 0,
                     0, 0,    5, 0xAB, 0, 2, 1,    2,    3,    0xCD, 0,    1};

Bytes indexed(std::uint32_t info, int width, int height, int bits, unsigned entries)
{
    return rawBmp({info, width, height, bits, 0, info >= 40 ? entries : 0,
                   colourTable(entries, info == 12 ? 3 : 4), patternRows(width, height, bits)});
}

Bytes masked(int bits, std::uint32_t compression, std::initializer_list<std::uint32_t> masks)
{
    return rawBmp({40, 9, 5, bits, compression, 0, maskBytes(masks), patternRows(9, 5, bits)});
}

Picture photo(int w, int h)
{
    Picture p(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p.at(x, y) = {static_cast<std::uint8_t>(x * 7 + y), static_cast<std::uint8_t>(y * 5),
                          static_cast<std::uint8_t>(x ^ y)};
    return p;
}

// A picture of few colours that seldom repeat: short runs and absolute ones.
Picture speckles(int w, int h)
{
    Picture p(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p.at(x, y) = {static_cast<std::uint8_t>(x * y % 7 * 30), static_cast<std::uint8_t>(x % 3 * 80),
                          5};
    return p;
}

// A picture of few colours in long runs, as paint programs compress them.
Picture bands(int w, int h)
{
    Picture p(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p.at(x, y) = {static_cast<std::uint8_t>(40 * (x / 9 % 5)),
                          static_cast<std::uint8_t>(30 * (y / 3 % 4)), 99};
    return p;
}

struct PictureCase
{
    const char *name;
    Bytes file;
};

void PrintTo(const PictureCase &c, std::ostream *os) { *os << c.name; }

const std::vector<PictureCase> &pictures()
{
    static const std::vector<PictureCase> cases = {
        {"Rgb24", encodeBmp(photo(13, 7))},
        {"Rgb24TopDown", encodeBmp(photo(13, 7), BmpLayout().topDown())},
        {"Rgb24Unpadded", encodeBmp(photo(13, 7), BmpLayout().lastRowUnpadded())},
        {"Rgb24Gap", encodeBmp(photo(6, 4), BmpLayout().gapBeforePixels(300))},
        {"Rgb24Os2", encodeBmp(photo(5, 3), BmpLayout().infoHeader(12))},
        {"Rgb16", encodeBmp(photo(11, 6), BmpLayout().bits(16))},
        {"Rgb32Masks",
         encodeBmp(photo(11, 6), BmpLayout().bits(32).masks(0xFF, 0xFF00, 0xFF0000).infoHeader(56))},
        {"Rgb24V5TopDown", encodeBmp(photo(10, 9), BmpLayout().infoHeader(124).topDown())},
        // Rows longer than a read: handed on in parts.
        {"LongRows", encodeBmp(photo(89999, 3))},
        {"OneBit", indexed(40, 37, 5, 1, 2)},
        {"TwoBits", indexed(40, 9, 5, 2, 4)},
        {"FourBits", indexed(40, 9, 5, 4, 5)},
        {"EightBits", indexed(40, 9, 5, 8, 256)},
        {"EightBitsTopDown", indexed(40, 9, -5, 8, 200)},
        {"Os2v1", indexed(12, 9, 5, 8, 256)},
        {"Os2v2", indexed(64, 9, 5, 8, 200)},
        {"Argb1555", masked(16, 3, {0x7C00, 0x3E0, 0x1F})},
        {"AlphaBitfields", masked(32, 6, {0xFF0000, 0xFF00, 0xFF, 0xFF000000})},
        {"Rle8", rawBmp({40, 9, 5, 8, 1, 16, colourTable(16, 4), kRle8})},
        {"Rle4", rawBmp({40, 9, 5, 4, 2, 16, colourTable(16, 4), kRle4})},
        {"Rle8Bands", encodeRle8Bmp(bands(301, 40))},
        {"Rle8Speckles", encodeRle8Bmp(speckles(40, 30))},
        {"Rle8EndsEarly", rawBmp({40, 9, 5, 8, 1, 16, colourTable(16, 4), {9, 3, 0, 0, 0, 5, 1, 2}})},
    };
    return cases;
}

// How the caller lays the rows out: the size as a share of the picture's, format, order, stride.
struct LayoutCase
{
    bool shrunk;
    int format, order;
    size_t stride;
};

orbelle_bmp_layout layoutFor(const LayoutCase &l, int width, int height)
{
    const int w = l.shrunk ? std::max(1, width * 2 / 3) : width,
              h = l.shrunk ? std::max(1, height / 2) : height;
    return {w, h, l.format, l.order, l.stride};
}

std::vector<LayoutCase> layouts()
{
    std::vector<LayoutCase> all;
    const size_t strides[] = {ORBELLE_BMP_STRIDE_TIGHT, ORBELLE_BMP_STRIDE_ALIGN4};
    for (bool shrunk : {false, true})
        for (int format = ORBELLE_BMP_RGB; format <= ORBELLE_BMP_BGRA; ++format)
            for (int order : {ORBELLE_BMP_BOTTOM_UP, ORBELLE_BMP_TOP_DOWN})
                all.push_back({shrunk, format, order, strides[(format + order) % 2]});
    return all;
}

// What a read or a push handed out: each row with its index, in order, and how it ended.
struct Outcome
{
    orbelle_bmp_error error = ORBELLE_BMP_OK;
    std::vector<std::pair<int, Bytes>> rows;
    bool operator==(const Outcome &o) const { return error == o.error && rows == o.rows; }
};

std::ostream &operator<<(std::ostream &os, const Outcome &o)
{
    return os << orbelle_bmp_describe(o.error) << ", " << o.rows.size() << " rows";
}

struct Collector
{
    Outcome *outcome;
    size_t stride;
    LayoutCase layout;
    orbelle_bmp_reader *reader;
    int stopAfter; // rows, or -1
    int (*onRow)(Collector *); // something to do in the row callback, whose result it returns
    int (*onReady)(Collector *);
    int readyCalls;
};

int collectRow(void *user, int y, const unsigned char *row)
{
    auto *c = static_cast<Collector *>(user);
    c->outcome->rows.emplace_back(y, Bytes(row, row + c->stride));
    if (c->onRow != nullptr)
        return c->onRow(c);
    return c->stopAfter >= 0 && static_cast<int>(c->outcome->rows.size()) >= c->stopAfter;
}

int ready(void *user, const orbelle_bmp_info *info, orbelle_bmp_layout *layout)
{
    auto *c = static_cast<Collector *>(user);
    ++c->readyCalls;
    *layout = layoutFor(c->layout, info->width, info->height);
    if (orbelle_bmp_buffer_size(c->reader, layout, &c->stride) != ORBELLE_BMP_OK)
        c->stride = 0;
    else
        c->stride /= static_cast<size_t>(layout->height);
    return c->onReady != nullptr ? c->onReady(c) : 0;
}

struct Io
{
    const Bytes *bytes;
    size_t at;
};

size_t readIo(void *user, void *buffer, size_t size)
{
    auto *io = static_cast<Io *>(user);
    const size_t n = std::min(size, io->bytes->size() - io->at);
    if (n > 0)
        std::memcpy(buffer, io->bytes->data() + io->at, n);
    io->at += n;
    return n;
}

// The whole read: from memory, or as a source of unknown length (callbacks that cannot seek).
Outcome pullRead(const Bytes &file, const LayoutCase &l, bool unknownLength,
                 const orbelle_bmp_limits *limits = nullptr, int alphaRule = ORBELLE_BMP_ALPHA_NEVER)
{
    Outcome got;
    Reader reader;
    orbelle_bmp_set_alpha_rule(reader.r, alphaRule);
    if (limits != nullptr)
        orbelle_bmp_set_limits(reader.r, limits);
    Io io{&file, 0};
    const orbelle_bmp_io callbacks{readIo, nullptr, &io};
    got.error = unknownLength ? orbelle_bmp_open_io(reader.r, &callbacks)
                              : orbelle_bmp_open_memory(reader.r, file.data(), file.size());
    if (got.error != ORBELLE_BMP_OK)
        return got;
    orbelle_bmp_info info{};
    orbelle_bmp_get_info(reader.r, &info);
    const orbelle_bmp_layout layout = layoutFor(l, info.width, info.height);
    Collector c{&got, 0, l, reader.r, -1, nullptr, nullptr, 0};
    got.error = orbelle_bmp_buffer_size(reader.r, &layout, &c.stride);
    if (got.error == ORBELLE_BMP_OK) {
        c.stride /= static_cast<size_t>(layout.height);
        got.error = orbelle_bmp_read_rows(reader.r, &layout, collectRow, &c);
    }
    return got;
}

// The file pushed `piece` bytes at a time, then its end; the first error stops the pushes.
Outcome push(const Bytes &file, const LayoutCase &l, size_t piece, Collector *c = nullptr,
             const orbelle_bmp_limits *limits = nullptr, int alphaRule = ORBELLE_BMP_ALPHA_NEVER)
{
    Outcome got;
    Reader reader;
    orbelle_bmp_set_alpha_rule(reader.r, alphaRule);
    Collector own{&got, 0, l, reader.r, -1, nullptr, nullptr, 0};
    if (c == nullptr)
        c = &own;
    c->outcome = &got;
    c->reader = reader.r;
    if (limits != nullptr)
        orbelle_bmp_set_limits(reader.r, limits);
    const orbelle_bmp_push_callbacks callbacks{ready, collectRow, c};
    EXPECT_EQ(orbelle_bmp_open_push(reader.r, &callbacks), ORBELLE_BMP_OK);
    const std::string before(file.begin(), file.end()); // the caller's bytes, to stay as they are
    for (size_t at = 0; at < file.size() && got.error == ORBELLE_BMP_OK; at += piece)
        got.error = orbelle_bmp_push(reader.r, file.data() + at, std::min(piece, file.size() - at));
    EXPECT_TRUE(std::string(file.begin(), file.end()) == before) << "the pushed bytes stay as they were";
    const orbelle_bmp_error end = orbelle_bmp_push_end(reader.r);
    if (got.error == ORBELLE_BMP_OK)
        got.error = end;
    else
        EXPECT_EQ(end, got.error) << "the end says the push's error again";
    EXPECT_LE(c->readyCalls, 1);
    return got;
}

class PushTest : public testing::TestWithParam<std::tuple<PictureCase, size_t>>
{};

TEST_P(PushTest, GivesTheRowsOfAWholeRead)
{
    const auto &[picture, piece] = GetParam();
    for (const LayoutCase &l : layouts()) {
        const Outcome want = pullRead(picture.file, l, false);
        ASSERT_EQ(want.error, ORBELLE_BMP_OK);
        ASSERT_FALSE(want.rows.empty());
        EXPECT_EQ(push(picture.file, l, piece), want)
            << "format " << l.format << " order " << l.order << (l.shrunk ? " shrunk" : " whole");
    }
}

INSTANTIATE_TEST_SUITE_P(Pictures, PushTest,
                         testing::Combine(testing::ValuesIn(pictures()),
                                          testing::Values(size_t{1}, size_t{7}, size_t{4096})),
                         [](const testing::TestParamInfo<PushTest::ParamType> &info) {
                             return std::string(std::get<0>(info.param).name) + "By" +
                                    std::to_string(std::get<1>(info.param));
                         });

// Cut anywhere, a file fails as the same bytes from a source of unknown length do, after the same
// rows: the headers, the gap, stored rows TRUNCATED; a run-length stream with its rows unpainted.
TEST(PushErrorTest, TruncatedFilesFailAsAStreamDoes)
{
    const LayoutCase layouts[] = {{false, ORBELLE_BMP_RGBA, ORBELLE_BMP_TOP_DOWN, 0},
                                  {true, ORBELLE_BMP_BGR, ORBELLE_BMP_BOTTOM_UP, 0}};
    for (const char *name : {"Rgb24", "Rgb24Unpadded", "Rgb24Gap", "EightBits", "Rle8", "Rle4", "Os2v2"}) {
        const auto &all = pictures();
        const Bytes &file = std::find_if(all.begin(), all.end(), [name](const PictureCase &c) {
                                return std::string(c.name) == name;
                            })->file;
        for (const LayoutCase &l : layouts) {
            const Outcome whole = pullRead(file, l, false);
            for (size_t cut = 0; cut < file.size(); ++cut) {
                const Bytes part(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut));
                const Outcome want = pullRead(part, l, true), got = push(part, l, 7);
                if (want.error == ORBELLE_BMP_OK) {
                    ASSERT_EQ(got, want) << name << " cut at " << cut;
                    continue;
                }
                // A read takes many rows at once; a push hands each on as soon as it is in.
                ASSERT_EQ(got.error, want.error) << name << " cut at " << cut;
                ASSERT_LE(got.rows.size(), whole.rows.size());
                ASSERT_TRUE(std::equal(got.rows.begin(), got.rows.end(), whole.rows.begin()))
                    << name << " cut at " << cut;
            }
        }
    }
}

// Forged headers: the errors of an open of a source of unknown length, and no rows.
TEST(PushErrorTest, HostileHeadersFailAsTheOpensDo)
{
    const Bytes good = encodeBmp(photo(4, 3));
    const Bytes rle = rawBmp({40, 9, 5, 8, 1, 16, colourTable(16, 4), kRle8});
    const auto field32 = [](const Bytes &file, size_t at, std::uint32_t v) {
        return forged(file, [&](Bytes &b) { putLE32(b, at, v); });
    };
    const auto field16 = [](const Bytes &file, size_t at, std::uint16_t v) {
        return forged(file, [&](Bytes &b) { putLE16(b, at, v); });
    };
    const std::pair<const char *, Bytes> cases[] = {
        {"NotBmp", field16(good, 0, 0x4D43)},
        {"HeaderKind", field32(good, 14, 13)},
        {"Compressed", field32(good, 30, 4)},
        {"BitCount", field16(good, 28, 7)},
        {"NoPixels", field32(good, 18, 0)},
        {"OffsetInHeaders", field32(good, 10, 20)},
        {"WiderThanTheLimits", field32(good, 18, 0x7FFFFFFF)},
        {"TallerThanTheLimits", field32(good, 22, 0x7FFFFFFF)},
        {"RunLengthPastTheLimits", field32(field32(rle, 18, 20000), 22, 20000)},
        {"TableFarAway", field32(rle, 14, 0x7FFFFF00)},
        {"RowsPastTheLimits", field32(good, 10, 0xFFFFFF00)},
        {"Empty", {}},
    };
    const LayoutCase l{false, ORBELLE_BMP_RGB, ORBELLE_BMP_TOP_DOWN, 0};
    for (const auto &[name, file] : cases) {
        const Outcome want = pullRead(file, l, true);
        EXPECT_NE(want.error, ORBELLE_BMP_OK) << name;
        for (size_t piece : {1, 4096})
            EXPECT_EQ(push(file, l, piece), want) << name << " by " << piece;
    }
}

// Runs that paint nothing go on without end: the stream is taken up to the limit, and a byte past it
// is OVER_LIMIT, as for a read of a stream.
TEST(PushErrorTest, AnEndlessRunLengthStreamStopsAtTheLimit)
{
    Bytes file = rawBmp({40, 4, 4, 8, 1, 2, colourTable(2, 4), {}});
    const size_t offset = file.size();
    orbelle_bmp_limits limits{};
    orbelle_bmp_default_limits(&limits);
    limits.max_bytes = 64 << 10;
    const size_t room = limits.max_bytes - offset;
    for (size_t i = 0; i < room / 4 + 100; ++i)
        file.insert(file.end(), {0, 2, 0, 0}); // a delta of nothing
    const LayoutCase l{false, ORBELLE_BMP_RGBA, ORBELLE_BMP_TOP_DOWN, 0};
    EXPECT_EQ(pullRead(file, l, true, &limits).error, ORBELLE_BMP_OVER_LIMIT);
    for (size_t piece : {7, 4096})
        EXPECT_EQ(push(file, l, piece, nullptr, &limits).error, ORBELLE_BMP_OVER_LIMIT) << piece;
    // Right up to the limit it is a stream that ended early: its rows unpainted.
    const Bytes upTo(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(limits.max_bytes));
    const Outcome atLimit = push(upTo, l, 4096, nullptr, &limits);
    EXPECT_EQ(atLimit, pullRead(upTo, l, true, &limits));
    EXPECT_EQ(atLimit.rows.size(), 4u);
}

const Bytes &fileNamed(const char *name)
{
    const auto &all = pictures();
    return std::find_if(all.begin(), all.end(),
                        [name](const PictureCase &c) { return std::string(c.name) == name; })
        ->file;
}

// A row callback that stops, or a ready that does: STOPPED, nothing after, and again at the end.
TEST(PushCallbackTest, StopsWhenACallbackSaysSo)
{
    const LayoutCase l{false, ORBELLE_BMP_RGB, ORBELLE_BMP_BOTTOM_UP, 0};
    for (const char *name : {"Rgb24", "Rle8"}) {
        for (size_t piece : {1, 4096}) {
            Collector c{nullptr, 0, l, nullptr, 2, nullptr, nullptr, 0};
            const Outcome got = push(fileNamed(name), l, piece, &c);
            EXPECT_EQ(got.error, ORBELLE_BMP_STOPPED) << name;
            EXPECT_EQ(got.rows.size(), 2u) << name;
            Collector early{nullptr, 0, l, nullptr, -1, nullptr, [](Collector *) { return 1; }, 0};
            const Outcome none = push(fileNamed(name), l, piece, &early);
            EXPECT_EQ(none.error, ORBELLE_BMP_STOPPED);
            EXPECT_TRUE(none.rows.empty());
            EXPECT_EQ(early.readyCalls, 1);
        }
    }
}

// The ready callback's layout is checked as a read's.
TEST(PushCallbackTest, ReadyLayoutIsChecked)
{
    const std::pair<orbelle_bmp_layout, orbelle_bmp_error> cases[] = {
        {{0, 3, ORBELLE_BMP_RGB, ORBELLE_BMP_TOP_DOWN, 0}, ORBELLE_BMP_SIZE_OUT_OF_RANGE},
        {{14, 7, ORBELLE_BMP_RGB, ORBELLE_BMP_TOP_DOWN, 0}, ORBELLE_BMP_SIZE_OUT_OF_RANGE},
        {{13, 7, 9, ORBELLE_BMP_TOP_DOWN, 0}, ORBELLE_BMP_BAD_ARGUMENT},
        {{13, 7, ORBELLE_BMP_RGB, 2, 0}, ORBELLE_BMP_BAD_ARGUMENT},
        {{13, 7, ORBELLE_BMP_RGB, ORBELLE_BMP_TOP_DOWN, 38}, ORBELLE_BMP_BAD_ARGUMENT},
        {{13, 7, ORBELLE_BMP_RGB, ORBELLE_BMP_TOP_DOWN, 1000}, ORBELLE_BMP_OVER_LIMIT},
    };
    for (const auto &[layout, want] : cases) {
        static orbelle_bmp_layout chosen;
        chosen = layout;
        Reader reader;
        const orbelle_bmp_limits limits{100, 100, 4000};
        orbelle_bmp_set_limits(reader.r, &limits);
        const orbelle_bmp_push_callbacks callbacks{
            [](void *, const orbelle_bmp_info *, orbelle_bmp_layout *l) {
                *l = chosen;
                return 0;
            },
            [](void *, int, const unsigned char *) { return 0; }, nullptr};
        ASSERT_EQ(orbelle_bmp_open_push(reader.r, &callbacks), ORBELLE_BMP_OK);
        const Bytes &file = fileNamed("Rgb24");
        EXPECT_EQ(orbelle_bmp_push(reader.r, file.data(), file.size()), want);
        EXPECT_EQ(orbelle_bmp_push(reader.r, file.data(), 1), want) << "the error is kept";
        EXPECT_EQ(orbelle_bmp_push_end(reader.r), want);
    }
}

// Inside its callbacks the reader is busy: pushes, opens and limits are refused and change
// nothing, and the push goes on to give every row.
TEST(PushCallbackTest, CallbacksThatPushAreBusy)
{
    const LayoutCase l{false, ORBELLE_BMP_RGB, ORBELLE_BMP_TOP_DOWN, 0};
    static int busy;
    for (const char *name : {"Rgb24", "Rle8"}) {
        busy = 0;
        const auto reenter = [](Collector *c) {
            const unsigned char byte = 0;
            const orbelle_bmp_limits limits{1, 1, 1};
            busy += orbelle_bmp_push(c->reader, &byte, 1) == ORBELLE_BMP_BUSY;
            busy += orbelle_bmp_push_end(c->reader) == ORBELLE_BMP_BUSY;
            busy += orbelle_bmp_set_limits(c->reader, &limits) == ORBELLE_BMP_BUSY;
            busy += orbelle_bmp_open_memory(c->reader, &byte, 1) == ORBELLE_BMP_BUSY;
            unsigned char pixels[4096];
            const orbelle_bmp_layout layout{1, 1, ORBELLE_BMP_RGB, ORBELLE_BMP_TOP_DOWN, 0};
            busy += orbelle_bmp_read(c->reader, &layout, pixels, sizeof pixels) == ORBELLE_BMP_BUSY;
            return 0;
        };
        Collector c{nullptr, 0, l, nullptr, -1, reenter, reenter, 0};
        const Outcome got = push(fileNamed(name), l, 7, &c);
        EXPECT_EQ(got, pullRead(fileNamed(name), l, false)) << name;
        EXPECT_EQ(busy, 5 * static_cast<int>(1 + got.rows.size())) << name;
    }
}

// A destroy from either callback stops the push, which releases the reader (the sanitizers and the
// allocation check watch it).
TEST(PushCallbackTest, DestroyFromACallbackStops)
{
    for (const char *name : {"Rgb24", "Rle8", "LongRows"}) {
        for (int inReady : {0, 1}) {
            for (bool shrunk : {false, true}) {
                static int rows;
                rows = 0;
                orbelle_bmp_reader *r = orbelle_bmp_create();
                const auto destroy = [](void *user, int, const unsigned char *) {
                    ++rows;
                    orbelle_bmp_destroy(static_cast<orbelle_bmp_reader *>(user));
                    return 0;
                };
                const auto destroyWhenReady = [](void *user, const orbelle_bmp_info *i,
                                                 orbelle_bmp_layout *layout) {
                    orbelle_bmp_destroy(static_cast<orbelle_bmp_reader *>(user));
                    layout->width = i->width / 2 + 1;
                    return 0;
                };
                const auto go = [](void *, const orbelle_bmp_info *i, orbelle_bmp_layout *layout) {
                    layout->width = i->width / 2 + 1;
                    layout->height = i->height / 2 + 1;
                    return 0;
                };
                orbelle_bmp_push_callbacks callbacks{inReady ? destroyWhenReady : go, destroy, r};
                if (!shrunk && !inReady)
                    callbacks.ready = [](void *, const orbelle_bmp_info *, orbelle_bmp_layout *) {
                        return 0;
                    };
                ASSERT_EQ(orbelle_bmp_open_push(r, &callbacks), ORBELLE_BMP_OK);
                const Bytes &file = fileNamed(name);
                orbelle_bmp_error why = ORBELLE_BMP_OK;
                for (size_t at = 0; at < file.size() && why == ORBELLE_BMP_OK; at += 4096)
                    why = orbelle_bmp_push(r, file.data() + at, std::min<size_t>(4096, file.size() - at));
                if (why == ORBELLE_BMP_OK)
                    why = orbelle_bmp_push_end(r); // the rows of a shrunk picture may come only at its end
                EXPECT_EQ(why, ORBELLE_BMP_STOPPED) << name;
                EXPECT_EQ(rows, inReady ? 0 : 1) << name;
            }
        }
    }
}

// The calls around a push: its arguments, a push with none under way, the reads of a pushed picture.
TEST(PushCallbackTest, CallsAroundAPush)
{
    Reader reader;
    const unsigned char byte = 'B';
    EXPECT_EQ(orbelle_bmp_open_push(nullptr, nullptr), ORBELLE_BMP_BAD_ARGUMENT);
    EXPECT_EQ(orbelle_bmp_open_push(reader.r, nullptr), ORBELLE_BMP_BAD_ARGUMENT);
    const orbelle_bmp_push_callbacks noRow{ready, nullptr, nullptr};
    EXPECT_EQ(orbelle_bmp_open_push(reader.r, &noRow), ORBELLE_BMP_BAD_ARGUMENT);
    EXPECT_EQ(orbelle_bmp_push(nullptr, &byte, 1), ORBELLE_BMP_BAD_ARGUMENT);
    EXPECT_EQ(orbelle_bmp_push_end(nullptr), ORBELLE_BMP_BAD_ARGUMENT);
    EXPECT_EQ(orbelle_bmp_push(reader.r, &byte, 1), ORBELLE_BMP_NOT_OPEN);
    const Bytes &file = fileNamed("Rgb24");
    ASSERT_EQ(orbelle_bmp_open_memory(reader.r, file.data(), file.size()), ORBELLE_BMP_OK);
    EXPECT_EQ(orbelle_bmp_push(reader.r, &byte, 1), ORBELLE_BMP_NOT_OPEN)
        << "a source that is read, not pushed";
    EXPECT_EQ(orbelle_bmp_push_end(reader.r), ORBELLE_BMP_NOT_OPEN);

    Outcome got;
    Collector c{&got,    0, {false, ORBELLE_BMP_RGB, ORBELLE_BMP_TOP_DOWN, 0}, reader.r, -1, nullptr,
                nullptr, 0};
    const orbelle_bmp_push_callbacks callbacks{ready, collectRow, &c};
    ASSERT_EQ(orbelle_bmp_open_push(reader.r, &callbacks), ORBELLE_BMP_OK);
    EXPECT_EQ(orbelle_bmp_push(reader.r, nullptr, 1), ORBELLE_BMP_BAD_ARGUMENT);
    EXPECT_EQ(orbelle_bmp_push(reader.r, nullptr, 0), ORBELLE_BMP_OK);
    const orbelle_bmp_layout layout{13, 7, ORBELLE_BMP_RGB, ORBELLE_BMP_TOP_DOWN, 0};
    std::vector<unsigned char> pixels(std::size_t{13} * 7 * 3);
    EXPECT_EQ(orbelle_bmp_read(reader.r, &layout, pixels.data(), pixels.size()), ORBELLE_BMP_NOT_OPEN);
    EXPECT_EQ(orbelle_bmp_push(reader.r, file.data(), 60), ORBELLE_BMP_OK);
    orbelle_bmp_info info{};
    EXPECT_EQ(orbelle_bmp_get_info(reader.r, &info), ORBELLE_BMP_OK);
    EXPECT_EQ(info.width, 13);
    EXPECT_EQ(c.readyCalls, 1);
    EXPECT_EQ(orbelle_bmp_read(reader.r, &layout, pixels.data(), pixels.size()), ORBELLE_BMP_CANNOT_REREAD);
    EXPECT_EQ(orbelle_bmp_push(reader.r, file.data() + 60, file.size() - 60), ORBELLE_BMP_OK);
    EXPECT_EQ(got.rows.size(), 7u);
    EXPECT_EQ(orbelle_bmp_push(reader.r, file.data(), 10), ORBELLE_BMP_OK) << "bytes past the picture";
    EXPECT_EQ(orbelle_bmp_push_end(reader.r), ORBELLE_BMP_OK);
    EXPECT_EQ(orbelle_bmp_push(reader.r, &byte, 1), ORBELLE_BMP_NOT_OPEN);
    EXPECT_EQ(orbelle_bmp_push_end(reader.r), ORBELLE_BMP_NOT_OPEN);
    EXPECT_EQ(c.readyCalls, 1);
}

Bytes fileBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Plain 32-bit pixels whose fourth byte the reader's alpha rule takes as alpha, the first pixel's
// nonzero so that IF_ANY knows it from the start: pushed, the rows of a stream read under the
// same rule, premultiplied too.
TEST(PushTest, FollowsTheAlphaRule)
{
    const int width = 5, height = 3;
    Bytes file = {'B', 'M', 0, 0,     0, 0, 0, 0,      0, 0, 54, 0, 0, 0,  40,
                  0,   0,   0, width, 0, 0, 0, height, 0, 0, 0,  1, 0, 32, 0};
    file.resize(54);
    for (int i = 0; i < width * height; ++i)
        for (int k = 0; k < 4; ++k)
            file.push_back(static_cast<unsigned char>(k == 3 ? 255 - 40 * (i % 7) : 17 * i + 60 * k));
    for (int rule : {ORBELLE_BMP_ALPHA_ALWAYS, ORBELLE_BMP_ALPHA_IF_ANY})
        for (bool shrunk : {false, true})
            for (int format :
                 {ORBELLE_BMP_RGBA, ORBELLE_BMP_BGRA_PREMULTIPLIED, ORBELLE_BMP_RGBA_PREMULTIPLIED})
                for (size_t piece : {1, 7, 4096}) {
                    const LayoutCase l{shrunk, format, ORBELLE_BMP_TOP_DOWN, ORBELLE_BMP_STRIDE_TIGHT};
                    const Outcome want = pullRead(file, l, true, nullptr, rule);
                    ASSERT_EQ(want.error, ORBELLE_BMP_OK);
                    EXPECT_EQ(push(file, l, piece, nullptr, nullptr, rule), want)
                        << "rule " << rule << " format " << format << (shrunk ? " shrunk" : " whole");
                }
}

// Other programs' files, as write_fixtures.py lists them. Of the truncated copies among them, a
// push hands out every row that came whole, and a stream read those of the pieces that came whole.
TEST(PushFixturesTest, ToolFilesGiveTheRowsOfAWholeRead)
{
    const char *dir = std::getenv("ORBELLE_TOOL_FIXTURES");
    if (dir == nullptr)
        GTEST_SKIP() << "ORBELLE_TOOL_FIXTURES names no folder";
    std::ifstream list(std::string(dir) + "/fixtures.txt");
    ASSERT_TRUE(list);
    int files = 0;
    for (std::string line; std::getline(list, line);) {
        const std::string name = line.substr(0, line.find(' '));
        const Bytes file = fileBytes(std::string(dir) + "/" + name + ".bmp");
        ASSERT_FALSE(file.empty()) << name;
        ++files;
        for (const LayoutCase &l : layouts()) {
            const Outcome want = pullRead(file, l, false);
            for (size_t piece : {1, 7, 4096}) {
                const Outcome got = push(file, l, piece);
                if (want.error == ORBELLE_BMP_OK) {
                    ASSERT_EQ(got, want) << name << " by " << piece;
                    continue;
                }
                ASSERT_EQ(got.error, want.error) << name << " by " << piece;
                ASSERT_GE(got.rows.size(), want.rows.size()) << name << " by " << piece;
                ASSERT_TRUE(std::equal(want.rows.begin(), want.rows.end(), got.rows.begin()))
                    << name << " by " << piece;
            }
        }
    }
    EXPECT_GT(files, 0);
}

} // namespace
