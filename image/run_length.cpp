// A byte-at-a-time state machine, so that a code split between two pieces of the stream reads as
// if it had come whole.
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

void clearRow(RunLengthDecoder *d)
{
    for (std::size_t i = 0; i < d->width; ++i)
        std::memcpy(d->row + i * d->channels, d->skip.bytes, d->channels);
}

// Hands the current row on and starts the next one, unpainted.
void nextRow(RunLengthDecoder *d)
{
    if (d->done)
        return;
    if (!d->sink(d->user, d->row) || ++d->y == d->height) {
        d->done = true;
        return;
    }
    clearRow(d);
}

void paint(RunLengthDecoder *d, unsigned index)
{
    if (d->x < d->width)
        std::memcpy(d->row + d->x++ * d->channels, d->table->entry[index].bytes, d->channels);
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
    case kEndOfLine:
        nextRow(d);
        d->x = 0;
        return;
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
    case Expect::deltaY:
        for (unsigned i = 0; i < byte && !d->done; ++i)
            nextRow(d);
        d->x = std::min(d->x + d->deltaX, d->width);
        d->expect = Expect::count;
        return;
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
    clearRow(d);
    return d;
}

bool feedRunLength(RunLengthDecoder *d, const unsigned char *bytes, std::size_t size)
{
    for (std::size_t i = 0; i < size && !d->done; ++i)
        takeByte(d, bytes[i]);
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
