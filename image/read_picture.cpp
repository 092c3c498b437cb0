#include "read_picture.h"
#include "lay_rows.h"
#include "row_reader.h"
#include "row_sinks.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace orbelle {

namespace {

// Moves the source to the first row: a seek, or for a source that cannot seek, the bytes before
// it read and dropped.
orbelle_bmp_error toFirstRow(const Source &s, const Picture &p)
{
    if (s.io.seek != nullptr)
        return s.io.seek(s.io.user, p.rows.offset) == 0 ? ORBELLE_BMP_OK : ORBELLE_BMP_CANNOT_READ;
    std::uint64_t left = p.rows.offset - p.headers.consumed;
    unsigned char dropped[4096];
    while (left > 0) {
        const std::size_t n = left < sizeof dropped ? static_cast<std::size_t>(left) : sizeof dropped;
        if (readSome(s, dropped, n) < n)
            return ORBELLE_BMP_TRUNCATED;
        left -= n;
    }
    return ORBELLE_BMP_OK;
}

// 32-bit pixels with no bit fields, whose fourth byte BMP reserves.
bool isPlain32(const Picture &p)
{
    const InfoHeader &h = p.headers.header;
    return h.storage == Storage::masked && h.bitsPerPixel == 32 && h.compression == kBiRgb;
}

// The format with the masks given, alpha as `alpha` says.
PixelFormat withAlphaMask(const Picture &p, std::uint32_t alpha)
{
    PixelFormat fmt = p.fmt;
    const std::uint32_t *m = p.headers.header.masks;
    const std::uint32_t masks[4] = {m[0], m[1], m[2], alpha};
    makeMaskedFormat(fmt.bits, masks, &fmt.masked);
    return fmt;
}

// The 4-channel order with the same colours as a 3- or 4-channel one.
Channels withAlphaChannel(Channels c)
{
    return c == Channels::rgb ? Channels::rgba : c == Channels::bgr ? Channels::bgra : c;
}

// Stored rows from a source that may end early: as readStoredRows reads them, but a piece the
// source ends inside still gives the sink the rows it holds whole. *held: how many rows came whole.
orbelle_bmp_error readHeldRows(const Source &source, const RowLayout &rows, unsigned bitsPerPixel,
                               RowSink sink, std::size_t *held)
{
    *held = 0;
    const std::size_t padding = rows.stride - rows.pixelBytes;
    const std::size_t perPiece = pieceRows(rows);
    const std::size_t pixels = piecePixels(rows, bitsPerPixel);
    const auto bytesOf = [bitsPerPixel](std::size_t count) { return (count * bitsPerPixel + 7) / 8; };
    auto *scratch =
        static_cast<unsigned char *>(std::malloc((perPiece - 1) * rows.stride + bytesOf(pixels) + padding));
    if (scratch == nullptr)
        return ORBELLE_BMP_NO_MEMORY;
    orbelle_bmp_error why = ORBELLE_BMP_OK;
    for (std::size_t r = 0; why == ORBELLE_BMP_OK && r < rows.height; r += perPiece) {
        const std::size_t n = std::min(perPiece, rows.height - r);
        for (std::size_t x = 0; why == ORBELLE_BMP_OK && x < rows.width; x += pixels) {
            const std::size_t count = std::min(pixels, rows.width - x);
            const bool rowEnd = x + count == rows.width;
            const std::size_t needed = (n - 1) * rows.stride + bytesOf(count);
            const std::size_t got = readSome(source, scratch, needed + (rowEnd ? padding : 0));
            std::size_t whole = n;
            if (got < needed) {
                why = ORBELLE_BMP_TRUNCATED;
                // A piece of whole rows keeps those that came; a part of a long row, none.
                whole =
                    x == 0 && rowEnd && got >= bytesOf(count) ? (got - bytesOf(count)) / rows.stride + 1 : 0;
            }
            if (whole > 0 &&
                !sink.take(sink.context, RowPiece{scratch, rows.stride, r, whole, x, count, rowEnd}))
                why = ORBELLE_BMP_STOPPED;
            if (why != ORBELLE_BMP_STOPPED && rowEnd)
                *held = r + whole;
        }
    }
    std::free(scratch);
    return why;
}

bool seeAlpha(void *context, const RowPiece &piece)
{
    // Only whether one is nonzero: the first one found ends the look.
    auto *any = static_cast<bool *>(context);
    for (std::size_t k = 0; k < piece.rows && !*any; ++k)
        for (std::size_t x = 0; x < piece.count && !*any; ++x)
            *any = piece.bytes[k * piece.stride + 4 * x + 3] != 0;
    return !*any;
}

// Whether any stored pixel's fourth byte is nonzero, read through from the first row; the source
// is left anywhere.
orbelle_bmp_error lookForAlpha(const Source &source, const Picture &p, bool *any)
{
    *any = false;
    if (const orbelle_bmp_error why = toFirstRow(source, p); why != ORBELLE_BMP_OK)
        return why;
    std::size_t held = 0;
    const orbelle_bmp_error why = readHeldRows(source, p.rows, p.fmt.bits, RowSink{seeAlpha, any}, &held);
    return why == ORBELLE_BMP_STOPPED || why == ORBELLE_BMP_TRUNCATED ? ORBELLE_BMP_OK : why;
}

// The rows from the first on, by the producer their storage takes, to the sink. A run-length
// stream of unknown length is read no further than the limits. *held: the rows taken from the
// source, where the stream or the stored rows ended early, which keepTruncated makes TRUNCATED.
orbelle_bmp_error produceRows(const Source &source, const orbelle_bmp_limits &limits, const Picture &p,
                              const PixelFormat &fmt, bool keepTruncated, RowSink sink, std::size_t *held)
{
    *held = p.rows.height;
    if (!isRunLength(fmt)) {
        if (keepTruncated)
            return readHeldRows(source, p.rows, fmt.bits, sink, held);
        return readStoredRows(source, p.rows, fmt.bits, sink);
    }
    // Limits lowered since the open may leave no room at all: then only a stream that has ended passes.
    const std::uint64_t room = limits.max_bytes > p.rows.offset ? limits.max_bytes - p.rows.offset : 0;
    const std::uint64_t streamBytes = source.lengthKnown ? UINT64_MAX : room;
    // The decoder itself says where the stream ended: following it byte by byte as it is read
    // would cost as much as the decoding.
    RunLengthEnd end{};
    const orbelle_bmp_error why =
        readRunLengthRows(source, p.rows, fmt, streamBytes, keepTruncated, sink, &end);
    if (!end.complete)
        *held = end.rows;
    return why == ORBELLE_BMP_OK && keepTruncated && !end.complete ? ORBELLE_BMP_TRUNCATED : why;
}

} // namespace

orbelle_bmp_error examinePicture(const Source &source, const orbelle_bmp_limits &limits,
                                 const ReadOptions &options, Picture *picture)
{
    BmpHeaders &h = picture->headers;
    if (const orbelle_bmp_error why = readHeaders(source, limits, &h); why != ORBELLE_BMP_OK)
        return why;
    pixelFormat(h.header, &picture->fmt);
    const orbelle_bmp_error why = layRows(&h, source, limits, options.keepTruncated, &picture->rows);
    // Stored rows that a source of known length holds all: kept truncated, they are read as any.
    const RowLayout &r = picture->rows;
    const std::uint64_t stored = source.length > r.offset ? source.length - r.offset : 0;
    picture->rowsMayLack = why != ORBELLE_BMP_OK || !source.lengthKnown || isRunLength(picture->fmt) ||
                           r.pixelBytes > stored || (r.height - 1) > (stored - r.pixelBytes) / r.stride;
    return why;
}

void planConversion(const Picture &picture, const ReadOptions &options, const Output &out, bool keep,
                    const bool *anyAlpha, Conversion *c)
{
    const bool fourChannels = hasAlphaChannel(out.channels);
    // The alpha rule: the fourth byte of plain 32-bit pixels as alpha, always or once one is nonzero.
    c->fmt = picture.fmt;
    // withAlpha and the table, a kilobyte or two each, are made only for the pixels that use them.
    if (isPlain32(picture))
        c->withAlpha = withAlphaMask(picture, 0xFF000000u);
    c->watch = {};
    if (isPlain32(picture) && options.alphaRule == ORBELLE_BMP_ALPHA_ALWAYS)
        c->fmt = c->withAlpha;
    if (isPlain32(picture) && options.alphaRule == ORBELLE_BMP_ALPHA_IF_ANY) {
        if (anyAlpha == nullptr)
            c->watch.alpha = &c->withAlpha;
        else if (*anyAlpha)
            c->fmt = c->withAlpha;
    }
    c->alphaKnown = c->fmt.masked.alpha;
    const RowLayout &rows = picture.rows;
    const bool whole = out.width == rows.width && out.height == rows.height;
    const bool keepsAlpha = fourChannels && (c->fmt.masked.alpha || isRunLength(c->fmt));
    // Kept truncated, stored rows are shrunk by the alpha-weighted scaler where the missing pixels
    // are transparent, or where a long row comes in parts: it can drop the parts that came before
    // the source ended. It averages opaque pixels as the plain one does.
    const bool longRows = piecePixels(rows, c->fmt.bits) < rows.width;
    const bool alphaScale = keepsAlpha || (keep && !isRunLength(c->fmt) && (fourChannels || longRows));
    // Watched, the plain scaler runs until alpha comes, the alpha-weighted one after.
    c->alphaLater = fourChannels && c->watch.alpha != nullptr && !alphaScale;
    // The channels the conversion writes: the caller's, or for the plain scaler, which averages
    // three bytes of any order, the caller's colour channels alone.
    c->made = whole        ? out.channels
              : alphaScale ? withAlphaChannel(out.channels)
                           : colourChannels(out.channels);
    // A 3-channel output made through 4 channels takes its pixels as opaque.
    if (!whole && !fourChannels && alphaScale && c->fmt.masked.alpha)
        c->fmt = withAlphaMask(picture, 0);
    if (c->fmt.storage == Storage::indexed || isRunLength(c->fmt)) {
        const InfoHeader &h = picture.headers.header;
        makeColourTable(picture.headers.table, h.colours, h.entryBytes, c->made, &c->table);
        c->fmt.table = &c->table;
    }
}

orbelle_bmp_error readPicture(const Source &source, const orbelle_bmp_limits &limits, const Picture &picture,
                              const ReadOptions &options, Output *out, ReadFindings *found)
{
    *found = {};
    const bool keep = options.keepTruncated && picture.rowsMayLack;
    // Rows handed to the callback cannot be fixed up: under IF_ANY a source that can seek is
    // looked through first.
    bool any = false;
    const bool lookFirst = isPlain32(picture) && options.alphaRule == ORBELLE_BMP_ALPHA_IF_ANY &&
                           out->pixels == nullptr && hasAlphaChannel(out->channels) &&
                           source.io.seek != nullptr;
    if (lookFirst)
        if (const orbelle_bmp_error why = lookForAlpha(source, picture, &any); why != ORBELLE_BMP_OK)
            return why;
    Conversion c;
    planConversion(picture, options, *out, keep, lookFirst ? &any : nullptr, &c);
    PixelFormat &fmt = c.fmt;
    AlphaWatch &watch = c.watch;
    const bool alphaKnown = c.alphaKnown;
    const Channels made = c.made;
    // Kept truncated, a source that ends before the first row is a picture of no rows held.
    if (const orbelle_bmp_error why = toFirstRow(source, picture);
        why != ORBELLE_BMP_OK && !(keep && why == ORBELLE_BMP_TRUNCATED))
        return why;
    const RowLayout &rows = picture.rows;
    const bool whole = out->width == rows.width && out->height == rows.height;
    const auto findings = [&](orbelle_bmp_error why, std::size_t held) {
        found->alpha = alphaKnown || watch.found;
        found->rowsRead = held;
        // Rows that the source's length held and then it did not give: no truncated picture.
        return why == ORBELLE_BMP_TRUNCATED && options.keepTruncated && !keep ? ORBELLE_BMP_CANNOT_READ : why;
    };
    std::size_t held = 0;
    if (whole) {
        // 24-bit rows that the caller wants 3 bytes a pixel, with the file's stride, are read
        // straight into the buffer, in either order: going through scratch costs a second copy.
        if (out->pixels != nullptr && fmt.bits == 24 && channelCount(made) == 3 &&
            out->stride == rows.stride && !keep) {
            RowLayout inBuffer = rows; // the pieces come in the buffer's order
            inBuffer.topDown = out->topDown;
            WholeRows sink{&fmt, &inBuffer, out, watch};
            return findings(readRowsInPlace(source, rows, out->pixels, out->topDown != rows.topDown,
                                            wholeRowsSink(&sink)),
                            rows.height);
        }
        WholeRows sink{&fmt, &rows, out, watch};
        const orbelle_bmp_error why =
            produceRows(source, limits, picture, fmt, keep, wholeRowsSink(&sink), &held);
        watch = sink.watch;
        if (why == ORBELLE_BMP_TRUNCATED && keep && !isRunLength(fmt))
            fillWholeRows(&sink, held);
        return findings(out->stopped ? ORBELLE_BMP_STOPPED : why, held);
    }
    // Smaller, shrunk while it is read: only the output is ever whole.
    ShrunkRows sink{};
    orbelle_bmp_error why = startShrunkRows(&sink, &fmt, made, rows, out, c.alphaLater);
    sink.watch = watch;
    if (why == ORBELLE_BMP_OK) {
        why = produceRows(source, limits, picture, fmt, keep, shrunkRowsSink(&sink), &held);
        if (why == ORBELLE_BMP_STOPPED && sink.failed != ORBELLE_BMP_OK)
            why = sink.failed;
        if (why == ORBELLE_BMP_TRUNCATED && keep && !isRunLength(fmt))
            fillShrunkRows(&sink, held);
    }
    watch = sink.watch;
    finishShrunkRows(&sink);
    return findings(out->stopped ? ORBELLE_BMP_STOPPED : why, held);
}

} // namespace orbelle
