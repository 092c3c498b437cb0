#include "allocation_count.h"

// The linker's names for the wrapped and the real functions, bound to names of our own.
void *realMalloc(std::size_t size) __asm__("__real_malloc");
void *realCalloc(std::size_t count, std::size_t size) __asm__("__real_calloc");
void *realRealloc(void *block, std::size_t size) __asm__("__real_realloc");
void realFree(void *block) __asm__("__real_free");
void *countedMalloc(std::size_t size) __asm__("__wrap_malloc");
void *countedCalloc(std::size_t count, std::size_t size) __asm__("__wrap_calloc");
void *countedRealloc(void *block, std::size_t size) __asm__("__wrap_realloc");
void countedFree(void *block) __asm__("__wrap_free");

namespace {
long blocks = 0;
std::size_t largest = 0;

void *counted(void *block, std::size_t size)
{
    if (block != nullptr)
        ++blocks;
    if (size > largest)
        largest = size;
    return block;
}
} // namespace

void *countedMalloc(std::size_t size) { return counted(realMalloc(size), size); }

// Compilers may make a malloc and a memset of zeros one calloc.
void *countedCalloc(std::size_t count, std::size_t size)
{
    return counted(realCalloc(count, size), count * size);
}

// A block grown or moved is still one block; from nullptr it is a new one.
void *countedRealloc(void *block, std::size_t size)
{
    void *grown = realRealloc(block, size);
    if (block == nullptr)
        return counted(grown, size);
    if (size > largest)
        largest = size;
    return grown;
}

void countedFree(void *block)
{
    if (block != nullptr)
        --blocks;
    realFree(block);
}

long outstandingBlocks() { return blocks; }

std::size_t largestBlockSinceLastAsked()
{
    const std::size_t size = largest;
    largest = 0;
    return size;
}
