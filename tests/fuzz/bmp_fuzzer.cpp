// libFuzzer target: whatever the bytes, a picture file is decoded or refused cleanly and silently,
// and every way of reading it gives the same picture. One reader of the file in memory reads it in
// each of the four formats at its own size and at a smaller one (a big picture: in one of RGB and
// BGR and one of RGBA and BGRA at each size, so that an input costs a few reads at most), each in
// a row order, a stride (tight, 4-aligned or odd) and a sink (the caller's buffer, a block of the
// decoder's, the row callback) the input picks. Then:
// - every read of a file the open took is taken; padding bytes are zeros;
// - RGB and BGR give the same pixels, RGBA and BGRA too, whatever order, stride and sink;
// - at its own size RGB (or BGR) is RGBA (or BGRA) without its alpha, and alpha is 255 where the picture has
// none;
//   run-length pixels the stream never paints are (0, 0, 0, 0) in RGBA and the table's first
//   colour in RGB;
// - smaller, RGB is the exact area average of the whole RGB, and RGBA the exact alpha-weighted
//   average of the whole RGBA, as the slow, plain reference works them out;
// - the same bytes through the caller's callbacks, seekable or not, in short reads of one byte or
//   of random sizes, give what memory gives; a read that fails (returns 0) is the source's end; a
//   read that returns more than it was asked is never a picture; and a source that never ends is
//   read no further than the limits' max_bytes;
// - the same bytes pushed (orbelle_bmp_push) in pieces of sizes the input picks give what memory
//   gives, rows coming once each in the file's order.
//
// An input is seven little-endian 32-bit numbers, then the first bytes of a picture file:
// - the fitted width and height, taken as 1 + each modulo the picture's own, so any 1..w x 1..h;
// - the file's length: past the bytes given, up to at most kMaxFile bytes, the file repeats its
//   last `period` bytes (the fourth number, at least 1), so that a few bytes describe a wide or
//   tall picture and every picture stays below kMaxFile / 2 pixels;
// - the layouts: 4 bits for each of the eight reads (format and size by its place), its row
//   order and stride, and for a big picture whether RGB or BGR, RGBA or BGRA is read;
// - the callbacks: the low 16 bits how they read, the high 16 bits the eight reads' sinks;
// - the pushes: the low 2 bits the pieces (the whole file, a byte each, random sizes up to 16 or
//   up to 4096), the rest their random seed; bits 2 to 4 the read whose layout the push takes.
#include "exact_average.h"
#include "row_layout.h"

#include <orbelle/bmp.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t kPrefix = 28;
constexpr std::size_t kMaxFile = std::size_t{1} << 18;
// Every source, memory included, is held to the limits: run-length pictures to what the file's
// raw rows could hold, so that no picture is larger than those, and sources of unknown length to
// kMaxFile bytes, so that none is read long.
constexpr orbelle_bmp_limits kLimits{ORBELLE_BMP_DEFAULT_MAX_SIDE, ORBELLE_BMP_DEFAULT_MAX_SIDE, kMaxFile};

constexpr int kFormats = 4;
constexpr int kReads = 2 * kFormats; // each format whole, then each fitted
// Pictures of up to this many pixels are read in every format.
constexpr std::uint64_t kEveryFormatPixels = std::uint64_t{1} << 14;
constexpr const char *kFormatName[kFormats] = {"RGB", "RGBA", "BGR", "BGRA"};
constexpr const char *kSinkName[3] = {"buffer", "block", "rows"};

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

std::uint32_t number(const std::uint8_t *data, std::size_t i)
{
    const std::uint8_t *p = data + 4 * i;
    return p[0] | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

// The file: the bytes given and their repeated tail, at any position, without end.
struct PictureBytes
{
    const std::uint8_t *given;
    std::size_t count; // of bytes given
    std::size_t start; // of the repeated tail
    std::uint8_t at(std::uint64_t i) const
    {
        return given[i < count ? i : start + (i - start) % (count - start)];
    }
};

// The file cut at `length`, in a buffer kept from run to run: big pictures then cost no fresh
// pages each time.
std::vector<std::uint8_t> &pictureFile(const PictureBytes &bytes, std::size_t length)
{
    static std::vector<std::uint8_t> file;
    file.assign(bytes.given, bytes.given + bytes.count);
    file.resize(length);
    // Copied from the start of the repeat, so that each copy is whole periods and twice the last.
    for (std::size_t at = bytes.count; at < length;) {
        const std::size_t n = std::min(at - bytes.start, length - at);
        std::memcpy(file.data() + at, file.data() + bytes.start, n);
        at += n;
    }
    return file;
}

// One read: its layout and sink, and what it made, as laid out.
struct Read
{
    int format;
    orbelle_bmp_layout layout;
    std::size_t stride; // in bytes
    int sink; // 0 the caller's buffer, 1 a block, 2 rows
    std::vector<unsigned char> bytes;
};

int channels(int format) { return format == ORBELLE_BMP_RGB || format == ORBELLE_BMP_BGR ? 3 : 4; }

Read planRead(int index, std::uint32_t layouts, std::uint32_t sinks, int w, int h)
{
    Read r{};
    r.format = index % kFormats;
    const unsigned bits = layouts >> (4 * index) & 15;
    r.sink = static_cast<int>((sinks >> (2 * index) & 3) % 3);
    const std::size_t tight = static_cast<std::size_t>(channels(r.format)) * static_cast<std::size_t>(w);
    std::size_t stride = ORBELLE_BMP_STRIDE_TIGHT;
    r.stride = tight;
    switch (bits >> 1 & 3) {
    case 1:
    case 3:
        stride = ORBELLE_BMP_STRIDE_ALIGN4;
        r.stride = (tight + 3) / 4 * 4;
        break;
    case 2:
        // Odd, 2 or 3 bytes past the tight one: never what 4-byte alignment gives.
        stride = r.stride = (tight | 1) + 2;
        break;
    default: break;
    }
    r.layout = {w, h, r.format, (bits & 1) != 0 ? ORBELLE_BMP_TOP_DOWN : ORBELLE_BMP_BOTTOM_UP, stride};
    return r;
}

void describeRead(const Read &r, char *out, std::size_t size)
{
    std::snprintf(out, size, "%s %dx%d %s stride %zu into the %s", kFormatName[r.format], r.layout.width,
                  r.layout.height, r.layout.order == ORBELLE_BMP_TOP_DOWN ? "top-down" : "bottom-up",
                  r.stride, kSinkName[r.sink]);
}

// The row callback's rows, checked to come once each, in the order the file stores them.
struct Rows
{
    std::vector<unsigned char> *bytes;
    std::size_t stride;
    int height;
    int next; // the index the next row must have
    int step;
    int got;
};

int takeRow(void *user, int y, const unsigned char *row)
{
    auto *rows = static_cast<Rows *>(user);
    if (y != rows->next || rows->got >= rows->height) {
        std::fprintf(stderr, "row callback: row %d came where row %d was due (%d of %d made)\n", y,
                     rows->next, rows->got, rows->height);
        std::abort();
    }
    std::memcpy(rows->bytes->data() + static_cast<std::size_t>(y) * rows->stride, row, rows->stride);
    rows->next += rows->step;
    ++rows->got;
    return 0;
}

// Reads r on the reader, which stores its rows top row first or not.
orbelle_bmp_error readInto(orbelle_bmp_reader *reader, Read *r, bool fileTopDown)
{
    const std::size_t size = r->stride * static_cast<std::size_t>(r->layout.height);
    std::size_t said = 0;
    if (orbelle_bmp_buffer_size(reader, &r->layout, &said) == ORBELLE_BMP_OK && said != size) {
        std::fprintf(stderr, "buffer size of %d rows of stride %zu: %zu\n", r->layout.height, r->stride,
                     said);
        std::abort();
    }
    orbelle_bmp_error why = ORBELLE_BMP_OK;
    // Not zeros, so that padding left unwritten shows.
    r->bytes.assign(size, 0xA5);
    if (r->sink == 0) {
        // A buffer of exactly the size, so that a byte written past it is caught.
        why = orbelle_bmp_read(reader, &r->layout, r->bytes.data(), size);
    } else if (r->sink == 1) {
        unsigned char *block = nullptr;
        std::size_t blockSize = 0;
        why = orbelle_bmp_read_alloc(reader, &r->layout, &block, &blockSize);
        if (why == ORBELLE_BMP_OK) {
            if (blockSize != size)
                fail("a block of another size than the layout's");
            std::memcpy(r->bytes.data(), block, size);
            orbelle_bmp_free(block);
        }
    } else {
        const bool sameOrder = fileTopDown == (r->layout.order == ORBELLE_BMP_TOP_DOWN);
        Rows rows{&r->bytes, r->stride, r->layout.height, 0, 1, 0};
        if (!sameOrder) {
            rows.next = r->layout.height - 1;
            rows.step = -1;
        }
        why = orbelle_bmp_read_rows(reader, &r->layout, takeRow, &rows);
        if (why == ORBELLE_BMP_OK && rows.got != rows.height)
            fail("row callback: rows missing");
    }
    return why;
}

// The pixels of a read in one layout, checked for zeros in its padding: RGB rows padded to 4 bytes
// (the reference's layout) or RGBA rows tight, bottom row first.
std::vector<unsigned char> canonical(const Read &r)
{
    const int ch = channels(r.format);
    const auto w = static_cast<std::size_t>(r.layout.width), h = static_cast<std::size_t>(r.layout.height);
    const std::size_t out = ch == 3 ? orbelle::paddedRowBytes(w) : 4 * w;
    const bool bgr = r.format == ORBELLE_BMP_BGR || r.format == ORBELLE_BMP_BGRA;
    std::vector<unsigned char> pixels(out * h, 0);
    for (std::size_t y = 0; y < h; ++y) {
        const std::size_t from = r.layout.order == ORBELLE_BMP_TOP_DOWN ? h - 1 - y : y;
        const unsigned char *row = r.bytes.data() + from * r.stride;
        for (std::size_t i = ch * w; i < r.stride; ++i)
            if (row[i] != 0) {
                char d[160];
                describeRead(r, d, sizeof d);
                std::fprintf(stderr, "%s: padding byte %zu of row %zu is %u\n", d, i, from, row[i]);
                std::abort();
            }
        unsigned char *o = pixels.data() + y * out;
        for (std::size_t x = 0; x < w; ++x, row += ch, o += ch) {
            o[0] = row[bgr ? 2 : 0];
            o[1] = row[1];
            o[2] = row[bgr ? 0 : 2];
            if (ch == 4)
                o[3] = row[3];
        }
    }
    return pixels;
}

[[noreturn]] void pixelMismatch(const char *what, const Read &r, int x, int y, const unsigned *want,
                                const unsigned char *got, int ch)
{
    char d[160];
    describeRead(r, d, sizeof d);
    std::fprintf(stderr, "%s: %s, pixel %d, %d (rows bottom-up): want", what, d, x, y);
    for (int c = 0; c < ch; ++c)
        std::fprintf(stderr, " %u", want[c]);
    std::fprintf(stderr, ", got");
    for (int c = 0; c < ch; ++c)
        std::fprintf(stderr, " %u", got[c]);
    std::fprintf(stderr, " (as RGB%s)\n", ch == 4 ? "A" : "");
    std::abort();
}

std::size_t canonicalStride(int ch, int w)
{
    return ch == 3 ? orbelle::paddedRowBytes(static_cast<std::uint64_t>(w)) : 4 * static_cast<std::size_t>(w);
}

// Two reads in one channel count give the same pixels.
void samePixels(const char *what, const std::vector<unsigned char> &want, const Read &r,
                const std::vector<unsigned char> &got)
{
    if (want == got)
        return;
    const int ch = channels(r.format);
    const std::size_t stride = canonicalStride(ch, r.layout.width);
    for (int y = 0; y < r.layout.height; ++y)
        for (int x = 0; x < r.layout.width; ++x) {
            const std::size_t at = static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(ch) * x;
            if (std::memcmp(&want[at], &got[at], static_cast<std::size_t>(ch)) != 0) {
                const unsigned w[4] = {want[at], want[at + 1], want[at + 2], ch == 4 ? want[at + 3] : 0u};
                pixelMismatch(what, r, x, y, w, &got[at], ch);
            }
        }
    fail("pixels differ in their padding");
}

// What the headers say that the checks need.
struct Picture
{
    int width, height;
    bool topDown;
    bool runLength;
    bool alpha;
    unsigned char firstColour[3]; // of the table, red, green, blue: black where there is none
};

Picture describePicture(orbelle_bmp_reader *reader, const std::vector<std::uint8_t> &file)
{
    orbelle_bmp_info info{};
    if (orbelle_bmp_get_info(reader, &info) != ORBELLE_BMP_OK)
        fail("no info of an open picture");
    Picture p{info.width,          info.height,
              info.top_down != 0,  info.compression == 1 || info.compression == 2,
              info.has_alpha != 0, {0, 0, 0}};
    // Run-length tables follow the info header: no masks come between.
    const std::size_t table = 14 + std::size_t{info.info_size};
    if (p.runLength && info.colours > 0 && table + 3 <= file.size()) {
        p.firstColour[0] = file[table + 2];
        p.firstColour[1] = file[table + 1];
        p.firstColour[2] = file[table];
    }
    return p;
}

// At its own size: RGB is RGBA's colours; alpha is 255 unless the picture has alpha or is made of
// run lengths, whose unpainted pixels are (0, 0, 0, 0) in RGBA and the table's first colour in RGB.
void wholeRgbIsRgba(const Picture &p, const Read &rgb, const std::vector<unsigned char> &rgbPixels,
                    const Read &rgba, const std::vector<unsigned char> &rgbaPixels)
{
    const std::size_t stride = canonicalStride(3, p.width);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const unsigned char *c =
                &rgbPixels[static_cast<std::size_t>(y) * stride + 3 * static_cast<std::size_t>(x)];
            const unsigned char *a = &rgbaPixels[4 * (static_cast<std::size_t>(y) * p.width + x)];
            const bool unpainted = p.runLength && a[3] == 0;
            if (unpainted && (a[0] != 0 || a[1] != 0 || a[2] != 0)) {
                const unsigned want[4] = {0, 0, 0, 0};
                pixelMismatch("an unpainted pixel", rgba, x, y, want, a, 4);
            }
            if (!p.alpha && a[3] != 255 && !unpainted) {
                const unsigned want[4] = {a[0], a[1], a[2], 255};
                pixelMismatch("a picture without alpha", rgba, x, y, want, a, 4);
            }
            const unsigned char *colour = unpainted ? p.firstColour : a;
            const unsigned want[3] = {colour[0], colour[1], colour[2]};
            if (c[0] != want[0] || c[1] != want[1] || c[2] != want[2])
                pixelMismatch(unpainted ? "unpainted, the table's first colour" : "RGB against RGBA", rgb, x,
                              y, want, c, 3);
        }
}

void exactAverages(const Picture &p, const std::vector<unsigned char> &whole, const Read &fitted,
                   const std::vector<unsigned char> &got)
{
    const int fw = fitted.layout.width, fh = fitted.layout.height;
    const std::size_t stride = canonicalStride(3, fw);
    for (int y = 0; y < fh; ++y)
        for (int x = 0; x < fw; ++x) {
            unsigned want[3];
            orbelle::exactAverage(whole.data(), static_cast<std::uint64_t>(p.width),
                                  static_cast<std::uint64_t>(p.height), static_cast<std::uint64_t>(fw),
                                  static_cast<std::uint64_t>(fh), static_cast<std::uint64_t>(x),
                                  static_cast<std::uint64_t>(y), want);
            const unsigned char *g =
                &got[static_cast<std::size_t>(y) * stride + 3 * static_cast<std::size_t>(x)];
            if (g[0] != want[0] || g[1] != want[1] || g[2] != want[2])
                pixelMismatch("fitted", fitted, x, y, want, g, 3);
        }
}

void exactAlphaAverages(const Picture &p, const std::vector<unsigned char> &whole, const Read &fitted,
                        const std::vector<unsigned char> &got)
{
    const int fw = fitted.layout.width, fh = fitted.layout.height;
    for (int y = 0; y < fh; ++y)
        for (int x = 0; x < fw; ++x) {
            unsigned want[4];
            orbelle::exactAlphaAverage(whole.data(), static_cast<std::uint64_t>(p.width),
                                       static_cast<std::uint64_t>(p.height), static_cast<std::uint64_t>(fw),
                                       static_cast<std::uint64_t>(fh), static_cast<std::uint64_t>(x),
                                       static_cast<std::uint64_t>(y), want);
            const unsigned char *g = &got[4 * (static_cast<std::size_t>(y) * fw + x)];
            if (g[0] != want[0] || g[1] != want[1] || g[2] != want[2] || g[3] != want[3])
                pixelMismatch("fitted", fitted, x, y, want, g, 4);
        }
}

// The caller's callbacks over the file, read as the input says.
struct Callbacks
{
    PictureBytes bytes;
    std::uint64_t length; // where the source ends, unless it is endless
    std::uint64_t at;
    std::uint32_t random;
    unsigned sizes; // 0 as asked, 1 one byte, 2 random sizes up to what is asked, 3 up to 16
    unsigned fault; // 0 none, 1 fails from `from` on, 2 once returns more than asked, 3 endless
    std::uint64_t from;
    unsigned overcount; // 0 (size_t)-1, 1 one more, 2 twice and one
    bool overcounted;
};

std::size_t readCallback(void *user, void *buffer, std::size_t size)
{
    auto *c = static_cast<Callbacks *>(user);
    // One byte at the limit tells a stream that ends there from one that goes on.
    if (c->fault == 3 && (c->at > kLimits.max_bytes || (c->at == kLimits.max_bytes && size > 1)))
        fail("a source of unknown length read past the limits' max_bytes");
    std::size_t n = size;
    if (c->sizes == 1)
        n = std::min<std::size_t>(n, 1);
    else if (c->sizes >= 2) {
        c->random ^= c->random << 13;
        c->random ^= c->random >> 17;
        c->random ^= c->random << 5;
        const std::size_t most = c->sizes == 2 ? size : 16;
        n = std::min(n, 1 + c->random % std::max<std::size_t>(most, 1));
    }
    std::uint64_t end = c->fault == 3 ? UINT64_MAX : c->length;
    if (c->fault == 1)
        end = std::min(end, c->from);
    n = static_cast<std::size_t>(std::min<std::uint64_t>(n, end > c->at ? end - c->at : 0));
    auto *out = static_cast<std::uint8_t *>(buffer);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = c->bytes.at(c->at + i);
    c->at += n;
    if (c->fault == 2 && !c->overcounted && c->at >= c->from) {
        c->overcounted = true;
        return c->overcount == 0 ? SIZE_MAX : c->overcount == 1 ? size + 1 : 2 * size + 1;
    }
    return n;
}

// A seek past the end fails, as lseek(2) on a file would not, and so does one past where reads
// fail: else a run-length picture whose pixels begin there would be an empty stream, where memory
// refuses it.
int seekCallback(void *user, std::uint64_t offset)
{
    auto *c = static_cast<Callbacks *>(user);
    if (c->fault != 3 && offset > (c->fault == 1 ? std::min(c->length, c->from) : c->length))
        return -1;
    c->at = offset;
    return 0;
}

struct Outcome
{
    orbelle_bmp_error why;
    Read read;
};

// Opens and reads r from memory: the file's first `length` bytes.
Outcome fromMemory(const std::vector<std::uint8_t> &file, std::size_t length, const Read &r)
{
    Outcome o{ORBELLE_BMP_OK, r};
    orbelle_bmp_reader *reader = orbelle_bmp_create();
    if (reader == nullptr || orbelle_bmp_set_limits(reader, &kLimits) != ORBELLE_BMP_OK)
        fail("no reader");
    o.why = orbelle_bmp_open_memory(reader, file.data(), length);
    if (o.why == ORBELLE_BMP_OK)
        o.why = readInto(reader, &o.read, describePicture(reader, file).topDown);
    orbelle_bmp_destroy(reader);
    return o;
}

// The same file through the caller's callbacks. `memory` is what memory gave for r, or an error.
void throughCallbacks(const PictureBytes &bytes, const std::vector<std::uint8_t> &file, std::uint32_t how,
                      const Outcome &memory)
{
    Callbacks c{bytes, file.size(), 0, how | 1, how >> 1 & 3, how >> 3 & 3, 0, 0, false};
    c.from = file.size() * (how >> 8 & 255) / 255;
    c.overcount = (how >> 8 & 255) % 3;
    const bool seekable = (how & 1) != 0;
    const orbelle_bmp_io io{readCallback, seekable ? seekCallback : nullptr, &c};
    orbelle_bmp_reader *reader = orbelle_bmp_create();
    if (reader == nullptr || orbelle_bmp_set_limits(reader, &kLimits) != ORBELLE_BMP_OK)
        fail("no reader");
    Read r = memory.read;
    orbelle_bmp_error why = orbelle_bmp_open_io(reader, &io);
    const bool opened = why == ORBELLE_BMP_OK;
    if (opened)
        why = readInto(reader, &r, describePicture(reader, file).topDown);
    char d[160];
    describeRead(r, d, sizeof d);
    if (c.overcounted) {
        if (why == ORBELLE_BMP_OK) {
            std::fprintf(stderr,
                         "%s: a read callback returned more than it was asked, and the picture was taken\n",
                         d);
            std::abort();
        }
    } else if (c.fault == 0 || (c.fault == 1 && c.from >= file.size()) || c.fault == 2) {
        // What memory takes the callbacks take too, and give the same pixels; what memory refuses
        // they refuse, though perhaps for another reason.
        if ((why == ORBELLE_BMP_OK) != (memory.why == ORBELLE_BMP_OK)) {
            std::fprintf(stderr, "%s: from memory: %s; through callbacks (%sseekable): %s\n", d,
                         orbelle_bmp_describe(memory.why), seekable ? "" : "not ", orbelle_bmp_describe(why));
            std::abort();
        }
        if (why == ORBELLE_BMP_OK)
            samePixels("callbacks against memory", canonical(memory.read), r, canonical(r));
        // A second read: the same again where the callbacks seek, refused where they cannot.
        if (why == ORBELLE_BMP_OK && c.fault == 0) {
            Read again = memory.read;
            const orbelle_bmp_error second = readInto(reader, &again, describePicture(reader, file).topDown);
            if (second != (seekable ? ORBELLE_BMP_OK : ORBELLE_BMP_CANNOT_REREAD)) {
                std::fprintf(stderr, "%s: read again through callbacks (%sseekable): %s\n", d,
                             seekable ? "" : "not ", orbelle_bmp_describe(second));
                std::abort();
            }
            if (seekable)
                samePixels("callbacks read again", canonical(memory.read), again, canonical(again));
        }
    } else if (c.fault == 1) {
        // A read that fails is the source's end: the same as memory holding the bytes before it.
        const Outcome cut = fromMemory(file, static_cast<std::size_t>(c.from), memory.read);
        if ((why == ORBELLE_BMP_OK) != (cut.why == ORBELLE_BMP_OK)) {
            std::fprintf(stderr, "%s: reads fail from byte %llu of %zu: %s; memory of those bytes: %s\n", d,
                         static_cast<unsigned long long>(c.from), file.size(), orbelle_bmp_describe(why),
                         orbelle_bmp_describe(cut.why));
            std::abort();
        }
        if (why == ORBELLE_BMP_OK)
            samePixels("reads that fail against memory cut there", canonical(cut.read), r, canonical(r));
    } else if (memory.why == ORBELLE_BMP_OK && !(opened && describePicture(reader, file).runLength)) {
        // Without end: rows stored whole are read as far as memory holds them, and no further.
        if (why != ORBELLE_BMP_OK) {
            std::fprintf(stderr, "%s: from memory: taken; from a source without end: %s\n", d,
                         orbelle_bmp_describe(why));
            std::abort();
        }
        samePixels("a source without end against memory", canonical(memory.read), r, canonical(r));
    }
    orbelle_bmp_destroy(reader);
}

// A push's rows, taken as a read's in the layout ready hands over.
struct Pushed
{
    Read *read;
    Rows rows;
    int readies;
};

int pushReady(void *user, const orbelle_bmp_info *info, orbelle_bmp_layout *layout)
{
    auto *p = static_cast<Pushed *>(user);
    ++p->readies;
    *layout = p->read->layout;
    const int h = layout->height;
    const bool sameOrder = (info->top_down != 0) == (layout->order == ORBELLE_BMP_TOP_DOWN);
    p->rows = Rows{&p->read->bytes, p->read->stride, h, sameOrder ? 0 : h - 1, sameOrder ? 1 : -1, 0};
    return 0;
}

int pushRow(void *user, int y, const unsigned char *row)
{
    return takeRow(&static_cast<Pushed *>(user)->rows, y, row);
}

// The same file pushed in pieces: taken where memory takes it, with the same pixels.
void throughPushes(const std::vector<std::uint8_t> &file, std::uint32_t pieces, const Outcome &memory)
{
    Read r = memory.read;
    r.bytes.assign(r.stride * static_cast<std::size_t>(r.layout.height), 0xA5);
    Pushed pushed{&r, {}, 0};
    orbelle_bmp_reader *reader = orbelle_bmp_create();
    const orbelle_bmp_push_callbacks callbacks{pushReady, pushRow, &pushed};
    if (reader == nullptr || orbelle_bmp_set_limits(reader, &kLimits) != ORBELLE_BMP_OK ||
        orbelle_bmp_open_push(reader, &callbacks) != ORBELLE_BMP_OK)
        fail("no reader");
    std::uint32_t random = pieces | 1;
    orbelle_bmp_error why = ORBELLE_BMP_OK;
    for (std::size_t at = 0; at < file.size() && why == ORBELLE_BMP_OK;) {
        random ^= random << 13;
        random ^= random >> 17;
        random ^= random << 5;
        const unsigned mode = pieces & 3;
        const std::size_t piece = mode == 0   ? file.size()
                                  : mode == 1 ? 1
                                              : 1 + random % (mode == 2 ? 16 : 4096);
        const std::size_t n = std::min(piece, file.size() - at);
        why = orbelle_bmp_push(reader, file.data() + at, n);
        at += n;
    }
    const orbelle_bmp_error end = orbelle_bmp_push_end(reader);
    if (why != ORBELLE_BMP_OK && end != why)
        fail("the end of a push that failed said another error");
    why = end;
    orbelle_bmp_destroy(reader);
    // Pushes take BMP files alone: an icon or a cursor, which memory reads, is refused.
    const bool icon =
        file.size() >= 4 && file[0] == 0 && file[1] == 0 && (file[2] == 1 || file[2] == 2) && file[3] == 0;
    if (icon) {
        if (why == ORBELLE_BMP_OK || pushed.readies > 0)
            fail("a pushed icon was read");
        return;
    }
    char d[160];
    describeRead(r, d, sizeof d);
    if ((why == ORBELLE_BMP_OK) != (memory.why == ORBELLE_BMP_OK) || pushed.readies > 1) {
        std::fprintf(stderr, "%s: from memory: %s; pushed in pieces (%u): %s, ready called %d times\n", d,
                     orbelle_bmp_describe(memory.why), pieces & 3, orbelle_bmp_describe(why), pushed.readies);
        std::abort();
    }
    if (why != ORBELLE_BMP_OK)
        return;
    if (pushed.rows.got != r.layout.height)
        fail("pushed: rows missing");
    samePixels("pushed against memory", canonical(memory.read), r, canonical(r));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Standard output goes to a file of its own, which must stay empty: the decoder prints nothing.
    char path[] = "/tmp/orbelle-fuzz-stdout-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0 || unlink(path) != 0 || dup2(fd, STDOUT_FILENO) < 0)
        std::abort();
    close(fd);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size <= kPrefix)
        return 0;
    const std::uint32_t fitWidth = number(data, 0), fitHeight = number(data, 1);
    const std::uint32_t layouts = number(data, 4), how = number(data, 5);
    const std::size_t given = size - kPrefix;
    const PictureBytes bytes{data + kPrefix, given,
                             given - std::clamp<std::size_t>(number(data, 3), 1, given)};
    const std::vector<std::uint8_t> &file =
        pictureFile(bytes, std::max(given, std::min<std::size_t>(number(data, 2), kMaxFile)));

    orbelle_bmp_reader *reader = orbelle_bmp_create();
    if (reader == nullptr || orbelle_bmp_set_limits(reader, &kLimits) != ORBELLE_BMP_OK)
        fail("no reader");
    const orbelle_bmp_error opened = orbelle_bmp_open_memory(reader, file.data(), file.size());
    // Reads 0 to 3 are RGB, RGBA, BGR and BGRA whole; 4 to 7 the same fitted.
    std::vector<Read> reads(kReads);
    std::vector<std::vector<unsigned char>> pixels(kReads);
    bool made[kReads] = {};
    bool overLimit[kReads] = {}; // planned, and refused for an output past the limits' bytes
    Picture p{};
    if (opened == ORBELLE_BMP_OK) {
        p = describePicture(reader, file);
        const int fw = static_cast<int>(1 + fitWidth % static_cast<std::uint32_t>(p.width));
        const int fh = static_cast<int>(1 + fitHeight % static_cast<std::uint32_t>(p.height));
        // A picture of many pixels is read once in each channel count at each size, RGB or BGR,
        // RGBA or BGRA as the layout's fourth bit says: a few reads, each held to the others and
        // to the references, bound what an input costs.
        const bool every =
            static_cast<std::uint64_t>(p.width) * static_cast<std::uint64_t>(p.height) <= kEveryFormatPixels;
        for (int i = 0; i < kReads; ++i) {
            const int rgbLike = i % 2 + i / kFormats * kFormats;
            const int picked = (layouts >> (4 * rgbLike + 3) & 1) != 0 ? rgbLike + 2 : rgbLike;
            if (!every && i != picked)
                continue;
            const bool fitted = i >= kFormats;
            reads[i] = planRead(i, layouts, how >> 16, fitted ? fw : p.width, fitted ? fh : p.height);
            // Whether a file is taken depends neither on the layout nor on the reads before.
            const orbelle_bmp_error why = readInto(reader, &reads[i], p.topDown);
            // A read's output is held to the limits' bytes, whatever the file.
            const std::uint64_t output =
                std::uint64_t{reads[i].stride} * static_cast<std::uint64_t>(reads[i].layout.height);
            if (why == ORBELLE_BMP_OVER_LIMIT && output > kLimits.max_bytes) {
                overLimit[i] = true;
                continue;
            }
            if (why != ORBELLE_BMP_OK || output > kLimits.max_bytes) {
                char d[160];
                describeRead(reads[i], d, sizeof d);
                std::fprintf(stderr, "taken by open, then read as %s: %s (an output of %llu bytes)\n", d,
                             orbelle_bmp_describe(why), static_cast<unsigned long long>(output));
                std::abort();
            }
            pixels[i] = canonical(reads[i]);
            made[i] = true;
        }
    }
    orbelle_bmp_destroy(reader);

    // A read that was planned (made, or refused for its output), or the other of its pair.
    const auto of = [&made, &overLimit](int i) { return made[i] || overLimit[i] ? i : i ^ 2; };
    const int viaCallbacks = of(static_cast<int>(how >> 5 & 7));
    throughCallbacks(
        bytes, file, how & 0xFFFF,
        opened == ORBELLE_BMP_OK
            ? Outcome{overLimit[viaCallbacks] ? ORBELLE_BMP_OVER_LIMIT : ORBELLE_BMP_OK, reads[viaCallbacks]}
            : Outcome{opened, planRead(0, 0, 0, 1, 1)});
    const std::uint32_t pieces = number(data, 6);
    const int viaPushes = of(static_cast<int>(pieces >> 2 & 7));
    throughPushes(
        file, pieces,
        opened == ORBELLE_BMP_OK
            ? Outcome{overLimit[viaPushes] ? ORBELLE_BMP_OVER_LIMIT : ORBELLE_BMP_OK, reads[viaPushes]}
            : Outcome{opened, planRead(0, 0, 0, 1, 1)});
    if (std::ftell(stdout) != 0)
        fail("the decoder printed on standard output");
    if (opened != ORBELLE_BMP_OK)
        return 0;

    for (int i : {2, 3, 6, 7})
        if (made[i] && made[i - 2])
            samePixels(i < kFormats ? "whole, against the other channel order"
                                    : "fitted, against the other channel order",
                       pixels[i - 2], reads[i], pixels[i]);
    const int whole3 = of(0), whole4 = of(1), fitted3 = of(4), fitted4 = of(5);
    if (!made[whole3] || !made[whole4] || !made[fitted3] || !made[fitted4])
        return 0; // a reference past the limits
    wholeRgbIsRgba(p, reads[whole3], pixels[whole3], reads[whole4], pixels[whole4]);
    if (reads[fitted3].layout.width == p.width && reads[fitted3].layout.height == p.height) {
        // At its own size the picture is its pixels as stored, a transparent one keeping its colour.
        samePixels("fitted to its own size", pixels[whole3], reads[fitted3], pixels[fitted3]);
        samePixels("fitted to its own size", pixels[whole4], reads[fitted4], pixels[fitted4]);
    } else {
        exactAverages(p, pixels[whole3], reads[fitted3], pixels[fitted3]);
        exactAlphaAverages(p, pixels[whole4], reads[fitted4], pixels[fitted4]);
    }
    return 0;
}
