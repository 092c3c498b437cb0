// Box filter in one pass over the rows, in whole numbers. Along each axis, lengths are counted in
// units in which a source pixel and an output pixel both have whole lengths (Axis, box_filter.h),
// so that every source pixel's share of an output pixel is a whole weight, the sums are exact,
// and each output byte is its area's exact average, rounded once. An output pixel's area is its
// box across times its box down: weight units, not source pixels. Each source row is shrunk
// across as its pieces come, and added into the output row it falls in (and the neighbour, where
// it straddles two), which is written out as soon as its last source row is in.
//
// Two steps have x86 kernels (x86_kernels.h), which take what they can of them: shrinking a run of
// columns across, and writing a row of 32-bit sums as bytes. Their sums and quotients are these
// steps' own, so the bytes are the same whichever ran.
#include "scale_down.h"
#include "box_filter.h"
#include "x86_kernels.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace orbelle {
namespace {

// An output byte is its area's weighted sum divided by the area (box across times box down, in
// weight units), rounded half up: (sum + area / 2) / area, for sums up to 255 times the area.
struct Divisor
{
    std::uint64_t area, half;
    NarrowDivision narrow; // for areas from 2 to below kNarrowArea
    // For larger areas, a first guess at the quotient, within one of it, which the remainder settles.
    double inverse;
};

// The largest area whose sums, with the rounding term, still fit in 64 bits.
constexpr std::uint64_t kLargestArea = UINT64_MAX / 256;

Divisor makeDivisor(std::uint64_t area)
{
    Divisor d{area, area / 2, {0, 0}, 1.0 / static_cast<double>(area)};
    if (area >= 2 && area < kNarrowArea) {
        while ((std::uint64_t{1} << (32 + d.narrow.shift)) < 256 * area * (area - 1))
            ++d.narrow.shift;
        d.narrow.multiplier =
            static_cast<std::uint32_t>(((std::uint64_t{1} << (32 + d.narrow.shift)) + area - 1) / area);
    }
    return d;
}

// Where the shrinking of the current source row across has got to.
struct AcrossWalk
{
    std::size_t pixel; // the row's next pixel
    std::size_t x; // the output column under way
    std::uint64_t at; // how far along the row pixels have been added, in the axis's units
    std::uint64_t boxEnd; // where column x ends
    std::uint64_t sum[3]; // column x's sums so far
};

// The walk at the start of column x, whose first pixel is `first`.
AcrossWalk walkFrom(const Axis &across, std::size_t x, std::size_t first)
{
    const std::uint64_t at = x * across.box;
    return {first, x, at, at + across.box, {0, 0, 0}};
}

// Sums of the source row being shrunk and of the open output rows: 32 bits wide for areas below
// kNarrowArea, 64 otherwise.
template <typename Sum> struct RowSums
{
    Sum *shrunk; // the source row shrunk across, and a spare value for the wide step's last store
    Sum *open[2]; // the output rows still open, by the parity of their index
};

} // namespace

struct RowScaler
{
    std::size_t sw, sh, dw;
    Axis across, down;
    Divisor divisor;
    ScaledRows out;
    unsigned char *row; // the output row being written, 3 * dw bytes
    bool topFirst;
    const WideColumns *columns; // nullptr when the wide step across does not take these columns
    bool sumsIn64Bits; // the area is kNarrowArea or more
    RowSums<std::uint32_t> sums32;
    RowSums<std::uint64_t> sums64;
    AcrossWalk walk;
    std::size_t rowsTaken;
    std::uint64_t downRow; // the output row the last source row began in
};

namespace {

// The scratch's parts, one after another in one block, each on a 16-byte boundary.
struct ScratchLayout
{
    std::uint64_t row, shrunk, open, columns, size;
};

ScratchLayout layScratch(const RowScaler &s)
{
    const std::uint64_t n = 3 * std::uint64_t{s.dw}, sumBytes = s.sumsIn64Bits ? 8 : 4;
    ScratchLayout layout{};
    layout.row = roundUp16(sizeof(RowScaler));
    layout.shrunk = layout.row + roundUp16(n);
    layout.open = layout.shrunk + roundUp16((n + 1) * sumBytes);
    layout.columns = layout.open + (s.down.box == 1 ? 0 : roundUp16(2 * n * sumBytes));
    layout.size = layout.columns + wideColumnsBytes(s.across, s.dw);
    return layout;
}

template <typename Sum> RowSums<Sum> sumsAt(unsigned char *block, const ScratchLayout &layout, std::size_t n)
{
    Sum *open = reinterpret_cast<Sum *>(block + layout.open);
    return {reinterpret_cast<Sum *>(block + layout.shrunk), {open, open + n}};
}

} // namespace

RowScaler *startScale(ScaledRows out, std::size_t sw, std::size_t sh, std::size_t dw, std::size_t dh,
                      bool topFirst)
{
    if (dw < 1 || dh < 1 || dw > sw || dh > sh || sw > UINT32_MAX || sh > UINT32_MAX)
        return nullptr;
    RowScaler scaler{};
    scaler.sw = sw;
    scaler.sh = sh;
    scaler.dw = dw;
    scaler.across = makeAxis(sw, dw);
    scaler.down = makeAxis(sh, dh);
    if (scaler.across.box > kLargestArea / scaler.down.box)
        return nullptr;
    scaler.divisor = makeDivisor(scaler.across.box * scaler.down.box);
    scaler.out = out;
    scaler.topFirst = topFirst;
    scaler.sumsIn64Bits = scaler.divisor.area >= kNarrowArea;
    scaler.walk = walkFrom(scaler.across, 0, 0);
    scaler.downRow = topFirst ? (sh - 1) * scaler.down.pixel / scaler.down.box : 0;

    const ScratchLayout layout = layScratch(scaler);
    if (layout.size > SIZE_MAX)
        return nullptr;
    auto *block = static_cast<unsigned char *>(std::malloc(static_cast<std::size_t>(layout.size)));
    if (block == nullptr)
        return nullptr;
    scaler.row = block + layout.row;
    if (scaler.sumsIn64Bits)
        scaler.sums64 = sumsAt<std::uint64_t>(block, layout, 3 * dw);
    else
        scaler.sums32 = sumsAt<std::uint32_t>(block, layout, 3 * dw);
    if (layout.size > layout.columns)
        scaler.columns = makeWideColumns(block + layout.columns, scaler.across, dw);
    return ::new (block) RowScaler(scaler);
}

// Across: the pixels of a row, as they come, into each output column's sums.

namespace {

// Adds weight times pixel p to a column's sums.
void addPixel(std::uint64_t *sum, const unsigned char *p, std::uint64_t weight)
{
    sum[0] += weight * p[0];
    sum[1] += weight * p[1];
    sum[2] += weight * p[2];
}

// Adds pixels `from` to `to` of the row, the first at rgb, walking across the columns: a pixel
// that straddles two columns gives each its share. Stops early, when stopAfter is a column,
// once that column is complete.
template <typename Sum>
void walkPixels(RowScaler *s, Sum *shrunk, const unsigned char *rgb, std::size_t from, std::size_t to,
                std::size_t stopAfter)
{
    AcrossWalk w = s->walk;
    const std::uint64_t pixel = s->across.pixel, box = s->across.box;
    for (; w.pixel < to && w.x <= stopAfter; ++w.pixel) {
        const unsigned char *p = rgb + 3 * (w.pixel - from);
        const std::uint64_t pixelEnd = (w.pixel + 1) * pixel;
        if (pixelEnd >= w.boxEnd) {
            addPixel(w.sum, p, w.boxEnd - w.at);
            for (std::size_t c = 0; c < 3; ++c) {
                shrunk[3 * w.x + c] = static_cast<Sum>(w.sum[c]);
                w.sum[c] = 0;
            }
            ++w.x;
            w.at = w.boxEnd;
            w.boxEnd += box;
        }
        addPixel(w.sum, p, pixelEnd - w.at);
        w.at = pixelEnd;
    }
    s->walk = w;
}

// Hands the columns from the walk's on, when the first of them lies in this piece, to the wide
// step, and takes the walk on from where it stopped.
template <typename Sum>
void shrinkWide(RowScaler *s, Sum *shrunk, const unsigned char *rgb, std::size_t from, std::size_t to)
{
    const std::size_t x = s->walk.x;
    if (s->columns == nullptr || x >= s->dw || firstPixel(s->across, x) < from)
        return;
    const std::size_t next = shrinkColumnsWide(*s->columns, shrunk, rgb, from, to, x);
    if (next > x)
        s->walk = walkFrom(s->across, next, next < s->dw ? firstPixel(s->across, next) : to);
}

// Down: each shrunk row into the output rows it falls in, written out as bytes once complete.

std::uint64_t quotient64(std::uint64_t sum, const Divisor &d)
{
    const std::uint64_t n = sum + d.half;
    auto q = static_cast<std::uint64_t>(static_cast<double>(n) * d.inverse);
    if (q * d.area > n)
        --q;
    else if (n - q * d.area >= d.area)
        ++q;
    return q;
}

// Writes a row of n sums as bytes.
void writeRow(const std::uint32_t *__restrict sum, unsigned char *__restrict out, std::size_t n,
              const Divisor &d)
{
    if (d.area == 1) {
        // The picture at its own size: each sum is its byte.
        std::copy(sum, sum + n, out);
        return;
    }
    const auto half = static_cast<std::uint32_t>(d.half);
    const NarrowDivision narrow = d.narrow;
    const std::size_t done = writeBytesWide(sum, out, n, half, narrow);
#pragma omp simd
    for (std::size_t i = done; i < n; ++i)
        out[i] = static_cast<unsigned char>(divide(sum[i] + half, narrow));
}

void writeRow(const std::uint64_t *__restrict sum, unsigned char *__restrict out, std::size_t n,
              const Divisor &d)
{
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<unsigned char>(quotient64(sum[i], d));
}

// Output row y, from its sums, to where the scale's rows go.
template <typename Sum> void emitRow(RowScaler *s, const Sum *sum, std::uint64_t y)
{
    writeRow(sum, s->row, 3 * s->dw, s->divisor);
    s->out.row(s->out.context, static_cast<std::size_t>(y), s->row);
}

// Row loops that the compiler vectorises; `omp simd` tells GCC at -O2 to, scalar remainder and all.
template <typename Sum>
void startSum(Sum *__restrict sum, const Sum *__restrict row, Sum weight, std::size_t n)
{
#pragma omp simd
    for (std::size_t i = 0; i < n; ++i)
        sum[i] = weight * row[i];
}

template <typename Sum>
void addToSum(Sum *__restrict sum, const Sum *__restrict row, Sum weight, std::size_t n)
{
#pragma omp simd
    for (std::size_t i = 0; i < n; ++i)
        sum[i] += weight * row[i];
}

// Adds a weighted share of the shrunk row to output row y, which this source row begins
// (holdsLowEdge), ends (holdsHighEdge) or lies inside; the row comes out once its last share is in.
template <typename Sum>
void addRowShare(RowScaler *s, const RowSums<Sum> &sums, std::uint64_t y, std::uint64_t weight,
                 bool holdsLowEdge, bool holdsHighEdge)
{
    const std::size_t n = 3 * s->dw;
    Sum *sum = sums.open[y % 2];
    if (s->topFirst ? holdsHighEdge : holdsLowEdge)
        startSum(sum, sums.shrunk, static_cast<Sum>(weight), n);
    else
        addToSum(sum, sums.shrunk, static_cast<Sum>(weight), n);
    if (s->topFirst ? holdsLowEdge : holdsHighEdge)
        emitRow(s, sum, y);
}

// The output row that holds the point lo (in weight units) down the picture, found from the row
// the last source row began in, which is at most one away: no division a source row, which would
// cost a narrow picture more than its pixels.
std::uint64_t outputRowAt(const RowScaler &s, std::uint64_t lo)
{
    std::uint64_t y = s.downRow;
    while (lo >= (y + 1) * s.down.box)
        ++y;
    while (lo < y * s.down.box)
        --y;
    return y;
}

// A complete source row, shrunk across, goes into the output row it falls in, or the two it
// straddles. Sums are exact, so the order the rows come in does not change them.
template <typename Sum> void addRow(RowScaler *s, const RowSums<Sum> &sums)
{
    const std::uint64_t j = s->topFirst ? s->sh - 1 - s->rowsTaken : s->rowsTaken;
    ++s->rowsTaken;
    const Axis &down = s->down;
    if (down.box == 1) {
        // As many rows as the source: each is an output row by itself.
        emitRow(s, sums.shrunk, j);
        return;
    }
    const std::uint64_t lo = j * down.pixel, hi = lo + down.pixel;
    const std::uint64_t y = outputRowAt(*s, lo);
    s->downRow = y;
    const std::uint64_t edge = (y + 1) * down.box;
    addRowShare(s, sums, y, std::min(hi, edge) - lo, lo == y * down.box, hi >= edge);
    if (hi > edge)
        addRowShare(s, sums, y + 1, hi - edge, true, false);
}

template <typename Sum>
void takePixels(RowScaler *s, const RowSums<Sum> &sums, const unsigned char *rgb, std::size_t count)
{
    const std::size_t from = s->walk.pixel, to = from + count;
    if (s->across.box == s->across.pixel) {
        // As many columns as the source: each pixel is its column's sum, with no walk to keep.
        Sum *shrunk = sums.shrunk + 3 * from;
        for (std::size_t i = 0; i < 3 * count; ++i)
            shrunk[i] = rgb[i];
        s->walk.pixel = to;
    } else {
        // A column that an earlier piece began is finished first, so that the wide step starts on
        // a column whose pixels are all in this piece.
        if (s->walk.at > s->walk.boxEnd - s->across.box)
            walkPixels(s, sums.shrunk, rgb, from, to, s->walk.x);
        shrinkWide(s, sums.shrunk, rgb, from, to);
        walkPixels(s, sums.shrunk, rgb, from, to, s->dw);
    }
    if (to == s->sw) {
        addRow(s, sums);
        s->walk = walkFrom(s->across, 0, 0);
    }
}

// Rows of fewer bytes than this are summed down a byte at a time, rather than row by row.
constexpr std::size_t kShortRow = 48;

// Whole rows where the width is kept (dw == sw), so that only rows are summed: a run of source
// rows inside one output row, touching neither of its edges, is summed as bytes and added once at
// its weight (sums are linear, so the bytes are the same), and a narrow picture costs a few
// additions a row instead of a row's whole round. Rows on an edge take the round.
template <typename Sum>
void addRowsDown(RowScaler *s, const RowSums<Sum> &sums, const unsigned char *rgb, std::size_t stride,
                 std::size_t rows)
{
    const std::size_t n = 3 * s->sw;
    const Axis &down = s->down;
    for (std::size_t k = 0; k < rows;) {
        const unsigned char *row = rgb + k * stride;
        const std::uint64_t j = s->topFirst ? s->sh - 1 - s->rowsTaken : s->rowsTaken;
        const std::uint64_t lo = j * down.pixel, hi = lo + down.pixel;
        const std::uint64_t y = outputRowAt(*s, lo);
        if (lo == y * down.box || hi >= (y + 1) * down.box) {
            takePixels(s, sums, row, s->sw);
            ++k;
            continue;
        }
        // The rows from j on, in the order they come, that lie inside row y.
        const std::uint64_t inside =
            s->topFirst ? j - y * down.box / down.pixel : ((y + 1) * down.box - 1) / down.pixel - j;
        const std::size_t run = static_cast<std::size_t>(std::min<std::uint64_t>(inside, rows - k));
        Sum *__restrict total = sums.shrunk;
        if (n < kShortRow) {
            // A short row's bytes each summed down the run, in a register: no loop set up a row.
            for (std::size_t i = 0; i < n; ++i) {
                // Two rows a step, so that the loop's own cost stays small beside its loads.
                const unsigned char *p = row + i;
                Sum even = 0, odd = 0;
                std::size_t r = 0;
                for (; r + 2 <= run; r += 2, p += 2 * stride) {
                    even += p[0];
                    odd += p[stride];
                }
                total[i] = even + odd + (r < run ? p[0] : 0);
            }
        } else {
            std::fill(total, total + n, Sum{0});
            for (std::size_t r = 0; r < run; ++r) {
#pragma omp simd
                for (std::size_t i = 0; i < n; ++i)
                    total[i] += row[r * stride + i];
            }
        }
        addToSum(sums.open[y % 2], total, static_cast<Sum>(down.pixel), n);
        s->downRow = y;
        s->rowsTaken += run;
        k += run;
    }
}

} // namespace

void scalePixels(RowScaler *s, const unsigned char *rgb, std::size_t count)
{
    // Whatever it is fed, the scaler writes only into its scratch and hands over only its own
    // rows: pixels past the end of a row or after the last row are dropped.
    count = s->rowsTaken < s->sh ? std::min(count, s->sw - s->walk.pixel) : 0;
    if (count == 0)
        return;
    if (s->sumsIn64Bits)
        takePixels(s, s->sums64, rgb, count);
    else
        takePixels(s, s->sums32, rgb, count);
}

void scaleRows(RowScaler *s, const unsigned char *rgb, std::size_t stride, std::size_t rows)
{
    const bool downOnly = s->across.box == s->across.pixel && s->down.box > 1 && s->walk.pixel == 0;
    if (!downOnly) {
        for (std::size_t k = 0; k < rows; ++k)
            scalePixels(s, rgb + k * stride, s->sw);
        return;
    }
    rows = std::min(rows, s->sh - s->rowsTaken);
    if (s->sumsIn64Bits)
        addRowsDown(s, s->sums64, rgb, stride, rows);
    else
        addRowsDown(s, s->sums32, rgb, stride, rows);
}

void finishScale(RowScaler *s) { std::free(s); }

} // namespace orbelle
