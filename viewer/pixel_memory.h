// The viewer's pixel block, which the decoder fills and the texture's upload takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// A block of size bytes from malloc, to be released with free; nullptr when there is no memory.
// On Linux a big block asks the kernel for huge pages where free memory holds them, else for its
// small pages ahead, so that filling it costs far fewer page faults.
unsigned char *allocatePixelBlock(std::size_t size);

#ifdef __linux__
namespace pixel_memory {

// The kernel's page sizes, which differ between kernels (4 KiB or 64 KiB pages, huge pages of
// 2 MiB, 16 MiB or 512 MiB).
struct PageSizes
{
    std::size_t page;
    std::size_t hugePage; // 0 where the system has none
};

// This system's, read once.
const PageSizes &systemPageSizes();

// The sizes given the page size, the huge-page size file of transparent huge pages and
// /proc/meminfo, each nullptr where it could not be opened. A huge page that is not a
// power-of-two number of pages counts as none.
PageSizes pageSizesFrom(std::size_t page, std::FILE *hugePageFile, std::FILE *meminfo);

// How many huge pages the system could hand out now without compacting memory: its free blocks
// of a huge page or more, in every zone.
std::size_t freeHugePages();
// The same from /proc/buddyinfo (nullptr: none), whose blocks are counted in pages of sizes.page.
std::size_t freeHugePages(std::FILE *buddyinfo, const PageSizes &sizes);

struct PageRange
{
    std::uintptr_t start;
    std::size_t length;
};

// The whole huge pages inside the size bytes at address; empty where there is none.
PageRange hugePagesInside(std::uintptr_t address, std::size_t size, const PageSizes &sizes);
// The pages the size bytes at address lie on, from the first byte's to the last one's.
PageRange pagesTouched(std::uintptr_t address, std::size_t size, const PageSizes &sizes);

enum class PageAdvice
{
    none,
    hugePages, // MADV_HUGEPAGE
    populateWrite, // MADV_POPULATE_WRITE
};

struct PlannedAdvice
{
    PageAdvice advice;
    PageRange range;
};

// What allocatePixelBlock asks of the system for a block at address, when freeHugePages are free.
PlannedAdvice planAdvice(std::uintptr_t address, std::size_t size, const PageSizes &sizes,
                         std::size_t freeHugePages);

} // namespace pixel_memory
#endif
