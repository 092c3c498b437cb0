// The x86 kernels: the steps that a processor with AVX2 takes 32 bytes at a time, each behind one
// hook: the swizzles, the colour table's lookups of up to 16 entries, 16-bit pixels widened. A hook does what
// its wide step can of the job and returns how far it got; the plain code does the rest, and the result is
// the same, byte for byte, whichever did how much. Without the kernels in the build, on a processor without
// AVX2, or with the steps held back to the plain ones, a hook does nothing.
#pragma once

#include "box_filter.h"
#include "channels.h"
#include "cpu_features.h"

#include <cstddef>
#include <cstdint>

namespace orbelle {

// The downscaler's table of output columns for its wide step across.
struct WideColumns;
struct ColourTable;
struct MaskedFormat;

#ifdef ORBELLE_WIDE_STEPS

// The red-blue exchange of swapRedBlue, on the first pixels of the row.
std::size_t swapRedBlueWide(const unsigned char *src, unsigned char *dst, std::size_t width);
// The 32-bit packing of pickChannels, on the first pixels of the row.
std::size_t pickChannelsWide(const unsigned char *src, unsigned char *dst, std::size_t width, int red,
                             int green, int blue);
// The widening of widenToFour and the reordering of pickFour (channel_swap.h).
std::size_t widenToFourWide(const unsigned char *src, unsigned char *dst, std::size_t width,
                            const unsigned char order[3]);
std::size_t pickFourWide(const unsigned char *src, unsigned char *dst, std::size_t width,
                         const unsigned char order[4]);
// The lookups of expandIndices (colour_table.h) for 1-, 2- and 4-bit indices, whole bytes of them.
std::size_t expandIndicesWide(const unsigned char *packed, std::size_t count, unsigned bitsPerPixel,
                              const ColourTable &table, unsigned char *out);
// The 16-bit pixels of convertMasked (masked_pixels.h) whose channels widen by multiplying.
std::size_t convertMaskedWide(const unsigned char *stored, std::size_t count, const MaskedFormat &format,
                              Channels channels, unsigned char *out);

// The bytes that the table for dw columns across takes; 0 when the wide step does not suit them.
std::size_t wideColumnsBytes(const Axis &across, std::size_t dw);
// Lays the table out in those bytes, from at (on a 16-byte boundary) on.
const WideColumns *makeWideColumns(unsigned char *at, const Axis &across, std::size_t dw);
// Shrinks the source row across from column x on, each column's sums into shrunk, for as long as
// a column's pixels all lie in the piece of pixels from `from` to `to` at rgb; returns the column
// it stopped at. It may write shrunk's spare value, one past the last column's.
std::size_t shrinkColumnsWide(const WideColumns &columns, std::uint32_t *shrunk, const unsigned char *rgb,
                              std::size_t from, std::size_t to, std::size_t x);
std::size_t shrinkColumnsWide(const WideColumns &columns, std::uint64_t *shrunk, const unsigned char *rgb,
                              std::size_t from, std::size_t to, std::size_t x);

// The downscaler's row writer on the first of n sums: out[i] = divide(sum[i] + half, d).
std::size_t writeBytesWide(const std::uint32_t *sum, unsigned char *out, std::size_t n, std::uint32_t half,
                           const NarrowDivision &d);

#else

inline std::size_t swapRedBlueWide(const unsigned char *, unsigned char *, std::size_t) { return 0; }
inline std::size_t pickChannelsWide(const unsigned char *, unsigned char *, std::size_t, int, int, int)
{
    return 0;
}
inline std::size_t widenToFourWide(const unsigned char *, unsigned char *, std::size_t, const unsigned char *)
{
    return 0;
}
inline std::size_t pickFourWide(const unsigned char *, unsigned char *, std::size_t, const unsigned char *)
{
    return 0;
}
inline std::size_t expandIndicesWide(const unsigned char *, std::size_t, unsigned, const ColourTable &,
                                     unsigned char *)
{
    return 0;
}
inline std::size_t convertMaskedWide(const unsigned char *, std::size_t, const MaskedFormat &, Channels,
                                     unsigned char *)
{
    return 0;
}
inline std::size_t wideColumnsBytes(const Axis &, std::size_t) { return 0; }
inline const WideColumns *makeWideColumns(unsigned char *, const Axis &, std::size_t) { return nullptr; }
template <typename Sum>
std::size_t shrinkColumnsWide(const WideColumns &, Sum *, const unsigned char *, std::size_t, std::size_t,
                              std::size_t x)
{
    return x;
}
inline std::size_t writeBytesWide(const std::uint32_t *, unsigned char *, std::size_t, std::uint32_t,
                                  const NarrowDivision &)
{
    return 0;
}

#endif

} // namespace orbelle
