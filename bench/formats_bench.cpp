// orbelle_formats_bench [DIR]: times the decoder on a large 8-bit picture with a colour table and
// a large run-length one, made red, green, blue at their own size, beside stb_image (which reads
// no run lengths) and SDL2 (its BMP reader, then its conversion to 24-bit RGB), in one process
// so that the ratios hold on a busy machine. The decoder is timed twice: into a block it
// allocates, as the peers do, and into the caller's buffer, already in memory, as a program that
// decodes picture after picture does; the floor is what any decode into a fresh block pays, the
// block's pages written once and the file read. The pictures are written in a folder of its own
// inside DIR (default: TMPDIR, or /tmp). ORBELLE_BENCH_SMOKE=1: each figure once, on small pictures.
#include "bench_run.h"

#include <orbelle/bmp.h>

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#include "peers.h"

namespace {

const int kSide = fullOrSmoke(8192, 256);
const int kRounds = fullOrSmoke(7, 1);

void put(std::vector<std::uint8_t> &b, std::uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The headers and a table of 256 colours for a kSide x kSide picture of 8 bits a pixel.
std::vector<std::uint8_t> headers(std::uint32_t compression, std::uint32_t pixelBytes)
{
    std::vector<std::uint8_t> b;
    const std::uint32_t offBits = 14 + 40 + 4 * 256;
    put(b, 0x4D42, 2);
    put(b, offBits + pixelBytes, 4);
    put(b, 0, 4);
    put(b, offBits, 4);
    for (std::uint32_t v : {40u, static_cast<std::uint32_t>(kSide), static_cast<std::uint32_t>(kSide)})
        put(b, v, 4);
    put(b, 1, 2);
    put(b, 8, 2);
    for (std::uint32_t v : {compression, pixelBytes, 2835u, 2835u, 256u, 0u})
        put(b, v, 4);
    for (std::uint32_t i = 0; i < 256; ++i)
        put(b, (i * 37 % 256) | (255 - i) << 8 | (i * 11 % 256) << 16, 4);
    return b;
}

// Rows of indices, each byte different from its neighbours.
void writeIndexed(const std::string &path)
{
    const std::vector<std::uint8_t> head = headers(0, kSide * kSide);
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(head.data(), 1, head.size(), f) != head.size())
        fail("writing " + path);
    std::vector<std::uint8_t> row(kSide);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x)
            row[x] = static_cast<std::uint8_t>(x * 7 + y);
        if (std::fwrite(row.data(), 1, row.size(), f) != row.size())
            fail("writing " + path);
    }
    if (std::fclose(f) != 0)
        fail("writing " + path);
}

// Rows of runs of 1 to 13 pixels, every fourth an absolute run of 5, each row ended by an end of
// line and the picture by an end of picture, as writers lay them out.
void writeRunLength(const std::string &path)
{
    std::vector<std::uint8_t> stream;
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0, n = 0; x < kSide; ++n) {
            if (n % 4 == 3 && x + 5 <= kSide) {
                for (int v : {0, 5, x, y, x + y, x ^ y, 3 * x, 0})
                    stream.push_back(static_cast<std::uint8_t>(v));
                x += 5;
                continue;
            }
            const int run = std::min((x * 7 + y) % 13 + 1, kSide - x);
            stream.push_back(static_cast<std::uint8_t>(run));
            stream.push_back(static_cast<std::uint8_t>(x + y));
            x += run;
        }
        stream.push_back(0);
        stream.push_back(y + 1 == kSide ? 1 : 0);
    }
    std::vector<std::uint8_t> file = headers(1, static_cast<std::uint32_t>(stream.size()));
    file.insert(file.end(), stream.begin(), stream.end());
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(file.data(), 1, file.size(), f) != file.size() || std::fclose(f) != 0)
        fail("writing " + path);
}

const orbelle_bmp_layout kLayout{kSide, kSide, ORBELLE_BMP_RGB, ORBELLE_BMP_BOTTOM_UP,
                                 ORBELLE_BMP_STRIDE_ALIGN4};
const std::size_t kBlockSize = std::size_t(kSide) * std::size_t(kSide) * 3;

// Into a block of its own, or into buffer where it is given.
void orbelle(const std::string &path, std::vector<unsigned char> *buffer)
{
    orbelle_bmp_reader *r = orbelle_bmp_create();
    if (r == nullptr)
        fail("making a reader");
    unsigned char *pixels = nullptr;
    if (const orbelle_bmp_error e = orbelle_bmp_open_path(r, path.c_str()); e != ORBELLE_BMP_OK)
        fail("the decoder's open of " + path + " (" + orbelle_bmp_describe(e) + ")");
    if (const orbelle_bmp_error e = buffer != nullptr
                                        ? orbelle_bmp_read(r, &kLayout, buffer->data(), buffer->size())
                                        : orbelle_bmp_read_alloc(r, &kLayout, &pixels, nullptr);
        e != ORBELLE_BMP_OK)
        fail("the decoder's read of " + path + " (" + orbelle_bmp_describe(e) + ")");
    orbelle_bmp_free(pixels);
    orbelle_bmp_destroy(r);
}

// A fresh block of the made picture's size written, and the file read.
void floorLoad(const std::string &path)
{
    auto *block = static_cast<unsigned char *>(std::malloc(kBlockSize));
    FILE *f = std::fopen(path.c_str(), "rb");
    if (block == nullptr || f == nullptr)
        fail("the floor's read of " + path);
    std::memset(block, 1, kBlockSize);
    std::vector<unsigned char> chunk(std::size_t{256} * 1024);
    while (std::fread(chunk.data(), 1, chunk.size(), f) == chunk.size()) {
    }
    std::fclose(f);
    std::free(block);
}

void sdl(const std::string &path)
{
    SDL_Surface *stored = SDL_LoadBMP(path.c_str());
    SDL_Surface *rgb =
        stored == nullptr ? nullptr : SDL_ConvertSurfaceFormat(stored, SDL_PIXELFORMAT_RGB24, 0);
    if (rgb == nullptr)
        fail("SDL2's read of " + path + " (" + SDL_GetError() + ")");
    SDL_FreeSurface(rgb);
    SDL_FreeSurface(stored);
}

void row(const char *name, double floorMs, double ours, double peer, double other)
{
    char stbMs[16] = "—", stbRatio[16] = "—";
    if (peer > 0) {
        std::snprintf(stbMs, sizeof stbMs, "%.1f", peer);
        std::snprintf(stbRatio, sizeof stbRatio, "%.2f", peer / ours);
    }
    std::printf("| %-41s | %8.1f | %10.1f | %6s | %7.1f | %5s | %6.2f |\n", name, floorMs, ours, stbMs, other,
                stbRatio, other / ours);
}

// Best of kRounds each, taken in turns so that a busy spell slows all alike; stb where it reads
// the file.
void measure(const char *name, const std::string &path, bool stbReads)
{
    std::vector<unsigned char> buffer(kBlockSize, 1);
    double floorMs = 1e30, fresh = 1e30, reused = 1e30, peer = stbReads ? 1e30 : 0, other = 1e30;
    for (int round = 0; round < kRounds; ++round) {
        floorMs = std::min(floorMs, milliseconds([&] { floorLoad(path); }));
        fresh = std::min(fresh, milliseconds([&] { orbelle(path, nullptr); }));
        reused = std::min(reused, milliseconds([&] { orbelle(path, &buffer); }));
        if (stbReads)
            peer = std::min(peer, milliseconds([&] { stb(path); }));
        other = std::min(other, milliseconds([&] { sdl(path); }));
    }
    row((std::string(name) + ", own block").c_str(), floorMs, fresh, peer, other);
    row((std::string(name) + ", caller's buffer").c_str(), floorMs, reused, peer, other);
}

} // namespace

int main(int argc, char **argv)
{
    const char *tmp = std::getenv("TMPDIR");
    const ScratchDir scratch(argc > 1 ? argv[1] : tmp != nullptr && *tmp != '\0' ? tmp : "/tmp");
    const std::string &dir = scratch.path();
    const std::string indexed = dir + "/orbelle-bench-8bit.bmp", runs = dir + "/orbelle-bench-rle8.bmp";
    writeIndexed(indexed);
    writeRunLength(runs);
    std::puts("| Picture, made RGB, into                   | floor ms | Orbelle ms | stb ms | SDL2 ms "
              "| stb ÷ Orbelle | SDL2 ÷ Orbelle |");
    std::puts("|---|---:|---:|---:|---:|---:|---:|");
    const std::string size = std::to_string(kSide) + " x " + std::to_string(kSide);
    measure((size + ", 8-bit table").c_str(), indexed, true);
    measure((size + ", RLE8").c_str(), runs, false);
    std::remove(indexed.c_str());
    std::remove(runs.c_str());
    return 0;
}
