// Preloaded into a viewer, counts the frames it shows: after a warm-up it times the frames of a
// few seconds, prints "frames per second: N" and ends the process. It wraps glutSwapBuffers, which
// the viewer calls once a frame whether it links GLUT or looks it up at run time.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double secondsFrom(const char *name, double otherwise)
{
    const char *value = std::getenv(name);
    return value != nullptr ? std::atof(value) : otherwise;
}

} // namespace

extern "C" void glutSwapBuffers()
{
    static const auto real = reinterpret_cast<void (*)()>(dlsym(RTLD_NEXT, "glutSwapBuffers"));
    static const double warmUp = secondsFrom("ORBELLE_FPS_WARM_UP", 1.0);
    static const double span = secondsFrom("ORBELLE_FPS_SECONDS", 3.0);
    static const Clock::time_point first = Clock::now();
    static Clock::time_point start;
    static long frames = -1; // not counting until the warm-up is over

    real();
    const Clock::time_point now = Clock::now();
    if (frames < 0) {
        if (std::chrono::duration<double>(now - first).count() >= warmUp) {
            start = now;
            frames = 0;
        }
        return;
    }
    ++frames;
    const double elapsed = std::chrono::duration<double>(now - start).count();
    if (elapsed >= span) {
        std::printf("frames per second: %.1f\n", frames / elapsed);
        std::fflush(stdout);
        _exit(0);
    }
}
