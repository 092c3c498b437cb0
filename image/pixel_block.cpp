#include "pixel_block.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#ifdef __linux__
#include <sys/mman.h>
#endif

#if defined(__linux__) && defined(MADV_HUGEPAGE)

constexpr std::size_t kPage = 4096;
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr int kHugePageOrder = 9; // 2 MiB in pages of 4 KiB

std::size_t freeHugePages()
{
    FILE *f = std::fopen("/proc/buddyinfo", "r");
    if (f == nullptr)
        return 0;
    std::size_t count = 0;
    // "Node 0, zone   Normal", then how many blocks of each order, 2^order pages each, are free.
    char line[256];
    while (std::fgets(line, sizeof line, f) != nullptr) {
        int used = 0;
        (void)std::sscanf(line, "Node %*d, zone %*s%n", &used);
        unsigned long blocks = 0;
        for (int order = 0, n = 0; used > 0 && std::sscanf(line + used, "%lu%n", &blocks, &n) == 1;
             ++order, used += n)
            if (order >= kHugePageOrder)
                count += blocks << (order - kHugePageOrder);
    }
    std::fclose(f);
    return count;
}

// A big block fills with far fewer page faults in huge pages, but only while free memory holds
// them: where it does not, asking for them makes the kernel compact memory in the middle of the
// fill, which then takes longer than with small pages. Small pages are then faulted in ahead, in
// one call, which costs less than a fault at a time. Advice only: if the system declines, the
// block works the same.
static void prepareBigBlock(const unsigned char *block, std::size_t size)
{
    const auto address = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t start = (address + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t end = (address + size) & ~(kHugePage - 1);
    if (end < start + 2 * kHugePage)
        return;
    // Twice over, for other programs may take some in the meantime.
    if (freeHugePages() >= 2 * ((end - start) / kHugePage))
        (void)madvise(reinterpret_cast<void *>(start), end - start, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
    else
        (void)madvise(reinterpret_cast<void *>(address & ~(kPage - 1)), size + (address & (kPage - 1)),
                      MADV_POPULATE_WRITE);
#endif
}

#endif

unsigned char *allocatePixels(std::size_t size)
{
    unsigned char *block = static_cast<unsigned char *>(std::malloc(size));
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (block != nullptr)
        prepareBigBlock(block, size);
#endif
    return block;
}
