// libFuzzer target: whatever the bytes, a picture file is decoded or refused cleanly and silently;
// one reader reads the pixels whole, then at a smaller size, then whole again: the second whole
// read is the first, and the smaller one is, byte for byte, the exact area average of the whole,
// as the slow, plain reference works it out. The same bytes as a stream that cannot seek give the
// same whole pixels; and read as RGBA, whole and smaller, the smaller one is the exact
// alpha-weighted average of the whole.
//
// An input is four little-endian 32-bit numbers, then the first bytes of a picture file:
// - the fitted width and height, taken as 1 + each modulo the picture's own, so any 1..w x 1..h;
// - the file's length: past the bytes given, up to at most kMaxFile bytes, the file repeats its
//   last `period` bytes (the fourth number, at least 1), so that a few bytes describe a wide or
//   tall picture and every picture stays below kMaxFile / 2 pixels.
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

constexpr std::size_t kPrefix = 16;
constexpr std::size_t kMaxFile = std::size_t{1} << 18;
// Run-length pictures are held to the limits, as sources of unknown length are: here to what the
// file's raw rows could hold, so that no picture is larger than those.
constexpr orbelle_bmp_limits kLimits{ORBELLE_BMP_DEFAULT_MAX_SIDE, ORBELLE_BMP_DEFAULT_MAX_SIDE, kMaxFile};

using namespace orbelle;

// The smaller size the input asks for, any 1..w x 1..h.
std::uint32_t fitWidth;
std::uint32_t fitHeight;

std::uint32_t number(const std::uint8_t *data, std::size_t i)
{
    const std::uint8_t *p = data + 4 * i;
    return p[0] | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

// The file, in a buffer kept from run to run: big pictures then cost no fresh pages each time.
std::vector<std::uint8_t> &pictureFile(const std::uint8_t *data, std::size_t size)
{
    static std::vector<std::uint8_t> file;
    file.assign(data + kPrefix, data + size);
    const std::size_t given = file.size();
    const std::size_t length = std::max(given, std::min<std::size_t>(number(data, 2), kMaxFile));
    const std::size_t start = given - std::clamp<std::size_t>(number(data, 3), 1, given);
    file.resize(length);
    // Copied from the start of the repeat, so that each copy is whole periods and twice the last.
    for (std::size_t at = given; at < length;) {
        const std::size_t n = std::min(at - start, length - at);
        std::memcpy(file.data() + at, file.data() + start, n);
        at += n;
    }
    return file;
}

struct Load
{
    BmpError why;
    BmpPixels whole, fitted, again;
};

// The two phases, on one reader of the file in memory: the pixels whole, fitted, and whole again.
Load load(const std::vector<std::uint8_t> &file)
{
    Load l{BmpError::none, {}, {}, {}};
    BmpReader reader;
    reader.setLimits(kLimits);
    l.why = reader.openMemory(file.data(), file.size());
    if (l.why == BmpError::none) {
        const BmpHeader &h = reader.header();
        const int fw = static_cast<int>(1 + fitWidth % static_cast<std::uint32_t>(h.width));
        const int fh = static_cast<int>(1 + fitHeight % static_cast<std::uint32_t>(h.height));
        const BmpError whole = reader.readPixels(&l.whole), fitted = reader.readPixels(fw, fh, &l.fitted),
                       again = reader.readPixels(&l.again);
        // Whether a file is taken does not depend on the size it is asked for, nor on the read before.
        if (whole != BmpError::none || fitted != BmpError::none || again != BmpError::none) {
            std::fprintf(stderr, "taken by open, then refused: whole %s, fitted %s, again %s\n",
                         describe(whole), describe(fitted), describe(again));
            std::abort();
        }
    }
    return l;
}

// A source that cannot seek, of unknown length: the bytes as a pipe gives them.
struct Stream
{
    const std::vector<std::uint8_t> &file;
    std::size_t at;
};

std::size_t readStream(void *user, void *buffer, std::size_t size)
{
    auto *s = static_cast<Stream *>(user);
    const std::size_t n = std::min(size, s->file.size() - s->at);
    std::memcpy(buffer, s->file.data() + s->at, n);
    s->at += n;
    return n;
}

// What memory takes, a stream that cannot seek takes too, within the same limits, and gives the
// same pixels; what memory refuses it refuses, though perhaps for another reason.
void sameFromAStream(const std::vector<std::uint8_t> &file, const Load &fromMemory)
{
    Stream stream{file, 0};
    BmpReader reader;
    reader.setLimits(kLimits);
    BmpError why = reader.open(BmpIo{readStream, nullptr, &stream});
    BmpPixels whole{};
    if (why == BmpError::none)
        why = reader.readPixels(&whole);
    if ((why == BmpError::none) != (fromMemory.why == BmpError::none)) {
        std::fprintf(stderr, "from memory: %s; from a stream: %s\n", describe(fromMemory.why), describe(why));
        std::abort();
    }
    if (why != BmpError::none)
        return;
    const std::size_t bytes = paddedRowBytes(static_cast<std::uint64_t>(whole.width)) * whole.height;
    if (std::memcmp(whole.rgb, fromMemory.whole.rgb, bytes) != 0) {
        std::fprintf(stderr, "a stream gives other pixels than memory\n");
        std::abort();
    }
    std::free(whole.rgb);
}

const unsigned char *pixel(const BmpPixels &pic, std::uint64_t x, std::uint64_t y)
{
    return pic.rgb + y * paddedRowBytes(static_cast<std::uint64_t>(pic.width)) + 3 * x;
}

[[noreturn]] void mismatch(const char *what, const BmpPixels &whole, const BmpPixels &got, int x, int y,
                           const unsigned want[3])
{
    const unsigned char *p = pixel(got, x, y);
    std::fprintf(stderr,
                 "%s: %dx%d picture as %dx%d, pixel %d, %d (rows bottom-up): want %u %u %u, got %u %u %u\n",
                 what, whole.width, whole.height, got.width, got.height, x, y, want[0], want[1], want[2],
                 p[0], p[1], p[2]);
    std::abort();
}

// Every byte the texture upload reads, padding included, must lie inside the block.
void touch(const BmpPixels &pic)
{
    const std::size_t bytes = orbelle::paddedRowBytes(static_cast<std::uint64_t>(pic.width)) * pic.height;
    volatile unsigned char sink = 0;
    for (std::size_t i = 0; i < bytes; ++i)
        sink = sink ^ pic.rgb[i];
}

void sameAsWhole(const BmpPixels &whole, const BmpPixels &own)
{
    if (own.width != whole.width || own.height != whole.height) {
        std::fprintf(stderr, "read again: %dx%d, then %dx%d\n", whole.width, whole.height, own.width,
                     own.height);
        std::abort();
    }
    for (int y = 0; y < whole.height; ++y)
        for (int x = 0; x < whole.width; ++x) {
            const unsigned char *w = pixel(whole, x, y);
            const unsigned want[3] = {w[0], w[1], w[2]};
            if (std::memcmp(w, pixel(own, x, y), 3) != 0)
                mismatch("read again whole", whole, own, x, y, want);
        }
}

void exactAverages(const BmpPixels &whole, const BmpPixels &fitted)
{
    const int fw = static_cast<int>(1 + fitWidth % static_cast<std::uint32_t>(whole.width));
    const int fh = static_cast<int>(1 + fitHeight % static_cast<std::uint32_t>(whole.height));
    if (fitted.width != fw || fitted.height != fh) {
        std::fprintf(stderr, "fitted to %dx%d: came %dx%d\n", fw, fh, fitted.width, fitted.height);
        std::abort();
    }
    for (int y = 0; y < fh; ++y)
        for (int x = 0; x < fw; ++x) {
            unsigned want[3];
            exactAverage(whole.rgb, static_cast<std::uint64_t>(whole.width),
                         static_cast<std::uint64_t>(whole.height), static_cast<std::uint64_t>(fw),
                         static_cast<std::uint64_t>(fh), x, y, want);
            const unsigned char *got = pixel(fitted, x, y);
            if (got[0] != want[0] || got[1] != want[1] || got[2] != want[2])
                mismatch("fitted", whole, fitted, x, y, want);
        }
}

// The picture as RGBA, bottom row first, rows tight.
std::vector<unsigned char> readRgba(const std::vector<std::uint8_t> &file, int w, int h)
{
    orbelle_bmp_reader *r = orbelle_bmp_create();
    const orbelle_bmp_layout layout{w, h, ORBELLE_BMP_RGBA, ORBELLE_BMP_BOTTOM_UP, ORBELLE_BMP_STRIDE_TIGHT};
    std::vector<unsigned char> pixels(4 * static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    if (r == nullptr || orbelle_bmp_set_limits(r, &kLimits) != ORBELLE_BMP_OK ||
        orbelle_bmp_open_memory(r, file.data(), file.size()) != ORBELLE_BMP_OK ||
        orbelle_bmp_read(r, &layout, pixels.data(), pixels.size()) != ORBELLE_BMP_OK) {
        std::fprintf(stderr, "taken as RGB, refused as RGBA at %dx%d\n", w, h);
        std::abort();
    }
    orbelle_bmp_destroy(r);
    return pixels;
}

void exactAlphaAverages(const std::vector<std::uint8_t> &file, const BmpPixels &whole,
                        const BmpPixels &fitted)
{
    // At its own size the picture is its pixels as stored, a transparent one keeping its colour
    // (the RGB check holds those); only smaller pictures are averaged.
    if (fitted.width == whole.width && fitted.height == whole.height)
        return;
    const std::vector<unsigned char> all = readRgba(file, whole.width, whole.height);
    const std::vector<unsigned char> got = readRgba(file, fitted.width, fitted.height);
    for (int y = 0; y < fitted.height; ++y)
        for (int x = 0; x < fitted.width; ++x) {
            unsigned want[4];
            exactAlphaAverage(all.data(), static_cast<std::uint64_t>(whole.width),
                              static_cast<std::uint64_t>(whole.height),
                              static_cast<std::uint64_t>(fitted.width),
                              static_cast<std::uint64_t>(fitted.height), x, y, want);
            const unsigned char *p = &got[4 * (static_cast<std::size_t>(y) * fitted.width + x)];
            if (p[0] != want[0] || p[1] != want[1] || p[2] != want[2] || p[3] != want[3]) {
                std::fprintf(stderr,
                             "fitted RGBA: %dx%d as %dx%d, pixel %d, %d: want %u %u %u %u, got %u %u %u %u\n",
                             whole.width, whole.height, fitted.width, fitted.height, x, y, want[0], want[1],
                             want[2], want[3], p[0], p[1], p[2], p[3]);
                std::abort();
            }
        }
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
    fitWidth = number(data, 0);
    fitHeight = number(data, 1);
    std::vector<std::uint8_t> &file = pictureFile(data, size);
    const Load l = load(file);
    sameFromAStream(file, l);
    if (std::ftell(stdout) != 0) {
        std::fprintf(stderr, "the decoder printed on standard output\n");
        std::abort();
    }
    if (l.why != BmpError::none)
        return 0;
    for (const BmpPixels *p : {&l.whole, &l.fitted, &l.again})
        touch(*p);
    sameAsWhole(l.whole, l.again);
    exactAverages(l.whole, l.fitted);
    exactAlphaAverages(file, l.whole, l.fitted);
    for (const BmpPixels *p : {&l.whole, &l.fitted, &l.again})
        std::free(p->rgb);
    return 0;
}
