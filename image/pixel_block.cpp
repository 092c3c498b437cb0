#include "pixel_block.h"

#include <cstdlib>

#ifdef __linux__
#include <fstream>
#include <sstream>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace orbelle {

#ifdef __linux__

namespace {

// Blocks smaller than this fill quickly enough as they fault.
constexpr std::size_t kBigBlockBytes = std::size_t{4} << 20;
// Fewer huge pages than this are not worth asking for.
constexpr std::size_t kFewestHugePages = 2;
// Huge pages are asked for only while this many times as many are free, for other programs may
// take some in the meantime.
constexpr std::size_t kFreeHugePageMargin = 2;

std::string textOfFile(const char *path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The number after label in text, 0 where there is none.
unsigned long long numberAfter(const std::string &text, const std::string &label)
{
    const std::size_t at = text.find(label);
    return at == std::string::npos ? 0 : std::strtoull(text.c_str() + at + label.size(), nullptr, 10);
}

bool isPowerOfTwo(std::size_t n) { return n != 0 && (n & (n - 1)) == 0; }

// log2 of the pages in a huge page: the buddy allocator's order of a huge page's block.
int hugePageOrder(const PageSizes &sizes)
{
    int order = 0;
    while ((sizes.page << order) < sizes.hugePage)
        ++order;
    return order;
}

} // namespace

PageSizes pageSizesFrom(std::size_t page, const std::string &hugePageFile, const std::string &meminfo)
{
    std::size_t hugePage = std::strtoull(hugePageFile.c_str(), nullptr, 10);
    // Kernels without transparent huge pages still say what their hugetlbfs pages are.
    if (hugePage == 0)
        hugePage = numberAfter(meminfo, "Hugepagesize:") * 1024;
    if (!isPowerOfTwo(page) || !isPowerOfTwo(hugePage) || hugePage <= page)
        hugePage = 0;
    return {page, hugePage};
}

const PageSizes &systemPageSizes()
{
    static const PageSizes sizes = pageSizesFrom(
        static_cast<std::size_t>(sysconf(_SC_PAGESIZE)),
        textOfFile("/sys/kernel/mm/transparent_hugepage/hpage_pmd_size"), textOfFile("/proc/meminfo"));
    return sizes;
}

std::size_t freeHugePages(const std::string &buddyinfo, const PageSizes &sizes)
{
    if (sizes.hugePage == 0)
        return 0;
    const int hugeOrder = hugePageOrder(sizes);
    std::istringstream lines(buddyinfo);
    std::size_t count = 0;
    // "Node 0, zone   Normal", then how many blocks of each order, 2^order pages each, are free.
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string node, nodeNumber, zone, zoneName;
        if (!(fields >> node >> nodeNumber >> zone >> zoneName) || node != "Node")
            continue;
        std::size_t blocks = 0;
        for (int order = 0; fields >> blocks; ++order)
            if (order >= hugeOrder)
                count += blocks << (order - hugeOrder);
    }
    return count;
}

std::size_t freeHugePages() { return freeHugePages(textOfFile("/proc/buddyinfo"), systemPageSizes()); }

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

#endif

unsigned char *allocatePixels(std::size_t size)
{
    unsigned char *block = static_cast<unsigned char *>(std::malloc(size));
#ifdef __linux__
    if (block != nullptr)
        adviseBlock(reinterpret_cast<std::uintptr_t>(block), size);
#endif
    return block;
}

} // namespace orbelle
