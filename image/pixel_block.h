// The memory a decoded picture lives in.
#pragma once

#include <cstddef>

// A block of size bytes from malloc, to be released with free; nullptr when there is no memory.
// Big blocks ask the system for huge pages, where it has them, so that filling them costs far
// fewer page faults.
unsigned char *allocatePixels(std::size_t size);
