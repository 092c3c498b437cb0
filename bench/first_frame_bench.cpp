// orbelle_first_frame_bench REPORTER VIEWER: time from the viewer's start to the end of its first
// buffer swap, and its peak memory, for a world-size picture that has to be fitted and for one of
// the size it is fitted to, run in turns in one private X server, in a folder of its own inside
// TMPDIR. ORBELLE_BENCH_SMOKE=1: one run each, of small pictures (neither then fitted).
#include "bench_run.h"
#include "bmp_writer.h"
#include "row_layout.h"
#include "viewer_process.h"
#include "xvfb_server.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const int kRounds = fullOrSmoke(7, 1);

struct Run
{
    double seconds;
    double peakMiB;
};

struct Case
{
    std::string name;
    int width, height;
    fs::path dir;
    std::vector<Run> runs;
};

// The monotonic clock now, as the reporter prints it.
double monotonicNow()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

bool runOnce(Case &c, const std::vector<std::string> &viewer, const std::string &display,
             const std::vector<std::string> &env)
{
    const double start = monotonicNow();
    ViewerProcess process(viewer, c.dir.string(), display, env);
    if (process.wait(120) != 0)
        return false;
    const std::string out = process.output();
    const std::size_t at = out.find("first frame at: "), peak = out.find("peak KiB: ");
    if (at == std::string::npos || peak == std::string::npos)
        return false;
    c.runs.push_back({std::stod(out.substr(at + 16)) - start, std::stod(out.substr(peak + 10)) / 1024});
    return true;
}

double blockMiB(const Case &c)
{
    return static_cast<double>(orbelle::paddedRowBytes(std::uint64_t(c.width)) * std::uint64_t(c.height)) /
           (1 << 20);
}

double best(const Case &c, double Run::*field)
{
    double b = 1e30;
    for (const Run &r : c.runs)
        b = std::min(b, r.*field);
    return b;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s REPORTER VIEWER\n", argv[0]);
        return 2;
    }
    const ScratchDir scratch(fs::temp_directory_path().string());
    const fs::path root = scratch.path();
    const int width = fullOrSmoke(21600, 640), fitted = fullOrSmoke(16384, 512),
              height = fullOrSmoke(10800, 320);
    const std::string bigSize = std::to_string(width) + " x " + std::to_string(height),
                      fitSize = std::to_string(fitted) + " x " + std::to_string(height);
    Case cases[] = {{bigSize + " (fitted to " + fitSize + ")", width, height, root / "big", {}},
                    {fitSize + " (taken as it is)", fitted, height, root / "fit", {}}};
    for (Case &c : cases) {
        fs::create_directories(c.dir);
        writeBandedBmp((c.dir / "picture.bmp").string(), capAndHalves(c.width, 8), c.height);
    }
    const std::vector<std::string> viewer = {fs::absolute(argv[2]).string()};
    const std::vector<std::string> env = {"LD_PRELOAD=" + fs::absolute(argv[1]).string()};

    XvfbServer x;
    // In turns, the first of each pair alternating, so that a busy spell slows both alike.
    for (int round = 0; round < kRounds; ++round)
        for (int turn = 0; turn < 2; ++turn)
            if (Case &c = cases[(round + turn) % 2]; !runOnce(c, viewer, x.name(), env)) {
                std::fprintf(stderr, "%s: the viewer did not report its first frame of %s\n", argv[0],
                             c.name.c_str());
                return 1;
            }

    std::printf("| First frame, best of %d runs each | block MiB | seconds | peak MiB |\n", kRounds);
    std::printf("|---|---:|---:|---:|\n");
    for (const Case &c : cases)
        std::printf("| %s | %.1f | %.2f | %.1f |\n", c.name.c_str(), blockMiB(c), best(c, &Run::seconds),
                    best(c, &Run::peakMiB));
    const Case &big = cases[0], &fit = cases[1];
    std::printf("| big ÷ fitted: time; peak above the fitted run's (limit: the big block + 16 MiB) | %.1f | "
                "%.2f | %.1f |\n",
                blockMiB(big) + 16, best(big, &Run::seconds) / best(fit, &Run::seconds),
                best(big, &Run::peakMiB) - best(fit, &Run::peakMiB));
    return 0;
}
