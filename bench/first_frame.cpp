// Preloaded into a viewer, reports when its first frame is on the screen: after the first
// glutSwapBuffers returns it prints the monotonic clock and the process's peak resident memory,
// and ends the process.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <unistd.h>

namespace {

long peakKiB()
{
    FILE *status = std::fopen("/proc/self/status", "r");
    if (status == nullptr)
        return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, status) != nullptr)
        if (std::strncmp(line, "VmHWM:", 6) == 0)
            kib = std::strtol(line + 6, nullptr, 10);
    std::fclose(status);
    return kib;
}

} // namespace

extern "C" void glutSwapBuffers()
{
    static const auto real = reinterpret_cast<void (*)()>(dlsym(RTLD_NEXT, "glutSwapBuffers"));
    real();
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::printf("first frame at: %lld.%09ld\npeak KiB: %ld\n", static_cast<long long>(now.tv_sec),
                now.tv_nsec, peakKiB());
    std::fflush(stdout);
    _exit(0);
}
