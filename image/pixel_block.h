// The memory a decoded picture lives in.
#pragma once

#include <cstddef>
#include <cstdlib>

namespace orbelle {

// A block of size bytes, nullptr when there is no memory; released with free, which the C
// interface offers the caller as orbelle_bmp_free so that the block goes back to the C library
// that gave it. How its pages are backed is the system's affair.
inline unsigned char *allocatePixels(std::size_t size)
{
    return static_cast<unsigned char *>(std::malloc(size));
}

} // namespace orbelle
