// Each source pixel adds w a and w a c, for its weight across, into the output column it falls in
// (and the next, where it straddles two); each finished source row adds its column sums, times its
// weight down, into the output row it falls in (and the next). Sums are exact, so the order of
// the rows does not change them.
#include "scale_down_alpha.h"
#include "box_filter.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace orbelle {

namespace {

constexpr std::uint64_t kLargestAlphaArea = UINT64_MAX / (std::uint64_t{255} * 255);
constexpr std::size_t kSums = 4; // sum(w a) and sum(w a c) for the three colours

// round(n / d), halves up, without forming 2 n.
std::uint64_t roundedQuotient(std::uint64_t n, std::uint64_t d)
{
    const std::uint64_t q = n / d, r = n % d;
    return r >= d - r ? q + 1 : q;
}

} // namespace

struct AlphaScaler
{
    std::size_t sw, sh, dw;
    Axis across, down;
    std::uint64_t area;
    ScaledRows out;
    unsigned char *row; // the output row being written
    bool topFirst;
    std::uint64_t *shrunk; // the current source row shrunk across
    std::uint64_t *open[2]; // the output rows still open, by the parity of their index
    std::size_t pixel; // the current source row's next pixel
    std::size_t rowsTaken;
    bool premultiplied;
};

namespace {

void addWeightedPixel(std::uint64_t *sum, const unsigned char *p, std::uint64_t weight)
{
    const std::uint64_t wa = weight * p[3];
    sum[0] += wa;
    sum[1] += wa * p[0];
    sum[2] += wa * p[1];
    sum[3] += wa * p[2];
}

void writeRow(const AlphaScaler *s, const std::uint64_t *sum, std::size_t y)
{
    unsigned char *out = s->row;
    for (std::size_t x = 0; x < s->dw; ++x, sum += kSums, out += 4) {
        const std::uint64_t alphaSum = sum[0];
        // Premultiplied: sum(w a c) / (255 W), below 256 as every c is.
        const std::uint64_t divisor = s->premultiplied ? 255 * s->area : alphaSum;
        for (int c = 0; c < 3; ++c)
            out[c] = alphaSum == 0 ? 0 : static_cast<unsigned char>(roundedQuotient(sum[1 + c], divisor));
        out[3] = static_cast<unsigned char>(roundedQuotient(alphaSum, s->area));
    }
    s->out.row(s->out.context, y, s->row);
}

void addShare(AlphaScaler *s, std::uint64_t y, std::uint64_t weight, bool holdsLowEdge, bool holdsHighEdge)
{
    const std::size_t n = kSums * s->dw;
    std::uint64_t *sum = s->open[y % 2];
    if (s->topFirst ? holdsHighEdge : holdsLowEdge)
        std::fill(sum, sum + n, 0);
    for (std::size_t i = 0; i < n; ++i)
        sum[i] += weight * s->shrunk[i];
    if (s->topFirst ? holdsLowEdge : holdsHighEdge)
        writeRow(s, sum, static_cast<std::size_t>(y));
}

void addRow(AlphaScaler *s)
{
    const std::uint64_t j = s->topFirst ? s->sh - 1 - s->rowsTaken : s->rowsTaken;
    ++s->rowsTaken;
    const std::uint64_t lo = j * s->down.pixel, hi = lo + s->down.pixel;
    const std::uint64_t y = lo / s->down.box, edge = (y + 1) * s->down.box;
    addShare(s, y, std::min(hi, edge) - lo, lo == y * s->down.box, hi >= edge);
    if (hi > edge)
        addShare(s, y + 1, hi - edge, true, false);
    std::fill(s->shrunk, s->shrunk + kSums * s->dw, 0);
}

} // namespace

AlphaScaler *startAlphaScale(ScaledRows out, std::size_t sw, std::size_t sh, std::size_t dw, std::size_t dh,
                             bool topFirst)
{
    if (dw < 1 || dh < 1 || dw > sw || dh > sh || sw > UINT32_MAX || sh > UINT32_MAX)
        return nullptr;
    const Axis across = makeAxis(sw, dw), down = makeAxis(sh, dh);
    if (across.box > kLargestAlphaArea / down.box)
        return nullptr;
    if (dw > SIZE_MAX / (3 * kSums * sizeof(std::uint64_t)) - 1)
        return nullptr;
    const std::size_t sums = kSums * dw;
    const std::size_t head = (sizeof(AlphaScaler) + 15) / 16 * 16;
    const std::size_t sumBytes = 3 * sums * sizeof(std::uint64_t);
    void *block = std::malloc(head + sumBytes + 4 * dw);
    if (block == nullptr)
        return nullptr;
    auto *first = reinterpret_cast<std::uint64_t *>(static_cast<unsigned char *>(block) + head);
    std::fill(first, first + sums, 0);
    unsigned char *row = static_cast<unsigned char *>(block) + head + sumBytes;
    return ::new (block) AlphaScaler{sw,
                                     sh,
                                     dw,
                                     across,
                                     down,
                                     across.box * down.box,
                                     out,
                                     row,
                                     topFirst,
                                     first,
                                     {first + sums, first + 2 * sums},
                                     0,
                                     0,
                                     false};
}

void scaleAlphaPixels(AlphaScaler *s, const unsigned char *rgba, std::size_t count)
{
    count = s->rowsTaken < s->sh ? std::min(count, s->sw - s->pixel) : 0;
    const std::uint64_t pixel = s->across.pixel, box = s->across.box;
    for (std::size_t i = 0; i < count; ++i, rgba += 4) {
        const std::uint64_t lo = (s->pixel + i) * pixel, hi = lo + pixel;
        const std::uint64_t x = lo / box, edge = (x + 1) * box;
        addWeightedPixel(s->shrunk + kSums * x, rgba, std::min(hi, edge) - lo);
        if (hi > edge)
            addWeightedPixel(s->shrunk + kSums * (x + 1), rgba, hi - edge);
    }
    s->pixel += count;
    if (count > 0 && s->pixel == s->sw) {
        addRow(s);
        s->pixel = 0;
    }
}

void finishAlphaScale(AlphaScaler *s) { std::free(s); }

void premultiplyAlphaScale(AlphaScaler *s) { s->premultiplied = true; }

void clearAlphaScale(AlphaScaler *s)
{
    // The shrunk row and the two open ones lie one after another.
    std::fill(s->shrunk, s->shrunk + 3 * kSums * s->dw, 0);
}

void resumeAlphaScale(AlphaScaler *s, std::size_t rows, std::size_t pixel)
{
    // The sums are zero, as transparent pixels leave them: output rows still open when the scale
    // resumes take only what comes after.
    s->rowsTaken = rows;
    s->pixel = pixel;
}

void restartAlphaRow(AlphaScaler *s)
{
    std::fill(s->shrunk, s->shrunk + kSums * s->dw, 0);
    s->pixel = 0;
}

} // namespace orbelle
