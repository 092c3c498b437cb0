// orbelle_huge_pages_bench [LOADS]: allocates and fills a 192 MiB pixel block LOADS times (40 by
// default) in each of four ways: small pages as they fault, small pages faulted in ahead, always
// with the huge-page advice, and as the viewer's allocatePixelBlock does. First on the machine as it is, then
// while a child process churns memory and, before every load, leaves what is free in pieces smaller than a
// huge page, as on a busy machine. Prints the median, the 90th percentile and the worst load of each way, and
// the direct compactions (compact_stall) and huge pages (thp_fault_alloc) that the kernel counted during its
// loads, for the whole system. ORBELLE_BENCH_SMOKE=1: one load of each way, and the churning
// process leaves the free blocks whole, since taking them all would starve whatever runs beside.
#include "bench_run.h"
#include "pixel_memory.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t kBlockBytes = std::size_t{192} << 20;

// A counter of /proc/vmstat, -1 where there is none.
long long vmstat(const char *name)
{
    std::FILE *in = std::fopen("/proc/vmstat", "r");
    char key[128];
    long long value = -1;
    bool found = false;
    while (!found && in != nullptr && std::fscanf(in, "%127s %lld", key, &value) == 2)
        found = std::strcmp(key, name) == 0;
    if (in != nullptr)
        std::fclose(in);
    return found ? value : -1;
}

unsigned char *plainBlock(std::size_t size) { return static_cast<unsigned char *>(std::malloc(size)); }

// A block with the pages that pick chooses in it advised.
template <pixel_memory::PageRange (*pick)(std::uintptr_t, std::size_t, const pixel_memory::PageSizes &),
          int advice>
unsigned char *advisedBlock(std::size_t size)
{
    unsigned char *block = plainBlock(size);
    const pixel_memory::PageRange range =
        pick(reinterpret_cast<std::uintptr_t>(block), size, pixel_memory::systemPageSizes());
    (void)madvise(reinterpret_cast<void *>(range.start), range.length, advice);
    return block;
}

// The whole huge pages inside the block, advised.
constexpr auto hugePageBlock = advisedBlock<pixel_memory::hugePagesInside, MADV_HUGEPAGE>;
// Every small page of the block faulted in by one call.
constexpr auto prefaultedBlock = advisedBlock<pixel_memory::pagesTouched, MADV_POPULATE_WRITE>;

struct Way
{
    const char *name;
    unsigned char *(*allocate)(std::size_t);
    std::vector<double> seconds;
    long long stalls = 0;
    long long hugePages = 0;
};

// One load: the block allocated and every byte of it written, as the loader's read writes it.
void load(Way &way, int round)
{
    const long long stalls = vmstat("compact_stall"), hugePages = vmstat("thp_fault_alloc");
    const auto start = std::chrono::steady_clock::now();
    unsigned char *block = way.allocate(kBlockBytes);
    if (block == nullptr)
        fail(std::string("allocating a block: ") + way.name);
    std::memset(block, round, kBlockBytes);
    way.seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    std::free(block);
    way.stalls += vmstat("compact_stall") - stalls;
    way.hugePages += vmstat("thp_fault_alloc") - hugePages;
}

// Makes each whole free block a huge page, then gives back all of it but one small page, kept
// until the process ends: what is free afterwards is in pieces too small for a huge page until
// the kernel compacts it.
void breakFreeBlocks()
{
    const pixel_memory::PageSizes &sizes = pixel_memory::systemPageSizes();
    const std::size_t page = sizes.page, huge = sizes.hugePage;
    const std::size_t size = pixel_memory::freeHugePages() * huge;
    if (size == 0)
        return;
    auto *p = static_cast<unsigned char *>(
        mmap(nullptr, size + huge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (p == MAP_FAILED) {
        std::perror("orbelle_huge_pages_bench: mapping the free blocks");
        std::_Exit(1);
    }
    auto *start = reinterpret_cast<unsigned char *>(
        pixel_memory::hugePagesInside(reinterpret_cast<std::uintptr_t>(p), size + huge, sizes).start);
    (void)madvise(start, size, MADV_HUGEPAGE);
    for (std::size_t i = 0; i < size; i += huge)
        start[i] = 1;
    for (std::size_t i = 0; i < size; i += huge)
        (void)madvise(start + i + page, huge - page, MADV_DONTNEED);
    // Nor may the kernel gather the pieces into huge pages again behind our back.
    (void)madvise(start, size, MADV_NOHUGEPAGE);
}

// Takes, writes and frees half a gigabyte in small pages, over and over, as busy programs do.
[[noreturn]] void churnSmallPages()
{
    constexpr std::size_t kChurn = std::size_t{512} << 20;
    for (;;) {
        auto *p = static_cast<unsigned char *>(
            mmap(nullptr, kChurn, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        if (p == MAP_FAILED) {
            std::perror("orbelle_huge_pages_bench: mapping memory to churn");
            std::_Exit(1);
        }
        (void)madvise(p, kChurn, MADV_NOHUGEPAGE);
        for (std::size_t i = 0; i < kChurn; i += pixel_memory::systemPageSizes().page)
            p[i] = 1;
        munmap(p, kChurn);
    }
}

// The other process: churns small pages all the time and, each time it is asked (a byte on
// requests), breaks up every whole free block before it answers (a byte on answers).
[[noreturn]] void churn(int requests, int answers)
{
    // Should memory run out on a shared machine after all, this is the process to end.
    if (std::FILE *adj = std::fopen("/proc/self/oom_score_adj", "w")) {
        std::fputs("1000", adj);
        std::fclose(adj);
    }
    std::thread(churnSmallPages).detach();
    char byte = 0;
    while (read(requests, &byte, 1) == 1) {
        if (!smokeRun())
            breakFreeBlocks();
        if (write(answers, &byte, 1) != 1)
            break;
    }
    std::_Exit(0);
}

// The value that share of the loads take at most, the nearest rank.
double percentile(std::vector<double> v, double share)
{
    std::sort(v.begin(), v.end());
    const auto rank = static_cast<std::size_t>(share * static_cast<double>(v.size()) + 0.999999);
    return v[std::min(v.size(), std::max<std::size_t>(rank, 1)) - 1];
}

// The ways load in turn, each first in one round and later in the next, so that all meet the same
// conditions; before() runs ahead of every load.
void run(const char *title, int loads, const std::function<void()> &before)
{
    std::vector<Way> ways = {{"small pages", plainBlock, {}},
                             {"small pages ahead", prefaultedBlock, {}},
                             {"huge-page advice", hugePageBlock, {}},
                             {"viewer's block", allocatePixelBlock, {}}};
    for (int round = 0; round < loads; ++round)
        for (std::size_t i = 0; i < ways.size(); ++i) {
            before();
            load(ways[(round + i) % ways.size()], round);
        }
    std::printf("%s, %d loads of 192 MiB each:\n", title, loads);
    for (const Way &way : ways)
        std::printf("  %-17s median %.3f s, 90th percentile %.3f s, worst %.3f s; %lld direct compactions, "
                    "%lld huge pages\n",
                    way.name, percentile(way.seconds, 0.5), percentile(way.seconds, 0.9),
                    *std::max_element(way.seconds.begin(), way.seconds.end()), way.stalls, way.hugePages);
}

} // namespace

int main(int argc, char **argv)
{
    const int loads = argc > 1 ? std::atoi(argv[1]) : fullOrSmoke(40, 1);
    if (loads < 1 || vmstat("compact_stall") < 0) {
        std::fprintf(stderr, "usage: %s [LOADS]; needs Linux's /proc/vmstat\n", argv[0]);
        return 2;
    }
    run("As the machine is", loads, [] {});
    int requests[2];
    int answers[2];
    if (pipe(requests) != 0 || pipe(answers) != 0)
        fail("pipe");
    const pid_t churner = fork();
    if (churner < 0)
        fail("fork");
    if (churner == 0)
        churn(requests[0], answers[1]);
    run("While another process churns memory and takes every whole free block between loads", loads, [&] {
        char byte = 0;
        if (write(requests[1], &byte, 1) != 1 || read(answers[0], &byte, 1) != 1)
            fail("asking the churning process");
    });
    kill(churner, SIGKILL);
    waitpid(churner, nullptr, 0);
    return 0;
}
