// Fields read from bytes in memory, low byte first, so that hosts of either byte order read a
// file alike and no field is ever read past the bytes it was given.
#pragma once

#include <cstdint>

namespace orbelle {

inline std::uint16_t le16(const unsigned char *p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

inline std::uint32_t le32(const unsigned char *p)
{
    return p[0] | static_cast<std::uint32_t>(p[1]) << 8 | static_cast<std::uint32_t>(p[2]) << 16 |
           static_cast<std::uint32_t>(p[3]) << 24;
}

} // namespace orbelle
