// The writer through its C interface: pictures in every format, row order and stride, odd widths
// among them, written and read back by the library's reader to the same pixels; the headers each
// kind of file must carry; every destination giving the same bytes; the refusals; and writes that
// fail (a callback, a full disk, a folder that cannot be written) leaving nothing behind.
#include <orbelle/bmp.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

constexpr unsigned char kJunk = 0xEE; // in every byte the writer must not read

unsigned channelCount(int format) { return format == ORBELLE_BMP_RGB || format == ORBELLE_BMP_BGR ? 3 : 4; }
bool hasAlpha(int format) { return channelCount(format) == 4; }
unsigned redAt(int format) { return format == ORBELLE_BMP_BGR || format == ORBELLE_BMP_BGRA ? 2 : 0; }

// Channel c (red, green, blue, alpha) of the pixel x of row y counted from the top: all differ
// from their neighbours, and alpha takes 0, 255 and values between.
unsigned char value(int x, int y, int c)
{
    return static_cast<unsigned char>((x * 37 + y * 101 + c * 59 + x * y * 13) ^ (c == 3 ? x * 29 : 0));
}

std::uint32_t le32(const Bytes &f, std::size_t at)
{
    return f[at] | f[at + 1] << 8 | f[at + 2] << 16 | static_cast<std::uint32_t>(f[at + 3]) << 24;
}
unsigned le16(const Bytes &f, std::size_t at) { return f[at] | f[at + 1] << 8; }

enum class Stride
{
    tight,
    align4,
    wide, // the caller's own: 7 bytes past the pixels
};

std::size_t strideValue(Stride s, std::size_t tight)
{
    return s == Stride::tight    ? ORBELLE_BMP_STRIDE_TIGHT
           : s == Stride::align4 ? ORBELLE_BMP_STRIDE_ALIGN4
                                 : tight + 7;
}
std::size_t strideBytes(Stride s, std::size_t tight)
{
    return s == Stride::tight ? tight : s == Stride::align4 ? (tight + 3) / 4 * 4 : tight + 7;
}

// The caller's pixels of a w x h picture in a format and an order, junk between rows.
struct Pixels
{
    Bytes bytes;
    orbelle_bmp_picture picture{};
};

// channels(x, y) gives the caller's bytes of the pixel x of row y counted from the top.
template <typename Fill>
Pixels lay(int w, int h, int format, int order, Stride s, unsigned pixelBytes, Fill fill)
{
    Pixels p;
    const std::size_t tight = static_cast<std::size_t>(w) * pixelBytes;
    const std::size_t stride = strideBytes(s, tight);
    p.bytes.assign(stride * static_cast<std::size_t>(h - 1) + tight, kJunk);
    for (int y = 0; y < h; ++y) {
        const int at = order == ORBELLE_BMP_TOP_DOWN ? y : h - 1 - y;
        for (int x = 0; x < w; ++x)
            fill(x, y,
                 &p.bytes[stride * static_cast<std::size_t>(at) + static_cast<std::size_t>(x) * pixelBytes]);
    }
    p.picture = {w, h, format, order, strideValue(s, tight), p.bytes.data(), nullptr, 0};
    return p;
}

Pixels colourPixels(int w, int h, int format, int order, Stride s)
{
    return lay(w, h, format, order, s, channelCount(format), [format](int x, int y, unsigned char *px) {
        px[redAt(format)] = value(x, y, 0);
        px[1] = value(x, y, 1);
        px[2 - redAt(format)] = value(x, y, 2);
        if (hasAlpha(format))
            px[3] = value(x, y, 3);
    });
}

unsigned char indexAt(int x, int y, int colours)
{
    return static_cast<unsigned char>((x * 7 + y * 3) % colours);
}

// Entry i of a table in a format; its alpha (junk) must not matter.
Bytes table(int colours, int format)
{
    Bytes t;
    for (int i = 0; i < colours; ++i) {
        unsigned char e[4] = {0, value(i, 1, 1), 0, kJunk};
        e[redAt(format)] = value(i, 2, 0);
        e[2 - redAt(format)] = value(i, 3, 2);
        t.insert(t.end(), e, e + channelCount(format));
    }
    return t;
}

// The file read back by the library as RGBA, top row first, tight.
struct ReadBack
{
    orbelle_bmp_error error;
    orbelle_bmp_info info;
    Bytes rgba;
};

ReadBack readBack(const Bytes &file)
{
    ReadBack out{ORBELLE_BMP_OK, {}, {}};
    orbelle_bmp_reader *r = orbelle_bmp_create();
    out.error = orbelle_bmp_open_memory(r, file.data(), file.size());
    if (out.error == ORBELLE_BMP_OK)
        out.error = orbelle_bmp_get_info(r, &out.info);
    if (out.error == ORBELLE_BMP_OK) {
        const orbelle_bmp_layout layout{out.info.width, out.info.height, ORBELLE_BMP_RGBA,
                                        ORBELLE_BMP_TOP_DOWN, ORBELLE_BMP_STRIDE_TIGHT};
        out.rgba.resize(static_cast<std::size_t>(out.info.width) * static_cast<std::size_t>(out.info.height) *
                        4);
        out.error = orbelle_bmp_read(r, &layout, out.rgba.data(), out.rgba.size());
    }
    orbelle_bmp_destroy(r);
    return out;
}

Bytes writeMemory(const orbelle_bmp_picture &p, const orbelle_bmp_write_options *o, orbelle_bmp_error *why)
{
    size_t size = 0;
    *why = orbelle_bmp_write_size(&p, o, &size);
    if (*why != ORBELLE_BMP_OK)
        return {};
    Bytes file(size + 3, kJunk);
    size_t written = 0;
    *why = orbelle_bmp_write_memory(&p, o, file.data(), file.size(), &written);
    EXPECT_EQ(written, size);
    EXPECT_EQ(file[size], kJunk) << "past the file's size";
    file.resize(size);
    return file;
}

orbelle_bmp_write_options withBits(int bits)
{
    orbelle_bmp_write_options o;
    orbelle_bmp_default_write_options(&o);
    o.bits = bits;
    return o;
}

// What every file's headers say, whatever its kind.
void expectHeaders(const Bytes &f, int w, int h, int bits, std::uint32_t infoSize, std::uint32_t tableEntries)
{
    ASSERT_GE(f.size(), 54u);
    EXPECT_EQ(f[0], 'B');
    EXPECT_EQ(f[1], 'M');
    EXPECT_EQ(le32(f, 2), f.size());
    EXPECT_EQ(le32(f, 6), 0u);
    const std::uint64_t rowBytes =
        (static_cast<std::uint64_t>(w) * static_cast<unsigned>(bits) + 31) / 32 * 4;
    EXPECT_EQ(le32(f, 10), 14 + infoSize + 4 * tableEntries);
    EXPECT_EQ(le32(f, 10) + rowBytes * static_cast<std::uint64_t>(h), f.size());
    EXPECT_EQ(le32(f, 14), infoSize);
    EXPECT_EQ(le32(f, 18), static_cast<std::uint32_t>(w));
    EXPECT_EQ(le32(f, 22), static_cast<std::uint32_t>(h)) << "bottom row first";
    EXPECT_EQ(le16(f, 26), 1u);
    EXPECT_EQ(le16(f, 28), static_cast<unsigned>(bits));
    EXPECT_EQ(le32(f, 34), rowBytes * static_cast<std::uint64_t>(h));
    EXPECT_EQ(le32(f, 38), static_cast<std::uint32_t>(ORBELLE_BMP_DEFAULT_RESOLUTION));
    EXPECT_EQ(le32(f, 42), static_cast<std::uint32_t>(ORBELLE_BMP_DEFAULT_RESOLUTION));
    EXPECT_EQ(le32(f, 46), tableEntries);
    // Padding is zeros: the last bytes of each row past its pixels.
    const std::uint64_t used = (static_cast<std::uint64_t>(w) * static_cast<unsigned>(bits) + 7) / 8;
    for (int y = 0; y < h; ++y)
        for (std::uint64_t i = used; i < rowBytes; ++i)
            EXPECT_EQ(f[le32(f, 10) + y * rowBytes + i], 0) << "row " << y << " padding byte " << i;
}

const int kWidths[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 31, 64, 257};
const int kHeights[] = {1, 2, 7};

// format, order, stride, bits asked
using ColourCase = std::tuple<int, int, Stride, int>;

class ColourWrite : public testing::TestWithParam<ColourCase>
{};

TEST_P(ColourWrite, ReadsBackToTheSamePixels)
{
    const auto [format, order, stride, asked] = GetParam();
    const int bits = asked != 0 ? asked : hasAlpha(format) ? 32 : 24;
    const orbelle_bmp_write_options options = withBits(asked);
    for (const int w : kWidths)
        for (const int h : kHeights) {
            SCOPED_TRACE(testing::Message() << w << " x " << h);
            const Pixels p = colourPixels(w, h, format, order, stride);
            orbelle_bmp_error why{};
            const Bytes file = writeMemory(p.picture, &options, &why);
            ASSERT_EQ(why, ORBELLE_BMP_OK) << orbelle_bmp_describe(why);
            expectHeaders(file, w, h, bits, bits == 32 ? 124 : 40, 0);
            if (bits == 32) {
                EXPECT_EQ(le32(file, 30), 3u) << "bit fields";
                EXPECT_EQ(le32(file, 54), 0x00FF0000u);
                EXPECT_EQ(le32(file, 58), 0x0000FF00u);
                EXPECT_EQ(le32(file, 62), 0x000000FFu);
                EXPECT_EQ(le32(file, 66), 0xFF000000u);
                EXPECT_EQ(le32(file, 70), 0x73524742u) << "sRGB";
            } else {
                EXPECT_EQ(le32(file, 30), 0u);
            }
            const ReadBack back = readBack(file);
            ASSERT_EQ(back.error, ORBELLE_BMP_OK) << orbelle_bmp_describe(back.error);
            EXPECT_EQ(back.info.bits_per_pixel, static_cast<unsigned>(bits));
            EXPECT_EQ(back.info.has_alpha, bits == 32);
            Bytes expected;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    expected.insert(
                        expected.end(),
                        {value(x, y, 0), value(x, y, 1), value(x, y, 2),
                         bits == 32 && hasAlpha(format) ? value(x, y, 3) : static_cast<unsigned char>(255)});
            ASSERT_EQ(back.rgba, expected);
        }
}

std::string colourCaseName(const testing::TestParamInfo<ColourCase> &info)
{
    static const char *const formats[] = {"Rgb", "Rgba", "Bgr", "Bgra"};
    static const char *const strides[] = {"Tight", "Align4", "Wide"};
    const auto [format, order, stride, bits] = info.param;
    return std::string(formats[format]) + (order == ORBELLE_BMP_TOP_DOWN ? "TopDown" : "BottomUp") +
           strides[static_cast<int>(stride)] + (bits == 0 ? "Chosen" : "Bits" + std::to_string(bits));
}

INSTANTIATE_TEST_SUITE_P(Layouts, ColourWrite,
                         testing::Combine(testing::Values(ORBELLE_BMP_RGB, ORBELLE_BMP_RGBA, ORBELLE_BMP_BGR,
                                                          ORBELLE_BMP_BGRA),
                                          testing::Values(ORBELLE_BMP_BOTTOM_UP, ORBELLE_BMP_TOP_DOWN),
                                          testing::Values(Stride::tight, Stride::align4, Stride::wide),
                                          testing::Values(0, 24, 32)),
                         colourCaseName);

// colours in the table, bits asked, the table's format, order, stride
using IndexedCase = std::tuple<int, int, int, int, Stride>;

class IndexedWrite : public testing::TestWithParam<IndexedCase>
{};

TEST_P(IndexedWrite, ReadsBackThroughItsTable)
{
    const auto [colours, asked, format, order, stride] = GetParam();
    const int fewest = colours <= 2 ? 1 : colours <= 16 ? 4 : 8;
    const int bits = asked != 0 ? asked : fewest;
    const Bytes entries = table(colours, format);
    const orbelle_bmp_write_options options = withBits(asked);
    for (const int w : kWidths)
        for (const int h : kHeights) {
            SCOPED_TRACE(testing::Message() << w << " x " << h);
            Pixels p =
                lay(w, h, format, order, stride, 1,
                    [count = colours](int x, int y, unsigned char *px) { *px = indexAt(x, y, count); });
            p.picture.table = entries.data();
            p.picture.colours = colours;
            orbelle_bmp_error why{};
            const Bytes file = writeMemory(p.picture, &options, &why);
            ASSERT_EQ(why, ORBELLE_BMP_OK) << orbelle_bmp_describe(why);
            expectHeaders(file, w, h, bits, 40, static_cast<std::uint32_t>(colours));
            EXPECT_EQ(le32(file, 30), 0u);
            const ReadBack back = readBack(file);
            ASSERT_EQ(back.error, ORBELLE_BMP_OK) << orbelle_bmp_describe(back.error);
            EXPECT_EQ(back.info.bits_per_pixel, static_cast<unsigned>(bits));
            EXPECT_EQ(back.info.colours, static_cast<std::uint32_t>(colours));
            Bytes expected;
            const unsigned n = channelCount(format);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const unsigned char *e = &entries[std::size_t{indexAt(x, y, colours)} * n];
                    expected.insert(expected.end(), {e[redAt(format)], e[1], e[2 - redAt(format)], 255});
                }
            ASSERT_EQ(back.rgba, expected);
        }
}

std::string indexedCaseName(const testing::TestParamInfo<IndexedCase> &info)
{
    const auto [colours, bits, format, order, stride] = info.param;
    return "Colours" + std::to_string(colours) + (bits == 0 ? "Chosen" : "Bits" + std::to_string(bits)) +
           "Format" + std::to_string(format) + (order == ORBELLE_BMP_TOP_DOWN ? "TopDown" : "BottomUp") +
           "Stride" + std::to_string(static_cast<int>(stride));
}

INSTANTIATE_TEST_SUITE_P(
    Tables, IndexedWrite,
    testing::Values(IndexedCase{2, 0, ORBELLE_BMP_RGB, ORBELLE_BMP_BOTTOM_UP, Stride::tight},
                    IndexedCase{1, 1, ORBELLE_BMP_BGRA, ORBELLE_BMP_TOP_DOWN, Stride::wide},
                    IndexedCase{2, 4, ORBELLE_BMP_RGBA, ORBELLE_BMP_TOP_DOWN, Stride::align4},
                    IndexedCase{5, 0, ORBELLE_BMP_BGR, ORBELLE_BMP_TOP_DOWN, Stride::tight},
                    IndexedCase{16, 4, ORBELLE_BMP_RGBA, ORBELLE_BMP_BOTTOM_UP, Stride::wide},
                    IndexedCase{16, 8, ORBELLE_BMP_RGB, ORBELLE_BMP_TOP_DOWN, Stride::align4},
                    IndexedCase{200, 0, ORBELLE_BMP_BGRA, ORBELLE_BMP_BOTTOM_UP, Stride::align4},
                    IndexedCase{256, 8, ORBELLE_BMP_RGB, ORBELLE_BMP_TOP_DOWN, Stride::wide}),
    indexedCaseName);

TEST(WriteOptions, ResolutionAsGiven)
{
    const Pixels p = colourPixels(3, 2, ORBELLE_BMP_RGB, ORBELLE_BMP_TOP_DOWN, Stride::tight);
    orbelle_bmp_write_options o = withBits(0);
    for (const auto &[x, y] : {std::pair<std::int32_t, std::int32_t>{0, 0}, {11811, 3937}, {-1, INT32_MAX}}) {
        o.x_pixels_per_metre = x;
        o.y_pixels_per_metre = y;
        orbelle_bmp_error why{};
        const Bytes f = writeMemory(p.picture, &o, &why);
        ASSERT_EQ(why, ORBELLE_BMP_OK);
        EXPECT_EQ(le32(f, 38), static_cast<std::uint32_t>(x));
        EXPECT_EQ(le32(f, 42), static_cast<std::uint32_t>(y));
    }
    // NULL options are the defaults.
    const orbelle_bmp_write_options defaults = withBits(0);
    orbelle_bmp_error why{};
    EXPECT_EQ(writeMemory(p.picture, nullptr, &why), writeMemory(p.picture, &defaults, &why));
}

// Pieces a callback takes, up to a budget; the rest it refuses.
struct Collector
{
    Bytes bytes;
    std::size_t budget = SIZE_MAX;
    int callsAfterRefusal = 0;
    bool refused = false;
};

size_t collect(void *user, const void *data, size_t size)
{
    auto *c = static_cast<Collector *>(user);
    if (c->refused)
        ++c->callsAfterRefusal;
    const std::size_t take = size < c->budget ? size : c->budget;
    c->budget -= take;
    c->bytes.insert(c->bytes.end(), static_cast<const unsigned char *>(data),
                    static_cast<const unsigned char *>(data) + take);
    c->refused = c->refused || take < size;
    return take;
}

Bytes fileBytes(const std::string &path)
{
    Bytes b;
    if (std::FILE *f = std::fopen(path.c_str(), "rb")) {
        int c;
        while ((c = std::fgetc(f)) != EOF)
            b.push_back(static_cast<unsigned char>(c));
        std::fclose(f);
    }
    return b;
}

std::set<std::string> folderEntries(const std::string &folder)
{
    std::set<std::string> names;
    if (DIR *d = opendir(folder.c_str())) {
        while (const dirent *e = readdir(d))
            names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

// A folder of its own under the build's temporary place, removed with what is in it.
struct Folder
{
    std::string path;
    Folder()
    {
        std::string pattern =
            (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + std::string("/bmp-write-XXXXXX");
        path = mkdtemp(pattern.data()) ? pattern : "";
    }
    ~Folder()
    {
        chmod(path.c_str(), 0700);
        for (const std::string &n : folderEntries(path))
            if (n != "." && n != "..") {
                chmod((path + "/" + n).c_str(), 0700);
                std::remove((path + "/" + n).c_str());
            }
        rmdir(path.c_str());
    }
};

// Larger than one of the writer's pieces, so that a destination gets it in several.
Pixels largePicture() { return colourPixels(301, 400, ORBELLE_BMP_RGBA, ORBELLE_BMP_TOP_DOWN, Stride::wide); }

TEST(WriteDestinations, AllGiveTheSameBytes)
{
    const Pixels p = largePicture();
    for (const int bits : {24, 32}) {
        const orbelle_bmp_write_options o = withBits(bits);
        orbelle_bmp_error why{};
        const Bytes memory = writeMemory(p.picture, &o, &why);
        ASSERT_EQ(why, ORBELLE_BMP_OK);
        ASSERT_GT(memory.size(), std::size_t{1} << 18);

        unsigned char *block = nullptr;
        size_t size = 0;
        ASSERT_EQ(orbelle_bmp_write_alloc(&p.picture, &o, &block, &size), ORBELLE_BMP_OK);
        EXPECT_EQ(Bytes(block, block + size), memory);
        orbelle_bmp_free(block);

        Collector c;
        ASSERT_EQ(orbelle_bmp_write_io(&p.picture, &o, collect, &c), ORBELLE_BMP_OK);
        EXPECT_EQ(c.bytes, memory);

        // A stream at an offset: the file goes from where it is, and the stream stays open.
        std::FILE *f = std::tmpfile();
        ASSERT_NE(f, nullptr);
        std::fputs("xyz", f);
        ASSERT_EQ(orbelle_bmp_write_file(&p.picture, &o, f), ORBELLE_BMP_OK);
        EXPECT_EQ(std::ftell(f), static_cast<long>(3 + memory.size()));
        std::rewind(f);
        Bytes streamed(3 + memory.size() + 1);
        EXPECT_EQ(std::fread(streamed.data(), 1, streamed.size(), f), streamed.size() - 1);
        std::fclose(f);
        EXPECT_EQ(Bytes(streamed.begin() + 3, streamed.end() - 1), memory);

        Folder folder;
        const std::string path = folder.path + "/picture.bmp";
        ASSERT_EQ(orbelle_bmp_write_path(&p.picture, &o, path.c_str()), ORBELLE_BMP_OK);
        EXPECT_EQ(fileBytes(path), memory);
        // Written again over itself: replaced, and nothing else left in the folder.
        ASSERT_EQ(orbelle_bmp_write_path(&p.picture, &o, path.c_str()), ORBELLE_BMP_OK);
        EXPECT_EQ(fileBytes(path), memory);
        EXPECT_EQ(folderEntries(folder.path), (std::set<std::string>{".", "..", "picture.bmp"}));
        // With the mode any new file gets: the umask's.
        const mode_t mask = umask(0);
        umask(mask);
        struct stat st
        {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
    }
}

TEST(WriteDestinations, MemoryTooSmallLeavesTheBufferAlone)
{
    const Pixels p = colourPixels(5, 3, ORBELLE_BMP_BGR, ORBELLE_BMP_BOTTOM_UP, Stride::tight);
    size_t size = 0;
    ASSERT_EQ(orbelle_bmp_write_size(&p.picture, nullptr, &size), ORBELLE_BMP_OK);
    Bytes buffer(size - 1, kJunk);
    size_t written = 12345;
    EXPECT_EQ(orbelle_bmp_write_memory(&p.picture, nullptr, buffer.data(), buffer.size(), &written),
              ORBELLE_BMP_BUFFER_TOO_SMALL);
    EXPECT_EQ(buffer, Bytes(size - 1, kJunk));
    EXPECT_EQ(written, 12345u);
}

// What every function says to a picture or options it cannot write, before it writes anything.
struct Refusal
{
    const char *name;
    void (*spoil)(orbelle_bmp_picture *p, orbelle_bmp_write_options *o);
    orbelle_bmp_error error;
};

void PrintTo(const Refusal &r, std::ostream *os) { *os << r.name; }

const unsigned char kTwoEntries[] = {1, 2, 3, 4, 5, 6};

const Refusal kRefusals[] = {
    {"NullPixels", [](orbelle_bmp_picture *p, orbelle_bmp_write_options *) { p->pixels = nullptr; },
     ORBELLE_BMP_BAD_ARGUMENT},
    {"FormatBelow", [](orbelle_bmp_picture *p, orbelle_bmp_write_options *) { p->format = -1; },
     ORBELLE_BMP_BAD_ARGUMENT},
    {"FormatPast",
     [](orbelle_bmp_picture *p, orbelle_bmp_write_options *) { p->format = ORBELLE_BMP_BGRA + 99; },
     ORBELLE_BMP_BAD_ARGUMENT},
    {"Order", [](orbelle_bmp_picture *p, orbelle_bmp_write_options *) { p->order = 2; },
     ORBELLE_BMP_BAD_ARGUMENT},
    {"StrideShort", [](orbelle_bmp_picture *p, orbelle_bmp_write_options *) { p->stride = 4 * 7 - 1; },
     ORBELLE_BMP_BAD_ARGUMENT},
    {"Bits16", [](orbelle_bmp_picture *, orbelle_bmp_write_options *o) { o->bits = 16; },
     ORBELLE_BMP_BAD_ARGUMENT},
    {"Bits8WithoutTable", [](orbelle_bmp_picture *, orbelle_bmp_write_options *o) { o->bits = 8; },
     ORBELLE_BMP_BAD_ARGUMENT},
    {"ColoursWithoutTable", [](orbelle_bmp_picture *p, orbelle_bmp_write_options *) { p->colours = 2; },
     ORBELLE_BMP_BAD_ARGUMENT},
    {"TableWithoutColours",
     [](orbelle_bmp_picture *p, orbelle_bmp_write_options *) { p->table = kTwoEntries; },
     ORBELLE_BMP_BAD_ARGUMENT},
    {"TableOf257",
     [](orbelle_bmp_picture *p, orbelle_bmp_write_options *) {
         static const Bytes big(std::size_t{257} * 4);
         p->table = big.data();
         p->colours = 257;
     },
     ORBELLE_BMP_BAD_ARGUMENT},
    {"IndexPastTable",
     [](orbelle_bmp_picture *p, orbelle_bmp_write_options *) {
         static Bytes indices(std::size_t{7} * 3, 1);
         indices[20] = 2;
         *p = {7, 3, ORBELLE_BMP_RGB, ORBELLE_BMP_TOP_DOWN, 7, indices.data(), kTwoEntries, 2};
     },
     ORBELLE_BMP_BAD_ARGUMENT},
    {"TableTooBigForBits",
     [](orbelle_bmp_picture *p, orbelle_bmp_write_options *o) {
         static const Bytes indices(std::size_t{7} * 3, 0);
         static const Bytes entries(std::size_t{3} * 3);
         *p = {7, 3, ORBELLE_BMP_RGB, ORBELLE_BMP_TOP_DOWN, 7, indices.data(), entries.data(), 3};
         o->bits = 1;
     },
     ORBELLE_BMP_BAD_ARGUMENT},
    {"TableWith24Bits",
     [](orbelle_bmp_picture *p, orbelle_bmp_write_options *o) {
         static const Bytes indices(std::size_t{7} * 3, 0);
         *p = {7, 3, ORBELLE_BMP_RGB, ORBELLE_BMP_TOP_DOWN, 7, indices.data(), kTwoEntries, 2};
         o->bits = 24;
     },
     ORBELLE_BMP_BAD_ARGUMENT},
    {"WidthZero", [](orbelle_bmp_picture *p, orbelle_bmp_write_options *) { p->width = 0; },
     ORBELLE_BMP_NO_PIXELS},
    {"HeightNegative", [](orbelle_bmp_picture *p, orbelle_bmp_write_options *) { p->height = -3; },
     ORBELLE_BMP_NO_PIXELS},
    // 70000 x 70000 at 3 bytes: past the 32-bit file size (the pixels are never read).
    {"FilePast4GiB",
     [](orbelle_bmp_picture *p, orbelle_bmp_write_options *) {
         p->width = p->height = 70000;
         p->stride = ORBELLE_BMP_STRIDE_TIGHT;
     },
     ORBELLE_BMP_TOO_LARGE},
    // The largest file BMP holds, but a stride no machine addresses over its rows.
    {"StridePastAddressable",
     [](orbelle_bmp_picture *p, orbelle_bmp_write_options *) { p->stride = SIZE_MAX / 2; },
     ORBELLE_BMP_TOO_LARGE},
    {"WidestRow",
     [](orbelle_bmp_picture *p, orbelle_bmp_write_options *) {
         p->width = INT32_MAX;
         p->height = 1;
     },
     ORBELLE_BMP_TOO_LARGE},
};

class WriteRefusal : public testing::TestWithParam<Refusal>
{};

TEST_P(WriteRefusal, EveryDestinationRefusesBeforeWriting)
{
    Pixels p = colourPixels(7, 3, ORBELLE_BMP_RGBA, ORBELLE_BMP_TOP_DOWN, Stride::tight);
    orbelle_bmp_write_options o = withBits(0);
    GetParam().spoil(&p.picture, &o);
    const orbelle_bmp_error error = GetParam().error;
    size_t size = 777;
    EXPECT_EQ(orbelle_bmp_write_size(&p.picture, &o, &size), error);
    EXPECT_EQ(size, 777u);
    Bytes buffer(1 << 12, kJunk);
    EXPECT_EQ(orbelle_bmp_write_memory(&p.picture, &o, buffer.data(), buffer.size(), &size), error);
    EXPECT_EQ(buffer, Bytes(1 << 12, kJunk));
    unsigned char *block = nullptr;
    EXPECT_EQ(orbelle_bmp_write_alloc(&p.picture, &o, &block, &size), error);
    EXPECT_EQ(block, nullptr);
    Collector c;
    EXPECT_EQ(orbelle_bmp_write_io(&p.picture, &o, collect, &c), error);
    EXPECT_TRUE(c.bytes.empty());
    std::FILE *f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(orbelle_bmp_write_file(&p.picture, &o, f), error);
    EXPECT_EQ(std::ftell(f), 0);
    std::fclose(f);
    Folder folder;
    EXPECT_EQ(orbelle_bmp_write_path(&p.picture, &o, (folder.path + "/x.bmp").c_str()), error);
    EXPECT_EQ(folderEntries(folder.path), (std::set<std::string>{".", ".."}));
}

INSTANTIATE_TEST_SUITE_P(Pictures, WriteRefusal, testing::ValuesIn(kRefusals),
                         [](const testing::TestParamInfo<Refusal> &info) {
                             return std::string(info.param.name);
                         });

TEST(WriteArguments, NullOnes)
{
    const Pixels p = colourPixels(2, 2, ORBELLE_BMP_RGB, ORBELLE_BMP_TOP_DOWN, Stride::tight);
    unsigned char buffer[256];
    unsigned char *block = nullptr;
    size_t size = 0;
    Collector c;
    EXPECT_EQ(orbelle_bmp_write_size(nullptr, nullptr, &size), ORBELLE_BMP_BAD_ARGUMENT);
    EXPECT_EQ(orbelle_bmp_write_size(&p.picture, nullptr, nullptr), ORBELLE_BMP_BAD_ARGUMENT);
    EXPECT_EQ(orbelle_bmp_write_memory(nullptr, nullptr, buffer, sizeof buffer, &size),
              ORBELLE_BMP_BAD_ARGUMENT);
    EXPECT_EQ(orbelle_bmp_write_memory(&p.picture, nullptr, nullptr, sizeof buffer, &size),
              ORBELLE_BMP_BAD_ARGUMENT);
    EXPECT_EQ(orbelle_bmp_write_alloc(nullptr, nullptr, &block, &size), ORBELLE_BMP_BAD_ARGUMENT);
    EXPECT_EQ(orbelle_bmp_write_alloc(&p.picture, nullptr, nullptr, &size), ORBELLE_BMP_BAD_ARGUMENT);
    EXPECT_EQ(orbelle_bmp_write_io(nullptr, nullptr, collect, &c), ORBELLE_BMP_BAD_ARGUMENT);
    EXPECT_EQ(orbelle_bmp_write_io(&p.picture, nullptr, nullptr, &c), ORBELLE_BMP_BAD_ARGUMENT);
    EXPECT_EQ(orbelle_bmp_write_file(nullptr, nullptr, stdout), ORBELLE_BMP_BAD_ARGUMENT);
    EXPECT_EQ(orbelle_bmp_write_file(&p.picture, nullptr, nullptr), ORBELLE_BMP_BAD_ARGUMENT);
    EXPECT_EQ(orbelle_bmp_write_path(nullptr, nullptr, "x.bmp"), ORBELLE_BMP_BAD_ARGUMENT);
    EXPECT_EQ(orbelle_bmp_write_path(&p.picture, nullptr, nullptr), ORBELLE_BMP_BAD_ARGUMENT);
    orbelle_bmp_default_write_options(nullptr);
    EXPECT_STRNE(orbelle_bmp_describe(ORBELLE_BMP_CANNOT_WRITE),
                 orbelle_bmp_describe(static_cast<orbelle_bmp_error>(-1)));
}

// A callback that takes the first n bytes and then refuses: the write fails, nothing more is handed
// to it, and what it took is the file's beginning.
TEST(WriteFailure, CallbackThatStops)
{
    const Pixels p = largePicture();
    orbelle_bmp_error why{};
    const Bytes whole = writeMemory(p.picture, nullptr, &why);
    ASSERT_EQ(why, ORBELLE_BMP_OK);
    for (const std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{137}, std::size_t{138},
                                std::size_t{1} << 18, whole.size() - 1}) {
        SCOPED_TRACE(n);
        Collector c;
        c.budget = n;
        EXPECT_EQ(orbelle_bmp_write_io(&p.picture, nullptr, collect, &c), ORBELLE_BMP_CANNOT_WRITE);
        EXPECT_EQ(c.bytes, Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n)));
        EXPECT_EQ(c.callsAfterRefusal, 0);
    }
}

TEST(WriteFailure, StreamsThatFail)
{
    std::FILE *full = std::fopen("/dev/full", "wb");
    if (full == nullptr)
        GTEST_SKIP() << "no /dev/full";
    const Pixels small = colourPixels(3, 2, ORBELLE_BMP_RGB, ORBELLE_BMP_TOP_DOWN, Stride::tight);
    // A small file stays in the stream's buffer until the flush, which must fail it.
    EXPECT_EQ(orbelle_bmp_write_file(&small.picture, nullptr, full), ORBELLE_BMP_CANNOT_WRITE);
    std::clearerr(full);
    const Pixels p = largePicture();
    EXPECT_EQ(orbelle_bmp_write_file(&p.picture, nullptr, full), ORBELLE_BMP_CANNOT_WRITE);
    std::fclose(full);
    // A stream open for reading only takes nothing.
    Folder folder;
    const std::string path = folder.path + "/picture.bmp";
    ASSERT_EQ(orbelle_bmp_write_path(&small.picture, nullptr, path.c_str()), ORBELLE_BMP_OK);
    const Bytes before = fileBytes(path);
    std::FILE *reading = std::fopen(path.c_str(), "rb");
    ASSERT_NE(reading, nullptr);
    EXPECT_EQ(orbelle_bmp_write_file(&p.picture, nullptr, reading), ORBELLE_BMP_CANNOT_WRITE);
    std::fclose(reading);
    EXPECT_EQ(fileBytes(path), before);
}

// A disk that fills up while the file is written, as a file size limit makes it: the path is left
// as it was, and no new name stays in the folder.
TEST(WriteFailure, FullDiskPath)
{
    Folder folder;
    const std::string path = folder.path + "/picture.bmp";
    const Pixels old = colourPixels(2, 2, ORBELLE_BMP_RGB, ORBELLE_BMP_TOP_DOWN, Stride::tight);
    ASSERT_EQ(orbelle_bmp_write_path(&old.picture, nullptr, path.c_str()), ORBELLE_BMP_OK);
    const Bytes before = fileBytes(path);
    const Pixels p = largePicture();
    for (const rlim_t limit : {rlim_t{0}, rlim_t{100}, rlim_t{1} << 18}) {
        SCOPED_TRACE(limit);
        rlimit saved{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        const auto handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        small.rlim_cur = limit;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        const orbelle_bmp_error why = orbelle_bmp_write_path(&p.picture, nullptr, path.c_str());
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
        std::signal(SIGXFSZ, handler);
        EXPECT_EQ(why, ORBELLE_BMP_CANNOT_WRITE);
        EXPECT_EQ(fileBytes(path), before);
        EXPECT_EQ(folderEntries(folder.path), (std::set<std::string>{".", "..", "picture.bmp"}));
    }
}

// A link at the name is replaced by the file; what it pointed to stays as it was.
TEST(WriteDestinations, PathThatIsALink)
{
    Folder folder;
    const Pixels old = colourPixels(2, 2, ORBELLE_BMP_RGB, ORBELLE_BMP_TOP_DOWN, Stride::tight);
    const Pixels p = colourPixels(5, 4, ORBELLE_BMP_BGRA, ORBELLE_BMP_BOTTOM_UP, Stride::wide);
    const std::string target = folder.path + "/target.bmp", link = folder.path + "/link.bmp";
    ASSERT_EQ(orbelle_bmp_write_path(&old.picture, nullptr, target.c_str()), ORBELLE_BMP_OK);
    const Bytes before = fileBytes(target);
    ASSERT_EQ(symlink("target.bmp", link.c_str()), 0);
    ASSERT_EQ(orbelle_bmp_write_path(&p.picture, nullptr, link.c_str()), ORBELLE_BMP_OK);
    orbelle_bmp_error why{};
    EXPECT_EQ(fileBytes(link), writeMemory(p.picture, nullptr, &why));
    EXPECT_EQ(fileBytes(target), before);
    struct stat st
    {};
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
}

// Folders where no file can be made, and names that are not files: CANNOT_OPEN, nothing made.
TEST(WriteFailure, PathsThatCannotBeWritten)
{
    const Pixels p = colourPixels(4, 4, ORBELLE_BMP_BGRA, ORBELLE_BMP_BOTTOM_UP, Stride::tight);
    Folder folder;
    EXPECT_EQ(orbelle_bmp_write_path(&p.picture, nullptr, (folder.path + "/missing/x.bmp").c_str()),
              ORBELLE_BMP_CANNOT_OPEN);
    EXPECT_EQ(orbelle_bmp_write_path(&p.picture, nullptr, ""), ORBELLE_BMP_CANNOT_OPEN);
    // A file where a folder should be.
    ASSERT_EQ(orbelle_bmp_write_path(&p.picture, nullptr, (folder.path + "/file").c_str()), ORBELLE_BMP_OK);
    EXPECT_EQ(orbelle_bmp_write_path(&p.picture, nullptr, (folder.path + "/file/x.bmp").c_str()),
              ORBELLE_BMP_CANNOT_OPEN);
    // A folder and a device at the name are never replaced.
    ASSERT_EQ(mkdir((folder.path + "/sub").c_str(), 0700), 0);
    EXPECT_EQ(orbelle_bmp_write_path(&p.picture, nullptr, (folder.path + "/sub").c_str()),
              ORBELLE_BMP_CANNOT_OPEN);
    EXPECT_EQ(orbelle_bmp_write_path(&p.picture, nullptr, "/dev/null"), ORBELLE_BMP_CANNOT_OPEN);
    EXPECT_EQ(folderEntries(folder.path), (std::set<std::string>{".", "..", "file", "sub"}));
    // A folder its owner may not write in, where the owner is not root, who may write anywhere.
    ASSERT_EQ(mkdir((folder.path + "/locked").c_str(), 0500), 0);
    if (geteuid() != 0) {
        EXPECT_EQ(orbelle_bmp_write_path(&p.picture, nullptr, (folder.path + "/locked/x.bmp").c_str()),
                  ORBELLE_BMP_CANNOT_OPEN);
    }
    EXPECT_EQ(folderEntries(folder.path + "/locked"), (std::set<std::string>{".", ".."}));
    rmdir((folder.path + "/locked").c_str());
    rmdir((folder.path + "/sub").c_str());
    // Where /proc is mounted (a build chroot may have an empty folder there).
    if (access("/proc/self", F_OK) == 0) {
        EXPECT_EQ(orbelle_bmp_write_path(&p.picture, nullptr, "/proc/orbelle-write-test.bmp"),
                  ORBELLE_BMP_CANNOT_OPEN);
    }
}

} // namespace
