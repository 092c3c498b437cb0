// Byte reversal of the file's little-endian fields, for a big-endian host that reads them as a raw
// block (the info header). The loader's own readers compose fields from single bytes and need none.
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

// Whether this host stores a value's highest byte first, as PowerPC does.
constexpr bool kBigEndianHost = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;

// A 32-bit field of a raw block as the file stores it, low byte first: its value on this host.
constexpr std::uint32_t fileField(std::uint32_t stored) { return kBigEndianHost ? pc2mac(stored) : stored; }

} // namespace orbelle
