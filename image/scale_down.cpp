// Box filter in one pass over the rows: each source row is shrunk across once, into fixed point,
// and added into the output row it falls in (and the neighbour, where it straddles two), which is
// written out as soon as its last source row is in. In place, output row y ends before source row
// y + 1 begins, so rows are written over source rows that have already been read.
#include "scale_down.h"
#include "cpu_features.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ORBELLE_SHUFFLE 1
#endif

namespace {

// Across a row, weights are parts of 2^14, so that 16-bit multiplies take them; down the rows,
// parts of 2^16 of a shrunk row's values, which are 256 times the channels' averages. Either way
// 255 times the whole fits in 32 bits.
constexpr std::uint64_t kAcross = 1 << 14;
constexpr std::uint64_t kDown = 1 << 16;

// Along an axis of `from` source pixels made `to`, output k covers [k * from, (k + 1) * from) in
// units of 1 / to of a source pixel.
struct Axis
{
    std::uint64_t from, to, total;

    std::uint64_t first(std::uint64_t k) const { return k * from / to; }
    std::uint64_t last(std::uint64_t k) const { return ((k + 1) * from - 1) / to; }
    // The part of output k that source pixel i covers, as a share of total. Shares are rounded
    // at the pixels' edges, so that those of one output add up to total exactly and a plain area
    // keeps its colour.
    std::uint32_t weight(std::uint64_t i, std::uint64_t k) const
    {
        const std::uint64_t start = k * from;
        const std::uint64_t lo = std::max(i * to, start) - start;
        const std::uint64_t hi = std::min((i + 1) * to, start + from) - start;
        return static_cast<std::uint32_t>(share(hi) - share(lo));
    }
    std::uint64_t share(std::uint64_t t) const { return (t * total + from / 2) / from; }
};

std::size_t paddedRow(std::size_t width) { return (width * 3 + 3) / 4 * 4; }

// count items of T from malloc; nullptr when there is no memory or that is more than can be addressed.
template <typename T> T *allocate(std::size_t count)
{
    std::size_t bytes = 0;
    return __builtin_mul_overflow(count, sizeof(T), &bytes) ? nullptr : static_cast<T *>(std::malloc(bytes));
}

// How each output pixel is made from the source row: `taps` weights from pixel start[x] on.
struct Columns
{
    std::size_t taps;
    std::size_t *start;
    std::uint16_t *weights;
    // For the 16-byte step, four taps as two pairs, each pair repeated for the three channels.
    std::int16_t *pairs;
    std::size_t wide; // the columns that step can take: it reads 16 bytes from start
};

void makePairs(Columns *c, std::size_t x)
{
    for (std::size_t half = 0; half < 2; ++half)
        for (std::size_t channel = 0; channel < 3; ++channel)
            for (std::size_t k = 0; k < 2; ++k)
                c->pairs[16 * x + 8 * half + 2 * channel + k] =
                    static_cast<std::int16_t>(c->weights[4 * x + 2 * half + k]);
}

// The taps of every output pixel; start, weights or pairs is nullptr when there was no memory.
Columns makeColumns(const Axis &across)
{
    Columns columns{};
    Columns *c = &columns;
    const std::size_t sw = across.from, dw = across.to;
    std::size_t taps = 1;
    for (std::size_t x = 0; x < dw; ++x)
        taps = std::max<std::size_t>(taps, across.last(x) - across.first(x) + 1);
    c->taps = taps <= 4 && sw >= 4 ? 4 : taps;
    // The taps of one output pixel span at most the source pixels it covers plus two, so these
    // products stay within a few times the source row's bytes.
    const std::size_t weights = dw * c->taps, pairs = c->taps == 4 ? 16 * dw : 1;
    c->start = allocate<std::size_t>(dw);
    c->weights = allocate<std::uint16_t>(weights);
    c->pairs = allocate<std::int16_t>(pairs);
    if (c->start == nullptr || c->weights == nullptr || c->pairs == nullptr)
        return columns;
    std::fill_n(c->weights, weights, std::uint16_t{0});
    std::fill_n(c->pairs, pairs, std::int16_t{0});
    c->wide = 0;
    for (std::size_t x = 0; x < dw; ++x) {
        // Near the right edge the taps begin early, so that none reads past the row.
        const std::size_t first = across.first(x), start = std::min(first, sw - c->taps);
        c->start[x] = start;
        for (std::size_t i = first; i <= across.last(x); ++i)
            c->weights[x * c->taps + (i - start)] = static_cast<std::uint16_t>(across.weight(i, x));
        if (c->taps == 4 && 3 * start + 16 <= 3 * sw) {
            makePairs(c, x);
            c->wide = x + 1;
        }
    }
    return columns;
}

// Each channel as 256 times its weighted average, from the weights' 2^14 parts.
std::uint32_t narrow(std::uint32_t sum) { return (sum + 32) >> 6; }

void shrinkColumns(const unsigned char *row, const Columns &c, std::size_t from, std::size_t to,
                   std::uint32_t *out)
{
    for (std::size_t x = from; x < to; ++x) {
        const unsigned char *p = row + 3 * c.start[x];
        const std::uint16_t *w = c.weights + x * c.taps;
        std::uint32_t r = 0, g = 0, b = 0;
        for (std::size_t k = 0; k < c.taps; ++k, p += 3) {
            r += w[k] * std::uint32_t{p[0]};
            g += w[k] * std::uint32_t{p[1]};
            b += w[k] * std::uint32_t{p[2]};
        }
        out[3 * x] = narrow(r);
        out[3 * x + 1] = narrow(g);
        out[3 * x + 2] = narrow(b);
    }
}

#ifdef ORBELLE_SHUFFLE

// Four pixels a column, as two 16-bit pairs of each channel: pixels 0 and 1, then 2 and 3, each
// pair multiplied by its two weights and added, and the two halves added. Each store writes a
// fourth lane, which the next column overwrites; the buffer has room for the last one's.
constexpr unsigned char kNear[16] = {0, 0x80, 3, 0x80, 1,    0x80, 4,    0x80,
                                     2, 0x80, 5, 0x80, 0x80, 0x80, 0x80, 0x80};
constexpr unsigned char kFar[16] = {6, 0x80, 9,  0x80, 7,    0x80, 10,   0x80,
                                    8, 0x80, 11, 0x80, 0x80, 0x80, 0x80, 0x80};

__attribute__((target("ssse3"))) __m128i loadBytes(const void *p)
{
    return _mm_loadu_si128(static_cast<const __m128i *>(p));
}

__attribute__((target("ssse3"))) void shrinkFours(const unsigned char *row, const Columns &c,
                                                  std::size_t from, std::size_t to, std::uint32_t *out)
{
    const __m128i near = loadBytes(kNear), far = loadBytes(kFar), half = _mm_set1_epi32(32);
    for (std::size_t x = from; x < to; ++x) {
        const __m128i pixels = loadBytes(row + 3 * c.start[x]);
        const std::int16_t *w = c.pairs + 16 * x;
        const __m128i sums = _mm_add_epi32(_mm_madd_epi16(_mm_shuffle_epi8(pixels, near), loadBytes(w)),
                                           _mm_madd_epi16(_mm_shuffle_epi8(pixels, far), loadBytes(w + 8)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 3 * x),
                         _mm_srli_epi32(_mm_add_epi32(sums, half), 6));
    }
}

// The same, two columns a step in the two halves of a 32-byte word; returns how far it got.
__attribute__((target("avx2"))) __m256i loadTwo(const void *low, const void *high)
{
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(static_cast<const __m128i *>(low))),
                                   _mm_loadu_si128(static_cast<const __m128i *>(high)), 1);
}

__attribute__((target("avx2"))) std::size_t shrinkEights(const unsigned char *row, const Columns &c,
                                                         std::size_t to, std::uint32_t *out)
{
    const __m256i near = loadTwo(kNear, kNear), far = loadTwo(kFar, kFar), half = _mm256_set1_epi32(32);
    std::size_t x = 0;
    for (; x + 2 <= to; x += 2) {
        const __m256i pixels = loadTwo(row + 3 * c.start[x], row + 3 * c.start[x + 1]);
        const std::int16_t *w = c.pairs + 16 * x;
        const __m256i sums =
            _mm256_add_epi32(_mm256_madd_epi16(_mm256_shuffle_epi8(pixels, near), loadTwo(w, w + 16)),
                             _mm256_madd_epi16(_mm256_shuffle_epi8(pixels, far), loadTwo(w + 8, w + 24)));
        const __m256i values = _mm256_srli_epi32(_mm256_add_epi32(sums, half), 6);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 3 * x), _mm256_castsi256_si128(values));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 3 * x + 3), _mm256_extracti128_si256(values, 1));
    }
    return x;
}

const bool kShrinkByFours = haveSsse3();
const bool kShrinkByEights = haveAvx2();

#endif

void shrinkRow(const unsigned char *row, const Columns &c, std::size_t dw, std::uint32_t *out)
{
    std::size_t x = 0;
#ifdef ORBELLE_SHUFFLE
    if (kShrinkByEights)
        x = shrinkEights(row, c, c.wide, out);
    if (kShrinkByFours) {
        shrinkFours(row, c, x, c.wide, out);
        x = c.wide;
    }
#endif
    shrinkColumns(row, c, x, dw, out);
}

// Row loops that the compiler vectorises; `omp simd` tells GCC at -O2 to, scalar remainder and all.
void startSum(std::uint32_t *__restrict sum, const std::uint32_t *__restrict row, std::uint32_t weight,
              std::size_t n)
{
#pragma omp simd
    for (std::size_t i = 0; i < n; ++i)
        sum[i] = weight * row[i];
}

void addToSum(std::uint32_t *__restrict sum, const std::uint32_t *__restrict row, std::uint32_t weight,
              std::size_t n)
{
#pragma omp simd
    for (std::size_t i = 0; i < n; ++i)
        sum[i] += weight * row[i];
}

// Rounds each sum, scaled by 2^shift, to a byte: 24 bits for a sum of weighted rows, 8 for a row
// that is an output row by itself, as when only the width shrinks.
void writeRow(const std::uint32_t *__restrict sum, unsigned char *__restrict out, std::size_t n,
              std::size_t stride, unsigned shift)
{
    const std::uint32_t half = std::uint32_t{1} << (shift - 1);
#pragma omp simd
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<unsigned char>((sum[i] + half) >> shift);
    std::memset(out + n, 0, stride - n);
}

} // namespace

struct RowScaler
{
    Axis across, down;
    Columns columns;
    std::uint32_t *shrunk; // one source row shrunk across, and the wide step's spare lane
    std::uint32_t *sums[2]; // the output rows still open, by the parity of their index
    unsigned char *dst;
    std::size_t dstStride, n;
    std::size_t given; // source rows added so far
    bool topFirst;
    unsigned char *piecedRow; // a row that comes in pieces, gathered whole
    std::size_t pieced; // its pixels so far
};

namespace {

void releaseScratch(const RowScaler &s)
{
    std::free(s.columns.start);
    std::free(s.columns.weights);
    std::free(s.columns.pairs);
    std::free(s.shrunk);
    std::free(s.sums[0]);
    std::free(s.sums[1]);
    std::free(s.piecedRow);
}

} // namespace

RowScaler *startScale(unsigned char *dst, std::size_t sw, std::size_t sh, std::size_t dw, std::size_t dh,
                      bool topFirst)
{
    if (dw < 1 || dh < 1 || dw > sw || dh > sh)
        return nullptr;
    const std::size_t n = 3 * dw; // below a padded row of the source, which fits in memory
    RowScaler scratch{{sw, dw, kAcross}, {sh, dh, kDown}, {}, nullptr, {nullptr, nullptr},
                      nullptr,           paddedRow(dw),   n,  0,       topFirst, nullptr, 0};
    scratch.dst = dst;
    scratch.columns = makeColumns(scratch.across);
    scratch.shrunk = allocate<std::uint32_t>(n + 1);
    scratch.sums[0] = allocate<std::uint32_t>(n);
    scratch.sums[1] = allocate<std::uint32_t>(n);
    RowScaler *s = allocate<RowScaler>(1);
    const Columns &c = scratch.columns;
    if (c.start == nullptr || c.weights == nullptr || c.pairs == nullptr || scratch.shrunk == nullptr ||
        scratch.sums[0] == nullptr || scratch.sums[1] == nullptr || s == nullptr) {
        releaseScratch(scratch);
        std::free(s);
        return nullptr;
    }
    *s = scratch;
    return s;
}

// A source row falls in one output row, or straddles two; either way it is shrunk across once.
// Sums are exact integers, so the order the rows come in does not change them.
void scaleRow(RowScaler *s, const unsigned char *row)
{
    const Axis &down = s->down;
    const std::uint64_t j = s->topFirst ? down.from - 1 - s->given : s->given;
    ++s->given;
    shrinkRow(row, s->columns, s->across.to, s->shrunk);
    const std::uint64_t lo = j * down.to / down.from, hi = ((j + 1) * down.to - 1) / down.from;
    for (std::uint64_t y = lo; y <= hi; ++y) {
        unsigned char *out = s->dst + static_cast<std::size_t>(y) * s->dstStride;
        const std::uint64_t first = down.first(y), last = down.last(y);
        if (first == last) {
            writeRow(s->shrunk, out, s->n, s->dstStride, 8);
            continue;
        }
        std::uint32_t *sum = s->sums[y % 2];
        if (j == (s->topFirst ? last : first))
            startSum(sum, s->shrunk, down.weight(j, y), s->n);
        else
            addToSum(sum, s->shrunk, down.weight(j, y), s->n);
        if (j == (s->topFirst ? first : last))
            writeRow(sum, out, s->n, s->dstStride, 24);
    }
}

void scalePixels(RowScaler *s, const unsigned char *rgb, std::size_t count)
{
    const std::size_t sw = s->across.from;
    if (s->pieced == 0 && count == sw) {
        scaleRow(s, rgb);
        return;
    }
    if (s->piecedRow == nullptr)
        s->piecedRow = allocate<unsigned char>(3 * sw);
    if (s->piecedRow == nullptr)
        std::abort();
    std::memcpy(s->piecedRow + 3 * s->pieced, rgb, 3 * count);
    s->pieced += count;
    if (s->pieced == sw) {
        s->pieced = 0;
        scaleRow(s, s->piecedRow);
    }
}

void finishScale(RowScaler *s)
{
    if (s == nullptr)
        return;
    releaseScratch(*s);
    std::free(s);
}

bool scaleDown(unsigned char *pix, std::size_t sw, std::size_t sh, std::size_t dw, std::size_t dh)
{
    RowScaler *s = startScale(pix, sw, sh, dw, dh, false);
    if (s == nullptr)
        return false;
    const std::size_t srcStride = paddedRow(sw);
    for (std::size_t j = 0; j < sh; ++j)
        scaleRow(s, pix + j * srcStride);
    finishScale(s);
    return true;
}
