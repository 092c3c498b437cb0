#include "row_reader.h"
#include "run_length.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace orbelle {

std::size_t piecePixels(const RowLayout &rows, unsigned bitsPerPixel)
{
    return rows.stride <= kReadBytes ? rows.width : 8 * kReadBytes / bitsPerPixel;
}

std::size_t pieceRows(const RowLayout &rows)
{
    return rows.stride <= kReadBytes ? std::min(rows.height, kReadBytes / rows.stride) : 1;
}

namespace {

// The memory source's state where the source is memory: its read is the memory source's own.
// (A source that said so itself would be plainer; source.h has no such word yet.)
MemoryState *memoryOf(const Source &source)
{
    MemoryState probe{};
    return source.io.read == memorySource(&probe).io.read ? static_cast<MemoryState *>(source.io.user)
                                                          : nullptr;
}

} // namespace

orbelle_bmp_error readStoredRows(const Source &source, const RowLayout &rows, unsigned bitsPerPixel,
                                 RowSink sink)
{
    const std::size_t padding = rows.stride - rows.pixelBytes;
    const std::size_t perPiece = pieceRows(rows);
    const std::size_t pixels = piecePixels(rows, bitsPerPixel);
    const auto bytesOf = [bitsPerPixel](std::size_t count) { return (count * bitsPerPixel + 7) / 8; };
    MemoryState *memory = sink.keepsPieces ? memoryOf(source) : nullptr;
    unsigned char *scratch = nullptr;
    if (memory == nullptr) {
        scratch = static_cast<unsigned char *>(
            std::malloc((perPiece - 1) * rows.stride + bytesOf(pixels) + padding));
        if (scratch == nullptr)
            return ORBELLE_BMP_NO_MEMORY;
    }
    // The next size bytes of the source, or nullptr where fewer than needed are left; as far as
    // the source goes, they are taken either way.
    const auto next = [&](std::size_t needed, std::size_t size) -> unsigned char * {
        if (memory == nullptr)
            return readSome(source, scratch, size) < needed ? nullptr : scratch;
        const std::size_t left = memory->size - memory->at;
        // Never written through: the sink keeps its pieces.
        auto *at = const_cast<unsigned char *>(memory->data + memory->at);
        memory->at += std::min(size, left);
        return left < needed ? nullptr : at;
    };
    orbelle_bmp_error why = ORBELLE_BMP_OK;
    for (std::size_t r = 0; why == ORBELLE_BMP_OK && r < rows.height; r += perPiece) {
        const std::size_t n = std::min(perPiece, rows.height - r);
        for (std::size_t x = 0; x < rows.width; x += pixels) {
            const std::size_t count = std::min(pixels, rows.width - x);
            const bool rowEnd = x + count == rows.width;
            // A missing padding is the end of the source: the next row's read then falls short.
            const std::size_t needed = (n - 1) * rows.stride + bytesOf(count);
            unsigned char *bytes = next(needed, needed + (rowEnd ? padding : 0));
            if (bytes == nullptr) {
                why = ORBELLE_BMP_TRUNCATED;
                break;
            }
            if (!sink.take(sink.context, RowPiece{bytes, rows.stride, r, n, x, count, rowEnd})) {
                why = ORBELLE_BMP_STOPPED;
                break;
            }
        }
    }
    std::free(scratch);
    return why;
}

namespace {

// Reverses the order of count rows in place, through a little scratch on the stack.
void reverseRows(unsigned char *at, std::size_t stride, std::size_t count)
{
    unsigned char scratch[4096];
    for (std::size_t i = 0; i < count / 2; ++i) {
        unsigned char *low = at + i * stride, *high = at + (count - 1 - i) * stride;
        for (std::size_t x = 0; x < stride; x += sizeof scratch) {
            const std::size_t n = std::min(sizeof scratch, stride - x);
            std::memcpy(scratch, low + x, n);
            std::memcpy(low + x, high + x, n);
            std::memcpy(high + x, scratch, n);
        }
    }
}

// Rows up to this long, reversed from memory, are copied into the block rather than handed out.
constexpr std::size_t kShortReversedRow = 1024;

} // namespace

orbelle_bmp_error readRowsInPlace(const Source &source, const RowLayout &rows, unsigned char *block,
                                  bool reversed, RowSink sink)
{
    const std::size_t perRead = std::max<std::size_t>(1, kReadBytes / rows.stride);
    const std::size_t lastPadding = rows.stride - rows.pixelBytes;
    MemoryState *memory = sink.keepsPieces ? memoryOf(source) : nullptr;
    for (std::size_t r = 0; r < rows.height; r += perRead) {
        const std::size_t count = std::min(perRead, rows.height - r);
        // The block's first row of these, counted from its start.
        const std::size_t first = reversed ? rows.height - r - count : r;
        const std::size_t wanted = count * rows.stride;
        if (memory != nullptr) {
            // The rows where they lie, each converted into its place once; reversed, a row a piece.
            const std::size_t got = std::min(wanted, memory->size - memory->at);
            auto *from = const_cast<unsigned char *>(memory->data + memory->at);
            memory->at += got;
            if (got < wanted - (r + count == rows.height ? lastPadding : 0))
                return ORBELLE_BMP_TRUNCATED;
            if (reversed && block != nullptr && rows.stride <= kShortReversedRow) {
                // Short rows a piece each cost more in calls than in pixels: copied into their
                // places, they are converted there as one piece.
                unsigned char *at = block + first * rows.stride;
                for (std::size_t k = 0; k < count; ++k) {
                    const std::size_t n = std::min(rows.stride, got - k * rows.stride);
                    unsigned char *to = at + (count - 1 - k) * rows.stride;
                    std::memcpy(to, from + k * rows.stride, n);
                    if (n < rows.stride)
                        std::memset(to + n, 0, rows.stride - n); // the padding the last row lacks
                }
                if (!sink.take(sink.context, RowPiece{at, rows.stride, first, count, 0, rows.width, true}))
                    return ORBELLE_BMP_STOPPED;
                continue;
            }
            for (std::size_t k = 0; k < (reversed ? count : 1); ++k) {
                const RowPiece piece = reversed
                                           ? RowPiece{from + k * rows.stride,
                                                      rows.stride,
                                                      first + count - 1 - k,
                                                      1,
                                                      0,
                                                      rows.width,
                                                      true}
                                           : RowPiece{from, rows.stride, first, count, 0, rows.width, true};
                if (!sink.take(sink.context, piece))
                    return ORBELLE_BMP_STOPPED;
            }
            continue;
        }
        unsigned char *at = block + first * rows.stride;
        const std::size_t got = readSome(source, at, wanted);
        if (got < wanted - (r + count == rows.height ? lastPadding : 0))
            return ORBELLE_BMP_TRUNCATED;
        std::memset(at + got, 0, wanted - got); // the padding the last row lacks
        if (reversed)
            reverseRows(at, rows.stride, count);
        if (!sink.take(sink.context, RowPiece{at, rows.stride, first, count, 0, rows.width, true}))
            return ORBELLE_BMP_STOPPED;
    }
    return ORBELLE_BMP_OK;
}

namespace {

// Each decoded row to the sink, as a piece of one whole row; once the stream has ended early, with
// blank set, as zero bytes.
struct RunRows
{
    RowSink sink;
    std::size_t stride, width, y;
    bool stopped, blank;
};

bool takeRunRow(void *user, unsigned char *row)
{
    auto *r = static_cast<RunRows *>(user);
    if (r->blank)
        std::memset(row, 0, r->stride);
    r->stopped = !r->sink.take(r->sink.context, RowPiece{row, r->stride, r->y++, 1, 0, r->width, true});
    return !r->stopped;
}

} // namespace

orbelle_bmp_error readRunLengthRows(const Source &source, const RowLayout &rows, const PixelFormat &fmt,
                                    std::uint64_t streamBytes, bool blankMissing, RowSink sink,
                                    RunLengthEnd *end)
{
    *end = {rows.height, true};
    RunRows r{sink, channelCount(fmt.table->layout) * rows.width, rows.width, 0, false, false};
    RunLengthDecoder *d = startRunLength(rows.width, rows.height, fmt.bits, fmt.table, takeRunRow, &r);
    // A memory source is decoded where it lies: a copy into scratch would cost as much again.
    MemoryState *memory = memoryOf(source);
    auto *scratch = memory != nullptr ? nullptr : static_cast<unsigned char *>(std::malloc(kReadBytes));
    if (d == nullptr || (memory == nullptr && scratch == nullptr)) {
        finishRunLength(d);
        std::free(scratch);
        return ORBELLE_BMP_NO_MEMORY;
    }
    const auto next = [&](std::size_t wanted, const unsigned char **bytes) -> std::size_t {
        if (memory == nullptr) {
            *bytes = scratch;
            return readSome(source, scratch, wanted);
        }
        const std::size_t got = std::min(wanted, memory->size - memory->at);
        *bytes = memory->data + memory->at;
        memory->at += got;
        return got;
    };
    // Runs past a full row and deltas of nothing paint nothing, so a stream may go on without
    // end: only its length or the limit ends it.
    bool more = true, ended = false;
    for (std::uint64_t left = streamBytes; more && !ended && left > 0;) {
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(kReadBytes, left));
        const unsigned char *bytes = nullptr;
        const std::size_t got = next(wanted, &bytes);
        left -= got;
        more = feedRunLength(d, bytes, got);
        ended = got < wanted;
    }
    // A stream that ends right at the limit is a stream, not one that goes on: one byte tells.
    const unsigned char *extra = nullptr;
    if (more && !ended && next(1, &extra) == 1) {
        finishRunLength(d);
        std::free(scratch);
        return ORBELLE_BMP_OVER_LIMIT;
    }
    // Still wanting bytes, the stream has ended early: the rows handed on so far are those it
    // finished, and the rest come from its end.
    if (more) {
        *end = {r.y, false};
        r.blank = blankMissing;
    }
    endRunLength(d);
    finishRunLength(d);
    std::free(scratch);
    return r.stopped ? ORBELLE_BMP_STOPPED : ORBELLE_BMP_OK;
}

} // namespace orbelle
