// The memory a decoded picture lives in.
#pragma once

#include "row_layout.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace orbelle {

// A block of size bytes from malloc, to be released with free; nullptr when there is no memory.
// Big blocks ask the system for huge pages, where it has them, so that filling them costs far
// fewer page faults.
unsigned char *allocatePixels(std::size_t size);

#ifdef __linux__
// The kernel's page sizes, which differ between kernels (4 KiB or 64 KiB pages, huge pages of
// 2 MiB, 16 MiB or 512 MiB).
struct PageSizes
{
    std::size_t page;
    std::size_t hugePage; // 0 where the system has none
};

// This system's, read once.
const PageSizes &systemPageSizes();

// The sizes given the page size and the text of the huge-page size file of transparent huge
// pages and of /proc/meminfo, each empty where it could not be read. A huge page that is not a
// power-of-two number of pages counts as none.
PageSizes pageSizesFrom(std::size_t page, const std::string &hugePageFile, const std::string &meminfo);

// How many huge pages the system could hand out now without compacting memory: its free blocks
// of a huge page or more, in every zone.
std::size_t freeHugePages();
// The same from the text of /proc/buddyinfo, whose blocks are counted in pages of sizes.page.
std::size_t freeHugePages(const std::string &buddyinfo, const PageSizes &sizes);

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

// What allocatePixels asks of the system for a block at address, when freeHugePages are free.
PlannedAdvice planAdvice(std::uintptr_t address, std::size_t size, const PageSizes &sizes,
                         std::size_t freeHugePages);
#endif

} // namespace orbelle
