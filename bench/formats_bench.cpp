// orbelle_formats_bench [DIR]: the decoder beside its peers, Wuffs (where configure found its
// single file, ORBELLE_WUFFS_SOURCE) and stb_image, on every common kind of BMP file, made RGB and
// RGBA. All in one process, taking turns round by round, the median of kRounds each: from memory
// into a buffer the caller keeps warm, top row first, rows tight (stb_image allocates its own
// output: here from an arena kept warm in the same way). The floor is a memcpy of the output's
// bytes. The small files' row reads each from its path instead, and its floor is opening, reading
// and closing them; they are written in a folder of its own inside DIR (default: TMPDIR, or /tmp).
// ORBELLE_BENCH_SMOKE=1: each figure once, on small pictures.
#include "bench_run.h"
#include "raw_bmp.h"

#include <orbelle/bmp.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#ifdef ORBELLE_BENCH_WUFFS
#include "wuffs_peer.h"
#endif

namespace {

// stb_image takes its output from this arena, reset before each decode, so that it writes into
// pages as warm as the others' buffer.
struct Arena
{
    std::vector<unsigned char> bytes;
    std::size_t used = 0;
};
Arena arena;

void *arenaMalloc(std::size_t size)
{
    const std::size_t header = 16, at = arena.used;
    if (size > arena.bytes.size() - at - header)
        fail("stb_image's arena");
    arena.used += header + (size + 15) / 16 * 16;
    std::memcpy(arena.bytes.data() + at, &size, sizeof size);
    return arena.bytes.data() + at + header;
}

} // namespace

#define STBI_MALLOC(size) arenaMalloc(size)
// Its BMP reader never grows a block; one that did would fail as without memory, not quietly.
#define STBI_REALLOC(p, size) (static_cast<void>(p), static_cast<void>(size), nullptr)
#define STBI_FREE(p) static_cast<void>(p)
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#include "peers.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A few megapixels, odd across and down, so that rows end off every boundary.
const int kWidth = fullOrSmoke(2001, 33), kHeight = fullOrSmoke(1501, 21);
const int kRounds = fullOrSmoke(9, 1);
const int kSmallFiles = fullOrSmoke(2000, 20), kSmallSide = 32;

std::uint32_t lcg(std::uint32_t &state)
{
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

void put32(Bytes &b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

Bytes stored(int bits, int height, std::uint32_t compression = 0, Bytes extra = {})
{
    RawBmp b;
    b.width = kWidth;
    b.height = height;
    b.bits = bits;
    b.compression = compression;
    b.extra = std::move(extra);
    b.pixels = patternRows(kWidth, height, bits);
    return rawBmp(b);
}

Bytes tabled(int bits)
{
    RawBmp b;
    b.width = kWidth;
    b.height = kHeight;
    b.bits = bits;
    b.clrUsed = 1u << bits;
    b.extra = colourTable(1u << bits, 4);
    b.pixels = patternRows(kWidth, kHeight, bits);
    return rawBmp(b);
}

// A V5 header whose bit fields give alpha, in sRGB, as image editors save 32-bit pictures.
Bytes alphaMasked()
{
    RawBmp b;
    b.infoSize = 124;
    b.width = kWidth;
    b.height = kHeight;
    b.bits = 32;
    b.compression = 3;
    b.pixels = patternRows(kWidth, kHeight, 32);
    Bytes f = rawBmp(b);
    const std::uint32_t masks[] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000, 0x73524742};
    for (int i = 0; i < 5; ++i)
        put32(f, 54 + 4 * i, masks[i]);
    return f;
}

// Each row as an encoder that looks for runs writes it: three or more equal pixels as a run, the
// stretches between as absolute runs (padded to a word), one or two strays as short runs.
void encodeRow(const std::vector<std::uint8_t> &row, Bytes &out)
{
    const std::size_t n = row.size();
    std::size_t x = 0;
    while (x < n) {
        std::size_t run = 1;
        while (x + run < n && run < 255 && row[x + run] == row[x])
            ++run;
        if (run >= 3) {
            out.push_back(static_cast<std::uint8_t>(run));
            out.push_back(row[x]);
            x += run;
            continue;
        }
        // A literal stretch: up to the next run of three.
        std::size_t end = x;
        while (end < n && end - x < 255 &&
               !(end + 2 < n && row[end] == row[end + 1] && row[end] == row[end + 2]))
            ++end;
        const std::size_t count = end - x;
        if (count < 3) {
            for (std::size_t i = 0; i < count; ++i) {
                out.push_back(1);
                out.push_back(row[x + i]);
            }
        } else {
            out.push_back(0);
            out.push_back(static_cast<std::uint8_t>(count));
            out.insert(out.end(), row.begin() + std::ptrdiff_t(x), row.begin() + std::ptrdiff_t(end));
            if (count % 2 != 0)
                out.push_back(0);
        }
        x = end;
    }
}

// RLE8 of rows made by `pixel`, each ended by an end of line, the picture by an end of picture.
template <typename Pixel> Bytes runLength(Pixel pixel)
{
    Bytes stream;
    std::vector<std::uint8_t> row(kWidth);
    for (int y = 0; y < kHeight; ++y) {
        pixel(y, row);
        encodeRow(row, stream);
        stream.push_back(0);
        stream.push_back(y + 1 == kHeight ? 1 : 0);
    }
    RawBmp b;
    b.width = kWidth;
    b.height = kHeight;
    b.bits = 8;
    b.compression = 1;
    b.clrUsed = 256;
    b.extra = colourTable(256, 4);
    b.pixels = std::move(stream);
    return rawBmp(b);
}

// A drawing's rows: flat stretches of 3 to 40 pixels between noisy ones of 3 to 20.
Bytes drawnRunLength()
{
    return runLength([](int y, std::vector<std::uint8_t> &row) {
        std::uint32_t s = static_cast<std::uint32_t>(y) * 2654435761u + 1;
        for (std::size_t x = 0; x < row.size();) {
            const bool flat = lcg(s) % 2 == 0;
            const std::size_t length =
                std::min<std::size_t>(flat ? 3 + lcg(s) % 38 : 3 + lcg(s) % 18, row.size() - x);
            const auto value = static_cast<std::uint8_t>(lcg(s));
            for (std::size_t i = 0; i < length; ++i)
                row[x + i] = flat ? value : static_cast<std::uint8_t>(lcg(s));
            x += length;
        }
    });
}

// Bands of one colour, so that every run is as long as a code allows.
Bytes flatRunLength()
{
    return runLength([](int y, std::vector<std::uint8_t> &row) {
        std::fill(row.begin(), row.end(), static_cast<std::uint8_t>(y / 64 * 37));
    });
}

struct Kind
{
    const char *name;
    Bytes file;
    bool stbReads;
};

double nowMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

template <typename Run> double timed(Run run)
{
    const double start = nowMs();
    run();
    return nowMs() - start;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.size() % 2 != 0 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

orbelle_bmp_layout layoutOf(int width, int height, int channels)
{
    return {width, height, channels == 4 ? ORBELLE_BMP_RGBA : ORBELLE_BMP_RGB, ORBELLE_BMP_TOP_DOWN,
            ORBELLE_BMP_STRIDE_TIGHT};
}

// One reader for the whole run, as a program that decodes picture after picture keeps it.
orbelle_bmp_reader *reader()
{
    static orbelle_bmp_reader *r = [] {
        orbelle_bmp_reader *made = orbelle_bmp_create();
        if (made == nullptr)
            fail("making a reader");
        return made;
    }();
    return r;
}

void orbelleMemory(const Bytes &file, int channels, std::vector<unsigned char> &out)
{
    const orbelle_bmp_layout layout = layoutOf(kWidth, kHeight, channels);
    orbelle_bmp_error e = orbelle_bmp_open_memory(reader(), file.data(), file.size());
    if (e == ORBELLE_BMP_OK)
        e = orbelle_bmp_read(reader(), &layout, out.data(), out.size());
    if (e != ORBELLE_BMP_OK)
        fail(std::string("the decoder's read (") + orbelle_bmp_describe(e) + ")");
}

void orbellePath(const std::string &path, int channels, std::vector<unsigned char> &out)
{
    const orbelle_bmp_layout layout = layoutOf(kSmallSide, kSmallSide, channels);
    orbelle_bmp_error e = orbelle_bmp_open_path(reader(), path.c_str());
    if (e == ORBELLE_BMP_OK)
        e = orbelle_bmp_read(reader(), &layout, out.data(), out.size());
    if (e != ORBELLE_BMP_OK)
        fail("the decoder's read of " + path + " (" + orbelle_bmp_describe(e) + ")");
}

// False where stb_image does not read the kind.
bool stbMemory(const Bytes &file, int channels, std::vector<unsigned char> &out)
{
    arena.used = 0;
    int w, h, n;
    stbi_uc *pixels = stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &w, &h, &n, channels);
    if (pixels == nullptr)
        return false;
    std::memcpy(out.data(), pixels, std::size_t(w) * std::size_t(h) * std::size_t(channels));
    return true;
}

// The file read whole into buf, as a program hands a peer that reads only memory its bytes.
std::size_t readWhole(const std::string &path, std::vector<unsigned char> &buf)
{
    const int fd = open(path.c_str(), O_RDONLY);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || std::size_t(st.st_size) > buf.size())
        fail("reading " + path);
    const ssize_t n = read(fd, buf.data(), std::size_t(st.st_size));
    close(fd);
    if (n != st.st_size)
        fail("reading " + path);
    return std::size_t(n);
}

#ifdef ORBELLE_BENCH_WUFFS
constexpr bool kWuffs = true;
bool wuffsMemory(const unsigned char *data, std::size_t size, int channels, std::vector<unsigned char> &out)
{
    return wuffs_peer_decode(data, size, out.data(), out.size(), channels) == 0;
}
#else
constexpr bool kWuffs = false;
bool wuffsMemory(const unsigned char *, std::size_t, int, std::vector<unsigned char> &) { return false; }
#endif

struct Figures
{
    double floor, ours, wuffs = -1, stb = -1;
};

void cell(char *to, std::size_t size, double v, const char *format)
{
    if (v < 0)
        std::snprintf(to, size, "–");
    else
        std::snprintf(to, size, format, v);
}

void printRow(const std::string &name, int channels, const Figures &f)
{
    char wuffs[16], stb[16], byWuffs[16], byStb[16];
    cell(wuffs, sizeof wuffs, f.wuffs, "%.2f");
    cell(stb, sizeof stb, f.stb, "%.2f");
    cell(byWuffs, sizeof byWuffs, f.wuffs > 0 ? f.ours / f.wuffs : -1, "%.2f");
    cell(byStb, sizeof byStb, f.stb > 0 ? f.ours / f.stb : -1, "%.2f");
    std::printf("| %-28s | %-4s | %8.2f | %8.2f | %8s | %8s | %6s | %6s | %6.2f |\n", name.c_str(),
                channels == 4 ? "RGBA" : "RGB", f.floor, f.ours, wuffs, stb, byWuffs, byStb,
                f.ours / f.floor);
}

// Where a peer's pixels are not the decoder's, how many bytes differ and by how much at most: the
// table compares the same work only where there are none.
std::vector<std::string> notes;
void compare(const std::string &what, const char *peer, const std::vector<unsigned char> &ours,
             const std::vector<unsigned char> &theirs, std::size_t bytes)
{
    std::size_t differ = 0;
    int most = 0;
    for (std::size_t i = 0; i < bytes; ++i)
        if (ours[i] != theirs[i]) {
            ++differ;
            most = std::max(most, std::abs(int(ours[i]) - int(theirs[i])));
        }
    if (differ != 0) {
        char line[256];
        std::snprintf(line, sizeof line, "%s: %.1f%% of the bytes differ from %s's, by %d at most",
                      what.c_str(), 100.0 * double(differ) / double(bytes), peer, most);
        notes.emplace_back(line);
    }
}

void measureKind(const Kind &kind, int channels)
{
    const std::size_t bytes = std::size_t(kWidth) * std::size_t(kHeight) * std::size_t(channels);
    std::vector<unsigned char> out(bytes, 1), peerOut(bytes, 1), source(bytes, 2);
    const std::string what = std::string(kind.name) + ", " + (channels == 4 ? "RGBA" : "RGB");
    // Once each untimed: the buffers warm, and what each makes compared.
    orbelleMemory(kind.file, channels, out);
    const bool wuffsReads = kWuffs && wuffsMemory(kind.file.data(), kind.file.size(), channels, peerOut);
    if (kWuffs && !wuffsReads)
        notes.push_back(what + ": Wuffs refused the file");
    if (wuffsReads)
        compare(what, "Wuffs", out, peerOut, bytes);
    const bool stbReads = kind.stbReads && stbMemory(kind.file, channels, peerOut);
    if (kind.stbReads && !stbReads)
        notes.push_back(what + ": stb_image refused the file (" + stbi_failure_reason() + ")");
    if (stbReads)
        compare(what, "stb_image", out, peerOut, bytes);

    std::vector<double> floor, ours, wuffs, stb;
    for (int round = 0; round < kRounds; ++round) {
        // Each starts a round in its turn, so that none always follows the same one.
        for (int turn = 0; turn < 4; ++turn)
            switch ((round + turn) % 4) {
            case 0: floor.push_back(timed([&] { std::memcpy(out.data(), source.data(), bytes); })); break;
            case 1: ours.push_back(timed([&] { orbelleMemory(kind.file, channels, out); })); break;
            case 2:
                if (wuffsReads)
                    wuffs.push_back(
                        timed([&] { wuffsMemory(kind.file.data(), kind.file.size(), channels, peerOut); }));
                break;
            case 3:
                if (stbReads)
                    stb.push_back(timed([&] { stbMemory(kind.file, channels, peerOut); }));
                break;
            }
    }
    printRow(
        kind.name, channels,
        {median(floor), median(ours), wuffs.empty() ? -1 : median(wuffs), stb.empty() ? -1 : median(stb)});
}

// Wuffs' reads of the files, each handed what a plain open, fstat, read, close gave. A function, not a
// lambda of the caller's, so that a build without Wuffs stores nothing it never reads.
void wuffsFiles(const std::vector<std::string> &paths, int channels, std::vector<unsigned char> &file,
                std::vector<unsigned char> &out)
{
    for (const std::string &p : paths)
        if (!wuffsMemory(file.data(), readWhole(p, file), channels, out))
            fail("Wuffs' read of " + p);
}

// Small files, each opened and read from its path: the decoder opens it itself; the peers are
// handed what a plain open, fstat, read, close gave (Wuffs) or open it with stdio (stb_image).
void measureSmallFiles(const std::vector<std::string> &paths, int channels)
{
    const std::size_t bytes = std::size_t(kSmallSide) * kSmallSide * std::size_t(channels);
    std::vector<unsigned char> out(bytes, 1), peerOut(bytes, 1), file(std::size_t{64} * 1024);
    auto everyFile = [&](auto read) {
        for (const std::string &p : paths)
            read(p);
    };
    auto floorRun = [&] { everyFile([&](const std::string &p) { readWhole(p, file); }); };
    auto oursRun = [&] { everyFile([&](const std::string &p) { orbellePath(p, channels, out); }); };
    auto stbRun = [&] {
        everyFile([&](const std::string &p) {
            arena.used = 0;
            int w, h, n;
            if (stbi_load(p.c_str(), &w, &h, &n, channels) == nullptr)
                fail("stb_image's read of " + p);
        });
    };
    if (kWuffs)
        wuffsFiles(paths, channels, file, peerOut);
    floorRun();
    oursRun();
    stbRun();
    std::vector<double> floor, ours, wuffs, stb;
    for (int round = 0; round < kRounds; ++round)
        for (int turn = 0; turn < 4; ++turn)
            switch ((round + turn) % 4) {
            case 0: floor.push_back(timed(floorRun)); break;
            case 1: ours.push_back(timed(oursRun)); break;
            case 2:
                if (kWuffs)
                    wuffs.push_back(timed([&] { wuffsFiles(paths, channels, file, peerOut); }));
                break;
            case 3: stb.push_back(timed(stbRun)); break;
            }
    printRow(std::to_string(paths.size()) + " files of 32 x 32, paths", channels,
             {median(floor), median(ours), wuffs.empty() ? -1 : median(wuffs), median(stb)});
}

// The decoder alone on 1 to 8 threads (orbelle_bmp_set_threads), RGB, from memory or, for the
// first kind, from its file too; in turns, the median of kRounds.
void measureThreads(const std::vector<const Kind *> &kinds, const std::string &dir)
{
    const int counts[] = {1, 2, 4, 8};
    const std::size_t bytes = std::size_t(kWidth) * std::size_t(kHeight) * 3;
    std::vector<unsigned char> out(bytes, 1);
    std::puts("| Picture, RGB                 | from   | 1 thread | 2        | 4        | 8        | 1 ÷ 4 | "
              "1 ÷ 8 |");
    std::puts("|---|---|---:|---:|---:|---:|---:|---:|");
    const orbelle_bmp_layout layout = layoutOf(kWidth, kHeight, 3);
    for (std::size_t k = 0; k < kinds.size() * 2; ++k) {
        const Kind &kind = *kinds[k / 2];
        const bool fromFile = k % 2 != 0;
        if (fromFile && k != 1)
            continue;
        const std::string path = dir + "/threads.bmp";
        if (fromFile) {
            FILE *f = std::fopen(path.c_str(), "wb");
            if (f == nullptr || std::fwrite(kind.file.data(), 1, kind.file.size(), f) != kind.file.size() ||
                std::fclose(f) != 0)
                fail("writing " + path);
        }
        auto run = [&](int threads) {
            if (orbelle_bmp_set_threads(reader(), threads) != ORBELLE_BMP_OK)
                fail("setting threads");
            if (!fromFile)
                return orbelleMemory(kind.file, 3, out);
            orbelle_bmp_error e = orbelle_bmp_open_path(reader(), path.c_str());
            if (e == ORBELLE_BMP_OK)
                e = orbelle_bmp_read(reader(), &layout, out.data(), out.size());
            if (e != ORBELLE_BMP_OK)
                fail(std::string("the decoder's read of ") + path + " (" + orbelle_bmp_describe(e) + ")");
        };
        std::vector<double> times[4];
        for (int c = 0; c < 4; ++c)
            run(counts[c]);
        for (int round = 0; round < kRounds; ++round)
            for (int turn = 0; turn < 4; ++turn) {
                const int c = (round + turn) % 4;
                times[c].push_back(timed([&] { run(counts[c]); }));
            }
        double m[4];
        for (int c = 0; c < 4; ++c)
            m[c] = median(times[c]);
        std::printf("| %-28s | %-6s | %8.2f | %8.2f | %8.2f | %8.2f | %5.2f | %5.2f |\n", kind.name,
                    fromFile ? "path" : "memory", m[0], m[1], m[2], m[3], m[0] / m[2], m[0] / m[3]);
    }
    if (orbelle_bmp_set_threads(reader(), 1) != ORBELLE_BMP_OK)
        fail("setting threads");
    std::remove((dir + "/threads.bmp").c_str());
}

std::vector<std::string> writeSmallFiles(const std::string &dir)
{
    std::vector<std::string> paths;
    for (int i = 0; i < kSmallFiles; ++i) {
        RawBmp b;
        b.width = kSmallSide;
        b.height = kSmallSide;
        b.bits = 24;
        b.pixels = patternRows(kSmallSide, kSmallSide, 24);
        b.pixels[0] = static_cast<std::uint8_t>(i);
        const Bytes f = rawBmp(b);
        paths.push_back(dir + "/small-" + std::to_string(i) + ".bmp");
        FILE *out = std::fopen(paths.back().c_str(), "wb");
        if (out == nullptr || std::fwrite(f.data(), 1, f.size(), out) != f.size() || std::fclose(out) != 0)
            fail("writing " + paths.back());
    }
    return paths;
}

} // namespace

int main(int argc, char **argv)
{
    const char *tmp = std::getenv("TMPDIR");
    const ScratchDir scratch(argc > 1 ? argv[1] : tmp != nullptr && *tmp != '\0' ? tmp : "/tmp");
    arena.bytes.assign(std::size_t(kWidth) * std::size_t(kHeight) * 4 * 2 + (std::size_t{1} << 20), 0);

    const std::vector<Kind> kinds = {
        {"24-bit, bottom-up", stored(24, kHeight), true},
        {"24-bit, top-down", stored(24, -kHeight), true},
        {"32-bit, alpha mask (V5)", alphaMasked(), true},
        {"32-bit, plain", stored(32, kHeight), true},
        {"16-bit, 5-6-5", stored(16, kHeight, 3, maskBytes({0xF800, 0x07E0, 0x001F})), true},
        {"8-bit, table", tabled(8), true},
        {"4-bit, table", tabled(4), true},
        {"1-bit, table", tabled(1), true},
        {"RLE8, runs and literals", drawnRunLength(), false},
        {"RLE8, flat", flatRunLength(), false},
    };
    const std::vector<std::string> small = writeSmallFiles(scratch.path());

#ifdef ORBELLE_BENCH_WUFFS
    std::printf("Peers: Wuffs %s, stb_image %s. ", wuffs_peer_version(), "(libstb-dev)");
#else
    std::printf("Peers: stb_image (libstb-dev); Wuffs is absent (configure found no ORBELLE_WUFFS_SOURCE). ");
#endif
    std::printf("%d x %d pictures from memory, median of %d, ms:\n\n", kWidth, kHeight, kRounds);
    std::puts("| Picture                      | out  | memcpy   | Orbelle  | Wuffs    | stb      | ÷ Wuffs | "
              "÷ stb | ÷ memcpy |");
    std::puts("|---|---|---:|---:|---:|---:|---:|---:|---:|");
    for (const Kind &kind : kinds)
        for (int channels : {3, 4})
            measureKind(kind, channels);
    for (int channels : {3, 4})
        measureSmallFiles(small, channels);
    std::printf("\nThe files' floor is each opened, its length taken, read and closed (open, fstat, read, "
                "close).\n");
    for (const std::string &n : notes)
        std::printf("- %s\n", n.c_str());
    std::puts("");
    measureThreads({&kinds[0], &kinds[3], &kinds[4], &kinds[5], &kinds[6], &kinds[7]}, scratch.path());
    return 0;
}
