#include "push_decoder.h"
#include "row_reader.h"
#include "row_sinks.h"
#include "run_length.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace orbelle {

enum class PushPhase
{
    headers, // bytes kept until the headers are whole
    gap, // between the headers and the first row, dropped
    stored,
    runLength,
    done, // every row made: what follows is ignored
    failed, // an error ended it, returned again
    ended, // push_end has been
};

namespace {

// Headers past this are examined again only once their kept bytes have doubled, so that a long
// stretch before the table costs a few examinations, not one a piece.
constexpr std::size_t kExamineEveryPiece = 4096;

// The kept bytes as a source of unknown length, that notes where the first read it could not
// fill wanted to end: the headers need at least that much.
struct KeptBytes
{
    const unsigned char *data;
    std::size_t size, at;
    bool dry;
    std::size_t wanted;
};

std::size_t readKept(void *user, void *buffer, std::size_t size)
{
    auto *k = static_cast<KeptBytes *>(user);
    const std::size_t n = std::min(size, k->size - k->at);
    if (n < size && !k->dry) {
        k->dry = true;
        k->wanted = k->at + size;
    }
    if (n > 0)
        std::memcpy(buffer, k->data + k->at, n);
    k->at += n;
    return n;
}

} // namespace

struct PushDecoder
{
    orbelle_bmp_push_callbacks callbacks;
    Picture *picture;
    const orbelle_bmp_limits *limits;
    const bool *cancelled;
    PushPhase phase;
    orbelle_bmp_error failure;

    unsigned char *kept; // the headers' bytes so far
    std::size_t keptBytes, keptRoom, examineAt;

    std::uint64_t gapLeft;
    const ReadOptions *options;
    Conversion conversion; // its format is the rows'
    Output out;
    WholeRows whole;
    ShrunkRows shrunk;
    bool shrinking, sinkStarted;
    RowSink sink;

    // Stored rows: the next one, and the pixel its next part starts at; a part waiting for its
    // bytes in carry; the padding of a long row still to drop.
    std::size_t row, x;
    unsigned char *carry;
    std::size_t carried;
    std::size_t paddingLeft;
    bool inPlace; // the sink converts pieces where they lie: a pushed piece is never handed to it

    RunLengthDecoder *runs;
    std::uint64_t streamLeft;
    std::size_t runRow;
    bool runStopped;

    bool *headersWhole; // the reader's: its layouts can be planned
};

namespace {

void releaseRows(PushDecoder *p)
{
    if (p->sinkStarted && p->shrinking)
        finishShrunkRows(&p->shrunk);
    p->sinkStarted = false;
    finishRunLength(p->runs);
    p->runs = nullptr;
    std::free(p->out.row);
    p->out.row = nullptr;
    std::free(p->carry);
    p->carry = nullptr;
    std::free(p->kept);
    p->kept = nullptr;
}

orbelle_bmp_error fail(PushDecoder *p, orbelle_bmp_error why)
{
    releaseRows(p);
    p->phase = PushPhase::failed;
    p->failure = why;
    return why;
}

void finishRows(PushDecoder *p)
{
    releaseRows(p);
    p->phase = PushPhase::done;
}

bool pushRunRow(void *user, unsigned char *row)
{
    auto *p = static_cast<PushDecoder *>(user);
    const RowLayout &rows = p->picture->rows;
    const std::size_t stride = channelCount(p->conversion.fmt.table->layout) * rows.width;
    p->runStopped =
        !p->sink.take(p->sink.context, RowPiece{row, stride, p->runRow++, 1, 0, rows.width, true});
    return !p->runStopped;
}

// The headers are in: the caller's layout, the output, the sink and the rows' producer.
orbelle_bmp_error startRows(PushDecoder *p)
{
    const Picture &picture = *p->picture;
    const RowLayout &rows = picture.rows;
    orbelle_bmp_info info = picture.headers.info;
    orbelle_bmp_layout layout{info.width, info.height, ORBELLE_BMP_RGB, ORBELLE_BMP_TOP_DOWN,
                              ORBELLE_BMP_STRIDE_TIGHT};
    const int go = p->callbacks.ready(p->callbacks.user, &info, &layout);
    if (*p->cancelled || go != 0)
        return ORBELLE_BMP_STOPPED;
    Output &out = p->out;
    if (const orbelle_bmp_error why = planOutput(layout, rows.width, rows.height, &out);
        why != ORBELLE_BMP_OK)
        return why;
    if (out.size > p->limits->max_bytes)
        return ORBELLE_BMP_OVER_LIMIT;
    out.row = static_cast<unsigned char *>(std::calloc(1, out.stride));
    if (out.row == nullptr)
        return ORBELLE_BMP_NO_MEMORY;
    out.fn = p->callbacks.row;
    out.user = p->callbacks.user;
    // The rows are watched as they come: a pushed source cannot be looked through first.
    planConversion(picture, *p->options, out, false, nullptr, &p->conversion);
    const Channels made = p->conversion.made;
    p->shrinking = out.width != rows.width || out.height != rows.height;
    if (p->shrinking) {
        p->sinkStarted = true;
        if (const orbelle_bmp_error why =
                startShrunkRows(&p->shrunk, &p->conversion.fmt, made, rows, &out, p->conversion.alphaLater);
            why != ORBELLE_BMP_OK)
            return why;
        p->shrunk.watch = p->conversion.watch;
        p->sink = shrunkRowsSink(&p->shrunk);
    } else {
        p->whole = {&p->conversion.fmt, &rows, &out, p->conversion.watch};
        p->sink = wholeRowsSink(&p->whole);
    }
    p->gapLeft = rows.offset - picture.headers.consumed;
    if (isRunLength(p->conversion.fmt)) {
        p->runs = startRunLength(rows.width, rows.height, p->conversion.fmt.bits, p->conversion.fmt.table,
                                 pushRunRow, p);
        if (p->runs == nullptr)
            return ORBELLE_BMP_NO_MEMORY;
        const std::uint64_t most = p->limits->max_bytes;
        p->streamLeft = most > rows.offset ? most - rows.offset : 0;
    } else {
        // A part of a long row, or one whole row.
        const std::size_t partBytes =
            rows.stride <= kReadBytes
                ? rows.stride
                : (piecePixels(rows, p->conversion.fmt.bits) * p->conversion.fmt.bits + 7) / 8;
        p->carry = static_cast<unsigned char *>(std::malloc(partBytes));
        if (p->carry == nullptr)
            return ORBELLE_BMP_NO_MEMORY;
        p->inPlace = p->shrinking && convertsInPlace(p->conversion.fmt, made);
    }
    p->phase = PushPhase::gap;
    return ORBELLE_BMP_OK;
}

// The bytes the next unit of stored rows needs, a row's or a long row's part's, and its pixels.
std::size_t unitBytes(const PushDecoder *p, std::size_t *count)
{
    const RowLayout &rows = p->picture->rows;
    if (rows.stride <= kReadBytes) {
        *count = rows.width;
        return p->row + 1 == rows.height ? rows.pixelBytes : rows.stride;
    }
    *count = std::min(piecePixels(rows, p->conversion.fmt.bits), rows.width - p->x);
    return (*count * p->conversion.fmt.bits + 7) / 8;
}

// Hands `n` units from bytes to the sink and moves past them.
orbelle_bmp_error takeUnits(PushDecoder *p, unsigned char *bytes, std::size_t n, std::size_t count)
{
    const RowLayout &rows = p->picture->rows;
    const bool rowEnd = p->x + count == rows.width;
    if (!p->sink.take(p->sink.context, RowPiece{bytes, rows.stride, p->row, n, p->x, count, rowEnd}) ||
        *p->cancelled)
        return ORBELLE_BMP_STOPPED;
    if (rows.stride <= kReadBytes) {
        p->row += n;
    } else if (rowEnd) {
        p->x = 0;
        ++p->row;
        p->paddingLeft = p->row < rows.height ? rows.stride - rows.pixelBytes : 0;
    } else {
        p->x += count;
    }
    if (p->row == rows.height)
        finishRows(p);
    return ORBELLE_BMP_OK;
}

// Stored rows from the bytes at data: whole ones straight from there, the rest through carry.
orbelle_bmp_error pushStored(PushDecoder *p, const unsigned char *data, std::size_t size)
{
    const RowLayout &rows = p->picture->rows;
    const bool shortRows = rows.stride <= kReadBytes;
    const std::size_t perPiece = pieceRows(rows);
    while (size > 0 && p->phase == PushPhase::stored) {
        if (p->paddingLeft > 0) {
            const std::size_t n = std::min<std::size_t>(p->paddingLeft, size);
            p->paddingLeft -= n;
            data += n;
            size -= n;
            continue;
        }
        std::size_t count = 0;
        const std::size_t need = unitBytes(p, &count);
        orbelle_bmp_error why = ORBELLE_BMP_OK;
        if (p->carried == 0 && size >= need && !p->inPlace) {
            // Whole units in the piece: no copy. The sink reads them only.
            std::size_t n = 1, used = need;
            if (shortRows) {
                const std::size_t left = rows.height - p->row;
                n = std::min({perPiece, left, size / rows.stride});
                if (n < left && n < perPiece && size - n * rows.stride >= rows.pixelBytes && n + 1 == left)
                    ++n; // the last row, without its padding
                n = std::max<std::size_t>(n, 1);
                used = p->row + n == rows.height ? (n - 1) * rows.stride + rows.pixelBytes : n * rows.stride;
            }
            why = takeUnits(p, const_cast<unsigned char *>(data), n, count);
            data += used;
            size -= used;
        } else {
            const std::size_t n = std::min(need - p->carried, size);
            std::memcpy(p->carry + p->carried, data, n);
            p->carried += n;
            data += n;
            size -= n;
            if (p->carried == need) {
                p->carried = 0;
                why = takeUnits(p, p->carry, 1, count);
            }
        }
        if (why != ORBELLE_BMP_OK)
            return why;
    }
    return ORBELLE_BMP_OK;
}

orbelle_bmp_error pushRunLength(PushDecoder *p, const unsigned char *data, std::size_t size)
{
    // Runs past a full row and deltas of nothing paint nothing: only the limits end a stream
    // that goes on.
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(size, p->streamLeft));
    p->streamLeft -= n;
    const bool more = feedRunLength(p->runs, data, n);
    if (p->runStopped || *p->cancelled)
        return ORBELLE_BMP_STOPPED;
    if (!more) {
        finishRows(p);
        return ORBELLE_BMP_OK;
    }
    return n < size ? ORBELLE_BMP_OVER_LIMIT : ORBELLE_BMP_OK;
}

// Bytes from the first after the headers on.
orbelle_bmp_error pushRows(PushDecoder *p, const unsigned char *data, std::size_t size)
{
    if (p->phase == PushPhase::gap) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(p->gapLeft, size));
        p->gapLeft -= n;
        data += n;
        size -= n;
        if (p->gapLeft > 0)
            return ORBELLE_BMP_OK;
        p->phase = p->runs != nullptr ? PushPhase::runLength : PushPhase::stored;
    }
    if (size == 0)
        return ORBELLE_BMP_OK;
    if (p->phase == PushPhase::stored)
        return pushStored(p, data, size);
    if (p->phase == PushPhase::runLength)
        return pushRunLength(p, data, size);
    return ORBELLE_BMP_OK;
}

// Examines the kept bytes: OK once the headers are whole and the rows started, TRUNCATED (and
// *dry) where they need more, or why they are refused.
orbelle_bmp_error examineKept(PushDecoder *p, bool *dry)
{
    KeptBytes k{p->kept, p->keptBytes, 0, false, 0};
    const Source source{{readKept, nullptr, &k}, false, 0};
    // Truncated pictures are not kept here: the rows a push lacks are never handed out.
    const ReadOptions options{p->options->alphaRule, false};
    const orbelle_bmp_error why = examinePicture(source, *p->limits, options, p->picture);
    // A short start of a file that cannot be a BMP one is refused for good.
    *dry = k.dry && why != ORBELLE_BMP_OK && why != ORBELLE_BMP_NOT_BMP;
    if (*dry) {
        p->examineAt = std::max(k.wanted, p->keptBytes >= kExamineEveryPiece ? 2 * p->keptBytes : 0);
        return ORBELLE_BMP_TRUNCATED;
    }
    return why;
}

// The headers are whole: the rows start, from the kept bytes past them on.
orbelle_bmp_error headersIn(PushDecoder *p)
{
    *p->headersWhole = true;
    if (const orbelle_bmp_error why = startRows(p); why != ORBELLE_BMP_OK)
        return why;
    const std::size_t consumed = static_cast<std::size_t>(p->picture->headers.consumed);
    const orbelle_bmp_error why = pushRows(p, p->kept + consumed, p->keptBytes - consumed);
    std::free(p->kept);
    p->kept = nullptr;
    return why;
}

bool keepBytes(PushDecoder *p, const unsigned char *data, std::size_t n)
{
    if (n == 0)
        return true;
    if (p->keptBytes + n > p->keptRoom) {
        const std::size_t room = std::max(p->keptBytes + n, 2 * p->keptRoom);
        auto *at = static_cast<unsigned char *>(std::realloc(p->kept, room));
        if (at == nullptr)
            return false;
        p->kept = at;
        p->keptRoom = room;
    }
    std::memcpy(p->kept + p->keptBytes, data, n);
    p->keptBytes += n;
    return true;
}

// Headers from the bytes at data: kept up to where the last examination wanted them, examined
// again there. Returns the bytes taken in *taken: all, or those before the rows' first.
orbelle_bmp_error pushHeaders(PushDecoder *p, const unsigned char *data, std::size_t size, std::size_t *taken)
{
    std::size_t at = 0;
    while (at < size) {
        const std::size_t n =
            std::min(size - at, p->examineAt > p->keptBytes ? p->examineAt - p->keptBytes : 0);
        if (!keepBytes(p, data + at, n))
            return ORBELLE_BMP_NO_MEMORY;
        at += n;
        if (p->keptBytes < p->examineAt)
            break;
        bool dry = false;
        const orbelle_bmp_error why = examineKept(p, &dry);
        if (dry)
            continue;
        *taken = at;
        return why == ORBELLE_BMP_OK ? headersIn(p) : why;
    }
    *taken = size;
    return ORBELLE_BMP_OK;
}

} // namespace

PushDecoder *startPush(const orbelle_bmp_push_callbacks &callbacks, Picture *picture,
                       const orbelle_bmp_limits *limits, const ReadOptions *options, const bool *cancelled,
                       bool *headersWhole)
{
    void *at = std::malloc(sizeof(PushDecoder));
    if (at == nullptr)
        return nullptr;
    auto *p = ::new (at) PushDecoder{};
    p->callbacks = callbacks;
    p->picture = picture;
    p->limits = limits;
    p->options = options;
    p->cancelled = cancelled;
    p->headersWhole = headersWhole;
    p->phase = PushPhase::headers;
    p->examineAt = 1;
    return p;
}

orbelle_bmp_error pushBytes(PushDecoder *p, const unsigned char *data, std::size_t size)
{
    switch (p->phase) {
    case PushPhase::failed: return p->failure;
    case PushPhase::ended: return ORBELLE_BMP_NOT_OPEN;
    case PushPhase::done: return ORBELLE_BMP_OK;
    default: break;
    }
    orbelle_bmp_error why = ORBELLE_BMP_OK;
    if (p->phase == PushPhase::headers) {
        std::size_t taken = 0;
        why = pushHeaders(p, data, size, &taken);
        // The rest of the piece goes on as rows.
        if (why == ORBELLE_BMP_OK && p->phase != PushPhase::headers) {
            data += taken;
            size -= taken;
        } else {
            size = 0;
        }
    }
    if (why == ORBELLE_BMP_OK && size > 0)
        why = pushRows(p, data, size);
    return why == ORBELLE_BMP_OK ? why : fail(p, why);
}

orbelle_bmp_error endPushBytes(PushDecoder *p)
{
    orbelle_bmp_error why = ORBELLE_BMP_OK;
    switch (p->phase) {
    case PushPhase::failed: return p->failure;
    case PushPhase::ended: return ORBELLE_BMP_NOT_OPEN;
    case PushPhase::headers: {
        // Examined as it stands: what a whole read of these bytes says.
        bool dry = false;
        why = examineKept(p, &dry);
        if (why == ORBELLE_BMP_OK)
            why = headersIn(p);
        if (why == ORBELLE_BMP_OK && p->phase != PushPhase::done)
            why = endPushBytes(p);
        break;
    }
    case PushPhase::gap:
    case PushPhase::stored: why = ORBELLE_BMP_TRUNCATED; break;
    case PushPhase::runLength:
        endRunLength(p->runs);
        if (p->runStopped || *p->cancelled)
            why = ORBELLE_BMP_STOPPED;
        break;
    case PushPhase::done: break;
    }
    if (why != ORBELLE_BMP_OK)
        return fail(p, why);
    releaseRows(p);
    p->phase = PushPhase::ended;
    return ORBELLE_BMP_OK;
}

Output *pushOutput(PushDecoder *p) { return &p->out; }

void finishPush(PushDecoder *p)
{
    if (p == nullptr)
        return;
    releaseRows(p);
    std::free(p);
}

} // namespace orbelle
