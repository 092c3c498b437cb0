// orbelle_scale_bench: the scale step alone, the viewer's own box filter against GLU's
// gluScaleImage, on the same 21600 x 10800 picture made 16384 x 10800. GLU reads the pixel-store
// settings from GL, so it runs with a window's context current, in a private X server.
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

std::size_t blockSize(std::size_t w, std::size_t h) { return (w * 3 + 3) / 4 * 4 * h; }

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
    unsigned char *picture = allocatePixels(size), *work = allocatePixels(size),
                  *glu = allocatePixels(blockSize(kFitWidth, kHeight));
    if (picture == nullptr || work == nullptr || glu == nullptr)
        return 1;
    for (std::size_t i = 0; i < size; ++i)
        picture[i] = static_cast<unsigned char>(i * 7 + i / 65521);
    std::memset(glu, 0, blockSize(kFitWidth, kHeight));

    // In turns; the box filter works in place, so each of its rounds starts from a fresh copy.
    double ours = 1e30, theirs = 1e30;
    for (int round = 0; round < kRounds; ++round) {
        std::memcpy(work, picture, size);
        ours = std::min(ours, milliseconds([&] { scaleDown(work, kWidth, kHeight, kFitWidth, kHeight); }));
        theirs = std::min(theirs, milliseconds([&] {
                              gluScaleImage(GL_RGB, kWidth, kHeight, GL_UNSIGNED_BYTE, picture, kFitWidth,
                                            kHeight, GL_UNSIGNED_BYTE, glu);
                          }));
    }
    std::printf("| Scale step, 21600 x 10800 to 16384 x 10800, best of %d | ms |\n", kRounds);
    std::printf("|---|---:|\n");
    std::printf("| Orbelle's box filter, in place | %.1f |\n", ours);
    std::printf("| GLU's gluScaleImage | %.1f |\n", theirs);
    std::printf("| gluScaleImage ÷ box filter | %.1f |\n", theirs / ours);
    // GLUT lets go of the X server before the server goes.
    glutDestroyWindow(window);
    glutExit();
    return 0;
}
