// The downscaler's arithmetic that its x86 kernels share with its plain steps (scale_down.cpp).
#pragma once

#include <algorithm>
#include <cstdint>

namespace orbelle {

// One axis of `from` source pixels made `to`. Lengths are in units of 1 / to of a source pixel,
// shortened by gcd(from, to): a source pixel is `pixel` long and an output pixel `box` long, so
// that output k covers [k * box, (k + 1) * box). As to <= from, box >= pixel: a source pixel
// touches at most two outputs.
struct Axis
{
    std::uint64_t pixel, box;
};

// The weight of source pixel i in output k: how much of it lies there.
inline std::uint64_t overlap(const Axis &axis, std::uint64_t i, std::uint64_t k)
{
    const std::uint64_t lo = std::max(i * axis.pixel, k * axis.box);
    const std::uint64_t hi = std::min((i + 1) * axis.pixel, (k + 1) * axis.box);
    return hi > lo ? hi - lo : 0;
}

// Bytes rounded up to a multiple of 16, where each part of the scratch begins.
template <typename Bytes> constexpr Bytes roundUp16(Bytes bytes) { return (bytes + 15) / 16 * 16; }

// The first source pixel that output k covers.
inline std::uint64_t firstPixel(const Axis &axis, std::uint64_t k) { return k * axis.box / axis.pixel; }

// Areas below this keep the sums and the division within 32 bits.
constexpr std::uint64_t kNarrowArea = std::uint64_t{1} << 23;

// n / area rounded down, in 32 bits, for areas from 2 to below kNarrowArea and every n below
// 256 * area: the high 32 bits of n * multiplier, shifted right by shift. multiplier is
// 2^(32 + shift) / area rounded up, and its excess over that, times n, stays below
// 2^(32 + shift) / area, too little to carry any n / area across a whole number.
struct NarrowDivision
{
    std::uint32_t multiplier;
    unsigned shift;
};

inline std::uint32_t divide(std::uint32_t n, const NarrowDivision &d)
{
    return static_cast<std::uint32_t>((std::uint64_t{n} * d.multiplier) >> 32) >> d.shift;
}

} // namespace orbelle
