// orbelle_scale_bench: the scale step alone, the viewer's own box filter on each of its paths
// against GLU's gluScaleImage, on the same 21600 x 10800 picture made 16384 x 10800. GLU reads the
// pixel-store settings from GL, so it runs with a window's context current, in a private X server.
#include "cpu_features.h"
#include "pixel_block.h"
#include "scale_down.h"
#include "xvfb_server.h"

#include <GL/freeglut.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace {

constexpr int kRounds = 3;
constexpr std::size_t kWidth = 21600, kHeight = 10800, kFitWidth = 16384;

std::size_t blockSize(std::size_t w, std::size_t h)
{
    return static_cast<std::size_t>(orbelle::paddedRowBytes(w)) * h;
}

struct Path
{
    const char *name;
    WideSteps steps;
    double ms;
};

double milliseconds(const std::function<void()> &run)
{
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char **argv)
{
    XvfbServer x;
    setenv("DISPLAY", x.name().c_str(), 1);
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGB);
    const int window = glutCreateWindow("scale bench");

    const std::size_t size = blockSize(kWidth, kHeight);
    unsigned char *picture = orbelle::allocatePixels(size), *work = orbelle::allocatePixels(size),
                  *glu = orbelle::allocatePixels(blockSize(kFitWidth, kHeight));
    if (picture == nullptr || work == nullptr || glu == nullptr)
        return 1;
    for (std::size_t i = 0; i < size; ++i)
        picture[i] = static_cast<unsigned char>(i * 7 + i / 65521);
    std::memset(glu, 0, blockSize(kFitWidth, kHeight));

    // In turns; the box filter works in place, so each of its rounds starts from a fresh copy.
    Path paths[] = {{"AVX2", WideSteps::avx2, 1e30},
                    {"SSSE3", WideSteps::ssse3, 1e30},
                    {"plain", WideSteps::plain, 1e30}};
    double theirs = 1e30;
    for (int round = 0; round < kRounds; ++round) {
        for (Path &path : paths) {
            limitWideSteps(path.steps);
            if (wideSteps() != path.steps)
                continue;
            std::memcpy(work, picture, size);
            path.ms = std::min(path.ms,
                               milliseconds([&] { scaleDown(work, kWidth, kHeight, kFitWidth, kHeight); }));
        }
        theirs = std::min(theirs, milliseconds([&] {
                              gluScaleImage(GL_RGB, kWidth, kHeight, GL_UNSIGNED_BYTE, picture, kFitWidth,
                                            kHeight, GL_UNSIGNED_BYTE, glu);
                          }));
    }
    limitWideSteps(WideSteps::avx2);
    std::printf("| Scale step, 21600 x 10800 to 16384 x 10800, best of %d | ms |\n", kRounds);
    std::printf("|---|---:|\n");
    const Path *widest = nullptr;
    for (const Path &path : paths)
        if (path.ms < 1e30) {
            std::printf("| Orbelle's box filter, in place, %s path | %.1f |\n", path.name, path.ms);
            widest = widest == nullptr ? &path : widest;
        }
    std::printf("| GLU's gluScaleImage | %.1f |\n", theirs);
    std::printf("| gluScaleImage ÷ box filter (%s) | %.1f |\n", widest->name, theirs / widest->ms);
    const Path &plain = paths[2];
    for (const Path &path : paths)
        if (&path != &plain && path.ms < 1e30)
            std::printf("| plain path ÷ %s path | %.2f |\n", path.name, plain.ms / path.ms);
    // GLUT lets go of the X server before the server goes.
    glutDestroyWindow(window);
    glutExit();
    return 0;
}
