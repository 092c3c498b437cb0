// libFuzzer target for icon and cursor directories: whatever the bytes, each of the first entries
// is chosen and read, or refused cleanly, and:
// - an entry a plain reference here can make (a 40-byte header, no compression, 1, 4, 8, 24 or
//   32 bits, a table of at most the bits' entries, every byte it needs within the file and the
//   directory) is taken, its RGBA the reference's, and one that lacks bytes it needs is refused;
// - RGB bottom row first is RGBA's colours, and a smaller RGBA the exact alpha-weighted average;
// - the same bytes through callbacks that cannot seek, read a few bytes at a time, give what
//   memory gives for the entry an open chooses.
// An input is a byte that picks the callbacks' read size, then the file.
#include "exact_average.h"

#include <orbelle/bmp.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr orbelle_bmp_limits kLimits{ORBELLE_BMP_DEFAULT_MAX_SIDE, ORBELLE_BMP_DEFAULT_MAX_SIDE,
                                     std::uint64_t{1} << 22};
constexpr int kMostEntries = 6;

[[noreturn]] void fail(const char *what, int entry, orbelle_bmp_error why)
{
    std::fprintf(stderr, "entry %d: %s (%s)\n", entry, what, orbelle_bmp_describe(why));
    std::abort();
}

std::uint32_t le32(const std::uint8_t *p)
{
    return p[0] | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}
unsigned le16(const std::uint8_t *p) { return p[0] | unsigned{p[1]} << 8; }

enum class Reference
{
    none, // not a kind the reference makes
    made,
    lacking, // of that kind, but the file lacks bytes it needs
};

// The entry's RGBA, top row first, the plain way: colours through the table or as stored, alpha
// the fourth byte of 32 bits, else the mask's (1 transparent).
Reference reference(const Bytes &file, std::uint64_t directoryEnd, std::uint32_t offset, std::uint32_t size,
                    int *width, int *height, Bytes *rgba)
{
    if (offset < directoryEnd || offset > file.size())
        return Reference::none;
    const std::uint64_t end = std::min<std::uint64_t>(file.size(), std::uint64_t{offset} + size);
    const std::uint8_t *e = file.data() + offset;
    const std::uint64_t have = end - offset;
    if (have < 40 || le32(e) != 40)
        return Reference::none;
    const auto w = static_cast<std::int32_t>(le32(e + 4)), h2 = static_cast<std::int32_t>(le32(e + 8));
    const unsigned bits = le16(e + 14);
    const std::uint32_t compression = le32(e + 16), used = le32(e + 32);
    if (w < 1 || w > 512 || h2 < 2 || h2 > 1024 || compression != 0 ||
        (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32))
        return Reference::none;
    const std::uint64_t full = bits <= 8 ? std::uint64_t{1} << bits : 0;
    if (used > full)
        return Reference::none;
    const std::uint64_t entries = bits <= 8 && used == 0 ? full : used;
    const int h = h2 / 2;
    const std::uint64_t stride = (std::uint64_t(w) * bits + 31) / 32 * 4,
                        maskStride = (std::uint64_t(w) + 31) / 32 * 4;
    const std::uint64_t rowsAt = 40 + 4 * entries, maskAt = rowsAt + stride * h;
    const std::uint64_t needed =
        bits == 32 ? rowsAt + stride * h : maskAt + maskStride * (h - 1) + (std::uint64_t(w) + 7) / 8;
    if (needed > have)
        return Reference::lacking;
    *width = w;
    *height = h;
    rgba->assign(std::size_t(4) * w * h, 0);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t *row = e + rowsAt + stride * (h - 1 - y),
                           *mask = e + maskAt + maskStride * (h - 1 - y);
        for (int x = 0; x < w; ++x) {
            std::uint8_t *o = &(*rgba)[4 * (std::size_t(y) * w + x)];
            if (bits <= 8) {
                const unsigned bit = x * bits,
                               index = row[bit / 8] >> (8 - bits - bit % 8) & ((1u << bits) - 1);
                // An index past the table is black.
                for (int k = 0; k < 3 && index < entries; ++k)
                    o[k] = e[40 + std::size_t{4} * index + 2 - k];
            } else {
                for (int k = 0; k < 3; ++k)
                    o[k] = row[bits / 8 * x + 2 - k];
            }
            o[3] = bits == 32 ? row[4 * x + 3] : (mask[x / 8] >> (7 - x % 8) & 1) != 0 ? 0 : 255;
        }
    }
    return Reference::made;
}

Bytes readAs(orbelle_bmp_reader *r, int w, int h, int format, int order, orbelle_bmp_error *why)
{
    const orbelle_bmp_layout layout{w, h, format, order, ORBELLE_BMP_STRIDE_TIGHT};
    unsigned char *pixels = nullptr;
    std::size_t size = 0;
    *why = orbelle_bmp_read_alloc(r, &layout, &pixels, &size);
    Bytes out;
    if (*why == ORBELLE_BMP_OK)
        out.assign(pixels, pixels + size);
    orbelle_bmp_free(pixels);
    return out;
}

// The entry now chosen, read whole and smaller, each read held to the others and to the reference.
void checkReads(orbelle_bmp_reader *r, int entry, const Reference ref, int rw, int rh, const Bytes &want)
{
    orbelle_bmp_info info{};
    if (orbelle_bmp_get_info(r, &info) != ORBELLE_BMP_OK || info.width < 1 || info.height < 1)
        fail("no info of a chosen entry", entry, ORBELLE_BMP_OK);
    const int w = info.width, h = info.height;
    orbelle_bmp_error why{};
    const Bytes rgba = readAs(r, w, h, ORBELLE_BMP_RGBA, ORBELLE_BMP_TOP_DOWN, &why);
    if (why == ORBELLE_BMP_OVER_LIMIT)
        return;
    if (why != ORBELLE_BMP_OK)
        fail("chosen, then not read", entry, why);
    if (ref == Reference::made && (w != rw || h != rh || rgba != want))
        fail("not the reference's pixels", entry, why);
    const Bytes rgb = readAs(r, w, h, ORBELLE_BMP_RGB, ORBELLE_BMP_BOTTOM_UP, &why);
    if (why != ORBELLE_BMP_OK)
        fail("RGB not read", entry, why);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (std::memcmp(&rgb[3 * (std::size_t(h - 1 - y) * w + x)], &rgba[4 * (std::size_t(y) * w + x)],
                            3) != 0)
                fail("RGB is not RGBA's colours", entry, why);
    const int dw = (w + 1) / 2, dh = (h + 2) / 3;
    const Bytes small = readAs(r, dw, dh, ORBELLE_BMP_RGBA, ORBELLE_BMP_TOP_DOWN, &why);
    if (why != ORBELLE_BMP_OK)
        fail("smaller not read", entry, why);
    // At its own size the picture is its pixels as stored, a transparent one keeping its colour.
    if (dw == w && dh == h) {
        if (small != rgba)
            fail("fitted to its own size, not its pixels", entry, why);
        return;
    }
    for (int y = 0; y < dh; ++y)
        for (int x = 0; x < dw; ++x) {
            unsigned exact[4];
            orbelle::exactAlphaAverage(rgba.data(), w, h, dw, dh, x, y, exact);
            for (int c = 0; c < 4; ++c)
                if (small[4 * (std::size_t(y) * dw + x) + c] != exact[c])
                    fail("smaller is not the alpha-weighted average", entry, why);
        }
}

struct Trickle
{
    const Bytes *file;
    std::size_t at, step;
};

std::size_t trickle(void *user, void *buffer, std::size_t size)
{
    auto *t = static_cast<Trickle *>(user);
    const std::size_t n = std::min({size, t->step, t->file->size() - t->at});
    std::memcpy(buffer, t->file->data() + t->at, n);
    t->at += n;
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::size_t step = 1 + data[0] % 64;
    const Bytes file(data + 1, data + size);

    orbelle_bmp_reader *r = orbelle_bmp_create();
    if (r == nullptr || orbelle_bmp_set_limits(r, &kLimits) != ORBELLE_BMP_OK)
        fail("no reader", -1, ORBELLE_BMP_OK);
    const orbelle_bmp_error opened = orbelle_bmp_open_memory(r, file.data(), file.size());
    int count = 0, chosen = -1;
    orbelle_bmp_entry_count(r, &count);
    orbelle_bmp_chosen_entry(r, &chosen);
    if ((count > 0) != (chosen >= 0))
        fail("entries without a choice", chosen, opened);
    const std::uint64_t directoryEnd = 6 + 16 * std::uint64_t(count);
    for (int i = 0; i < std::min(count, kMostEntries); ++i) {
        orbelle_bmp_entry e{};
        if (orbelle_bmp_get_entry(r, i, &e) != ORBELLE_BMP_OK)
            fail("an entry counted but not listed", i, ORBELLE_BMP_OK);
        int rw = 0, rh = 0;
        Bytes want;
        const Reference ref = reference(file, directoryEnd, e.offset, e.size, &rw, &rh, &want);
        const orbelle_bmp_error why = orbelle_bmp_choose_entry(r, i);
        if (ref == Reference::made && why != ORBELLE_BMP_OK && why != ORBELLE_BMP_OVER_LIMIT)
            fail("the reference makes it, the decoder refuses it", i, why);
        if (ref == Reference::lacking && why == ORBELLE_BMP_OK)
            fail("taken, though the file lacks bytes it needs", i, why);
        if (why == ORBELLE_BMP_OK)
            checkReads(r, i, ref, rw, rh, want);
    }

    if (count == 0) {
        orbelle_bmp_destroy(r);
        return 0; // a BMP, or no directory: the loader's own fuzzer's
    }
    // The entry an open chooses, through callbacks read in order, a few bytes at a time.
    Trickle t{&file, 0, step};
    const orbelle_bmp_io io{trickle, nullptr, &t};
    orbelle_bmp_reader *once = orbelle_bmp_create();
    if (once == nullptr || orbelle_bmp_set_limits(once, &kLimits) != ORBELLE_BMP_OK)
        fail("no reader", -1, ORBELLE_BMP_OK);
    const orbelle_bmp_error streamed = orbelle_bmp_open_io(once, &io);
    if ((streamed == ORBELLE_BMP_OK) != (opened == ORBELLE_BMP_OK))
        fail("callbacks and memory disagree", chosen, streamed);
    if (opened == ORBELLE_BMP_OK) {
        orbelle_bmp_choose_entry(r, chosen);
        orbelle_bmp_info info{};
        orbelle_bmp_get_info(r, &info);
        orbelle_bmp_error a{}, b{};
        const Bytes fromMemory =
            readAs(r, info.width, info.height, ORBELLE_BMP_BGRA, ORBELLE_BMP_TOP_DOWN, &a);
        const Bytes fromCallbacks =
            readAs(once, info.width, info.height, ORBELLE_BMP_BGRA, ORBELLE_BMP_TOP_DOWN, &b);
        if (a != b || fromMemory != fromCallbacks)
            fail("callbacks and memory give other pixels", chosen, b);
    }
    orbelle_bmp_destroy(once);
    orbelle_bmp_destroy(r);
    return 0;
}
