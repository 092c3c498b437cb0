// orbelle_loader_bench [DIR [narrow]]: times the loader on large generated pictures beside a plain
// read of the same bytes (the floor) and stb_image (the peer), in one process so that the ratios
// hold on a busy machine, and measures each one's peak memory in a child of its own. Then it fits
// pictures of 250,000,000 x 1 pixels to 16384 x 1 while reading them, and measures what that
// costs; then the cost a byte of narrow pictures (1 and 3 pixels wide) beside a wide one, read
// whole and shrunk (alone, with "narrow"); then the full decode's median and 90th percentile
// beside the floor's, on a quiet machine and beside a process that churns memory. Last, the two
// steps with a wider form, the red-blue exchange and the 32-bit packing, alone. The pictures are
// written in a folder of its own inside DIR (default: TMPDIR, or /tmp). ORBELLE_BENCH_SMOKE=1:
// each figure once, on small pictures.
#include "bench_run.h"
#include "bmp_writer.h"
#include "channel_swap.h"
#include "cpu_features.h"
#include "row_layout.h"

#include <orbelle/bmp.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#include "peers.h"

namespace {

using orbelle::WideSteps;

FILE *report = stdout;

// How many times each figure is taken: the best, or the spread, of these.
const int kRounds = fullOrSmoke(15, 1), kFittedRounds = fullOrSmoke(3, 1), kNarrowRounds = fullOrSmoke(5, 1);

// Writes a width x height picture row by row, without holding it all in memory.
void writeLarge(const std::string &path, int width, int height, const BmpLayout &layout)
{
    const std::vector<std::uint8_t> head = encodeBmpHeaders(width, height, layout);
    const auto stride =
        static_cast<std::size_t>(orbelle::paddedRowBytes(std::size_t(width), layout.bitCount));
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(head.data(), 1, head.size(), f) != head.size())
        fail("writing " + path);
    std::vector<std::uint8_t> row(stride);
    for (int y = 0; y < height; ++y) {
        for (std::size_t i = 0; i < stride; ++i)
            row[i] = static_cast<std::uint8_t>(i * 7 + y);
        if (std::fwrite(row.data(), 1, row.size(), f) != row.size())
            fail("writing " + path);
    }
    if (std::fclose(f) != 0)
        fail("writing " + path);
}

// The floor: the pixel bytes read into one block from malloc, as the loader takes its own.
void plainRead(const std::string &path)
{
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr || std::fseek(f, 0, SEEK_END) != 0)
        fail("opening " + path);
    const long size = std::ftell(f) - 54;
    std::fseek(f, 54, SEEK_SET);
    auto *block = static_cast<unsigned char *>(std::malloc(size));
    if (block == nullptr)
        fail("allocating " + std::to_string(size) + " bytes");
    if (std::fread(block, 1, size, f) != static_cast<std::size_t>(size))
        fail("reading " + path);
    std::free(block);
    std::fclose(f);
}

// The decoder's two phases, at the picture's own size or, fitted, at most fitW x fitH, each side
// fitted on its own as the viewer's rule does.
void loader(const std::string &path, int fitW = 0, int fitH = 0)
{
    orbelle::BmpReader reader;
    orbelle::BmpPixels pic{};
    // The pictures are the bench's own, larger than the defaults allow a stranger's.
    reader.setLimits({UINT32_MAX, UINT32_MAX, UINT64_MAX});
    if (const orbelle::BmpError e = reader.open(path.c_str()); e != orbelle::BmpError::none)
        fail(std::string("the decoder's open of ") + path + " (" + orbelle::describe(e) + ")");
    const int w = reader.header().width, h = reader.header().height;
    const int width = fitW > 0 ? std::min(w, fitW) : w, height = fitH > 0 ? std::min(h, fitH) : h;
    if (const orbelle::BmpError e = reader.readPixels(width, height, &pic); e != orbelle::BmpError::none)
        fail(std::string("the decoder's read of ") + path + " (" + orbelle::describe(e) + ")");
    std::free(pic.rgb);
}

// Peak resident memory of a child that does only run, in MiB.
double peakMiB(const std::function<void()> &run)
{
    const pid_t child = fork();
    if (child < 0)
        fail("fork");
    if (child == 0) {
        run();
        _exit(0);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail("the child measuring peak memory");
    return usage.ru_maxrss / 1024.0;
}

void measure(const std::string &name, const std::string &path, double blockMiB)
{
    plainRead(path); // into the page cache first
    // Taken in turns and the best of each kept, so that a busy spell slows all three alike.
    double floor = 1e30, ours = 1e30, peer = 1e30;
    for (int round = 0; round < kRounds; ++round) {
        floor = std::min(floor, milliseconds([&] { plainRead(path); }));
        ours = std::min(ours, milliseconds([&] { loader(path); }));
        peer = std::min(peer, milliseconds([&] { stb(path); }));
    }
    const double baseline = peakMiB([] {});
    const double memory = peakMiB([&] { loader(path); }) - baseline;
    std::fprintf(report, "| %-22s | %8.1f | %8.1f | %8.1f | %5.2f | %5.2f | %7.1f | %7.1f |\n", name.c_str(),
                 floor, ours, peer, ours / floor, ours / peer, blockMiB, memory);
    std::fflush(report);
}

// The widest texture of Mesa's software renderer.
constexpr int kWidestTexture = 16384;

// A fitted load of a sparse file: its pixels are a hole, so that only reading and shrinking count.
// The file is read into the page cache first, as filling the cache with a hole's zeros costs the
// kernel seconds that vary from run to run; then the best of 3.
void measureFitted(const std::string &name, const std::string &path)
{
    plainRead(path);
    double ms = 1e30;
    for (int round = 0; round < kFittedRounds; ++round)
        ms = std::min(ms, milliseconds([&] { loader(path, kWidestTexture, 1); }));
    const double baseline = peakMiB([] {});
    const double memory = peakMiB([&] { loader(path, kWidestTexture, 1); }) - baseline;
    const double block = static_cast<double>(orbelle::paddedRowBytes(kWidestTexture)) / (1 << 20);
    std::fprintf(report, "| %-22s | %8.1f | %9.3f | %8.1f | %11.1f |\n", name.c_str(), ms, block, memory,
                 block + 16);
    std::fflush(report);
}

struct Case
{
    std::string name;
    int width, height;
    BmpLayout layout;
    // The widest steps the red-blue exchange and the 32-bit packing may take; the plain ones show
    // what the wider ones save.
    WideSteps steps = WideSteps::avx2;
};

// 8192 rows of 8192 pixels, through the 256 KiB of rows that the loader reads at a time: they
// stay in cache, as the loader's do.
constexpr std::size_t kStepWidth = 8192, kRowsInCache = 8;
const std::size_t kStepRows = fullOrSmoke<std::size_t>(8192, 64);

struct StepTimes
{
    double wide = 1e30, plain = 1e30;
};

// Best of kRounds runs of the step on each path, taken in turns.
StepTimes timeStep(const std::function<void(std::size_t row)> &step)
{
    StepTimes best;
    for (int round = 0; round < kRounds; ++round)
        for (const WideSteps steps : {WideSteps::avx2, WideSteps::plain}) {
            orbelle::limitWideSteps(steps);
            if (orbelle::wideSteps() != steps)
                continue;
            const double ms = milliseconds([&] {
                for (std::size_t r = 0; r < kStepRows; ++r)
                    step(r % kRowsInCache);
            });
            double &kept = steps == WideSteps::plain ? best.plain : best.wide;
            kept = std::min(kept, ms);
        }
    orbelle::limitWideSteps(WideSteps::avx2);
    return best;
}

void printStep(const char *name, const StepTimes &t)
{
    std::fprintf(report, "| %-22s | %7.1f | %8.1f | %5.2f |\n", name, t.wide, t.plain, t.plain / t.wide);
}

void measureSteps()
{
    std::vector<unsigned char> rgb(3 * kStepWidth * kRowsInCache), stored(4 * kStepWidth * kRowsInCache);
    for (std::size_t i = 0; i < stored.size(); ++i)
        stored[i] = static_cast<unsigned char>(i * 7);
    std::fputs("\n| Step alone, 8192 x 8192, rows in cache | AVX2 ms | plain ms | plain ÷ AVX2 |\n", report);
    std::fprintf(report, "|---|---:|---:|---:|\n");
    printStep("red-blue exchange", timeStep([&](std::size_t r) {
                  orbelle::swapRedBlue(rgb.data() + 3 * kStepWidth * r, kStepWidth);
              }));
    printStep("32-bit packing", timeStep([&](std::size_t r) {
                  orbelle::pickChannels(stored.data() + 4 * kStepWidth * r, rgb.data() + 3 * kStepWidth * r,
                                        kStepWidth, 2, 1, 0);
              }));
}

// Narrow pictures beside a wide one of the same bytes: the cost of a byte of file, read whole and
// read shrunk, each side fitted to at most kShrunkSide (a narrow picture keeps its width, a wide
// one is halved across; all are shrunk down).
const std::size_t kNarrowFileBytes = fullOrSmoke<std::size_t>(64, 1) << 20;
constexpr int kShrunkSide = 2048;

double nanosecondsPerByte(const std::string &path, int fit)
{
    plainRead(path);
    double best = 1e30;
    for (int round = 0; round < kNarrowRounds; ++round)
        best = std::min(best, milliseconds([&] { loader(path, fit, fit); }));
    return best * 1e6 / static_cast<double>(kNarrowFileBytes);
}

std::string picturePath(const std::string &dir, const Case &c);

void measureNarrow(const std::string &dir)
{
    std::fputs("\n| 64 MiB picture, ns a byte | 1 wide | 3 wide | 4096 wide | 1 ÷ 4096 | 3 ÷ 4096 |\n",
               report);
    std::fprintf(report, "|---|---:|---:|---:|---:|---:|\n");
    // The 32-bit rows on the plain steps too: short ones are packed as one long run, which the wide
    // steps take.
    const Case kinds[] = {
        {"24-bit", 0, 0, {}},
        {"32-bit, top-down", 0, 0, BmpLayout().bits(32).topDown()},
        {"32-bit, top-down, plain steps", 0, 0, BmpLayout().bits(32).topDown(), WideSteps::plain}};
    for (const Case &kind : kinds) {
        orbelle::limitWideSteps(kind.steps);
        double ns[2][3] = {};
        const int widths[3] = {1, 3, 4096};
        for (int i = 0; i < 3; ++i) {
            const auto stride = static_cast<std::size_t>(
                orbelle::paddedRowBytes(std::size_t(widths[i]), kind.layout.bitCount));
            const Case c{kind.name, widths[i], static_cast<int>(kNarrowFileBytes / stride), kind.layout};
            const std::string path = picturePath(dir, c);
            writeLarge(path, c.width, c.height, c.layout);
            ns[0][i] = nanosecondsPerByte(path, 0);
            ns[1][i] = nanosecondsPerByte(path, kShrunkSide);
            std::remove(path.c_str());
        }
        for (int shrunk = 0; shrunk < 2; ++shrunk) {
            const std::string label = kind.name + (shrunk ? ", shrunk" : ", whole");
            const double *n = ns[shrunk];
            std::fprintf(report, "| %-38s | %6.2f | %6.2f | %9.2f | %8.2f | %8.2f |\n", label.c_str(), n[0],
                         n[1], n[2], n[0] / n[2], n[1] / n[2]);
        }
        std::fflush(report);
    }
    orbelle::limitWideSteps(WideSteps::avx2);
}

// The full decode's spread beside the floor's: the median and the 90th percentile of 21 runs each,
// taken in turns, on a quiet machine and beside a process that churns memory.
const int kSpreadRuns = fullOrSmoke(21, 3);
const std::size_t kChurnBytes = fullOrSmoke(std::size_t{1} << 30, std::size_t{16} << 20);
constexpr std::size_t kPageBytes = 4096;

// A child that allocates, touches and frees 1 GiB over and over, until it is killed.
pid_t startChurn()
{
    const pid_t child = fork();
    if (child < 0)
        fail("fork");
    if (child == 0) {
        for (;;) {
            auto *block = static_cast<volatile unsigned char *>(std::malloc(kChurnBytes));
            for (std::size_t i = 0; block != nullptr && i < kChurnBytes; i += kPageBytes)
                block[i] = 1;
            std::free(const_cast<unsigned char *>(block));
        }
    }
    return child;
}

struct Spread
{
    double median, p90;
};

Spread spreadOf(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[(ms.size() * 9 + 9) / 10 - 1]};
}

void measureSpread(const std::string &name, const std::string &path, bool churning)
{
    const pid_t churn = churning ? startChurn() : 0;
    plainRead(path);
    std::vector<double> floor, ours;
    for (int round = 0; round < kSpreadRuns; ++round) {
        floor.push_back(milliseconds([&] { plainRead(path); }));
        ours.push_back(milliseconds([&] { loader(path); }));
    }
    if (churning) {
        kill(churn, SIGKILL);
        waitpid(churn, nullptr, 0);
    }
    const Spread f = spreadOf(floor), o = spreadOf(ours);
    std::fprintf(report, "| %-29s | %-8s | %6.1f | %6.1f | %6.1f | %6.1f | %5.2f | %5.2f |\n", name.c_str(),
                 churning ? "churning" : "quiet", f.median, f.p90, o.median, o.p90, o.median / f.median,
                 o.p90 / f.p90);
    std::fflush(report);
}

void measureSpreads(const std::string &dir, const Case *cases, std::size_t count)
{
    std::fputs("\n| Full decode, 21 runs | machine | floor median ms | floor p90 ms | Orbelle median ms "
               "| Orbelle p90 ms | ×floor median | ×floor p90 |\n",
               report);
    std::fprintf(report, "|---|---|---:|---:|---:|---:|---:|---:|\n");
    for (std::size_t i = 0; i < count; ++i) {
        const std::string path = picturePath(dir, cases[i]);
        writeLarge(path, cases[i].width, cases[i].height, cases[i].layout);
        for (const bool churning : {false, true})
            measureSpread(cases[i].name, path, churning);
        std::remove(path.c_str());
    }
}

std::string picturePath(const std::string &dir, const Case &c)
{
    return dir + "/orbelle-bench-" + std::to_string(c.width) + "x" + std::to_string(c.height) + "-" +
           std::to_string(c.layout.bitCount) + ".bmp";
}

} // namespace

int main(int argc, char **argv)
{
    const char *tmp = std::getenv("TMPDIR");
    const ScratchDir scratch(argc > 1 ? argv[1] : tmp != nullptr && *tmp != '\0' ? tmp : "/tmp");
    const std::string &dir = scratch.path();
    // The loader echoes header fields on stdout; the table goes to the original stdout.
    report = fdopen(dup(STDOUT_FILENO), "w");
    if (report == nullptr || std::freopen("/dev/null", "w", stdout) == nullptr)
        fail("sending the loader's echo to /dev/null");

    // The narrow table alone, for work on narrow pictures.
    if (argc > 2 && std::string(argv[2]) == "narrow") {
        measureNarrow(dir);
        return 0;
    }
    // One case a line, as a table, each named after its size.
    const int side = fullOrSmoke(8192, 512);
    const auto sized = [](const char *name, int w, int h) {
        return std::to_string(w) + " x " + std::to_string(h) + ", " + name;
    };
    // clang-format off
    const Case cases[] = {
        {sized("24-bit", side, side), side, side, {}},
        {sized("24-bit", side - 1, side), side - 1, side, {}},
        {sized("24-bit, top-down", side, side), side, side, BmpLayout().topDown()},
        {sized("32-bit", side, side), side, side, BmpLayout().bits(32)},
        {sized("24-bit, plain steps", side, side), side, side, {}, WideSteps::plain},
        {sized("32-bit, plain steps", side, side), side, side, BmpLayout().bits(32), WideSteps::plain}};
    // clang-format on
    std::fputs("| Picture                | floor ms | Orbelle ms | stb ms | ×floor | ×stb "
               "| block MiB | peak MiB |\n",
               report);
    std::fprintf(report, "|---|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const Case &c : cases) {
        const std::string path = picturePath(dir, c);
        writeLarge(path, c.width, c.height, c.layout);
        const double block =
            static_cast<double>(orbelle::paddedRowBytes(std::size_t(c.width)) * std::size_t(c.height)) /
            (1 << 20);
        orbelle::limitWideSteps(c.steps);
        measure(c.name, path, block);
        std::remove(path.c_str());
    }

    orbelle::limitWideSteps(WideSteps::avx2);
    // Far wider than the widest texture either way.
    const int wide = fullOrSmoke(250000000, 1000000);
    const Case huge[] = {{sized("24-bit", wide, 1), wide, 1, {}},
                         {sized("32-bit", wide, 1), wide, 1, BmpLayout().bits(32)}};
    std::fputs("\n| Fitted to 16384 x 1    | ms | block MiB | peak MiB | limit MiB |\n", report);
    std::fprintf(report, "|---|---:|---:|---:|---:|\n");
    for (const Case &c : huge) {
        const std::string path = picturePath(dir, c);
        writeSparseBmp(path, c.width, c.height, c.layout);
        measureFitted(c.name, path);
        std::remove(path.c_str());
    }
    measureNarrow(dir);
    const Case spread[] = {cases[0], cases[2], cases[3]};
    measureSpreads(dir, spread, std::size(spread));
    measureSteps();
    return 0;
}
