// frame-rate-bench COUNTER PICTURE VIEWER HOST BUNDLE: frames per second of the viewer at
// 640 x 480, run natively and through the bundle's host in turns in one private X server, each in
// a folder of its own inside TMPDIR. ORBELLE_BENCH_SMOKE=1: one short run each.
#include "bench_run.h"
#include "viewer_process.h"
#include "xvfb_server.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const int kRounds = fullOrSmoke(25, 1);

// The rate a finished viewer reported, or a negative number when it did not report one.
double reportedRate(ViewerProcess &viewer)
{
    if (viewer.wait(60) != 0)
        return -1;
    const std::string out = viewer.output();
    const std::string label = "frames per second: ";
    const std::size_t at = out.rfind(label);
    return at == std::string::npos ? -1 : std::stod(out.substr(at + label.size()));
}

// The value a fraction of the way up the sorted values (0.5: the median).
double quantile(std::vector<double> v, double fraction)
{
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(std::lround(fraction * static_cast<double>(v.size() - 1)))];
}

double best(const std::vector<double> &rates) { return *std::max_element(rates.begin(), rates.end()); }

void row(const char *name, const std::vector<double> &rates)
{
    std::printf("| %s | %.1f | %.1f | %.1f – %.1f |\n", name, best(rates), quantile(rates, 0.5),
                quantile(rates, 0.25), quantile(rates, 0.75));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s COUNTER PICTURE VIEWER HOST BUNDLE\n", argv[0]);
        return 2;
    }
    namespace fs = std::filesystem;
    const std::string counter = fs::absolute(argv[1]);
    const ScratchDir scratch(fs::temp_directory_path().string());
    const fs::path workdir = scratch.path();
    fs::copy_file(argv[2], workdir / "picture.bmp", fs::copy_options::overwrite_existing);
    const std::vector<std::string> native = {fs::absolute(argv[3])};
    const std::vector<std::string> bundle = {fs::absolute(argv[4]), fs::absolute(argv[5])};

    XvfbServer x;
    // Short runs in turns, the first of each pair alternating, and each round's ratio taken
    // between its two runs: the machine's speed drifts over seconds, so neighbours compare fairly.
    const std::vector<std::string> env = {"LD_PRELOAD=" + counter,
                                          std::string("ORBELLE_FPS_WARM_UP=") + fullOrSmoke("0.5", "0.1"),
                                          std::string("ORBELLE_FPS_SECONDS=") + fullOrSmoke("1", "0.2")};
    std::vector<double> nativeRates, bundleRates, ratios;
    for (int round = 0; round < kRounds; ++round) {
        double n = 0, b = 0;
        for (int turn = 0; turn < 2; ++turn) {
            const bool nativeTurn = (round + turn) % 2 == 0;
            ViewerProcess viewer(nativeTurn ? native : bundle, workdir.string(), x.name(), env);
            (nativeTurn ? n : b) = reportedRate(viewer);
        }
        if (n <= 0 || b <= 0) {
            std::fprintf(stderr, "%s: the %s viewer did not report its frame rate\n", argv[0],
                         n <= 0 ? "native" : "bundle's");
            return 1;
        }
        nativeRates.push_back(n);
        bundleRates.push_back(b);
        ratios.push_back(b / n);
    }
    std::printf("| Viewer at 640 x 480, %d runs each | best | median | middle half |\n", kRounds);
    std::printf("|---|---:|---:|---:|\n");
    row("native (links GLUT, GLU, GL), frames per second", nativeRates);
    row("bundle (looks them up at run time), frames per second", bundleRates);
    std::printf("| bundle ÷ native (best ÷ best; round by round) | %.3f | %.3f | %.3f – %.3f |\n",
                best(bundleRates) / best(nativeRates), quantile(ratios, 0.5), quantile(ratios, 0.25),
                quantile(ratios, 0.75));
    return 0;
}
