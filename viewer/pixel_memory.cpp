#include "pixel_memory.h"

#include <cstdlib>

#ifdef __linux__
#include <cstring>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#ifdef __linux__

namespace pixel_memory {
namespace {

// Blocks smaller than this fill quickly enough as they fault.
constexpr std::size_t kBigBlockBytes = std::size_t{4} << 20;
// Fewer huge pages than this are not worth asking for.
constexpr std::size_t kFewestHugePages = 2;
// Huge pages are asked for only while this many times as many are free, for other programs may
// take some in the meantime.
constexpr std::size_t kFreeHugePageMargin = 2;
// Longer than any line of /proc/meminfo or /proc/buddyinfo.
constexpr int kLineBytes = 512;

// The number after label at the start of one of the file's lines, 0 where there is none.
unsigned long long numberAfter(std::FILE *file, const char *label)
{
    const std::size_t length = std::strlen(label);
    char line[kLineBytes];
    while (file != nullptr && std::fgets(line, sizeof line, file) != nullptr)
        if (std::strncmp(line, label, length) == 0)
            return std::strtoull(line + length, nullptr, 10);
    return 0;
}

bool isPowerOfTwo(unsigned long long n) { return n != 0 && (n & (n - 1)) == 0; }

// log2 of the pages in a huge page: the buddy allocator's order of a huge page's block.
int hugePageOrder(const PageSizes &sizes)
{
    int order = 0;
    while ((sizes.page << order) < sizes.hugePage)
        ++order;
    return order;
}

void closeIfOpen(std::FILE *file)
{
    if (file != nullptr)
        std::fclose(file);
}

// The record of systemPageSizes, filled in once, from whichever thread asks first. Not a static
// local: its guard would need the C++ runtime, which the program does without.
PageSizes systemSizes{};
pthread_once_t systemSizesRead = PTHREAD_ONCE_INIT;

void readSystemPageSizes()
{
    std::FILE *hugePageFile = std::fopen("/sys/kernel/mm/transparent_hugepage/hpage_pmd_size", "r");
    std::FILE *meminfo = std::fopen("/proc/meminfo", "r");
    systemSizes = pageSizesFrom(static_cast<std::size_t>(sysconf(_SC_PAGESIZE)), hugePageFile, meminfo);
    closeIfOpen(hugePageFile);
    closeIfOpen(meminfo);
}

} // namespace

PageSizes pageSizesFrom(std::size_t page, std::FILE *hugePageFile, std::FILE *meminfo)
{
    unsigned long long hugePage = 0;
    if (hugePageFile == nullptr || std::fscanf(hugePageFile, "%llu", &hugePage) != 1)
        hugePage = 0;
    // Kernels without transparent huge pages still say what their hugetlbfs pages are.
    if (hugePage == 0)
        hugePage = numberAfter(meminfo, "Hugepagesize:") * 1024;
    // A power of two past what size_t holds becomes 0 here, and so none.
    const auto huge = static_cast<std::size_t>(hugePage);
    if (!isPowerOfTwo(page) || !isPowerOfTwo(hugePage) || huge <= page)
        return {page, 0};
    return {page, huge};
}

const PageSizes &systemPageSizes()
{
    pthread_once(&systemSizesRead, readSystemPageSizes);
    return systemSizes;
}

std::size_t freeHugePages(std::FILE *buddyinfo, const PageSizes &sizes)
{
    if (sizes.hugePage == 0 || buddyinfo == nullptr)
        return 0;
    const int hugeOrder = hugePageOrder(sizes);
    std::size_t count = 0;
    char line[kLineBytes];
    // "Node 0, zone   Normal", then how many blocks of each order, 2^order pages each, are free.
    while (std::fgets(line, sizeof line, buddyinfo) != nullptr) {
        int counts = 0;
        if (std::sscanf(line, "Node %*d, zone %*s%n", &counts) != 0 || counts == 0)
            continue;
        const char *p = line + counts;
        for (int order = 0;; ++order) {
            char *end = nullptr;
            const unsigned long long blocks = std::strtoull(p, &end, 10);
            if (end == p)
                break;
            p = end;
            if (order >= hugeOrder)
                count += static_cast<std::size_t>(blocks) << (order - hugeOrder);
        }
    }
    return count;
}

std::size_t freeHugePages()
{
    std::FILE *buddyinfo = std::fopen("/proc/buddyinfo", "r");
    const std::size_t count = freeHugePages(buddyinfo, systemPageSizes());
    closeIfOpen(buddyinfo);
    return count;
}

PageRange hugePagesInside(std::uintptr_t address, std::size_t size, const PageSizes &sizes)
{
    const std::size_t huge = sizes.hugePage;
    if (huge == 0)
        return {0, 0};
    // In this order, so that nothing overflows at the top of a 32-bit address space.
    const std::size_t lead = (huge - address % huge) % huge;
    if (lead >= size)
        return {0, 0};
    return {address + lead, (size - lead) / huge * huge};
}

PageRange pagesTouched(std::uintptr_t address, std::size_t size, const PageSizes &sizes)
{
    const std::size_t fromPage = address % sizes.page + size;
    return {address - address % sizes.page, (fromPage + sizes.page - 1) / sizes.page * sizes.page};
}

// A big block fills with far fewer page faults in huge pages, but only while free memory holds
// them: where it does not, asking for them makes the kernel compact memory in the middle of the
// fill, which then takes longer than with small pages. Small pages are then faulted in ahead, in
// one call, which costs less than a fault at a time.
PlannedAdvice planAdvice(std::uintptr_t address, std::size_t size, const PageSizes &sizes,
                         std::size_t freeHugePages)
{
    if (size < kBigBlockBytes)
        return {PageAdvice::none, {0, 0}};
    const PageRange huge = hugePagesInside(address, size, sizes);
    const std::size_t hugeCount = huge.length == 0 ? 0 : huge.length / sizes.hugePage;
    if (hugeCount >= kFewestHugePages && freeHugePages >= kFreeHugePageMargin * hugeCount)
        return {PageAdvice::hugePages, huge};
    return {PageAdvice::populateWrite, pagesTouched(address, size, sizes)};
}

namespace {

// Advice only: if the system declines, the block works the same. Takes the block by address, for
// its bytes are not read.
void adviseBlock(std::uintptr_t address, std::size_t size)
{
    // Small blocks get none, and so cost no read of /proc/buddyinfo.
    if (size < kBigBlockBytes)
        return;
    const PlannedAdvice plan = planAdvice(address, size, systemPageSizes(), freeHugePages());
    void *start = reinterpret_cast<void *>(plan.range.start);
    if (plan.advice == PageAdvice::hugePages)
        (void)madvise(start, plan.range.length, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
    if (plan.advice == PageAdvice::populateWrite)
        (void)madvise(start, plan.range.length, MADV_POPULATE_WRITE);
#endif
}

} // namespace
} // namespace pixel_memory

#endif

unsigned char *allocatePixelBlock(std::size_t size)
{
    auto *block = static_cast<unsigned char *>(std::malloc(size));
#ifdef __linux__
    if (block != nullptr)
        pixel_memory::adviseBlock(reinterpret_cast<std::uintptr_t>(block), size);
#endif
    return block;
}
