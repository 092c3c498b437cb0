// Box filter in one pass over the rows, in whole numbers. Along each axis, lengths are counted in
// units in which a source pixel and an output pixel both have whole lengths, so that every source
// pixel's share of an output pixel is a whole weight, the sums are exact, and each output byte is
// its area's exact average, rounded once. Each source row is shrunk across as its pieces come,
// and added into the output row it falls in (and the neighbour, where it straddles two), which is
// written out as soon as its last source row is in. In place, output row y ends before source row
// y + 1 begins, so rows are written over source rows that have already been read.
#include "scale_down.h"
#include "cpu_features.h"
#include "pixel_block.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#ifdef ORBELLE_SHUFFLE
#include <immintrin.h>
#endif

namespace {

// One axis of `from` source pixels made `to`. In units of 1 / to of a source pixel, shortened by
// the sizes' common factor, a source pixel is `pixel` long and an output pixel `box` long, so
// that output k covers [k * box, (k + 1) * box). As to <= from, box >= pixel: a source pixel
// touches at most two outputs.
struct Axis
{
    std::uint64_t pixel, box;
};

Axis makeAxis(std::uint64_t from, std::uint64_t to)
{
    std::uint64_t common = from, rest = to;
    while (rest != 0) {
        const std::uint64_t r = common % rest;
        common = rest;
        rest = r;
    }
    return {to / common, from / common};
}

// The weight of source pixel i in output k: how much of it lies there.
std::uint64_t overlap(const Axis &axis, std::uint64_t i, std::uint64_t k)
{
    const std::uint64_t lo = std::max(i * axis.pixel, k * axis.box);
    const std::uint64_t hi = std::min((i + 1) * axis.pixel, (k + 1) * axis.box);
    return hi > lo ? hi - lo : 0;
}

// An output byte is its area's weighted sum divided by the area (box across times box down),
// rounded half up: (sum + area / 2) / area, for sums up to 255 times the area.
struct Divisor
{
    std::uint64_t area, half;
    // For areas from 2 to below kNarrowArea, the high 32 bits of n * multiplier, shifted right by
    // shift, are n / area for every n below 256 * area: multiplier is 2^(32 + shift) / area
    // rounded up, and its excess over that, times n, stays below 2^(32 + shift) / area, too little
    // to carry any n / area across a whole number.
    std::uint32_t multiplier;
    unsigned shift;
    // For larger areas, a first guess at the quotient, within one of it, which the remainder settles.
    double inverse;
};

// Areas below this keep the sums and the multiplier within 32 bits.
constexpr std::uint64_t kNarrowArea = std::uint64_t{1} << 23;
// The largest area whose sums, with the rounding term, still fit in 64 bits.
constexpr std::uint64_t kLargestArea = UINT64_MAX / 256;

Divisor makeDivisor(std::uint64_t area)
{
    Divisor d{area, area / 2, 0, 0, 1.0 / static_cast<double>(area)};
    if (area >= 2 && area < kNarrowArea) {
        while ((std::uint64_t{1} << (32 + d.shift)) < 256 * area * (area - 1))
            ++d.shift;
        d.multiplier = static_cast<std::uint32_t>(((std::uint64_t{1} << (32 + d.shift)) + area - 1) / area);
    }
    return d;
}

// Weights of pixels across are at most the axis's pixel length; the wide steps multiply them in
// signed 16-bit lanes.
constexpr std::uint64_t kWidestWeight = 32767;

// For the wide steps, which take four pixels a column: each output column's first pixel, and the
// weights of that pixel and the next three (0 past the column's end).
struct WideColumns
{
    std::uint32_t *first;
    std::int16_t *weights;
};

constexpr std::size_t kTaps = 4;

// Whether every column's pixels fit in the wide steps' four, with weights that fit their lanes.
bool suitsWideSteps(const Axis &across)
{
    return across.pixel <= kWidestWeight && across.box <= 3 * across.pixel + 1;
}

void makeWideColumns(const Axis &across, std::size_t dw, const WideColumns &columns)
{
    for (std::size_t x = 0; x < dw; ++x) {
        const std::uint64_t first = x * across.box / across.pixel;
        columns.first[x] = static_cast<std::uint32_t>(first);
        for (std::size_t tap = 0; tap < kTaps; ++tap)
            columns.weights[kTaps * x + tap] = static_cast<std::int16_t>(overlap(across, first + tap, x));
    }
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

// Sums of the source row being shrunk and of the open output rows: 32 bits wide for areas below
// kNarrowArea, 64 otherwise.
template <typename Sum> struct RowSums
{
    Sum *shrunk; // the source row shrunk across, and a spare value for the wide steps' last store
    Sum *open[2]; // the output rows still open, by the parity of their index
};

} // namespace

struct RowScaler
{
    std::size_t sw, sh, dw;
    Axis across, down;
    Divisor divisor;
    unsigned char *dst;
    std::size_t dstStride;
    bool topFirst;
    WideSteps columnSteps; // plain when the columns do not suit the wide steps
    WideSteps rowSteps; // for whole rows
    WideColumns columns;
    bool wideSums; // the area is kNarrowArea or more
    RowSums<std::uint32_t> narrow;
    RowSums<std::uint64_t> wide;
    AcrossWalk walk;
    std::size_t rowsTaken;
};

namespace {

// The walk at the start of column x, whose first pixel is `first`.
AcrossWalk walkFrom(const Axis &across, std::size_t x, std::size_t first)
{
    const std::uint64_t at = x * across.box;
    return {first, x, at, at + across.box, {0, 0, 0}};
}

// The scratch's parts, one after another in one block, each on a 16-byte boundary.
struct ScratchLayout
{
    std::uint64_t shrunk, open, first, weights, size;
};

std::uint64_t roundUp16(std::uint64_t bytes) { return (bytes + 15) / 16 * 16; }

ScratchLayout layScratch(const RowScaler &s)
{
    const std::uint64_t n = 3 * std::uint64_t{s.dw}, sumBytes = s.wideSums ? 8 : 4;
    const bool wideColumns = s.columnSteps != WideSteps::plain;
    ScratchLayout layout{};
    layout.shrunk = roundUp16(sizeof(RowScaler));
    layout.open = layout.shrunk + roundUp16((n + 1) * sumBytes);
    layout.first = layout.open + (s.down.box == 1 ? 0 : roundUp16(2 * n * sumBytes));
    layout.weights = layout.first + (wideColumns ? roundUp16(s.dw * sizeof(std::uint32_t)) : 0);
    layout.size = layout.weights + (wideColumns ? s.dw * kTaps * sizeof(std::int16_t) : 0);
    return layout;
}

template <typename Sum> RowSums<Sum> sumsAt(unsigned char *block, const ScratchLayout &layout, std::size_t n)
{
    Sum *open = reinterpret_cast<Sum *>(block + layout.open);
    return {reinterpret_cast<Sum *>(block + layout.shrunk), {open, open + n}};
}

} // namespace

RowScaler *startScale(unsigned char *dst, std::size_t sw, std::size_t sh, std::size_t dw, std::size_t dh,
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
    scaler.dst = dst;
    scaler.dstStride = static_cast<std::size_t>(orbelle::paddedRowBytes(dw));
    scaler.topFirst = topFirst;
    scaler.rowSteps = wideSteps();
    scaler.columnSteps = suitsWideSteps(scaler.across) ? scaler.rowSteps : WideSteps::plain;
    scaler.wideSums = scaler.divisor.area >= kNarrowArea;
    scaler.walk = walkFrom(scaler.across, 0, 0);

    const ScratchLayout layout = layScratch(scaler);
    if (layout.size > SIZE_MAX)
        return nullptr;
    auto *block = static_cast<unsigned char *>(std::malloc(static_cast<std::size_t>(layout.size)));
    if (block == nullptr)
        return nullptr;
    if (scaler.wideSums)
        scaler.wide = sumsAt<std::uint64_t>(block, layout, 3 * dw);
    else
        scaler.narrow = sumsAt<std::uint32_t>(block, layout, 3 * dw);
    if (scaler.columnSteps != WideSteps::plain) {
        scaler.columns = {reinterpret_cast<std::uint32_t *>(block + layout.first),
                          reinterpret_cast<std::int16_t *>(block + layout.weights)};
        makeWideColumns(scaler.across, dw, scaler.columns);
    }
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

#ifdef ORBELLE_SHUFFLE

// A column's four pixels, loaded as 16 bytes from its first, into 16-bit lanes channel by channel:
// pixels 0 and 1 side by side, then pixels 2 and 3; its four weights, loaded as 8 bytes, into
// pairs to match, each repeated for the three channels. Each pair is multiplied by its pair of
// weights and added, and the two halves added: red, green and blue sums and a spare lane, which
// the next column's store overwrites.
constexpr unsigned char kPixels01[16] = {0, 0x80, 3, 0x80, 1,    0x80, 4,    0x80,
                                         2, 0x80, 5, 0x80, 0x80, 0x80, 0x80, 0x80};
constexpr unsigned char kPixels23[16] = {6, 0x80, 9,  0x80, 7,    0x80, 10,   0x80,
                                         8, 0x80, 11, 0x80, 0x80, 0x80, 0x80, 0x80};
// For the 32-byte step, the upper half's weights are the next column's, 8 bytes further on.
constexpr unsigned char kWeights01[32] = {0, 1, 2,  3,  0, 1, 2,  3,  0, 1, 2,  3,  0x80, 0x80, 0x80, 0x80,
                                          8, 9, 10, 11, 8, 9, 10, 11, 8, 9, 10, 11, 0x80, 0x80, 0x80, 0x80};
constexpr unsigned char kWeights23[32] = {4,  5,    6,    7,    4,    5,  6,    7,    4,    5,   6,
                                          7,  0x80, 0x80, 0x80, 0x80, 12, 13,   14,   15,   12,  13,
                                          14, 15,   12,   13,   14,   15, 0x80, 0x80, 0x80, 0x80};

__attribute__((target("ssse3"))) __m128i loadBytes(const void *p)
{
    return _mm_loadu_si128(static_cast<const __m128i *>(p));
}

__attribute__((target("ssse3"))) void storeSums(std::uint32_t *out, __m128i sums)
{
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), sums);
}

__attribute__((target("ssse3"))) void storeSums(std::uint64_t *out, __m128i sums)
{
    const __m128i zero = _mm_setzero_si128();
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_unpacklo_epi32(sums, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 2), _mm_unpackhi_epi32(sums, zero));
}

// Whether the 16 bytes from pixel `first` on lie in the piece of pixels from `from` to `to`.
bool windowFits(std::size_t first, std::size_t from, std::size_t to)
{
    return 3 * (first - from) + 16 <= 3 * (to - from);
}

// One column a step; returns the column it stopped at. The table is read through locals, which
// the stores cannot change.
template <typename Sum>
__attribute__((target("ssse3"))) std::size_t shrinkByOnes(const RowScaler &s, Sum *shrunk,
                                                          const unsigned char *rgb, std::size_t from,
                                                          std::size_t to, std::size_t x)
{
    const std::size_t dw = s.dw;
    const std::uint32_t *first = s.columns.first;
    const std::int16_t *weights = s.columns.weights;
    const __m128i pixels01 = loadBytes(kPixels01), pixels23 = loadBytes(kPixels23);
    const __m128i weights01 = loadBytes(kWeights01), weights23 = loadBytes(kWeights23);
    for (; x < dw && windowFits(first[x], from, to); ++x) {
        const __m128i pixels = loadBytes(rgb + 3 * (first[x] - from));
        const __m128i w = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(weights + kTaps * x));
        storeSums(shrunk + 3 * x,
                  _mm_add_epi32(
                      _mm_madd_epi16(_mm_shuffle_epi8(pixels, pixels01), _mm_shuffle_epi8(w, weights01)),
                      _mm_madd_epi16(_mm_shuffle_epi8(pixels, pixels23), _mm_shuffle_epi8(w, weights23))));
    }
    return x;
}

__attribute__((target("avx2"))) __m256i loadTwo(const void *low, const void *high)
{
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(static_cast<const __m128i *>(low))),
                                   _mm_loadu_si128(static_cast<const __m128i *>(high)), 1);
}

__attribute__((target("avx2"))) void storeTwo(std::uint32_t *out, __m256i sums)
{
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm256_castsi256_si128(sums));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 3), _mm256_extracti128_si256(sums, 1));
}

__attribute__((target("avx2"))) void storeTwo(std::uint64_t *out, __m256i sums)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out),
                        _mm256_cvtepu32_epi64(_mm256_castsi256_si128(sums)));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 3),
                        _mm256_cvtepu32_epi64(_mm256_extracti128_si256(sums, 1)));
}

// The same, two columns a step in the two halves of a 32-byte word.
template <typename Sum>
__attribute__((target("avx2"))) std::size_t shrinkByTwos(const RowScaler &s, Sum *shrunk,
                                                         const unsigned char *rgb, std::size_t from,
                                                         std::size_t to, std::size_t x)
{
    const std::size_t dw = s.dw;
    const std::uint32_t *first = s.columns.first;
    const std::int16_t *weights = s.columns.weights;
    const __m256i pixels01 = loadTwo(kPixels01, kPixels01), pixels23 = loadTwo(kPixels23, kPixels23);
    const __m256i weights01 = loadTwo(kWeights01, kWeights01 + 16);
    const __m256i weights23 = loadTwo(kWeights23, kWeights23 + 16);
    for (; x + 1 < dw && windowFits(first[x + 1], from, to); x += 2) {
        const __m256i pixels = loadTwo(rgb + 3 * (first[x] - from), rgb + 3 * (first[x + 1] - from));
        const __m256i w = _mm256_broadcastsi128_si256(loadBytes(weights + kTaps * x));
        storeTwo(shrunk + 3 * x, _mm256_add_epi32(_mm256_madd_epi16(_mm256_shuffle_epi8(pixels, pixels01),
                                                                    _mm256_shuffle_epi8(w, weights01)),
                                                  _mm256_madd_epi16(_mm256_shuffle_epi8(pixels, pixels23),
                                                                    _mm256_shuffle_epi8(w, weights23))));
    }
    return x;
}

// The columns from x on whose pixels all lie in the piece, as far as the widest step in use
// takes them; returns the column it stopped at.
template <typename Sum>
std::size_t shrinkWide(const RowScaler &s, Sum *shrunk, const unsigned char *rgb, std::size_t from,
                       std::size_t to, std::size_t x)
{
    if (s.columnSteps >= WideSteps::avx2)
        x = shrinkByTwos(s, shrunk, rgb, from, to, x);
    if (s.columnSteps >= WideSteps::ssse3)
        x = shrinkByOnes(s, shrunk, rgb, from, to, x);
    return x;
}

#endif

// Down: each shrunk row into the output rows it falls in, written out as bytes once complete.

std::uint64_t wideQuotient(std::uint64_t sum, const Divisor &d)
{
    const std::uint64_t n = sum + d.half;
    auto q = static_cast<std::uint64_t>(static_cast<double>(n) * d.inverse);
    if (q * d.area > n)
        --q;
    else if (n - q * d.area >= d.area)
        ++q;
    return q;
}

#ifdef ORBELLE_SHUFFLE

// Eight quotients at once: the high halves of the even lanes' products and of the odd lanes'.
__attribute__((target("avx2"))) __m256i quotients(__m256i sums, __m256i half, __m256i multiplier,
                                                  __m128i shift)
{
    const __m256i n = _mm256_add_epi32(sums, half);
    const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(n, multiplier), 32);
    const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(n, 32), multiplier);
    return _mm256_srl_epi32(_mm256_blend_epi32(even, odd, 0xAA), shift);
}

// 32 sums a step into 32 bytes; returns how far it got.
__attribute__((target("avx2"))) std::size_t
writeBytesByThirtyTwos(const std::uint32_t *sum, unsigned char *out, std::size_t n, const Divisor &d)
{
    const __m256i half = _mm256_set1_epi32(static_cast<int>(d.half));
    const __m256i multiplier = _mm256_set1_epi32(static_cast<int>(d.multiplier));
    const __m128i shift = _mm_cvtsi32_si128(static_cast<int>(d.shift));
    // Packing works within each 16-byte half; the permute puts the four-byte groups back in order.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        __m256i q[4];
        for (std::size_t k = 0; k < 4; ++k)
            q[k] = quotients(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(sum + i + 8 * k)), half,
                             multiplier, shift);
        const __m256i bytes =
            _mm256_packus_epi16(_mm256_packus_epi32(q[0], q[1]), _mm256_packus_epi32(q[2], q[3]));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i), _mm256_permutevar8x32_epi32(bytes, order));
    }
    return i;
}

#endif

// Writes a row of n sums as bytes, and zeros over the padding up to stride.
void writeRow(const std::uint32_t *__restrict sum, unsigned char *__restrict out, std::size_t n,
              std::size_t stride, const Divisor &d, [[maybe_unused]] WideSteps steps)
{
    std::memset(out + n, 0, stride - n);
    if (d.area == 1) {
        // The picture at its own size: each sum is its byte.
        std::copy(sum, sum + n, out);
        return;
    }
    std::size_t i = 0;
#ifdef ORBELLE_SHUFFLE
    if (steps >= WideSteps::avx2)
        i = writeBytesByThirtyTwos(sum, out, n, d);
#endif
    const auto half = static_cast<std::uint32_t>(d.half);
    const std::uint32_t multiplier = d.multiplier;
    const unsigned shift = d.shift;
#pragma omp simd
    for (std::size_t k = i; k < n; ++k)
        out[k] = static_cast<unsigned char>(
            static_cast<std::uint32_t>((std::uint64_t{sum[k] + half} * multiplier) >> 32) >> shift);
}

void writeRow(const std::uint64_t *__restrict sum, unsigned char *__restrict out, std::size_t n,
              std::size_t stride, const Divisor &d, WideSteps /*steps*/)
{
    std::memset(out + n, 0, stride - n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<unsigned char>(wideQuotient(sum[i], d));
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
        writeRow(sum, s->dst + static_cast<std::size_t>(y) * s->dstStride, n, s->dstStride, s->divisor,
                 s->rowSteps);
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
        writeRow(sums.shrunk, s->dst + static_cast<std::size_t>(j) * s->dstStride, 3 * s->dw, s->dstStride,
                 s->divisor, s->rowSteps);
        return;
    }
    const std::uint64_t lo = j * down.pixel, hi = lo + down.pixel;
    const std::uint64_t y = lo / down.box, edge = (y + 1) * down.box;
    addRowShare(s, sums, y, std::min(hi, edge) - lo, lo == y * down.box, hi >= edge);
    if (hi > edge)
        addRowShare(s, sums, y + 1, hi - edge, true, false);
}

template <typename Sum>
void takePixels(RowScaler *s, const RowSums<Sum> &sums, const unsigned char *rgb, std::size_t count)
{
    const std::size_t from = s->walk.pixel, to = from + count;
    // A column that an earlier piece began is finished first, so that the wide steps start on a
    // column whose pixels are all in this piece.
    if (s->walk.at > s->walk.boxEnd - s->across.box)
        walkPixels(s, sums.shrunk, rgb, from, to, s->walk.x);
#ifdef ORBELLE_SHUFFLE
    if (s->columnSteps != WideSteps::plain && s->walk.x < s->dw && s->columns.first[s->walk.x] >= from) {
        const std::size_t x = shrinkWide(*s, sums.shrunk, rgb, from, to, s->walk.x);
        if (x > s->walk.x)
            s->walk = walkFrom(s->across, x, x < s->dw ? s->columns.first[x] : to);
    }
#endif
    walkPixels(s, sums.shrunk, rgb, from, to, s->dw);
    if (to == s->sw) {
        addRow(s, sums);
        s->walk = walkFrom(s->across, 0, 0);
    }
}

} // namespace

void scalePixels(RowScaler *s, const unsigned char *rgb, std::size_t count)
{
    // Whatever it is fed, the scaler writes only into its block and scratch: pixels past the end
    // of a row or after the last row are dropped.
    count = s->rowsTaken < s->sh ? std::min(count, s->sw - s->walk.pixel) : 0;
    if (count == 0)
        return;
    if (s->wideSums)
        takePixels(s, s->wide, rgb, count);
    else
        takePixels(s, s->narrow, rgb, count);
}

void finishScale(RowScaler *s) { std::free(s); }

bool scaleDown(unsigned char *pix, std::size_t sw, std::size_t sh, std::size_t dw, std::size_t dh)
{
    RowScaler *s = startScale(pix, sw, sh, dw, dh, false);
    if (s == nullptr)
        return false;
    const auto srcStride = static_cast<std::size_t>(orbelle::paddedRowBytes(sw));
    for (std::size_t j = 0; j < sh; ++j)
        scalePixels(s, pix + j * srcStride, sw);
    finishScale(s);
    return true;
}
