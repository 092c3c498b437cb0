#include "allocation_count.h"

#include <cstddef>

// The linker's names for the wrapped and the real functions, bound to names of our own.
void *realMalloc(std::size_t size) __asm__("__real_malloc");
void realFree(void *block) __asm__("__real_free");
void *countedMalloc(std::size_t size) __asm__("__wrap_malloc");
void countedFree(void *block) __asm__("__wrap_free");

namespace {
long blocks = 0;
}

void *countedMalloc(std::size_t size)
{
    void *block = realMalloc(size);
    if (block != nullptr)
        ++blocks;
    return block;
}

void countedFree(void *block)
{
    if (block != nullptr)
        --blocks;
    realFree(block);
}

long outstandingBlocks() { return blocks; }
