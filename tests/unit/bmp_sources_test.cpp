// The decoder through its C interface: one picture from every kind of source in every layout the
// caller can ask for, against one reference, padding bytes included; every bad argument; and the
// sources that cannot seek, whose length is unknown.
#include "allocation_count.h"
#include "bmp_writer.h"
#include "raw_bmp.h"

#include <orbelle/bmp.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

// What a buffer holds before a read, so that a byte the decoder leaves alone shows.
constexpr unsigned char kUnwritten = 0xAA;
// Bytes of something else before the picture in the stream that holds it.
constexpr long kContainerBytes = 1000;

// 5 pixels a row: its 24-bit rows have a padding byte, which the file sets to kUnwritten.
const Picture &picture()
{
    // Built on the first call and shared from then on, so each test compares against the same
    // pixels. The three channels follow different formulas: the pixel at x = 1, y = 2 is {42, 140,
    // 109}, so swapped channels, columns or rows show in the comparison.
    static const Picture p = [] {
        Picture q(5, 4);
        for (int y = 0; y < q.height; ++y)
            for (int x = 0; x < q.width; ++x)
                q.at(x, y) = {std::uint8_t(x * 40 + y), std::uint8_t(200 - y * 30),
                              std::uint8_t(x * 9 + y * 50)};
        return q;
    }();
    return p;
}

std::vector<std::uint8_t> pictureFile()
{
    // The file is 118 bytes: 54 of headers and four rows of 16. A row has 5 * 3 = 15 bytes of
    // pixels, so its byte 15 is the padding, at offsets 69, 85, 101 and 117. The expected output
    // has zeros there, so padding copied from the file would fail the test.
    std::vector<std::uint8_t> bytes = encodeBmp(picture());
    for (std::size_t row = 0; row < 4; ++row)
        bytes[54 + 16 * row + 15] = kUnwritten;
    return bytes;
}

// A file of its own, removed with it.
struct TempFile
{
    std::string path;
    explicit TempFile(const std::vector<std::uint8_t> &bytes)
    {
        // mkstemp writes the chosen name over the X's, so the pattern has to be a writable array.
        // It also creates and opens the file; the descriptor is closed at once because writeFile
        // goes by the name.
        char pattern[] = "/tmp/orbelle-sources-XXXXXX";
        close(mkstemp(pattern));
        path = pattern;
        writeFile(path, bytes);
    }
    ~TempFile() { std::remove(path.c_str()); }
};

// What a source holds on to while the reader reads it.
struct Held
{
    // Each Held has its own copy of the file and its own position, so a source read to its end in
    // one test doesn't affect the next.
    std::vector<std::uint8_t> bytes = pictureFile();
    std::size_t at = 0;
    FILE *stream = nullptr;
    TempFile *file = nullptr;
    ~Held()
    {
        // Only the sources that go through a FILE set the stream. The reader is destroyed before
        // this runs, so nothing reads from the stream after it is closed.
        if (stream != nullptr)
            std::fclose(stream);
        delete file;
    }
};

std::size_t readHeld(void *user, void *buffer, std::size_t size)
{
    auto *h = static_cast<Held *>(user);
    // A request past the end gives the bytes that are left, then 0 at the end. The subtraction
    // can't wrap, because at grows by no more than what is left and seekHeld refuses offsets
    // beyond the size.
    const std::size_t n = std::min(size, h->bytes.size() - h->at);
    std::memcpy(buffer, h->bytes.data() + h->at, n);
    h->at += n;
    return n;
}

int seekHeld(void *user, std::uint64_t offset)
{
    auto *h = static_cast<Held *>(user);
    // The end itself is a valid position, from which the next read gives 0 bytes. The check is
    // made on the 64-bit offset, before the cast could narrow it.
    if (offset > h->bytes.size())
        return -1;
    // The offset is absolute, counted from the start of the bytes and not from the present
    // position.
    h->at = static_cast<std::size_t>(offset);
    return 0;
}

// The bytes through a pipe, written whole before the reader starts: they fit in its buffer.
FILE *pipeOf(const std::vector<std::uint8_t> &bytes)
{
    int ends[2];
    if (pipe(ends) != 0)
        return nullptr;
    const bool written = write(ends[1], bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    // With the write end closed, the reader meets the end of the file after the last byte. Left
    // open, a read past that byte would block for ever, since this process would still count as a
    // writer.
    close(ends[1]);
    return written ? fdopen(ends[0], "rb") : nullptr;
}

// One way to open the picture. The lambdas in the table capture nothing, so they convert to this
// plain function pointer, and whatever must outlive the open goes into Held. The name becomes the
// start of the test's name.
struct SourceCase
{
    const char *name;
    orbelle_bmp_error (*open)(orbelle_bmp_reader *reader, Held *held);
};

// clang-format off
const SourceCase kSources[] = {
    {"Path", [](orbelle_bmp_reader *r, Held *h) {
        // Held keeps the file, so it is removed only when the test is done with the reader, not
        // when this lambda returns.
        h->file = new TempFile(h->bytes);
        return orbelle_bmp_open_path(r, h->file->path.c_str()); }},
    {"StreamAtAnOffset", [](orbelle_bmp_reader *r, Held *h) {
        h->stream = std::tmpfile();
        // The same filler goes before and after the picture. Offsets taken from the start of the
        // stream would land in the first 1000 bytes, and the end of the stream is not the end of
        // the picture.
        const std::vector<std::uint8_t> before(kContainerBytes, 'x');
        std::fwrite(before.data(), 1, before.size(), h->stream);
        std::fwrite(h->bytes.data(), 1, h->bytes.size(), h->stream);
        std::fwrite(before.data(), 1, before.size(), h->stream);
        // This puts the picture's first byte at the current position, where the reader is to
        // start. C also requires a reposition between writing to a stream and reading from it.
        std::fseek(h->stream, kContainerBytes, SEEK_SET);
        return orbelle_bmp_open_file(r, h->stream); }},
    {"Memory", [](orbelle_bmp_reader *r, Held *h) { return orbelle_bmp_open_memory(r, h->bytes.data(), h->bytes.size()); }},
    {"Callbacks", [](orbelle_bmp_reader *r, Held *h) {
        const orbelle_bmp_io io{readHeld, seekHeld, h};
        return orbelle_bmp_open_io(r, &io); }},
    {"CallbacksWithoutSeek", [](orbelle_bmp_reader *r, Held *h) {
        // The null seek function marks a source that can only go forward. It gets the same layouts
        // as the others, since each layout test makes a single read.
        const orbelle_bmp_io io{readHeld, nullptr, h};
        return orbelle_bmp_open_io(r, &io); }},
    {"Pipe", [](orbelle_bmp_reader *r, Held *h) {
        // A pipe that can't be made gives a null stream. The open answers that with a bad
        // argument, as the NullStream case checks, so the test stops at its assertion.
        h->stream = pipeOf(h->bytes);
        return orbelle_bmp_open_file(r, h->stream); }},
};
// clang-format on

constexpr orbelle_bmp_format kFormats[] = {ORBELLE_BMP_RGB, ORBELLE_BMP_RGBA, ORBELLE_BMP_BGR,
                                           ORBELLE_BMP_BGRA};
constexpr orbelle_bmp_order kOrders[] = {ORBELLE_BMP_BOTTOM_UP, ORBELLE_BMP_TOP_DOWN};
// The caller's own stride: room for more than the row and its alignment.
constexpr std::size_t kOwnStride = 27;
// For the 5-pixel picture these give rows of 15, 16 and 27 bytes with three channels, and of 20,
// 20 and 27 with four, so both padded and unpadded rows are covered.
constexpr std::size_t kStrides[] = {ORBELLE_BMP_STRIDE_TIGHT, ORBELLE_BMP_STRIDE_ALIGN4, kOwnStride};

// The three ways to receive the pixels: the caller's buffer, a block the library allocates, or one
// row at a time. layoutName uses the values as indexes, so its names must stay in this order.
enum class Into
{
    buffer,
    block,
    rows,
};

// The expected stride is worked out here independently of the library, and readInto checks the
// library's buffer size against it.
std::size_t strideOf(const orbelle_bmp_layout &l)
{
    const std::size_t channels = l.format == ORBELLE_BMP_RGB || l.format == ORBELLE_BMP_BGR ? 3 : 4;
    const std::size_t tight = channels * std::size_t(l.width);
    // The first two settings stand for a rule, and any other value is the stride in bytes.
    // Rounding up to 4 turns 15 into (15 + 3) / 4 * 4 = 16 and leaves 20 as it is.
    return l.stride == ORBELLE_BMP_STRIDE_TIGHT    ? tight
           : l.stride == ORBELLE_BMP_STRIDE_ALIGN4 ? (tight + 3) / 4 * 4
                                                   : l.stride;
}

// The layout's bytes of rgb, rows picture.height - 1 (top) .. 0 (bottom) as rows[y], made by hand.
std::vector<std::uint8_t> laidOut(const std::function<Rgb(int x, int yFromTop)> &pixel,
                                  const orbelle_bmp_layout &l)
{
    const std::size_t stride = strideOf(l);
    // Starting from zeros sets the expected padding, as the loop writes only the pixels at the
    // start of each row.
    std::vector<std::uint8_t> out(stride * std::size_t(l.height), 0);
    const bool bgr = l.format == ORBELLE_BMP_BGR || l.format == ORBELLE_BMP_BGRA;
    const bool alpha = l.format == ORBELLE_BMP_RGBA || l.format == ORBELLE_BMP_BGRA;
    for (int i = 0; i < l.height; ++i) {
        // The pixel function counts rows from the top, while i counts them in memory. Bottom up
        // with height 4, the first row in memory is row 3 from the top.
        const int fromTop = l.order == ORBELLE_BMP_TOP_DOWN ? i : l.height - 1 - i;
        std::uint8_t *p = out.data() + std::size_t(i) * stride;
        for (int x = 0; x < l.width; ++x) {
            const Rgb c = pixel(x, fromTop);
            *p++ = bgr ? c.b : c.r;
            *p++ = c.g;
            *p++ = bgr ? c.r : c.b;
            // The picture has no alpha of its own, so the fourth byte is expected to be fully
            // opaque.
            if (alpha)
                *p++ = 255;
        }
    }
    return out;
}

// Reads in the layout into the destination, as a block of its size.
orbelle_bmp_error readInto(orbelle_bmp_reader *r, const orbelle_bmp_layout &l, Into into,
                           std::vector<std::uint8_t> *got)
{
    std::size_t size = 0;
    // A layout that is refused here returns before got is touched.
    if (const orbelle_bmp_error why = orbelle_bmp_buffer_size(r, &l, &size); why != ORBELLE_BMP_OK)
        return why;
    EXPECT_EQ(size, strideOf(l) * std::size_t(l.height));
    // Prefilled with a value other than the zero expected in the padding, so a decoder that skips
    // the padding fails the comparison instead of passing by luck.
    got->assign(size, kUnwritten);
    switch (into) {
    case Into::buffer: return orbelle_bmp_read(r, &l, got->data(), size);
    case Into::block: {
        unsigned char *block = nullptr;
        std::size_t blockSize = 0;
        // The block belongs to the caller after a successful read and goes back through
        // orbelle_bmp_free. Copying it into got first lets all three ways share one comparison.
        const orbelle_bmp_error why = orbelle_bmp_read_alloc(r, &l, &block, &blockSize);
        if (why == ORBELLE_BMP_OK) {
            EXPECT_EQ(blockSize, size);
            std::memcpy(got->data(), block, size);
            orbelle_bmp_free(block);
        }
        return why;
    }
    case Into::rows: {
        // The row function captures nothing, as a C function pointer requires, so the destination
        // and the stride reach it through the user pointer.
        struct Rows
        {
            std::vector<std::uint8_t> *got;
            std::size_t stride;
        } rows{got, strideOf(l)};
        return orbelle_bmp_read_rows(
            r, &l,
            [](void *user, int y, const unsigned char *row) {
                auto *rs = static_cast<Rows *>(user);
                // y counts rows in the order of the layout, so it serves directly as the row's
                // index in memory. The whole stride is copied, which brings the row's padding into
                // the comparison too.
                std::memcpy(rs->got->data() + std::size_t(y) * rs->stride, row, rs->stride);
                // Zero asks for the next row. The RowFunctionStops case shows that returning 1
                // ends the read.
                return 0;
            },
            &rows);
    }
    }
    return ORBELLE_BMP_BAD_ARGUMENT;
}

using LayoutCase = std::tuple<SourceCase, orbelle_bmp_format, orbelle_bmp_order, std::size_t, Into>;

// The full product of the tables: 6 sources, 4 formats, 2 orders, 3 strides and 3 destinations
// make 432 tests.
class LayoutTest : public ::testing::TestWithParam<LayoutCase>
{};

TEST_P(LayoutTest, GivesThePictureInTheLayoutWithZeroPadding)
{
    const auto &[source, format, order, stride, into] = GetParam();
    const orbelle_bmp_layout layout{picture().width, picture().height, format, order, stride};
    // Counted after picture() has run on the line above, so whatever that static keeps for good is
    // in both counts and doesn't look like a leak.
    const long before = outstandingBlocks();
    {
        // The inner scope ends the source and the result before the second count. Held is declared
        // first and the reader destroyed by hand at the end, so the source outlives the reader.
        Held held;
        orbelle_bmp_reader *reader = orbelle_bmp_create();
        ASSERT_EQ(source.open(reader, &held), ORBELLE_BMP_OK);
        std::vector<std::uint8_t> got;
        EXPECT_EQ(readInto(reader, layout, into, &got), ORBELLE_BMP_OK);
        const auto pixel = [](int x, int fromTop) { return picture().at(x, fromTop); };
        EXPECT_EQ(got, laidOut(pixel, layout));
        orbelle_bmp_destroy(reader);
    }
    EXPECT_EQ(outstandingBlocks(), before);
}

std::string layoutName(const ::testing::TestParamInfo<LayoutCase> &info)
{
    // Indexed by the format's value, so the order must match the constants. A full name reads like
    // PipeBgraTopDownOwnRows; Google Test needs each name to be unique and made of letters, digits
    // and underscores.
    static const char *const formats[] = {"Rgb", "Rgba", "Bgr", "Bgra"};
    static const char *const intos[] = {"Buffer", "Block", "Rows"};
    const auto &[source, format, order, stride, into] = info.param;
    const char *strideName = stride == ORBELLE_BMP_STRIDE_TIGHT    ? "Tight"
                             : stride == ORBELLE_BMP_STRIDE_ALIGN4 ? "Align4"
                                                                   : "Own";
    return std::string(source.name) + formats[format] +
           (order == ORBELLE_BMP_TOP_DOWN ? "TopDown" : "BottomUp") + strideName + intos[int(into)];
}

INSTANTIATE_TEST_SUITE_P(Sources, LayoutTest,
                         ::testing::Combine(::testing::ValuesIn(kSources), ::testing::ValuesIn(kFormats),
                                            ::testing::ValuesIn(kOrders), ::testing::ValuesIn(kStrides),
                                            ::testing::Values(Into::buffer, Into::block, Into::rows)),
                         layoutName);

using ShrunkCase = std::tuple<orbelle_bmp_format, orbelle_bmp_order, std::size_t, Into>;

// Every layout but at one reduced size, 3 by 2 from 5 by 4. The expected pixels come from the
// decoder itself, so these tests check how scaled pixels are laid out, not whether the scaling
// gives the right colours.
class ShrunkLayoutTest : public ::testing::TestWithParam<ShrunkCase>
{};

// Shrunk, the scaler's rows go through the same output stage: the bytes of the first layout
// (RGB, bottom row first, 4-aligned), laid out again.
TEST_P(ShrunkLayoutTest, GivesTheFirstLayoutsPixelsInTheLayout)
{
    const auto &[format, order, stride, into] = GetParam();
    const std::vector<std::uint8_t> bytes = pictureFile();
    orbelle_bmp_reader *reader = orbelle_bmp_create();
    ASSERT_EQ(orbelle_bmp_open_memory(reader, bytes.data(), bytes.size()), ORBELLE_BMP_OK);
    const orbelle_bmp_layout first{3, 2, ORBELLE_BMP_RGB, ORBELLE_BMP_BOTTOM_UP, ORBELLE_BMP_STRIDE_ALIGN4};
    std::vector<std::uint8_t> rgb, got;
    // The same reader is read twice. That works because the source is in memory; over a pipe the
    // second read would fail, as SecondReadCannotBeMade shows.
    ASSERT_EQ(readInto(reader, first, Into::buffer, &rgb), ORBELLE_BMP_OK);
    const orbelle_bmp_layout layout{3, 2, format, order, stride};
    EXPECT_EQ(readInto(reader, layout, into, &got), ORBELLE_BMP_OK);
    const auto pixel = [&](int x, int fromTop) {
        // The reference has rows of 9 bytes padded to 12, bottom row first. So the top row,
        // fromTop 0, starts at byte 12 and the bottom row at byte 0.
        const std::uint8_t *p = rgb.data() + std::size_t(1 - fromTop) * 12 + 3 * std::size_t(x);
        return Rgb{p[0], p[1], p[2]};
    };
    EXPECT_EQ(got, laidOut(pixel, layout));
    orbelle_bmp_destroy(reader);
}

INSTANTIATE_TEST_SUITE_P(Layouts, ShrunkLayoutTest,
                         ::testing::Combine(::testing::ValuesIn(kFormats), ::testing::ValuesIn(kOrders),
                                            ::testing::ValuesIn(kStrides),
                                            ::testing::Values(Into::buffer, Into::block, Into::rows)));

// A reader with the picture open from memory, for the calls after an open.
struct OpenReader
{
    // Members are initialised in the order they are declared, so the bytes and the reader both
    // exist when the constructor's body opens one from the other.
    std::vector<std::uint8_t> bytes = pictureFile();
    orbelle_bmp_reader *reader = orbelle_bmp_create();
    OpenReader() { orbelle_bmp_open_memory(reader, bytes.data(), bytes.size()); }
    ~OpenReader() { orbelle_bmp_destroy(reader); }
};

// The valid layout that the argument cases start from, each spoiling one thing. It needs 16 * 4 =
// 64 bytes, so the BufferTooShort case offers 63.
const orbelle_bmp_layout kWhole{5, 4, ORBELLE_BMP_RGB, ORBELLE_BMP_BOTTOM_UP, ORBELLE_BMP_STRIDE_ALIGN4};
// These outputs are at namespace scope because the case lambdas can't capture. Tests share them,
// so a value left by one is still there for the next unless it is reset.
unsigned char buffer[256];
unsigned char *block;
std::size_t size;
orbelle_bmp_info info;
orbelle_bmp_limits limits;
int noRows(void *, int, const unsigned char *) { return 0; }

struct ArgumentCase
{
    const char *name;
    orbelle_bmp_error why;
    orbelle_bmp_error (*call)(OpenReader &open);
};

class ArgumentTest : public ::testing::TestWithParam<ArgumentCase>
{};

// Refused with their error, nothing written, nothing kept.
TEST_P(ArgumentTest, IsRefusedWithItsError)
{
    const long before = outstandingBlocks();
    {
        OpenReader open;
        // The block is shared between tests, so it is cleared here. A refused call that stored a
        // pointer would then show in the check after it.
        block = nullptr;
        EXPECT_EQ(GetParam().call(open), GetParam().why);
        EXPECT_EQ(block, nullptr);
    }
    EXPECT_EQ(outstandingBlocks(), before);
}

// Changes a copy, so kWhole stays valid for the other cases. The generic lambdas passed in capture
// nothing and convert to this function pointer.
orbelle_bmp_layout with(void (*change)(orbelle_bmp_layout &))
{
    orbelle_bmp_layout l = kWhole;
    change(l);
    return l;
}

constexpr orbelle_bmp_error kBad = ORBELLE_BMP_BAD_ARGUMENT;

// clang-format off
const ArgumentCase kArguments[] = {
    {"NullPath", kBad, [](OpenReader &o) { return orbelle_bmp_open_path(o.reader, nullptr); }},
    {"NullStream", kBad, [](OpenReader &o) { return orbelle_bmp_open_file(o.reader, nullptr); }},
    {"NullData", kBad, [](OpenReader &o) { return orbelle_bmp_open_memory(o.reader, nullptr, 10); }},
    {"NullIo", kBad, [](OpenReader &o) { return orbelle_bmp_open_io(o.reader, nullptr); }},
    {"IoWithoutRead", kBad, [](OpenReader &o) { const orbelle_bmp_io io{nullptr, nullptr, nullptr}; return orbelle_bmp_open_io(o.reader, &io); }},
    {"ReadersOwnStream", kBad, [](OpenReader &o) {
        TempFile file(o.bytes);
        orbelle_bmp_open_path(o.reader, file.path.c_str());
        return orbelle_bmp_open_file(o.reader, orbelle_bmp_stream(o.reader)); }},
    {"NullReaderOpen", kBad, [](OpenReader &o) { return orbelle_bmp_open_memory(nullptr, o.bytes.data(), o.bytes.size()); }},
    {"NullReaderRead", kBad, [](OpenReader &) { return orbelle_bmp_read(nullptr, &kWhole, buffer, sizeof buffer); }},
    {"NullReaderInfo", kBad, [](OpenReader &) { return orbelle_bmp_get_info(nullptr, &info); }},
    {"NullInfo", kBad, [](OpenReader &o) { return orbelle_bmp_get_info(o.reader, nullptr); }},
    {"NullLimits", kBad, [](OpenReader &o) { return orbelle_bmp_set_limits(o.reader, nullptr); }},
    {"NullReaderLimits", kBad, [](OpenReader &) { return orbelle_bmp_set_limits(nullptr, &limits); }},
    {"NullLayout", kBad, [](OpenReader &o) { return orbelle_bmp_read(o.reader, nullptr, buffer, sizeof buffer); }},
    {"NullSize", kBad, [](OpenReader &o) { return orbelle_bmp_buffer_size(o.reader, &kWhole, nullptr); }},
    {"NullBuffer", kBad, [](OpenReader &o) { return orbelle_bmp_read(o.reader, &kWhole, nullptr, 80); }},
    {"NullPixels", kBad, [](OpenReader &o) { return orbelle_bmp_read_alloc(o.reader, &kWhole, nullptr, &size); }},
    {"NullRowFunction", kBad, [](OpenReader &o) { return orbelle_bmp_read_rows(o.reader, &kWhole, nullptr, nullptr); }},
    {"UnknownFormat", kBad, [](OpenReader &o) {
        const orbelle_bmp_layout l = with([](auto &l) { l.format = ORBELLE_BMP_BGRA_PREMULTIPLIED + 1; });
        return orbelle_bmp_read_alloc(o.reader, &l, &block, &size); }},
    {"UnknownOrder", kBad, [](OpenReader &o) {
        const orbelle_bmp_layout l = with([](auto &l) { l.order = 2; });
        return orbelle_bmp_read_alloc(o.reader, &l, &block, &size); }},
    {"StrideTooSmall", kBad, [](OpenReader &o) {
        const orbelle_bmp_layout l = with([](auto &l) { l.stride = 14; });
        return orbelle_bmp_read(o.reader, &l, buffer, sizeof buffer); }},
    {"BufferTooShort", ORBELLE_BMP_BUFFER_TOO_SMALL, [](OpenReader &o) { return orbelle_bmp_read(o.reader, &kWhole, buffer, 63); }},
    {"TooWide", ORBELLE_BMP_SIZE_OUT_OF_RANGE, [](OpenReader &o) {
        const orbelle_bmp_layout l = with([](auto &l) { l.width = 6; });
        return orbelle_bmp_read_alloc(o.reader, &l, &block, &size); }},
    {"NoHeight", ORBELLE_BMP_SIZE_OUT_OF_RANGE, [](OpenReader &o) {
        const orbelle_bmp_layout l = with([](auto &l) { l.height = 0; });
        return orbelle_bmp_read_rows(o.reader, &l, noRows, nullptr); }},
    {"ReadBeforeOpen", ORBELLE_BMP_NOT_OPEN, [](OpenReader &) {
        orbelle_bmp_reader *r = orbelle_bmp_create();
        const orbelle_bmp_error why = orbelle_bmp_read_alloc(r, &kWhole, &block, &size);
        orbelle_bmp_destroy(r);
        return why; }},
    {"SizeOfCallersStrideTooLarge", ORBELLE_BMP_TOO_LARGE, [](OpenReader &o) {
        const orbelle_bmp_layout l = with([](auto &l) { l.stride = SIZE_MAX / 2; });
        return orbelle_bmp_buffer_size(o.reader, &l, &size); }},
    {"RowFunctionStops", ORBELLE_BMP_STOPPED, [](OpenReader &o) {
        return orbelle_bmp_read_rows(o.reader, &kWhole, [](void *, int, const unsigned char *) { return 1; }, nullptr); }},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Calls, ArgumentTest, ::testing::ValuesIn(kArguments),
                         [](const ::testing::TestParamInfo<ArgumentCase> &info) {
                             return std::string(info.param.name);
                         });

// The C++ layer's block read, given nowhere to put the block.
TEST(BmpReaderLayer, PixelsWithoutAPlaceAreABadArgument)
{
    const std::vector<std::uint8_t> bytes = pictureFile();
    const long before = outstandingBlocks();
    {
        orbelle::BmpReader reader;
        ASSERT_EQ(reader.openMemory(bytes.data(), bytes.size()), orbelle::BmpError::none);
        // 3 by 3 fits within the picture, which leaves the null pointer as the only reason to
        // refuse.
        EXPECT_EQ(reader.readPixels(3, 3, nullptr), orbelle::BmpError::badArgument);
    }
    EXPECT_EQ(outstandingBlocks(), before);
}

// The C++ layer's reads in the caller's layout are the C interface's, row callback included.
TEST(BmpReaderLayer, ReadsInTheLayoutAsTheCInterfaceDoes)
{
    Held held;
    orbelle::BmpReader reader;
    ASSERT_EQ(reader.setLimits(orbelle::BmpLimits{5, 4, 118}), orbelle::BmpError::none);
    ASSERT_EQ(reader.open(orbelle::BmpIo{readHeld, nullptr, &held}), orbelle::BmpError::none);
    EXPECT_EQ(reader.info().bits_per_pixel, 24u);
    const orbelle::OutputLayout layout{5, 4, ORBELLE_BMP_BGRA, ORBELLE_BMP_TOP_DOWN, kOwnStride};
    std::size_t size = 0;
    ASSERT_EQ(reader.bufferSize(layout, &size), orbelle::BmpError::none);
    std::vector<std::uint8_t> got(size, kUnwritten);
    const auto row = [&](int y, const unsigned char *bytes) {
        std::memcpy(got.data() + std::size_t(y) * kOwnStride, bytes, kOwnStride);
        return true;
    };
    EXPECT_EQ(reader.readRows(layout, row), orbelle::BmpError::none);
    EXPECT_EQ(got, laidOut([](int x, int fromTop) { return picture().at(x, fromTop); }, layout));
    EXPECT_EQ(reader.readPixels(layout, got.data(), got.size()), orbelle::BmpError::cannotReread);
}

// A source that cannot seek is read once, at whatever size; the next read says so.
TEST(BmpPipe, SecondReadCannotBeMade)
{
    // Width 5 shrinks only the height, and width 2 shrinks both sides.
    for (const int width : {5, 2}) {
        Held held;
        held.stream = pipeOf(held.bytes);
        orbelle_bmp_reader *reader = orbelle_bmp_create();
        ASSERT_EQ(orbelle_bmp_open_file(reader, held.stream), ORBELLE_BMP_OK);
        const orbelle_bmp_layout l = with([](auto &l) { l.height = 2; });
        const orbelle_bmp_layout layout{width, 2, l.format, l.order, l.stride};
        EXPECT_EQ(orbelle_bmp_read(reader, &layout, buffer, sizeof buffer), ORBELLE_BMP_OK);
        // The call is the same as the one before it, so only the used-up source can make the
        // answer differ.
        EXPECT_EQ(orbelle_bmp_read(reader, &layout, buffer, sizeof buffer), ORBELLE_BMP_CANNOT_REREAD);
        orbelle_bmp_destroy(reader);
    }
}

struct PipeCase
{
    const char *name;
    std::vector<std::uint8_t> bytes;
    // The values are the largest width, height and bytes, each still allowed when met exactly: the
    // whole picture passes with {5, 4, 118}. The bytes include the headers, so 100 by 100 pixels
    // need 54 + 30000 and go over a limit of 30000.
    orbelle_bmp_limits limits;
    // The outcome of the open or, if that succeeds, of the read after it.
    orbelle_bmp_error why;
};

class PipeTest : public ::testing::TestWithParam<PipeCase>
{};

// Over a pipe the length is unknown: headers past the limits stop the open before anything is
// allocated for the pixels, and a pipe that ends early is a truncated picture.
TEST_P(PipeTest, StopsWithinTheLimits)
{
    const PipeCase &c = GetParam();
    // Counted from before the stream, whose buffer a static C library takes through the counter.
    const long before = outstandingBlocks();
    FILE *stream = pipeOf(c.bytes);
    ASSERT_NE(stream, nullptr);
    largestBlockSinceLastAsked();
    orbelle_bmp_reader *reader = orbelle_bmp_create();
    ASSERT_EQ(orbelle_bmp_set_limits(reader, &c.limits), ORBELLE_BMP_OK);
    orbelle_bmp_error why = orbelle_bmp_open_file(reader, stream);
    orbelle_bmp_info i{};
    orbelle_bmp_get_info(reader, &i);
    if (why == ORBELLE_BMP_OK) {
        const orbelle_bmp_layout l{i.width, i.height, ORBELLE_BMP_RGB, ORBELLE_BMP_BOTTOM_UP,
                                   ORBELLE_BMP_STRIDE_ALIGN4};
        why = orbelle_bmp_read_alloc(reader, &l, &block, &size);
        if (why == ORBELLE_BMP_OK)
            orbelle_bmp_free(block);
    }
    orbelle_bmp_destroy(reader);
    std::fclose(stream);
    EXPECT_EQ(why, c.why);
    EXPECT_EQ(outstandingBlocks(), before);
    EXPECT_LE(largestBlockSinceLastAsked(), std::max<std::size_t>(c.limits.max_bytes, 64 << 10));
}

// A small valid file whose headers claim another size. Only the width at offset 18 and the height
// at offset 22 change; the other header fields still describe 5 by 4.
std::vector<std::uint8_t> claiming(int width, int height, std::size_t length)
{
    std::vector<std::uint8_t> bytes = encodeBmp(Picture(5, 4));
    putLE32(bytes, 18, std::uint32_t(width));
    putLE32(bytes, 22, std::uint32_t(height));
    // Cuts the file or extends it with zeros. The 101 by 1 claim needs 54 + 304 = 358 bytes and
    // gets 400, so only the limit can stop it. The 100 by 100 claim gets 300 of its 30054 bytes
    // and, within the limits, ends early.
    bytes.resize(length);
    return bytes;
}

// Under these, 30000 by 30000 is refused: its pixels alone would take 2,700,000,000 bytes.
constexpr orbelle_bmp_limits kDefaults{ORBELLE_BMP_DEFAULT_MAX_SIDE, ORBELLE_BMP_DEFAULT_MAX_SIDE,
                                       ORBELLE_BMP_DEFAULT_MAX_BYTES};

// clang-format off
INSTANTIATE_TEST_SUITE_P(Headers, PipeTest, ::testing::Values(
    PipeCase{"HugeClaimPastTheDefaultBytes", claiming(30000, 30000, 100), kDefaults, ORBELLE_BMP_OVER_LIMIT},
    PipeCase{"WiderThanTheLimit", claiming(101, 1, 400), {100, 100, 1 << 20}, ORBELLE_BMP_OVER_LIMIT},
    PipeCase{"TallerThanTheLimit", claiming(1, 101, 600), {100, 100, 1 << 20}, ORBELLE_BMP_OVER_LIMIT},
    PipeCase{"PastTheBytesLimit", claiming(100, 100, 300), {1000, 1000, 30000}, ORBELLE_BMP_OVER_LIMIT},
    PipeCase{"WithinTheLimitsButEndingEarly", claiming(100, 100, 300), kDefaults, ORBELLE_BMP_TRUNCATED},
    PipeCase{"EndingBeforeThePixelsBegin", claiming(5, 4, 54), kDefaults, ORBELLE_BMP_TRUNCATED},
    PipeCase{"WholeAndWithinTheLimits", pictureFile(), {5, 4, 118}, ORBELLE_BMP_OK}),
    [](const ::testing::TestParamInfo<PipeCase> &info) { return std::string(info.param.name); });
// clang-format on

TEST(BmpInfo, SaysWhatTheHeadersSay)
{
    OpenReader open;
    orbelle_bmp_info i{};
    ASSERT_EQ(orbelle_bmp_get_info(open.reader, &i), ORBELLE_BMP_OK);
    // The 40-byte information header follows the 14-byte file header, which makes the 54 bytes
    // before the pixels.
    EXPECT_EQ(i.info_size, 40u);
    EXPECT_EQ(i.width, 5);
    EXPECT_EQ(i.height, 4);
    EXPECT_EQ(i.bits_per_pixel, 24u);
    EXPECT_EQ(i.compression, 0u);
    // 24-bit pixels hold their colours directly, so the file has no palette to count.
    EXPECT_EQ(i.colours, 0u);
    EXPECT_EQ(i.has_alpha, 0);
    // The version the library reports at run time must be the one in the header these tests were
    // compiled with.
    EXPECT_STREQ(orbelle_bmp_version(), ORBELLE_BMP_VERSION_STRING);
}

// A plain or bit-field 32-bit picture of every narrow width in every layout: the short rows' packed
// path must give what the wide one gives.
using NarrowCase = std::tuple<int, bool, orbelle_bmp_format, orbelle_bmp_order, std::size_t>;

class Narrow32BitTest : public ::testing::TestWithParam<NarrowCase>
{};

TEST_P(Narrow32BitTest, GivesThePictureInTheLayout)
{
    const auto &[width, bitfields, format, order, stride] = GetParam();
    Picture p(width, 3);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            p.at(x, y) = {std::uint8_t(3 + x), std::uint8_t(100 + y), std::uint8_t(200 + x + y)};
    const BmpLayout bits32 = BmpLayout().bits(32);
    const std::vector<std::uint8_t> bytes =
        encodeBmp(p, bitfields ? bits32.masks(0xFF0000, 0xFF00, 0xFF) : bits32);
    orbelle_bmp_reader *reader = orbelle_bmp_create();
    ASSERT_EQ(orbelle_bmp_open_memory(reader, bytes.data(), bytes.size()), ORBELLE_BMP_OK);
    // The caller's own stride, odd and past any pixel's row.
    const orbelle_bmp_layout layout{width, p.height, format, order,
                                    stride == kOwnStride ? 4 * std::size_t(width) + 7 : stride};
    std::vector<std::uint8_t> got;
    EXPECT_EQ(readInto(reader, layout, Into::buffer, &got), ORBELLE_BMP_OK);
    EXPECT_EQ(got, laidOut([&](int x, int fromTop) { return p.at(x, fromTop); }, layout));
    orbelle_bmp_destroy(reader);
}

INSTANTIATE_TEST_SUITE_P(Widths, Narrow32BitTest,
                         ::testing::Combine(::testing::Range(1, 18), ::testing::Bool(),
                                            ::testing::ValuesIn(kFormats), ::testing::ValuesIn(kOrders),
                                            ::testing::ValuesIn(kStrides)));

// A source of the caller's callbacks that gives its head, then its filler over and over without
// end, and counts what it gives; from byte overcountFrom on, a read says it gave more than asked.
struct Endless
{
    std::vector<std::uint8_t> head;
    std::vector<std::uint8_t> filler{0};
    std::uint64_t overcountFrom = UINT64_MAX;
    std::size_t overcount = 1; // added to the size asked; SIZE_MAX says (size_t)-1 whatever it was
    std::uint64_t at = 0;
    std::uint64_t given = 0;

    static std::size_t read(void *user, void *buffer, std::size_t size)
    {
        auto *e = static_cast<Endless *>(user);
        auto *out = static_cast<std::uint8_t *>(buffer);
        for (std::size_t i = 0; i < size; ++i, ++e->at)
            out[i] = e->at < e->head.size() ? e->head[e->at]
                                            : e->filler[(e->at - e->head.size()) % e->filler.size()];
        e->given += size;
        if (e->at > e->overcountFrom)
            return e->overcount == SIZE_MAX ? SIZE_MAX : size + e->overcount;
        return size;
    }
    static int seek(void *user, std::uint64_t offset)
    {
        static_cast<Endless *>(user)->at = offset;
        return 0;
    }
    orbelle_bmp_io io(bool seekable) { return {read, seekable ? seek : nullptr, this}; }
};

// The headers of a run-length picture of width x height, its stream left to the caller.
std::vector<std::uint8_t> runLengthHeaders(int bits, int width, int height)
{
    return rawBmp({40, width, height, bits, bits == 8 ? 1u : 2u, 2, colourTable(2, 4), {}});
}

// Opens the source with the limits and reads it whole as RGB, bottom row first.
orbelle_bmp_error openAndRead(orbelle_bmp_reader *r, const orbelle_bmp_limits &l,
                              const std::function<orbelle_bmp_error(orbelle_bmp_reader *)> &open,
                              int width = 0, int height = 0)
{
    if (const orbelle_bmp_error why = orbelle_bmp_set_limits(r, &l); why != ORBELLE_BMP_OK)
        return why;
    if (const orbelle_bmp_error why = open(r); why != ORBELLE_BMP_OK)
        return why;
    orbelle_bmp_info i{};
    orbelle_bmp_get_info(r, &i);
    const orbelle_bmp_layout layout{width > 0 ? width : i.width, height > 0 ? height : i.height,
                                    ORBELLE_BMP_RGB, ORBELLE_BMP_BOTTOM_UP, ORBELLE_BMP_STRIDE_ALIGN4};
    unsigned char *pixels = nullptr;
    const orbelle_bmp_error why = orbelle_bmp_read_alloc(r, &layout, &pixels, nullptr);
    orbelle_bmp_free(pixels);
    return why;
}

orbelle_bmp_error overIo(orbelle_bmp_reader *r, const orbelle_bmp_limits &l, Endless &e, bool seekable)
{
    const orbelle_bmp_io io = e.io(seekable);
    return openAndRead(r, l, [&](orbelle_bmp_reader *reader) { return orbelle_bmp_open_io(reader, &io); });
}

constexpr orbelle_bmp_limits kOneMiB{1 << 20, 1 << 20, 1 << 20};

// Files made before any test counts blocks: a static C++ library's allocations go through the counter.
const std::vector<std::uint8_t> kPicture = pictureFile();
// 64 bytes that claim 2^31 pixels: a read would paint them all.
const std::vector<std::uint8_t> kBillionsOfRuns = [] {
    std::vector<std::uint8_t> f = runLengthHeaders(4, 65536, 32767);
    f.insert(f.end(), {0, 1});
    f.resize(64);
    return f;
}();

// What a callback of the reader's own read did to it, and what that call returned.
struct Reentry
{
    orbelle_bmp_reader *reader;
    std::vector<std::uint8_t> other = pictureFile();
    orbelle_bmp_error (*call)(Reentry *);
    orbelle_bmp_error got = ORBELLE_BMP_OK;
    static int row(void *user, int, const unsigned char *)
    {
        auto *re = static_cast<Reentry *>(user);
        re->got = re->call(re);
        return 0;
    }
};

// Reads the picture row by row with a callback that makes the call on its own reader: the call is
// refused as busy and the read goes on.
orbelle_bmp_error fromRowCallback(orbelle_bmp_error (*call)(Reentry *))
{
    OpenReader open;
    Reentry re{open.reader, pictureFile(), call};
    EXPECT_EQ(orbelle_bmp_read_rows(open.reader, &kWhole, Reentry::row, &re), ORBELLE_BMP_OK);
    return re.got;
}

struct HostileCase
{
    const char *name;
    orbelle_bmp_error why;
    std::function<orbelle_bmp_error(orbelle_bmp_reader *)> attack;
};

void PrintTo(const HostileCase &c, std::ostream *os) { *os << c.name; }

class HostileTest : public ::testing::TestWithParam<HostileCase>
{};

// Refused with its error, and whatever the file claims, nothing large allocated and nothing kept.
TEST_P(HostileTest, IsRefusedWithinBoundedMemory)
{
    const long before = outstandingBlocks();
    largestBlockSinceLastAsked();
    orbelle_bmp_reader *reader = orbelle_bmp_create();
    EXPECT_EQ(GetParam().attack(reader), GetParam().why);
    orbelle_bmp_destroy(reader);
    EXPECT_EQ(outstandingBlocks(), before);
    EXPECT_LE(largestBlockSinceLastAsked(), std::size_t{16} << 20);
}

constexpr orbelle_bmp_error kOverLimit = ORBELLE_BMP_OVER_LIMIT;

// clang-format off
const HostileCase kHostile[] = {
    // Runs that paint nothing once a row is full, then deltas of nothing, without end.
    {"RunsPastTheRowWithoutEnd", kOverLimit, [](orbelle_bmp_reader *r) {
        Endless e{runLengthHeaders(8, 4, 4), {'y', '\n'}};
        const orbelle_bmp_error why = overIo(r, kOneMiB, e, false);
        EXPECT_LE(e.given, kOneMiB.max_bytes + 1); // one byte past it says the stream goes on
        return why; }},
    {"DeltasOfNothingWithoutEnd", kOverLimit, [](orbelle_bmp_reader *r) {
        Endless e{runLengthHeaders(4, 4, 4), {0, 2, 0, 0}};
        const orbelle_bmp_error why = overIo(r, kOneMiB, e, true);
        EXPECT_LE(e.given, kOneMiB.max_bytes + 1);
        return why; }},
    // A stream cut before its last end of line, whose source ends right at the limit, is a picture.
    {"RunLengthEndingAtTheLimit", ORBELLE_BMP_OK, [](orbelle_bmp_reader *r) {
        Held held;
        held.bytes = encodeRle8Bmp(picture());
        held.bytes.resize(held.bytes.size() - 4);
        const orbelle_bmp_io io{readHeld, nullptr, &held};
        return openAndRead(r, {5, 4, held.bytes.size()}, [&](orbelle_bmp_reader *reader) {
            return orbelle_bmp_open_io(reader, &io); }); }},
    {"RunLengthClaimingBillionsOfPixels", kOverLimit, [](orbelle_bmp_reader *r) {
        return openAndRead(r, kDefaults, [](orbelle_bmp_reader *reader) {
            return orbelle_bmp_open_memory(reader, kBillionsOfRuns.data(), kBillionsOfRuns.size()); }, 1, 1); }},
    // Stored at a bit a pixel, made at three bytes: the open takes the stored rows, the read its output.
    {"OneBitClaimPastTheDefaultBytes", kOverLimit, [](orbelle_bmp_reader *r) {
        Endless e{rawBmp({40, 1 << 24, 512, 1, 0, 2, colourTable(2, 4), {}})};
        return overIo(r, kDefaults, e, false); }},
    // 64 MiB stored, 1.5 GiB made: addressable on 32 bits too, but past the limit.
    {"OneBitClaimWhoseOutputIsPastTheLimit", kOverLimit, [](orbelle_bmp_reader *r) {
        Endless e{rawBmp({40, 1 << 20, 512, 1, 0, 2, colourTable(2, 4), {}})};
        return overIo(r, {1 << 24, 1 << 24, std::uint64_t{1} << 30}, e, false); }},
    {"OutputOneBytePastTheLimit", kOverLimit, [](orbelle_bmp_reader *r) {
        return openAndRead(r, {5, 4, 63}, [](orbelle_bmp_reader *reader) {
            return orbelle_bmp_open_memory(reader, kPicture.data(), kPicture.size()); }); }},
    {"OutputAtTheLimit", ORBELLE_BMP_OK, [](orbelle_bmp_reader *r) {
        return openAndRead(r, {5, 4, 64}, [](orbelle_bmp_reader *reader) {
            return orbelle_bmp_open_memory(reader, kPicture.data(), kPicture.size()); }); }},
    // An info header that says it is 4 GiB long, before a colour table.
    {"HugeInfoHeaderWithoutSeek", kOverLimit, [](orbelle_bmp_reader *r) {
        Endless e{forged(rawBmp({40, 4, 4, 8, 0, 0, {}, {}}), [](auto &b) { putLE32(b, 10, 0xFFFFFFFF); putLE32(b, 14, 0xFFFFFE00); b.resize(70); })};
        const orbelle_bmp_error why = overIo(r, kOneMiB, e, false);
        EXPECT_LE(e.given, kOneMiB.max_bytes);
        return why; }},
    {"HugeInfoHeaderWithSeek", kOverLimit, [](orbelle_bmp_reader *r) {
        Endless e{forged(rawBmp({40, 4, 4, 8, 0, 0, {}, {}}), [](auto &b) { putLE32(b, 10, 0xFFFFFFFF); putLE32(b, 14, 0xFFFFFE00); b.resize(70); })};
        const orbelle_bmp_error why = overIo(r, kOneMiB, e, true);
        EXPECT_LE(e.given, kOneMiB.max_bytes);
        return why; }},
    // A read callback that says it gave more than it was asked, as read(2) does with -1 on an error.
    {"CallbackOvercountsInTheHeaders", ORBELLE_BMP_CANNOT_READ, [](orbelle_bmp_reader *r) {
        Endless e{pictureFile(), {0}, 0, SIZE_MAX};
        return overIo(r, kDefaults, e, true); }},
    {"CallbackOvercountsInTheRows", ORBELLE_BMP_CANNOT_READ, [](orbelle_bmp_reader *r) {
        Endless e{pictureFile(), {0}, 60, 1};
        return overIo(r, kDefaults, e, false); }},
    {"CallbackOvercountsInARunLengthStream", ORBELLE_BMP_CANNOT_READ, [](orbelle_bmp_reader *r) {
        Endless e{runLengthHeaders(8, 4, 4), {0, 0}, 80, SIZE_MAX};
        return overIo(r, kDefaults, e, true); }},
    // Calls on the reader from inside its own read.
    {"OpenFromARowCallback", ORBELLE_BMP_BUSY, [](orbelle_bmp_reader *) {
        return fromRowCallback([](Reentry *re) { return orbelle_bmp_open_memory(re->reader, re->other.data(), re->other.size()); }); }},
    {"ReadFromARowCallback", ORBELLE_BMP_BUSY, [](orbelle_bmp_reader *) {
        return fromRowCallback([](Reentry *re) { return orbelle_bmp_read(re->reader, &kWhole, buffer, sizeof buffer); }); }},
    {"LimitsFromARowCallback", ORBELLE_BMP_BUSY, [](orbelle_bmp_reader *) {
        return fromRowCallback([](Reentry *re) { return orbelle_bmp_set_limits(re->reader, &kDefaults); }); }},
    {"InfoFromARowCallback", ORBELLE_BMP_OK, [](orbelle_bmp_reader *) {
        return fromRowCallback([](Reentry *re) { return orbelle_bmp_get_info(re->reader, &info); }); }},
    {"OpenFromTheSourcesReadCallback", ORBELLE_BMP_BUSY, [](orbelle_bmp_reader *r) {
        struct Inner { Held held; orbelle_bmp_reader *reader; orbelle_bmp_error got; } in{{}, r, ORBELLE_BMP_OK};
        const orbelle_bmp_io io{[](void *user, void *b, std::size_t n) {
            auto *i = static_cast<Inner *>(user);
            if (i->got == ORBELLE_BMP_OK)
                i->got = orbelle_bmp_open_memory(i->reader, i->held.bytes.data(), i->held.bytes.size());
            return readHeld(&i->held, b, n); }, nullptr, &in};
        EXPECT_EQ(orbelle_bmp_open_io(r, &io), ORBELLE_BMP_OK);
        return in.got; }},
    {"ReadFromAnOpensReadCallback", ORBELLE_BMP_BUSY, [](orbelle_bmp_reader *r) {
        struct Inner { Held held; orbelle_bmp_reader *reader; orbelle_bmp_error got; } in{{}, r, ORBELLE_BMP_OK};
        const orbelle_bmp_io io{[](void *user, void *b, std::size_t n) {
            auto *i = static_cast<Inner *>(user);
            if (i->got == ORBELLE_BMP_OK)
                i->got = orbelle_bmp_read(i->reader, &kWhole, buffer, sizeof buffer);
            return readHeld(&i->held, b, n); }, nullptr, &in};
        EXPECT_EQ(orbelle_bmp_open_io(r, &io), ORBELLE_BMP_OK);
        return in.got; }},
    // Limits lowered below where the stream starts, after the open: no room for it, not all the room.
    {"LimitsLoweredBelowTheStreamAfterTheOpen", kOverLimit, [](orbelle_bmp_reader *r) {
        Endless e{runLengthHeaders(8, 4, 4), {'y', '\n'}};
        const orbelle_bmp_io io = e.io(false);
        EXPECT_EQ(orbelle_bmp_open_io(r, &io), ORBELLE_BMP_OK);
        const orbelle_bmp_limits lowered{4, 4, 60};
        EXPECT_EQ(orbelle_bmp_set_limits(r, &lowered), ORBELLE_BMP_OK);
        const orbelle_bmp_layout l{4, 4, ORBELLE_BMP_RGB, ORBELLE_BMP_BOTTOM_UP, ORBELLE_BMP_STRIDE_TIGHT};
        const orbelle_bmp_error why = orbelle_bmp_read(r, &l, buffer, sizeof buffer);
        EXPECT_LE(e.given, e.head.size() + 1);
        return why; }},
    // Destroyed from its own row callback: the read stops and the reader goes once it has.
    {"DestroyFromARowCallback", ORBELLE_BMP_STOPPED, [](orbelle_bmp_reader *) {
        std::vector<std::uint8_t> bytes = pictureFile();
        orbelle_bmp_reader *own = orbelle_bmp_create();
        orbelle_bmp_open_memory(own, bytes.data(), bytes.size());
        return orbelle_bmp_read_rows(own, &kWhole, [](void *user, int, const unsigned char *) {
            orbelle_bmp_destroy(static_cast<orbelle_bmp_reader *>(user));
            return 0; }, own); }},
    {"InfoBeforeAnyOpen", ORBELLE_BMP_NOT_OPEN, [](orbelle_bmp_reader *r) { return orbelle_bmp_get_info(r, &info); }},
    {"InfoAfterAPathThatCannotOpen", ORBELLE_BMP_NOT_OPEN, [](orbelle_bmp_reader *r) {
        EXPECT_EQ(orbelle_bmp_open_path(r, "/nonexistent/picture.bmp"), ORBELLE_BMP_CANNOT_OPEN);
        return orbelle_bmp_get_info(r, &info); }},
    // On 32 bits too, only the output must be addressable: a picture of 2.7 GB, shrunk as it is read.
    {"HugePictureShrunk", ORBELLE_BMP_OK, [](orbelle_bmp_reader *r) {
        const TempFile file({});
        writeSparseBmp(file.path, 30000, 30000);
        return openAndRead(r, kDefaults, [&](orbelle_bmp_reader *reader) {
            return orbelle_bmp_open_path(reader, file.path.c_str()); }, 64, 64); }},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Attacks, HostileTest, ::testing::ValuesIn(kHostile),
                         [](const ::testing::TestParamInfo<HostileCase> &info) {
                             return std::string(info.param.name);
                         });

extern "C" const char *describeCode(int code);

// Any int a C caller passes, names of errors to come included, has a sentence.
TEST(BmpDescribe, UnknownValuesHaveASentence)
{
    for (const int code : {-1, 21 + 100, 999, INT32_MIN, INT32_MAX}) {
        ASSERT_NE(describeCode(code), nullptr);
        EXPECT_STREQ(describeCode(code), "Unknown error");
    }
    EXPECT_STRNE(describeCode(ORBELLE_BMP_BUSY), "Unknown error");
}

} // namespace
