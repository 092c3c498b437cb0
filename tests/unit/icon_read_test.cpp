// Icons and cursors written here, entry by entry, read through the C interface: each BMP entry's
// pixels and mask against the picture it was written from, in every format, order and stride, at
// smaller sizes against the exact alpha-weighted average, and from every kind of source; the
// directory's listing and the default choice; PNG entries listed, not read; and hostile
// directories refused before anything is allocated for what they claim.
#include "allocation_count.h"
#include "exact_average.h"

#include <orbelle/bmp.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

void put16(Bytes *b, unsigned v)
{
    b->push_back(static_cast<std::uint8_t>(v));
    b->push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(Bytes *b, std::uint32_t v)
{
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

void set32(Bytes *b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        (*b)[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The picture an entry is written from: RGBA, top row first. Paletted kinds take colour i of the
// table below, the others a pattern of their own; alpha is 0 or 255 but for 32 bits.
struct Picture
{
    int width, height, bits;
    Bytes rgba;
};

// The offset of pixel (x, y) in RGBA rows of width pixels.
std::size_t pixelAt(int x, int y, int width) { return 4 * (std::size_t(y) * width + x); }

std::uint8_t tableColour(unsigned i, int c) { return static_cast<std::uint8_t>(i * (37 + 54 * c) + 11 * c); }

unsigned indexAt(int x, int y, int bits) { return (x * 3 + y * 5) % (1u << bits); }

Picture picture(int width, int height, int bits)
{
    Picture p{width, height, bits, Bytes(pixelAt(0, height, width))};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t *o = &p.rgba[pixelAt(x, y, width)];
            for (int c = 0; c < 3; ++c)
                o[c] = bits <= 8 ? tableColour(indexAt(x, y, bits), c)
                                 : static_cast<std::uint8_t>(x * (29 + 40 * c) + y * (17 - 5 * c));
            o[3] = bits == 32 ? static_cast<std::uint8_t>(x * 41 + y * 23) : (x + 2 * y) % 5 == 0 ? 0 : 255;
        }
    return p;
}

std::size_t padded(std::size_t bits) { return (bits + 31) / 32 * 4; }

// The entry as writers store it: a 40-byte header of twice the height, the table, the colour rows
// bottom row first, then the mask (bit 1 where alpha is 0). A 32-bit entry's mask is all 1s here,
// so that a reader that took it would show nothing.
Bytes bmpEntry(const Picture &p, bool topDown = false)
{
    Bytes b;
    const unsigned entries = p.bits <= 8 ? 1u << p.bits : 0;
    put32(&b, 40);
    put32(&b, p.width);
    put32(&b, static_cast<std::uint32_t>(topDown ? -2 * p.height : 2 * p.height));
    put16(&b, 1);
    put16(&b, p.bits);
    for (int i = 0; i < 6; ++i)
        put32(&b, 0);
    for (unsigned i = 0; i < entries; ++i) {
        for (int c = 2; c >= 0; --c)
            b.push_back(tableColour(i, c));
        b.push_back(0);
    }
    const std::size_t stride = padded(std::size_t(p.width) * p.bits), maskStride = padded(p.width);
    for (int r = 0; r < p.height; ++r) {
        const int y = topDown ? r : p.height - 1 - r;
        Bytes row(stride, 0);
        for (int x = 0; x < p.width; ++x) {
            const std::uint8_t *px = &p.rgba[pixelAt(x, y, p.width)];
            if (p.bits <= 8) {
                const unsigned bit = x * p.bits;
                row[bit / 8] |= indexAt(x, y, p.bits) << (8 - p.bits - bit % 8);
            } else {
                const int n = p.bits / 8;
                for (int c = 0; c < 3; ++c)
                    row[n * x + c] = px[2 - c];
                if (n == 4)
                    row[n * x + 3] = px[3];
            }
        }
        b.insert(b.end(), row.begin(), row.end());
    }
    for (int r = 0; r < p.height; ++r) {
        const int y = topDown ? r : p.height - 1 - r;
        Bytes row(maskStride, 0);
        for (int x = 0; x < p.width; ++x)
            if (p.bits == 32 || p.rgba[pixelAt(x, y, p.width) + 3] == 0)
                row[x / 8] |= 0x80 >> (x % 8);
        b.insert(b.end(), row.begin(), row.end());
    }
    return b;
}

struct Entry
{
    int width, height; // as the directory says: 256 is written 0
    unsigned bits, hotX, hotY;
    Bytes bytes;
};

Entry entryOf(const Picture &p)
{
    return {p.width, p.height, static_cast<unsigned>(p.bits), 0, 0, bmpEntry(p)};
}

// A PNG entry's bytes: the signature, the IHDR's start and its end chunk; never decoded here.
Bytes pngBytes()
{
    Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    b.resize(40, 7);
    return b;
}

// type 1 icon, 2 cursor; entries follow the directory in order.
Bytes iconFile(unsigned type, const std::vector<Entry> &entries)
{
    Bytes f;
    put16(&f, 0);
    put16(&f, type);
    put16(&f, static_cast<unsigned>(entries.size()));
    std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(entries.size());
    for (const Entry &e : entries) {
        f.push_back(static_cast<std::uint8_t>(e.width & 0xFF));
        f.push_back(static_cast<std::uint8_t>(e.height & 0xFF));
        f.push_back(0);
        f.push_back(0);
        put16(&f, type == 2 ? e.hotX : 1);
        put16(&f, type == 2 ? e.hotY : e.bits);
        put32(&f, static_cast<std::uint32_t>(e.bytes.size()));
        put32(&f, offset);
        offset += static_cast<std::uint32_t>(e.bytes.size());
    }
    for (const Entry &e : entries)
        f.insert(f.end(), e.bytes.begin(), e.bytes.end());
    return f;
}

// The entry's offset field in the directory.
std::size_t offsetField(int index) { return 6 + 16 * index + 12; }
std::size_t sizeField(int index) { return 6 + 16 * index + 8; }

struct Reader
{
    orbelle_bmp_reader *r = orbelle_bmp_create();
    ~Reader() { orbelle_bmp_destroy(r); }
};

// The expected pixels in a layout: p's RGBA put in the format's channels, the order's rows and the
// stride, zeros after each row.
Bytes laidOut(const Picture &p, int format, int order, std::size_t stride)
{
    const bool four = format == ORBELLE_BMP_RGBA || format == ORBELLE_BMP_BGRA;
    const bool bgr = format == ORBELLE_BMP_BGR || format == ORBELLE_BMP_BGRA;
    const std::size_t n = four ? 4 : 3;
    Bytes out(stride * p.height, 0);
    for (int y = 0; y < p.height; ++y) {
        const int row = order == ORBELLE_BMP_TOP_DOWN ? y : p.height - 1 - y;
        for (int x = 0; x < p.width; ++x) {
            const std::uint8_t *in = &p.rgba[pixelAt(x, y, p.width)];
            std::uint8_t *o = &out[row * stride + n * x];
            for (int c = 0; c < 3; ++c)
                o[c] = in[bgr ? 2 - c : c];
            if (four)
                o[3] = in[3];
        }
    }
    return out;
}

Bytes readAll(orbelle_bmp_reader *r, const orbelle_bmp_layout &layout, orbelle_bmp_error *why)
{
    std::size_t size = 0;
    *why = orbelle_bmp_buffer_size(r, &layout, &size);
    if (*why != ORBELLE_BMP_OK)
        return {};
    Bytes out(size, 0xEE);
    *why = orbelle_bmp_read(r, &layout, out.data(), out.size());
    return out;
}

Bytes rgbaTopDown(orbelle_bmp_reader *r, int width, int height, orbelle_bmp_error *why)
{
    return readAll(r, {width, height, ORBELLE_BMP_RGBA, ORBELLE_BMP_TOP_DOWN, ORBELLE_BMP_STRIDE_TIGHT}, why);
}

struct KindCase
{
    int width, height, bits;
};

void PrintTo(const KindCase &c, std::ostream *os) { *os << c.bits << "-bit " << c.width << 'x' << c.height; }

class IconKindTest : public ::testing::TestWithParam<KindCase>
{};

TEST_P(IconKindTest, EveryReadIsTheEntrysPictureWithItsMaskAsAlpha)
{
    const KindCase k = GetParam();
    const Picture p = picture(k.width, k.height, k.bits);
    const Bytes file = iconFile(1, {entryOf(p)});
    Reader reader;
    ASSERT_EQ(orbelle_bmp_open_memory(reader.r, file.data(), file.size()), ORBELLE_BMP_OK);
    orbelle_bmp_info info{};
    ASSERT_EQ(orbelle_bmp_get_info(reader.r, &info), ORBELLE_BMP_OK);
    EXPECT_EQ(info.width, k.width);
    EXPECT_EQ(info.height, k.height);
    EXPECT_EQ(info.bits_per_pixel, unsigned(k.bits));
    EXPECT_EQ(info.info_size, 40u);
    EXPECT_EQ(info.has_alpha, 1);
    EXPECT_EQ(info.file_fields_read, 0);

    for (int format : {ORBELLE_BMP_RGB, ORBELLE_BMP_RGBA, ORBELLE_BMP_BGR, ORBELLE_BMP_BGRA})
        for (int order : {ORBELLE_BMP_BOTTOM_UP, ORBELLE_BMP_TOP_DOWN})
            for (std::size_t extra : {0, 3}) {
                const std::size_t n = format == ORBELLE_BMP_RGB || format == ORBELLE_BMP_BGR ? 3 : 4;
                const std::size_t stride = n * k.width + extra;
                orbelle_bmp_error why{};
                const Bytes got = readAll(reader.r, {k.width, k.height, format, order, stride}, &why);
                ASSERT_EQ(why, ORBELLE_BMP_OK);
                EXPECT_EQ(got, laidOut(p, format, order, stride)) << format << ' ' << order << ' ' << extra;
            }

    // Row by row, as the whole read makes them.
    struct Rows
    {
        Bytes pixels;
        int width;
    } rows{Bytes(pixelAt(0, k.height, k.width)), k.width};
    const orbelle_bmp_layout rgba{k.width, k.height, ORBELLE_BMP_RGBA, ORBELLE_BMP_TOP_DOWN,
                                  ORBELLE_BMP_STRIDE_TIGHT};
    const auto take = [](void *user, int y, const unsigned char *row) {
        auto *to = static_cast<Rows *>(user);
        std::memcpy(&to->pixels[pixelAt(0, y, to->width)], row, pixelAt(to->width, 0, 0));
        return 0;
    };
    ASSERT_EQ(orbelle_bmp_read_rows(reader.r, &rgba, take, &rows), ORBELLE_BMP_OK);
    EXPECT_EQ(rows.pixels, p.rgba);

    // Smaller: the alpha-weighted average of the entry's pixels.
    for (const auto &[dw, dh] : {std::pair{1, 1}, {(k.width + 1) / 2, (k.height + 2) / 3}, {k.width, 1}}) {
        orbelle_bmp_error why{};
        const Bytes got = rgbaTopDown(reader.r, dw, dh, &why);
        ASSERT_EQ(why, ORBELLE_BMP_OK);
        for (int y = 0; y < dh; ++y)
            for (int x = 0; x < dw; ++x) {
                unsigned want[4];
                orbelle::exactAlphaAverage(p.rgba.data(), k.width, k.height, dw, dh, x, y, want);
                for (int c = 0; c < 4; ++c)
                    ASSERT_EQ(got[pixelAt(x, y, dw) + c], want[c])
                        << dw << 'x' << dh << " at " << x << ',' << y;
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, IconKindTest,
                         ::testing::Values(KindCase{13, 7, 1}, KindCase{9, 6, 2}, KindCase{11, 5, 4},
                                           KindCase{16, 16, 8}, KindCase{7, 9, 24}, KindCase{10, 4, 32},
                                           KindCase{33, 2, 1}));

// Every source gives the same pixels; one that cannot seek reads each entry chosen once, and can
// go on to an entry further on but not back.
struct Callbacks
{
    const Bytes *file;
    std::size_t at;
};

std::size_t readBytes(void *user, void *buffer, std::size_t size)
{
    auto *c = static_cast<Callbacks *>(user);
    const std::size_t n = std::min(size, c->file->size() - c->at);
    std::memcpy(buffer, c->file->data() + c->at, n);
    c->at += n;
    return n;
}

int seekBytes(void *user, std::uint64_t offset)
{
    auto *c = static_cast<Callbacks *>(user);
    if (offset > c->file->size())
        return -1;
    c->at = static_cast<std::size_t>(offset);
    return 0;
}

TEST(IconSourceTest, EverySourceReadsTheSameEntry)
{
    const Picture large = picture(12, 10, 8), small = picture(8, 8, 4);
    const Bytes file = iconFile(1, {entryOf(large), entryOf(small)});
    const std::string path = ::testing::TempDir() + "icon_source_test.ico";
    std::FILE *w = std::fopen(path.c_str(), "wb");
    ASSERT_NE(w, nullptr);
    std::fwrite(file.data(), 1, file.size(), w);
    std::fclose(w);

    for (int kind = 0; kind < 5; ++kind) {
        SCOPED_TRACE(kind);
        Reader reader;
        Callbacks c{&file, 0};
        const orbelle_bmp_io seeking{readBytes, seekBytes, &c}, once{readBytes, nullptr, &c};
        std::FILE *stream = kind == 2 ? std::fopen(path.c_str(), "rb") : nullptr;
        const orbelle_bmp_error opened = kind == 0
                                             ? orbelle_bmp_open_memory(reader.r, file.data(), file.size())
                                         : kind == 1 ? orbelle_bmp_open_path(reader.r, path.c_str())
                                         : kind == 2 ? orbelle_bmp_open_file(reader.r, stream)
                                         : kind == 3 ? orbelle_bmp_open_io(reader.r, &seeking)
                                                     : orbelle_bmp_open_io(reader.r, &once);
        ASSERT_EQ(opened, ORBELLE_BMP_OK);
        const bool readOnce = kind == 4;
        int chosen = -1;
        ASSERT_EQ(orbelle_bmp_chosen_entry(reader.r, &chosen), ORBELLE_BMP_OK);
        EXPECT_EQ(chosen, 0);
        orbelle_bmp_error why{};
        EXPECT_EQ(rgbaTopDown(reader.r, 12, 10, &why), large.rgba);
        EXPECT_EQ(why, ORBELLE_BMP_OK);
        rgbaTopDown(reader.r, 12, 10, &why);
        EXPECT_EQ(why, readOnce ? ORBELLE_BMP_CANNOT_REREAD : ORBELLE_BMP_OK);
        orbelle_bmp_entry e{};
        ASSERT_EQ(orbelle_bmp_get_entry(reader.r, 1, &e), ORBELLE_BMP_OK);
        EXPECT_EQ(e.is_png, readOnce ? -1 : 0);
        // Further on, then back.
        ASSERT_EQ(orbelle_bmp_choose_entry(reader.r, 1), ORBELLE_BMP_OK);
        EXPECT_EQ(rgbaTopDown(reader.r, 8, 8, &why), small.rgba);
        EXPECT_EQ(why, ORBELLE_BMP_OK);
        EXPECT_EQ(orbelle_bmp_choose_entry(reader.r, 0),
                  readOnce ? ORBELLE_BMP_CANNOT_REREAD : ORBELLE_BMP_OK);
        if (!readOnce) {
            EXPECT_EQ(rgbaTopDown(reader.r, 12, 10, &why), large.rgba);
            EXPECT_EQ(why, ORBELLE_BMP_OK);
        }
        orbelle_bmp_destroy(reader.r);
        reader.r = nullptr;
        if (stream != nullptr)
            std::fclose(stream);
    }
    std::remove(path.c_str());
}

TEST(IconDirectoryTest, ListsEveryEntryAndChoosesTheLargest)
{
    const Picture a = picture(16, 16, 8), b = picture(32, 32, 4), c = picture(32, 32, 32),
                  d = picture(24, 24, 24);
    const std::vector<Entry> entries = {entryOf(a), entryOf(b), entryOf(c), entryOf(d)};
    const Bytes file = iconFile(1, entries);
    Reader reader;
    ASSERT_EQ(orbelle_bmp_open_memory(reader.r, file.data(), file.size()), ORBELLE_BMP_OK);
    int count = 0, chosen = -1;
    ASSERT_EQ(orbelle_bmp_entry_count(reader.r, &count), ORBELLE_BMP_OK);
    ASSERT_EQ(count, 4);
    ASSERT_EQ(orbelle_bmp_chosen_entry(reader.r, &chosen), ORBELLE_BMP_OK);
    EXPECT_EQ(chosen, 2); // most pixels, then most bits
    std::uint32_t offset = 6 + 16 * 4;
    for (int i = 0; i < count; ++i) {
        orbelle_bmp_entry e{};
        ASSERT_EQ(orbelle_bmp_get_entry(reader.r, i, &e), ORBELLE_BMP_OK);
        EXPECT_EQ(e.width, entries[i].width);
        EXPECT_EQ(e.height, entries[i].height);
        EXPECT_EQ(e.bits, entries[i].bits);
        EXPECT_EQ(e.offset, offset);
        EXPECT_EQ(e.size, entries[i].bytes.size());
        EXPECT_EQ(e.is_png, 0);
        EXPECT_EQ(e.is_cursor, 0);
        offset += e.size;
    }
    orbelle_bmp_entry e{};
    EXPECT_EQ(orbelle_bmp_get_entry(reader.r, 4, &e), ORBELLE_BMP_BAD_ARGUMENT);
    EXPECT_EQ(orbelle_bmp_get_entry(reader.r, -1, &e), ORBELLE_BMP_BAD_ARGUMENT);
    EXPECT_EQ(orbelle_bmp_choose_entry(reader.r, 4), ORBELLE_BMP_BAD_ARGUMENT);
    for (int i : {3, 0, 1}) {
        ASSERT_EQ(orbelle_bmp_choose_entry(reader.r, i), ORBELLE_BMP_OK);
        const Picture &want = i == 3 ? d : i == 0 ? a : b;
        orbelle_bmp_error why{};
        EXPECT_EQ(rgbaTopDown(reader.r, want.width, want.height, &why), want.rgba);
        EXPECT_EQ(why, ORBELLE_BMP_OK);
    }

    // A BMP has no entries.
    const Bytes bmp(entries[0].bytes.begin(), entries[0].bytes.end());
    Bytes plain = {'B', 'M'};
    put32(&plain, static_cast<std::uint32_t>(14 + bmp.size()));
    put32(&plain, 0);
    put32(&plain, 14 + 40 + 4 * 256);
    plain.insert(plain.end(), bmp.begin(), bmp.end());
    set32(&plain, 14 + 8, 16); // the height, once
    ASSERT_EQ(orbelle_bmp_open_memory(reader.r, plain.data(), plain.size()), ORBELLE_BMP_OK);
    ASSERT_EQ(orbelle_bmp_entry_count(reader.r, &count), ORBELLE_BMP_OK);
    EXPECT_EQ(count, 0);
    ASSERT_EQ(orbelle_bmp_chosen_entry(reader.r, &chosen), ORBELLE_BMP_OK);
    EXPECT_EQ(chosen, -1);
    EXPECT_EQ(orbelle_bmp_choose_entry(reader.r, 0), ORBELLE_BMP_NOT_OPEN);
}

// Rows are handed out in the order the entry stores them, as get_info says, top row first too.
TEST(IconDirectoryTest, RowsComeInTheEntrysOrder)
{
    const Picture p = picture(9, 7, 4);
    for (bool topDown : {false, true}) {
        SCOPED_TRACE(topDown);
        const Bytes file = iconFile(1, {{9, 7, 4, 0, 0, bmpEntry(p, topDown)}});
        Reader reader;
        ASSERT_EQ(orbelle_bmp_open_memory(reader.r, file.data(), file.size()), ORBELLE_BMP_OK);
        orbelle_bmp_info info{};
        ASSERT_EQ(orbelle_bmp_get_info(reader.r, &info), ORBELLE_BMP_OK);
        EXPECT_EQ(info.top_down, topDown ? 1 : 0);
        EXPECT_EQ(info.height, 7);
        orbelle_bmp_error why{};
        EXPECT_EQ(rgbaTopDown(reader.r, 9, 7, &why), p.rgba);
        EXPECT_EQ(why, ORBELLE_BMP_OK);
        std::vector<int> order;
        const auto take = [](void *user, int y, const unsigned char *) {
            static_cast<std::vector<int> *>(user)->push_back(y);
            return 0;
        };
        const orbelle_bmp_layout layout{9, 7, ORBELLE_BMP_RGBA, ORBELLE_BMP_TOP_DOWN,
                                        ORBELLE_BMP_STRIDE_TIGHT};
        ASSERT_EQ(orbelle_bmp_read_rows(reader.r, &layout, take, &order), ORBELLE_BMP_OK);
        ASSERT_EQ(order.size(), 7u);
        EXPECT_EQ(order.front(), topDown ? 0 : 6);
    }
}

// Pushed bytes are BMP files alone.
TEST(IconDirectoryTest, PushedIconsAreNotRead)
{
    const Bytes file = iconFile(1, {entryOf(picture(8, 8, 8))});
    Reader reader;
    const orbelle_bmp_push_callbacks callbacks{
        [](void *, const orbelle_bmp_info *, orbelle_bmp_layout *) { return 0; },
        [](void *, int, const unsigned char *) { return 0; }, nullptr};
    ASSERT_EQ(orbelle_bmp_open_push(reader.r, &callbacks), ORBELLE_BMP_OK);
    EXPECT_EQ(orbelle_bmp_push(reader.r, file.data(), file.size()), ORBELLE_BMP_NOT_BMP);
    int count = -1;
    orbelle_bmp_entry_count(reader.r, &count);
    EXPECT_EQ(count, 0);
}

TEST(IconDirectoryTest, CursorsGiveTheirHotspots)
{
    const Picture p = picture(20, 20, 32);
    Entry e = entryOf(p);
    e.hotX = 5;
    e.hotY = 17;
    const Bytes file = iconFile(2, {e});
    Reader reader;
    ASSERT_EQ(orbelle_bmp_open_memory(reader.r, file.data(), file.size()), ORBELLE_BMP_OK);
    orbelle_bmp_entry got{};
    ASSERT_EQ(orbelle_bmp_get_entry(reader.r, 0, &got), ORBELLE_BMP_OK);
    EXPECT_EQ(got.is_cursor, 1);
    EXPECT_EQ(got.hotspot_x, 5);
    EXPECT_EQ(got.hotspot_y, 17);
    EXPECT_EQ(got.bits, 0u);
    orbelle_bmp_error why{};
    EXPECT_EQ(rgbaTopDown(reader.r, 20, 20, &why), p.rgba);
    EXPECT_EQ(why, ORBELLE_BMP_OK);
}

TEST(IconDirectoryTest, PngEntriesAreListedForTheCallersDecoder)
{
    const Picture p = picture(16, 16, 8);
    const Bytes png = pngBytes();
    const Bytes file = iconFile(1, {entryOf(p), {256, 256, 32, 0, 0, png}});
    Reader reader;
    // Chosen as the largest, and refused as a BMP holding a PNG is.
    ASSERT_EQ(orbelle_bmp_open_memory(reader.r, file.data(), file.size()), ORBELLE_BMP_COMPRESSED);
    int chosen = -1;
    ASSERT_EQ(orbelle_bmp_chosen_entry(reader.r, &chosen), ORBELLE_BMP_OK);
    EXPECT_EQ(chosen, 1);
    orbelle_bmp_entry e{};
    ASSERT_EQ(orbelle_bmp_get_entry(reader.r, 1, &e), ORBELLE_BMP_OK);
    EXPECT_EQ(e.is_png, 1);
    EXPECT_EQ(e.width, 256);
    ASSERT_EQ(e.size, png.size());
    EXPECT_EQ(Bytes(file.begin() + e.offset, file.begin() + e.offset + e.size), png);
    orbelle_bmp_info info{};
    ASSERT_EQ(orbelle_bmp_get_info(reader.r, &info), ORBELLE_BMP_OK);
    EXPECT_EQ(info.width, 256);
    EXPECT_EQ(info.compression, 5u);
    orbelle_bmp_error why{};
    rgbaTopDown(reader.r, 256, 256, &why);
    EXPECT_EQ(why, ORBELLE_BMP_COMPRESSED);
    EXPECT_EQ(orbelle_bmp_choose_entry(reader.r, 1), ORBELLE_BMP_COMPRESSED);
    ASSERT_EQ(orbelle_bmp_choose_entry(reader.r, 0), ORBELLE_BMP_OK);
    EXPECT_EQ(rgbaTopDown(reader.r, 16, 16, &why), p.rgba);
    EXPECT_EQ(why, ORBELLE_BMP_OK);
}

// Hostile and odd directories: what the open (or choosing entry `choose`) says, the pixels where
// it reads, and that it takes no block larger than the file, whatever the directory claims.
struct HostileCase
{
    const char *name;
    Bytes file;
    orbelle_bmp_error opened; // of a memory source
    orbelle_bmp_error unknownLength; // of callbacks that cannot seek, with max_bytes 4096
    int height; // of the picture once open, 0 where it is not read
};

void PrintTo(const HostileCase &c, std::ostream *os) { *os << c.name; }

const Picture kSmall = picture(8, 6, 8);

Bytes plainIcon() { return iconFile(1, {entryOf(kSmall)}); }

Bytes patched(Bytes f, std::size_t at, std::uint32_t v)
{
    set32(&f, at, v);
    return f;
}

Bytes withCount(unsigned count, std::size_t size)
{
    Bytes f = {0, 0, 1, 0, static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(count >> 8)};
    f.resize(size, 0);
    return f;
}

Bytes withFileHeader()
{
    Bytes f = plainIcon();
    const Bytes header = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 4, 0, 0};
    f.insert(f.begin() + 22, header.begin(), header.end());
    set32(&f, sizeField(0), static_cast<std::uint32_t>(f.size() - 22));
    return f;
}

Bytes overlapping()
{
    Bytes f = iconFile(1, {entryOf(kSmall), entryOf(kSmall)});
    f.resize(f.size() - entryOf(kSmall).bytes.size());
    set32(&f, offsetField(1), 6 + 32);
    return f;
}

Bytes cut(Bytes f, std::size_t drop)
{
    f.resize(f.size() - drop);
    return f;
}

Bytes runLength()
{
    Bytes f = plainIcon();
    set32(&f, 22 + 16, 1); // RLE8
    return f;
}

Bytes heightOnce()
{
    Bytes f = plainIcon();
    set32(&f, 22 + 8, 6); // not twice the directory's: trusted, the picture is 3 rows
    return f;
}

const std::size_t kMaskBytes = std::size_t{6} * 4;

std::vector<HostileCase> hostileCases()
{
    const std::size_t end = plainIcon().size();
    return {
        {"Plain", plainIcon(), ORBELLE_BMP_OK, ORBELLE_BMP_OK, 6},
        {"NoCount", Bytes{0, 0, 1, 0}, ORBELLE_BMP_TRUNCATED, ORBELLE_BMP_TRUNCATED, 0},
        {"NoEntries", withCount(0, 6), ORBELLE_BMP_NO_PIXELS, ORBELLE_BMP_NO_PIXELS, 0},
        {"CountPastTheEnd", withCount(65535, 22), ORBELLE_BMP_TRUNCATED, ORBELLE_BMP_OVER_LIMIT, 0},
        {"CountWithinTheLimits", withCount(200, 22), ORBELLE_BMP_TRUNCATED, ORBELLE_BMP_TRUNCATED, 0},
        {"OffsetPastTheEnd", patched(plainIcon(), offsetField(0), 0x7FFFFFF0), ORBELLE_BMP_OFFSET_PAST_END,
         ORBELLE_BMP_OVER_LIMIT, 0},
        {"OffsetInTheDirectory", patched(plainIcon(), offsetField(0), 6), ORBELLE_BMP_OFFSET_IN_HEADERS,
         ORBELLE_BMP_OFFSET_IN_HEADERS, 0},
        {"SizeThatWraps", patched(plainIcon(), sizeField(0), 0xFFFFFFF0), ORBELLE_BMP_OK, ORBELLE_BMP_OK, 6},
        {"SizeLargerThanTheFile", patched(plainIcon(), sizeField(0), static_cast<std::uint32_t>(end)),
         ORBELLE_BMP_OK, ORBELLE_BMP_OK, 6},
        {"SizeTooSmall", patched(plainIcon(), sizeField(0), 30), ORBELLE_BMP_TRUNCATED, ORBELLE_BMP_TRUNCATED,
         0},
        {"Overlapping", overlapping(), ORBELLE_BMP_OK, ORBELLE_BMP_CANNOT_REREAD, 6},
        {"WithAFileHeader", withFileHeader(), ORBELLE_BMP_HEADER_KIND, ORBELLE_BMP_HEADER_KIND, 0},
        {"RunLengths", runLength(), ORBELLE_BMP_COMPRESSED, ORBELLE_BMP_COMPRESSED, 0},
        {"HeightNotTwice", heightOnce(), ORBELLE_BMP_OK, ORBELLE_BMP_OK, 3},
        {"CutInsideTheColours", cut(plainIcon(), kMaskBytes + 10), ORBELLE_BMP_TRUNCATED,
         ORBELLE_BMP_TRUNCATED, 0},
        {"CutInsideTheMask", cut(plainIcon(), kMaskBytes - 4), ORBELLE_BMP_TRUNCATED, ORBELLE_BMP_TRUNCATED,
         0},
        {"CutInsideTheLastPadding", cut(plainIcon(), 3), ORBELLE_BMP_OK, ORBELLE_BMP_OK, 6},
        {"HugeWidth", patched(plainIcon(), 22 + 4, 0x7FFFFFFF), ORBELLE_BMP_TRUNCATED, ORBELLE_BMP_TRUNCATED,
         0},
    };
}

class IconHostileTest : public ::testing::TestWithParam<HostileCase>
{};

TEST_P(IconHostileTest, RefusedOrReadWithinTheFile)
{
    const HostileCase &c = GetParam();
    for (bool unknown : {false, true}) {
        SCOPED_TRACE(unknown ? "callbacks" : "memory");
        Reader reader;
        Callbacks cb{&c.file, 0};
        const orbelle_bmp_io once{readBytes, nullptr, &cb};
        const orbelle_bmp_limits limits{ORBELLE_BMP_DEFAULT_MAX_SIDE, ORBELLE_BMP_DEFAULT_MAX_SIDE, 4096};
        if (unknown) {
            ASSERT_EQ(orbelle_bmp_set_limits(reader.r, &limits), ORBELLE_BMP_OK);
        }
        largestBlockSinceLastAsked();
        orbelle_bmp_error why = unknown ? orbelle_bmp_open_io(reader.r, &once)
                                        : orbelle_bmp_open_memory(reader.r, c.file.data(), c.file.size());
        int count = 0;
        orbelle_bmp_entry_count(reader.r, &count);
        // The overlapping pair: the second entry, inside the first, on a source read in order.
        if (why == ORBELLE_BMP_OK && count > 1)
            why = orbelle_bmp_choose_entry(reader.r, 1);
        EXPECT_EQ(why, unknown ? c.unknownLength : c.opened);
        // Nothing larger than the file and the pixels it holds, whatever it claims.
        EXPECT_LE(largestBlockSinceLastAsked(),
                  std::max<std::size_t>(c.file.size() + 64, std::size_t{8} << 10));
        if (why != ORBELLE_BMP_OK)
            continue;
        orbelle_bmp_info info{};
        ASSERT_EQ(orbelle_bmp_get_info(reader.r, &info), ORBELLE_BMP_OK);
        ASSERT_EQ(info.height, c.height);
        orbelle_bmp_error read{};
        const Bytes got = rgbaTopDown(reader.r, 8, c.height, &read);
        ASSERT_EQ(read, ORBELLE_BMP_OK);
        // The bottom rows of the picture (the first stored), each pixel its colour, and its alpha
        // where the mask is where a header of twice the height puts it.
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < 8; ++x) {
                const int from = 6 - c.height + y;
                const std::uint8_t *want = &kSmall.rgba[pixelAt(x, from, 8)];
                const std::uint8_t *px = &got[pixelAt(x, y, 8)];
                EXPECT_EQ(Bytes(px, px + 3), Bytes(want, want + 3)) << x << ',' << y;
                if (c.height == 6) {
                    EXPECT_EQ(px[3], want[3]) << x << ',' << y;
                }
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Directories, IconHostileTest, ::testing::ValuesIn(hostileCases()),
                         [](const ::testing::TestParamInfo<HostileCase> &i) {
                             return std::string(i.param.name);
                         });

TEST(IconLimitsTest, ThePixelsMadeAreWithinTheLimits)
{
    const Picture p = picture(40, 40, 1);
    const Bytes file = iconFile(1, {entryOf(p)});
    Reader reader;
    // The entry's bytes fit, its 32-bit pixels do not.
    const orbelle_bmp_limits limits{ORBELLE_BMP_DEFAULT_MAX_SIDE, ORBELLE_BMP_DEFAULT_MAX_SIDE,
                                    40 * 40 * 4 - 1};
    ASSERT_EQ(orbelle_bmp_set_limits(reader.r, &limits), ORBELLE_BMP_OK);
    EXPECT_EQ(orbelle_bmp_open_memory(reader.r, file.data(), file.size()), ORBELLE_BMP_OVER_LIMIT);
    orbelle_bmp_limits more = limits;
    more.max_bytes += 1;
    ASSERT_EQ(orbelle_bmp_set_limits(reader.r, &more), ORBELLE_BMP_OK);
    EXPECT_EQ(orbelle_bmp_choose_entry(reader.r, 0), ORBELLE_BMP_OK);
    orbelle_bmp_error why{};
    EXPECT_EQ(rgbaTopDown(reader.r, 40, 40, &why), p.rgba);
    EXPECT_EQ(why, ORBELLE_BMP_OK);
}

TEST(IconLimitsTest, SidesAreHeldToTheLimitsWhereTheLengthIsUnknown)
{
    const Bytes file = iconFile(1, {entryOf(picture(40, 30, 8))});
    for (const auto &[maxWidth, maxHeight] : {std::pair{39u, 30u}, {40u, 29u}, {40u, 30u}}) {
        for (bool unknown : {false, true}) {
            Reader reader;
            const orbelle_bmp_limits limits{maxWidth, maxHeight, ORBELLE_BMP_DEFAULT_MAX_BYTES};
            ASSERT_EQ(orbelle_bmp_set_limits(reader.r, &limits), ORBELLE_BMP_OK);
            Callbacks c{&file, 0};
            const orbelle_bmp_io once{readBytes, nullptr, &c};
            const bool within = maxWidth >= 40 && maxHeight >= 30;
            EXPECT_EQ(unknown ? orbelle_bmp_open_io(reader.r, &once)
                              : orbelle_bmp_open_memory(reader.r, file.data(), file.size()),
                      within || !unknown ? ORBELLE_BMP_OK : ORBELLE_BMP_OVER_LIMIT)
                << maxWidth << 'x' << maxHeight;
        }
    }
}

TEST(IconLimitsTest, AnEntryOfUnknownLengthIsReadWithinTheLimits)
{
    // A 32-bit entry, which needs no mask, is larger than its pixels: the directory, the header
    // and the colour rows just fit in the larger limit, and its pixels in both.
    const Bytes file = iconFile(1, {entryOf(picture(40, 40, 32))});
    const std::uint64_t needed = 22 + 40 + 40 * 40 * 4;
    for (std::uint64_t maxBytes : {needed - 1, needed}) {
        Reader reader;
        const orbelle_bmp_limits limits{ORBELLE_BMP_DEFAULT_MAX_SIDE, ORBELLE_BMP_DEFAULT_MAX_SIDE, maxBytes};
        ASSERT_EQ(orbelle_bmp_set_limits(reader.r, &limits), ORBELLE_BMP_OK);
        Callbacks c{&file, 0};
        const orbelle_bmp_io once{readBytes, nullptr, &c};
        EXPECT_EQ(orbelle_bmp_open_io(reader.r, &once),
                  maxBytes < needed ? ORBELLE_BMP_OVER_LIMIT : ORBELLE_BMP_OK);
    }
}

} // namespace
