// Fields of the file, little-endian, in the host's order.
#pragma once

#include <cstdint>

namespace orbelle {

// Reverses the byte order of a 32-bit value: a little-endian field read as part of a raw block
// becomes the value on a big-endian host.
constexpr std::uint32_t pc2mac(std::uint32_t a)
{
    return (a >> 24) | (a >> 8 & 0x0000FF00u) | (a << 8 & 0x00FF0000u) | (a << 24);
}
// Reverses the byte order of a 16-bit value.
constexpr std::uint16_t pc2mac16(std::uint16_t a) { return static_cast<std::uint16_t>(a >> 8 | a << 8); }

constexpr bool kBigEndianHost = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;

constexpr std::uint32_t fromLittleEndian(std::uint32_t v) { return kBigEndianHost ? pc2mac(v) : v; }
constexpr std::uint16_t fromLittleEndian(std::uint16_t v) { return kBigEndianHost ? pc2mac16(v) : v; }

} // namespace orbelle
