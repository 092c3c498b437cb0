// Counts the blocks that the test executable's own code takes from malloc and gives back to free.
// The executable is linked with --wrap=malloc, --wrap=calloc, --wrap=realloc and --wrap=free, so that every
// such call made from its objects, the loader's among them, passes through the counter first.
#pragma once

#include <cstddef>

// Blocks taken from malloc and not yet freed, as far as the wrapped calls tell.
long outstandingBlocks();
// The largest block taken since the last call, which starts the count again.
std::size_t largestBlockSinceLastAsked();
