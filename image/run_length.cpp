// Whole codes are taken at once where the piece holds them; a code split between two pieces goes
// through a byte-at-a-time state machine, and reads as if it had come whole.
#include "run_length.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace orbelle {

namespace {

enum class Expect
{
    count, // the first byte of a code
    code, // after a 0: end of line, end of picture, delta or an absolute run's length
    value, // the colour of an encoded run
    deltaX,
    deltaY,
    absolute, // the indices of an absolute run
    padding, // the byte that takes an absolute run to a 16-bit boundary
};

constexpr unsigned kEndOfLine = 0, kEndOfPicture = 1, kDelta = 2;

} // namespace

struct RunLengthDecoder
{
    std::size_t width, height;
    unsigned bits;
    unsigned channels;
    const ColourTable *table;
    LaidPixel skip;
    RunRowFn sink;
    void *user;
    unsigned char *row;
    std::size_t x, y;
    bool done;
    Expect expect;
    unsigned count; // of the run or code under way
    std::size_t left; // pixels of an absolute run still to come
    unsigned deltaX;
};

namespace {

// Pixels are painted left to right, so that those a row skips are the ones between where it has
// got to and where a delta or its end takes it: only those are set to the skip colour.
template <unsigned Channels> void fill(unsigned char *p, std::size_t n, const LaidPixel &skip)
{
    for (std::size_t i = 0; i < n; ++i, p += Channels)
        std::memcpy(p, skip.bytes, Channels);
}

void skipTo(RunLengthDecoder *d, std::size_t x)
{
    if (x <= d->x)
        return;
    unsigned char *p = d->row + d->x * d->channels;
    if (d->channels == 4)
        fill<4>(p, x - d->x, d->skip);
    else
        fill<3>(p, x - d->x, d->skip);
    d->x = x;
}

// Hands the current row on, the rest of it unpainted, and starts the next one at its left.
void nextRow(RunLengthDecoder *d)
{
    if (d->done)
        return;
    skipTo(d, d->width);
    d->x = 0;
    if (!d->sink(d->user, d->row) || ++d->y == d->height)
        d->done = true;
}

void paint(RunLengthDecoder *d, unsigned index)
{
    if (d->x < d->width)
        std::memcpy(d->row + d->x++ * d->channels, d->table->entry[index].bytes, d->channels);
}

// The same for whole runs, with the pixel's size known: n pixels of index `first` alternating with
// `second`, cut at the row's end.
template <unsigned Channels>
void paintRunOf(RunLengthDecoder *d, std::size_t n, unsigned first, unsigned second)
{
    n = std::min(n, d->width - d->x);
    const LaidPixel &a = d->table->entry[first], &b = d->table->entry[second];
    unsigned char *p = d->row + d->x * Channels;
    for (std::size_t i = 0; i < n; ++i, p += Channels)
        std::memcpy(p, (i % 2 == 0 ? a : b).bytes, Channels);
    d->x += n;
}

// An absolute run whose bytes are all at `bytes`.
template <unsigned Channels>
void paintAbsolute(RunLengthDecoder *d, const unsigned char *bytes, unsigned count)
{
    const std::size_t n = std::min<std::size_t>(count, d->width - d->x);
    unsigned char *p = d->row + d->x * Channels;
    for (std::size_t i = 0; i < n; ++i, p += Channels) {
        const unsigned index = d->bits == 8 ? bytes[i] : (bytes[i / 2] >> (i % 2 == 0 ? 4 : 0)) & 15;
        std::memcpy(p, d->table->entry[index].bytes, Channels);
    }
    d->x += n;
}

// An encoded run: RLE4's alternates the byte's two indices, high one first.
void paintRun(RunLengthDecoder *d, unsigned n, unsigned value)
{
    const unsigned first = d->bits == 8 ? value : value >> 4, second = d->bits == 8 ? value : value & 15;
    n = static_cast<unsigned>(std::min<std::size_t>(n, d->width - d->x));
    for (unsigned i = 0; i < n; ++i)
        paint(d, i % 2 == 0 ? first : second);
}

void endPicture(RunLengthDecoder *d)
{
    while (!d->done)
        nextRow(d);
}

void takeCode(RunLengthDecoder *d, unsigned code)
{
    d->expect = Expect::count;
    switch (code) {
    case kEndOfLine: nextRow(d); return;
    case kEndOfPicture: endPicture(d); return;
    case kDelta: d->expect = Expect::deltaX; return;
    default:
        d->count = code;
        d->left = code;
        d->expect = Expect::absolute;
        return;
    }
}

// An absolute run's bytes: count indices, one a byte in RLE8, two in RLE4.
void takeAbsolute(RunLengthDecoder *d, unsigned byte)
{
    if (d->bits == 8) {
        paint(d, byte);
        --d->left;
    } else {
        paint(d, byte >> 4);
        if (--d->left > 0) {
            paint(d, byte & 15);
            --d->left;
        }
    }
    if (d->left > 0)
        return;
    const unsigned bytes = d->bits == 8 ? d->count : (d->count + 1) / 2;
    d->expect = bytes % 2 == 1 ? Expect::padding : Expect::count;
}

void takeByte(RunLengthDecoder *d, unsigned byte)
{
    switch (d->expect) {
    case Expect::count:
        d->count = byte;
        d->expect = byte == 0 ? Expect::code : Expect::value;
        return;
    case Expect::code: takeCode(d, byte); return;
    case Expect::value:
        paintRun(d, d->count, byte);
        d->expect = Expect::count;
        return;
    case Expect::deltaX:
        d->deltaX = byte;
        d->expect = Expect::deltaY;
        return;
    case Expect::deltaY: {
        const std::size_t to = std::min(d->x + d->deltaX, d->width);
        for (unsigned i = 0; i < byte && !d->done; ++i)
            nextRow(d);
        skipTo(d, to);
        d->expect = Expect::count;
        return;
    }
    case Expect::absolute: takeAbsolute(d, byte); return;
    case Expect::padding: d->expect = Expect::count; return;
    }
}

} // namespace

RunLengthDecoder *startRunLength(std::size_t width, std::size_t height, unsigned bitsPerPixel,
                                 const ColourTable *table, RunRowFn sink, void *user)
{
    const unsigned channels = channelCount(table->layout);
    if (width == 0 || height == 0 || width > SIZE_MAX / channels)
        return nullptr;
    auto *row = static_cast<unsigned char *>(std::malloc(width * channels));
    void *at = row == nullptr ? nullptr : std::malloc(sizeof(RunLengthDecoder));
    if (at == nullptr) {
        std::free(row);
        return nullptr;
    }
    const LaidPixel skip = channels == 4 ? LaidPixel{{0, 0, 0, 0}} : table->entry[0];
    auto *d =
        ::new (at) RunLengthDecoder{width, height, bitsPerPixel, channels,      table, skip, sink, user, row,
                                    0,     0,      false,        Expect::count, 0,     0,    0};
    return d;
}

namespace {

// Takes the whole code at bytes[i] on, if the piece holds it: returns the bytes it took, or 0.
template <unsigned Channels>
std::size_t takeWholeCode(RunLengthDecoder *d, const unsigned char *bytes, std::size_t i, std::size_t size)
{
    if (size - i < 2)
        return 0;
    const unsigned count = bytes[i], value = bytes[i + 1];
    if (count > 0) {
        const unsigned first = d->bits == 8 ? value : value >> 4, second = d->bits == 8 ? value : value & 15;
        paintRunOf<Channels>(d, count, first, second);
        return 2;
    }
    if (value < kDelta) {
        takeCode(d, value);
        return 2;
    }
    if (value == kDelta)
        return 0; // rare: the state machine takes it
    const std::size_t stored = d->bits == 8 ? value : (value + 1) / 2, padded = stored + stored % 2;
    if (size - i - 2 < padded)
        return 0;
    paintAbsolute<Channels>(d, bytes + i + 2, value);
    return 2 + padded;
}

template <unsigned Channels> void feed(RunLengthDecoder *d, const unsigned char *bytes, std::size_t size)
{
    for (std::size_t i = 0; i < size && !d->done;) {
        const std::size_t taken = d->expect == Expect::count ? takeWholeCode<Channels>(d, bytes, i, size) : 0;
        if (taken > 0) {
            i += taken;
            continue;
        }
        takeByte(d, bytes[i++]);
    }
}

} // namespace

bool feedRunLength(RunLengthDecoder *d, const unsigned char *bytes, std::size_t size)
{
    if (d->channels == 4)
        feed<4>(d, bytes, size);
    else
        feed<3>(d, bytes, size);
    return !d->done;
}

void endRunLength(RunLengthDecoder *d) { endPicture(d); }

void finishRunLength(RunLengthDecoder *d)
{
    if (d == nullptr)
        return;
    std::free(d->row);
    std::free(d);
}

} // namespace orbelle
