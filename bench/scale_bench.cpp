// orbelle_scale_bench: the scale step alone. First the viewer's own box filter on each of its
// paths against GLU's gluScaleImage, on the same 21600 x 10800 picture made 16384 x 10800 in
// place; GLU reads the pixel-store settings from GL, so it runs with a window's context current,
// in a private X server. Then rows fed one at a time, as the loader feeds them, the source never
// whole in memory: once with 32-bit sums, and once with an area too large for them, on the 64-bit
// sums. ORBELLE_BENCH_SMOKE=1: each figure once, every side an eighth as long.
#include "bench_run.h"
#include "block_scale.h"
#include "cpu_features.h"
#include "pixel_block.h"
#include "row_layout.h"
#include "xvfb_server.h"

#include <GL/freeglut.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

using orbelle::WideSteps;

const int kRounds = fullOrSmoke(3, 1);
const std::size_t kShrink = fullOrSmoke<std::size_t>(1, 8);
const std::size_t kWidth = 21600 / kShrink, kHeight = 10800 / kShrink, kFitWidth = 16384 / kShrink;
constexpr double kNotRun = 1e30;

std::size_t blockSize(std::size_t w, std::size_t h)
{
    return static_cast<std::size_t>(orbelle::paddedRowBytes(w)) * h;
}

struct Path
{
    const char *name;
    WideSteps steps;
};

const Path kPaths[] = {{"AVX2", WideSteps::avx2}, {"plain", WideSteps::plain}};
constexpr std::size_t kPathCount = std::size(kPaths);

double milliseconds(const std::function<void()> &run)
{
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Best of kRounds for each path the processor has, in turns so that a busy spell slows all alike;
// before each round, prepare (untimed).
void timePaths(double (&best)[kPathCount], const std::function<void()> &prepare,
               const std::function<void()> &run)
{
    std::fill(std::begin(best), std::end(best), kNotRun);
    for (int round = 0; round < kRounds; ++round)
        for (std::size_t p = 0; p < kPathCount; ++p) {
            orbelle::limitWideSteps(kPaths[p].steps);
            if (orbelle::wideSteps() != kPaths[p].steps)
                continue;
            prepare();
            best[p] = std::min(best[p], milliseconds(run));
        }
    orbelle::limitWideSteps(WideSteps::avx2);
}

// Each path's time, also for each source pixel, and the plain path's over each other one's.
void printPaths(const char *what, const double (&best)[kPathCount], double pixels)
{
    for (std::size_t p = 0; p < kPathCount; ++p)
        if (best[p] < kNotRun)
            std::printf("| %s, %s path | %.1f | %.2f |\n", what, kPaths[p].name, best[p],
                        best[p] * 1e6 / pixels);
    const double plain = best[kPathCount - 1];
    for (std::size_t p = 0; p + 1 < kPathCount; ++p)
        if (best[p] < kNotRun)
            std::printf("| %s, plain path ÷ %s path | %.2f | |\n", what, kPaths[p].name, plain / best[p]);
}

// The in-place scale and GLU's.
void inPlaceAgainstGlu()
{
    const std::size_t size = blockSize(kWidth, kHeight), fitSize = blockSize(kFitWidth, kHeight);
    unsigned char *picture = orbelle::allocatePixels(size), *work = orbelle::allocatePixels(size),
                  *glu = orbelle::allocatePixels(fitSize);
    if (picture == nullptr || work == nullptr || glu == nullptr)
        fail("allocating the pictures");
    for (std::size_t i = 0; i < size; ++i)
        picture[i] = static_cast<unsigned char>(i * 7 + i / 65521);
    std::memset(glu, 0, fitSize);

    // The box filter works in place, so each of its rounds starts from a fresh copy.
    double ours[kPathCount];
    timePaths(
        ours, [&] { std::memcpy(work, picture, size); },
        [&] { orbelle::scaleDownInPlace(work, kWidth, kHeight, kFitWidth, kHeight); });
    double theirs = kNotRun;
    for (int round = 0; round < kRounds; ++round)
        theirs =
            std::min(theirs, milliseconds([&] {
                         gluScaleImage(GL_RGB, static_cast<GLsizei>(kWidth), static_cast<GLsizei>(kHeight),
                                       GL_UNSIGNED_BYTE, picture, static_cast<GLsizei>(kFitWidth),
                                       static_cast<GLsizei>(kHeight), GL_UNSIGNED_BYTE, glu);
                     }));
    const double pixels = static_cast<double>(kWidth) * kHeight;
    std::printf("| Scale step, %zu x %zu to %zu x %zu, best of %d | ms | ns a source pixel |\n", kWidth,
                kHeight, kFitWidth, kHeight, kRounds);
    std::printf("|---|---:|---:|\n");
    printPaths("Orbelle's box filter, in place", ours, pixels);
    std::printf("| GLU's gluScaleImage | %.1f | %.2f |\n", theirs, theirs * 1e6 / pixels);
    const std::size_t fastest = ours[0] < kNotRun ? 0 : kPathCount - 1;
    std::printf("| gluScaleImage ÷ box filter (%s) | %.1f | |\n", kPaths[fastest].name,
                theirs / ours[fastest]);
    std::free(picture);
    std::free(work);
    std::free(glu);
}

struct StreamCase
{
    std::string name;
    std::size_t sw, sh, dw, dh;
};

// The source's rows, a few distinct ones over and over, fed whole as the loader feeds rows that
// fit in its 256 KiB reads.
void streamRows(unsigned char *dst, const StreamCase &c, const std::vector<std::vector<unsigned char>> &rows)
{
    const orbelle::BlockScale scale(dst, c.sw, c.sh, c.dw, c.dh, false);
    orbelle::RowScaler *s = scale.scaler();
    if (s == nullptr)
        fail("starting the scale");
    for (std::size_t j = 0; j < c.sh; ++j)
        orbelle::scalePixels(s, rows[j % rows.size()].data(), c.sw);
}

void streamed()
{
    // The first has an output pixel's area 2 * 1 weight units, the second 30001 * 20001, above
    // 2^23: its sums take 64 bits (in the smoke run, every side an eighth as long).
    const auto sized = [](const char *sums, std::size_t sw, std::size_t sh, std::size_t dw, std::size_t dh) {
        sw /= kShrink, sh /= kShrink, dw /= kShrink, dh /= kShrink;
        const std::string name = std::string(sums) + ", " + std::to_string(sw) + " x " + std::to_string(sh) +
                                 " to " + std::to_string(dw) + " x " + std::to_string(dh);
        return StreamCase{name, sw, sh, dw, dh};
    };
    const StreamCase cases[] = {sized("32-bit sums", 32768, 16384, 16384, 16384),
                                sized("64-bit sums", 30001, 20001, 16384, 16384)};
    std::printf("\n| Rows streamed, best of %d | ms | ns a source pixel |\n", kRounds);
    std::printf("|---|---:|---:|\n");
    for (const StreamCase &c : cases) {
        std::vector<std::vector<unsigned char>> rows(7, std::vector<unsigned char>(3 * c.sw));
        for (std::size_t r = 0; r < rows.size(); ++r)
            for (std::size_t i = 0; i < rows[r].size(); ++i)
                rows[r][i] = static_cast<unsigned char>(i * 7 + r * 31 + i / 65521);
        const std::size_t size = blockSize(c.dw, c.dh);
        unsigned char *dst = orbelle::allocatePixels(size);
        if (dst == nullptr)
            fail("allocating the smaller picture");
        std::memset(dst, 0, size); // faulted in before the first round
        double best[kPathCount];
        timePaths(
            best, [] {}, [&] { streamRows(dst, c, rows); });
        printPaths(c.name.c_str(), best, static_cast<double>(c.sw) * static_cast<double>(c.sh));
        std::free(dst);
    }
}

} // namespace

int main(int argc, char **argv)
{
    XvfbServer x;
    setenv("DISPLAY", x.name().c_str(), 1);
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGB);
    const int window = glutCreateWindow("scale bench");
    inPlaceAgainstGlu();
    // GLUT lets go of the X server before the server goes.
    glutDestroyWindow(window);
    glutExit();
    streamed();
    return 0;
}
