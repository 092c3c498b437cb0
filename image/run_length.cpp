// A state machine over whole commands: the decoder keeps x, y and its row between calls, and a
// command split between two pieces waits in a few bytes of carry until the rest comes, then reads
// as if it had come whole. Runs and unpainted stretches are written 16 bytes a store.
#include "run_length.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace orbelle {

namespace {

constexpr unsigned kEndOfLine = 0, kEndOfPicture = 1, kDelta = 2;
// The longest command: an RLE8 absolute run of 255 indices and its padding byte.
constexpr std::size_t kLongestCommand = 2 + 256;
// Stores of 16 bytes may run this far past the row's last pixel, into slack the row is given.
constexpr std::size_t kStore = 16, kSlack = kStore;

} // namespace

// A repeating pattern of one or two pixels, laid out for 16-byte stores: `step` bytes (a whole
// number of periods) advance one store.
struct RunPattern
{
    unsigned char bytes[kStore + 8]; // the last pixels laid out may spill past the store
    std::size_t step;
    bool uniform; // every byte the same: a memset
};

namespace {

// Pixels are laid out 4 bytes a store whatever their size: a 3-byte one's fourth byte is
// overwritten by the next, or lies past what is used.
RunPattern makePattern(const unsigned char *a, const unsigned char *b, unsigned channels)
{
    RunPattern p{};
    bool twoPixels = false;
    for (unsigned k = 0; k < channels; ++k)
        twoPixels = twoPixels || a[k] != b[k];
    const std::size_t period = std::size_t{channels} * (twoPixels ? 2 : 1);
    for (std::size_t at = 0; at < kStore; at += period) {
        std::memcpy(p.bytes + at, a, 4);
        if (twoPixels)
            std::memcpy(p.bytes + at + channels, b, 4);
    }
    p.step = kStore / period * period;
    p.uniform = true;
    for (std::size_t i = 1; i < period; ++i)
        p.uniform = p.uniform && p.bytes[i] == p.bytes[0];
    return p;
}

// Writes `bytes` bytes of the pattern at out; may write up to kSlack bytes past them.
void fillPattern(unsigned char *out, std::size_t bytes, const RunPattern &p)
{
    if (p.uniform) {
        std::memset(out, p.bytes[0], bytes);
        return;
    }
    for (std::size_t i = 0; i < bytes; i += p.step)
        std::memcpy(out + i, p.bytes, kStore);
}

} // namespace

struct RunLengthDecoder
{
    std::size_t width, height;
    unsigned bits;
    unsigned channels;
    const ColourTable *table;
    RunPattern skip;
    RunRowFn sink;
    void *user;
    unsigned char *row; // width pixels, then kSlack bytes the wide stores may spill into
    std::size_t x, y;
    bool done;
    std::size_t carried; // bytes of an incomplete command, waiting for the rest
    unsigned char carry[kLongestCommand];
    // For each byte a run may repeat, its one colour (RLE8) or two (RLE4) laid out for a store,
    // runStep bytes of it a whole number of periods: most runs are a single store.
    unsigned char runs[256][kStore + 8];
    std::size_t runStep;
};

namespace {

// Pixels are painted left to right, so that those a row skips are the ones between where it has
// got to and where a delta or its end takes it: only those are set to the skip colour.
void skipTo(RunLengthDecoder *d, std::size_t x)
{
    if (x <= d->x)
        return;
    fillPattern(d->row + d->x * d->channels, (x - d->x) * d->channels, d->skip);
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

void endPicture(RunLengthDecoder *d)
{
    while (!d->done)
        nextRow(d);
}

// The first `count` indices of an absolute run at bytes, cut at the row's end. A pixel is stored
// as 4 bytes whatever the layout: the fourth of a 3-byte one is overwritten by the next, or slack.
void paintAbsolute(RunLengthDecoder *d, const unsigned char *bytes, std::size_t count)
{
    const std::size_t n = std::min(count, d->width - d->x);
    const LaidPixel *entry = d->table->entry;
    const unsigned c = d->channels;
    unsigned char *p = d->row + d->x * c;
    if (d->bits == 8)
        for (std::size_t i = 0; i < n; ++i, p += c)
            std::memcpy(p, entry[bytes[i]].bytes, 4);
    else
        for (std::size_t i = 0; i < n; ++i, p += c)
            std::memcpy(p, entry[(bytes[i / 2] >> (i % 2 == 0 ? 4 : 0)) & 15].bytes, 4);
    d->x += n;
}

// The delta's jump: dy rows up, each left unpainted from where it had got to, then dx across.
void delta(RunLengthDecoder *d, unsigned dx, unsigned dy)
{
    const std::size_t to = std::min(d->x + dx, d->width);
    for (unsigned i = 0; i < dy && !d->done; ++i)
        nextRow(d);
    skipTo(d, to);
}

// The stored bytes of an absolute run of `count` indices, padded to a 16-bit boundary.
std::size_t absoluteBytes(unsigned bits, unsigned count)
{
    const std::size_t stored = bits == 8 ? count : (count + 1) / 2;
    return stored + stored % 2;
}

// The length of the command that begins with the `have` bytes at bytes; at least 2.
std::size_t commandBytes(unsigned bits, const unsigned char *bytes, std::size_t have)
{
    if (have < 2 || bytes[0] != 0 || bytes[1] < kDelta)
        return 2;
    return bytes[1] == kDelta ? 4 : 2 + absoluteBytes(bits, bytes[1]);
}

// An encoded run of n pixels at p, from the pattern of its byte; may store up to kSlack bytes
// past them, and at least one store even of none.
void paintRun(unsigned char *p, const unsigned char *pattern, std::size_t step, std::size_t bytes)
{
    std::size_t i = 0;
    do {
        std::memcpy(p + i, pattern, kStore);
        i += step;
    } while (i < bytes);
}

// The n indices of an absolute run at bytes, through the table to p, each pixel stored as 4 bytes:
// the fourth of a 3-byte one is overwritten by the next, or slack.
template <unsigned Bits, std::size_t C>
void paintLiteral(unsigned char *p, const LaidPixel *entry, const unsigned char *bytes, std::size_t n)
{
    if (Bits == 8) {
        std::size_t i = 0;
        for (; i + 4 <= n; i += 4, p += 4 * C) {
            std::memcpy(p, entry[bytes[i]].bytes, 4);
            std::memcpy(p + C, entry[bytes[i + 1]].bytes, 4);
            std::memcpy(p + 2 * C, entry[bytes[i + 2]].bytes, 4);
            std::memcpy(p + 3 * C, entry[bytes[i + 3]].bytes, 4);
        }
        for (; i < n; ++i, p += C)
            std::memcpy(p, entry[bytes[i]].bytes, 4);
        return;
    }
    std::size_t i = 0;
    for (; i + 2 <= n; i += 2, p += 2 * C) {
        const unsigned byte = bytes[i / 2];
        std::memcpy(p, entry[byte >> 4].bytes, 4);
        std::memcpy(p + C, entry[byte & 15].bytes, 4);
    }
    if (i < n)
        std::memcpy(p, entry[bytes[i / 2] >> 4].bytes, 4);
}

// Decodes the whole commands at bytes, up to the picture's end; returns the bytes they took. What
// is left is the start of a command, shorter than the longest. Runs and literals, by far the most
// commands, work on x and the row kept in locals: stores through the row could alias the
// decoder's fields, which would be read again after each one.
template <unsigned Bits, std::size_t C>
std::size_t decodeCommandsAs(RunLengthDecoder *d, const unsigned char *bytes, std::size_t size)
{
    if (d->done)
        return 0;
    const LaidPixel *const entry = d->table->entry;
    unsigned char *const row = d->row;
    const std::size_t width = d->width, step = d->runStep;
    std::size_t x = d->x, i = 0;
    while (size - i >= 2) {
        const unsigned count = bytes[i], value = bytes[i + 1];
        if (count > 0) {
            const std::size_t n = std::min<std::size_t>(count, width - x);
            paintRun(row + x * C, d->runs[value], step, n * C);
            x += n;
            i += 2;
            continue;
        }
        if (value > kDelta) {
            const std::size_t length = 2 + absoluteBytes(Bits, value);
            if (size - i < length)
                break;
            const std::size_t n = std::min<std::size_t>(value, width - x);
            paintLiteral<Bits, C>(row + x * C, entry, bytes + i + 2, n);
            x += n;
            i += length;
            continue;
        }
        if (value == kDelta && size - i < 4)
            break;
        d->x = x;
        if (value == kEndOfLine)
            nextRow(d);
        else if (value == kEndOfPicture)
            endPicture(d);
        else
            delta(d, bytes[i + 2], bytes[i + 3]);
        i += value == kDelta ? 4 : 2;
        x = d->x;
        if (d->done)
            break;
    }
    d->x = x;
    return i;
}

std::size_t decodeCommands(RunLengthDecoder *d, const unsigned char *bytes, std::size_t size)
{
    if (d->bits == 8)
        return d->channels == 3 ? decodeCommandsAs<8, 3>(d, bytes, size)
                                : decodeCommandsAs<8, 4>(d, bytes, size);
    return d->channels == 3 ? decodeCommandsAs<4, 3>(d, bytes, size) : decodeCommandsAs<4, 4>(d, bytes, size);
}

} // namespace

RunLengthDecoder *startRunLength(std::size_t width, std::size_t height, unsigned bitsPerPixel,
                                 const ColourTable *table, RunRowFn sink, void *user)
{
    const unsigned channels = channelCount(table->layout);
    if (width == 0 || height == 0 || width > (SIZE_MAX - kSlack) / channels)
        return nullptr;
    auto *row = static_cast<unsigned char *>(std::malloc(width * channels + kSlack));
    void *at = row == nullptr ? nullptr : std::malloc(sizeof(RunLengthDecoder));
    if (at == nullptr) {
        std::free(row);
        return nullptr;
    }
    static constexpr unsigned char kTransparent[4] = {0, 0, 0, 0};
    const unsigned char *skip = channels == 4 ? kTransparent : table->entry[0].bytes;
    auto *d = ::new (at) RunLengthDecoder{};
    d->width = width;
    d->height = height;
    d->bits = bitsPerPixel;
    d->channels = channels;
    d->table = table;
    d->skip = makePattern(skip, skip, channels);
    d->sink = sink;
    d->user = user;
    d->row = row;
    for (unsigned v = 0; v < 256; ++v) {
        const unsigned first = bitsPerPixel == 8 ? v : v >> 4, second = bitsPerPixel == 8 ? v : v & 15;
        for (std::size_t k = 0; k < kStore; k += std::size_t{2} * channels) {
            std::memcpy(d->runs[v] + k, table->entry[first].bytes, 4);
            std::memcpy(d->runs[v] + k + channels, table->entry[second].bytes, 4);
        }
    }
    // RLE8's period is one pixel, RLE4's two.
    const std::size_t period = std::size_t{channels} * (bitsPerPixel == 8 ? 1 : 2);
    d->runStep = kStore / period * period;
    return d;
}

bool feedRunLength(RunLengthDecoder *d, const unsigned char *bytes, std::size_t size)
{
    std::size_t i = 0;
    // A command begun in an earlier piece: completed from this one, a byte at a time until its
    // length is known.
    while (d->carried > 0 && !d->done && i < size) {
        d->carry[d->carried++] = bytes[i++];
        if (d->carried == commandBytes(d->bits, d->carry, d->carried)) {
            decodeCommands(d, d->carry, d->carried);
            d->carried = 0;
        }
    }
    if (d->done || i == size)
        return !d->done;
    i += decodeCommands(d, bytes + i, size - i);
    if (!d->done) {
        d->carried = size - i;
        std::memcpy(d->carry, bytes + i, d->carried);
    }
    return !d->done;
}

void endRunLength(RunLengthDecoder *d)
{
    // An absolute run the stream ends inside paints the indices it holds, as they came.
    if (!d->done && d->carried > 2 && d->carry[0] == 0 && d->carry[1] > kDelta) {
        const std::size_t held = d->carried - 2;
        paintAbsolute(d, d->carry + 2, std::min<std::size_t>(d->carry[1], d->bits == 8 ? held : 2 * held));
    }
    d->carried = 0;
    endPicture(d);
}

void finishRunLength(RunLengthDecoder *d)
{
    if (d == nullptr)
        return;
    std::free(d->row);
    std::free(d);
}

} // namespace orbelle
