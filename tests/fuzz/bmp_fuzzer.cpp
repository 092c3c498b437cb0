// libFuzzer target: whatever the bytes, a picture file is decoded or refused cleanly, the fitted
// load at the picture's own size is the whole load, and the fitted load at any smaller size is,
// byte for byte, the exact area average of the whole load, as the slow, plain reference works it out.
//
// An input is four little-endian 32-bit numbers, then the first bytes of a picture file:
// - the fitted width and height, taken as 1 + each modulo the picture's own, so any 1..w x 1..h;
// - the file's length: past the bytes given, up to at most kMaxFile bytes, the file repeats its
//   last `period` bytes (the fourth number, at least 1), so that a few bytes describe a wide or
//   tall picture and every picture stays below kMaxFile / 2 pixels.
#include "bmp_loader.h"
#include "exact_average.h"
#include "pixel_block.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t kPrefix = 16;
constexpr std::size_t kMaxFile = std::size_t{1} << 18;

// A fit rule is a plain function, so the input's size reaches it through these.
std::uint32_t fitWidth;
std::uint32_t fitHeight;

void keepSize(int, int, int *, int *) {}

void fromInput(int w, int h, int *fw, int *fh)
{
    *fw = static_cast<int>(1 + fitWidth % static_cast<std::uint32_t>(w));
    *fh = static_cast<int>(1 + fitHeight % static_cast<std::uint32_t>(h));
}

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
    const char *why;
    BmpPicture pic;
};

Load load(std::vector<std::uint8_t> &file, FitRule fit)
{
    FILE *f = fmemopen(file.data(), file.size(), "rb");
    if (f == nullptr)
        std::abort();
    Load l{nullptr, {nullptr, 0, 0}};
    l.why = fit == nullptr ? ReadBmp(f, &l.pic) : ReadFittedBmp(f, fit, &l.pic);
    std::fclose(f);
    return l;
}

const unsigned char *pixel(const BmpPicture &pic, std::uint64_t x, std::uint64_t y)
{
    return pic.lpBitmapBits + y * paddedRowBytes(static_cast<std::uint64_t>(pic.width)) + 3 * x;
}

[[noreturn]] void mismatch(const char *what, const BmpPicture &whole, const BmpPicture &got, int x, int y,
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
void touch(const BmpPicture &pic)
{
    const std::size_t bytes = paddedRowBytes(static_cast<std::uint64_t>(pic.width)) * pic.height;
    volatile unsigned char sink = 0;
    for (std::size_t i = 0; i < bytes; ++i)
        sink = sink ^ pic.lpBitmapBits[i];
}

void sameAsWhole(const BmpPicture &whole, const BmpPicture &own)
{
    if (own.width != whole.width || own.height != whole.height) {
        std::fprintf(stderr, "at its own size: %dx%d whole, %dx%d fitted\n", whole.width, whole.height,
                     own.width, own.height);
        std::abort();
    }
    for (int y = 0; y < whole.height; ++y)
        for (int x = 0; x < whole.width; ++x) {
            const unsigned char *w = pixel(whole, x, y);
            const unsigned want[3] = {w[0], w[1], w[2]};
            if (std::memcmp(w, pixel(own, x, y), 3) != 0)
                mismatch("fitted at its own size", whole, own, x, y, want);
        }
}

void exactAverages(const BmpPicture &whole, const BmpPicture &fitted)
{
    int fw = whole.width, fh = whole.height;
    fromInput(whole.width, whole.height, &fw, &fh);
    if (fitted.width != fw || fitted.height != fh) {
        std::fprintf(stderr, "fitted to %dx%d: came %dx%d\n", fw, fh, fitted.width, fitted.height);
        std::abort();
    }
    for (int y = 0; y < fh; ++y)
        for (int x = 0; x < fw; ++x) {
            unsigned want[3];
            orbelle::exactAverage(whole.lpBitmapBits, static_cast<std::uint64_t>(whole.width),
                                  static_cast<std::uint64_t>(whole.height), static_cast<std::uint64_t>(fw),
                                  static_cast<std::uint64_t>(fh), x, y, want);
            const unsigned char *got = pixel(fitted, x, y);
            if (got[0] != want[0] || got[1] != want[1] || got[2] != want[2])
                mismatch("fitted", whole, fitted, x, y, want);
        }
}

bool sameRefusal(const char *a, const char *b)
{
    return a == nullptr ? b == nullptr : b != nullptr && std::strcmp(a, b) == 0;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The header echo would only flood the fuzzer's log.
    if (std::freopen("/dev/null", "w", stdout) == nullptr)
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size <= kPrefix)
        return 0;
    fitWidth = number(data, 0);
    fitHeight = number(data, 1);
    std::vector<std::uint8_t> &file = pictureFile(data, size);
    const Load whole = load(file, nullptr), own = load(file, keepSize), fitted = load(file, fromInput);
    // Whether a file is taken does not depend on the size it is asked for.
    if (!sameRefusal(whole.why, own.why) || !sameRefusal(whole.why, fitted.why)) {
        std::fprintf(stderr, "refusals differ: whole %s, own size %s, fitted %s\n",
                     whole.why ? whole.why : "none", own.why ? own.why : "none",
                     fitted.why ? fitted.why : "none");
        std::abort();
    }
    if (whole.why != nullptr)
        return 0;
    for (const Load *l : {&whole, &own, &fitted})
        touch(l->pic);
    sameAsWhole(whole.pic, own.pic);
    exactAverages(whole.pic, fitted.pic);
    for (const Load *l : {&whole, &own, &fitted})
        std::free(l->pic.lpBitmapBits);
    return 0;
}
