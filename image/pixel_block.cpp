#include "pixel_block.h"

#include <cstdint>
#include <cstdlib>

#ifdef __linux__
#include <sys/mman.h>
#endif

unsigned char *allocatePixels(std::size_t size)
{
    unsigned char *block = static_cast<unsigned char *>(std::malloc(size));
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // Only whole huge pages inside the block can be backed, so small blocks are left alone.
    constexpr std::size_t kHugePage = std::size_t{2} << 20;
    if (block != nullptr && size >= 2 * kHugePage) {
        const std::uintptr_t start =
            (reinterpret_cast<std::uintptr_t>(block) + kHugePage - 1) & ~(kHugePage - 1);
        const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(block) + size) & ~(kHugePage - 1);
        // Advice only: if the system declines, the block works the same with small pages.
        (void)madvise(reinterpret_cast<void *>(start), end - start, MADV_HUGEPAGE);
    }
#endif
    return block;
}
