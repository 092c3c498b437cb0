#include "read_picture.h"
#include "row_reader.h"
#include "row_sinks.h"
#include "run_length_read.h"
#include "scale_down.h"
#include "scale_down_alpha.h"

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

bool runLength(const PixelFormat &fmt)
{
    return fmt.storage == Storage::rle8 || fmt.storage == Storage::rle4;
}

// Whether the output keeps alpha: RGBA or BGRA of a picture whose pixels have it, or of a
// run-length one, whose unpainted pixels are transparent.
bool keepsAlpha(const PixelFormat &fmt, const Output *out)
{
    return hasAlphaChannel(out->channels) && (fmt.masked.alpha || runLength(fmt));
}

// The picture's colour table in the given channels, for the reads that need one.
void makeTable(const Picture &p, Channels channels, ColourTable *table)
{
    const InfoHeader &h = p.headers.header;
    makeColourTable(p.headers.table, h.colours, h.entryBytes, channels, table);
}

// At the picture's own size. 24-bit rows that the caller wants 3 bytes a pixel, with the file's
// stride, are read straight into the buffer, in either order: going through scratch costs a
// second copy of every row.
orbelle_bmp_error readWhole(const Source &source, const Picture &p, Output *out, const PixelFormat &fmt)
{
    const bool inPlace = out->pixels != nullptr && fmt.bits == 24 && channelCount(out->channels) == 3 &&
                         out->stride == p.rows.stride;
    if (inPlace) {
        // The pieces come in the buffer's order.
        RowLayout inBlock = p.rows;
        inBlock.topDown = out->topDown;
        WholeRows sink{&fmt, &inBlock, out};
        return readRowsInPlace(source, p.rows, out->pixels, out->topDown != p.rows.topDown,
                               wholeRowsSink(&sink));
    }
    WholeRows sink{&fmt, &p.rows, out};
    return readStoredRows(source, p.rows, fmt.bits, wholeRowsSink(&sink));
}

// Smaller, shrunk while it is read: only the output is ever whole. With alpha, through the
// alpha-weighted scaler, from pixels made the caller's apart; else from red, green, blue ones,
// made apart unless they are 24-bit ones, which are made where they were read.
orbelle_bmp_error readShrunk(const Source &source, const Picture &p, Output *out, const PixelFormat &fmt,
                             bool alpha)
{
    const std::size_t made = alpha ? 4 : fmt.bits != 24 ? 3 : 0;
    const std::size_t apartBytes = made * piecePixels(p.rows, fmt.bits) * pieceRows(p.rows);
    auto *scratch = made > 0 ? static_cast<unsigned char *>(std::malloc(apartBytes)) : nullptr;
    ShrunkRows sink{&fmt, nullptr, nullptr, scratch, out};
    const std::size_t sw = p.rows.width, sh = p.rows.height;
    if (made == 0 || scratch != nullptr) {
        if (alpha)
            sink.alphaScaler =
                startAlphaScale(scaledAlphaRowsTo(out), sw, sh, out->width, out->height, p.rows.topDown);
        else
            sink.scaler = startScale(scaledRowsTo(out), sw, sh, out->width, out->height, p.rows.topDown);
    }
    const bool started = sink.scaler != nullptr || sink.alphaScaler != nullptr;
    const orbelle_bmp_error why =
        started ? readStoredRows(source, p.rows, fmt.bits, shrunkRowsSink(&sink)) : ORBELLE_BMP_NO_MEMORY;
    finishScale(sink.scaler);
    finishAlphaScale(sink.alphaScaler);
    std::free(scratch);
    return why;
}

// Where a run-length picture's rows go, bottom row first.
struct RunRows
{
    Output *out;
    std::size_t width; // the picture's
    std::size_t y;
    RowScaler *scaler; // smaller
    AlphaScaler *alphaScaler; // smaller with alpha
};

bool takeRunRow(void *user, const unsigned char *row)
{
    auto *rr = static_cast<RunRows *>(user);
    Output *out = rr->out;
    const std::size_t y = rr->y++;
    if (rr->scaler != nullptr) {
        scalePixels(rr->scaler, row, rr->width);
    } else if (rr->alphaScaler != nullptr) {
        scaleAlphaPixels(rr->alphaScaler, row, rr->width);
    } else {
        std::memcpy(rowAt(*out, y), row, pixelBytes(*out));
        finishRow(out, y);
    }
    return !out->stopped;
}

orbelle_bmp_error readRunLengthPicture(const Source &source, const orbelle_bmp_limits &limits,
                                       const Picture &p, Output *out)
{
    const bool whole = out->width == p.rows.width && out->height == p.rows.height;
    const bool alpha = hasAlphaChannel(out->channels);
    ColourTable table{};
    makeTable(p, whole || alpha ? out->channels : Channels::rgb, &table);
    RunRows rr{out, p.rows.width, 0, nullptr, nullptr};
    if (!whole && alpha)
        rr.alphaScaler = startAlphaScale(scaledAlphaRowsTo(out), p.rows.width, p.rows.height, out->width,
                                         out->height, false);
    else if (!whole)
        rr.scaler =
            startScale(scaledRowsTo(out), p.rows.width, p.rows.height, out->width, out->height, false);
    if (!whole && rr.scaler == nullptr && rr.alphaScaler == nullptr)
        return ORBELLE_BMP_NO_MEMORY;
    // A stream of unknown length is read no further than the limits.
    const std::uint64_t streamBytes = source.lengthKnown ? UINT64_MAX : limits.max_bytes - p.rows.offset;
    const orbelle_bmp_error why =
        readRunLength(source, p.rows, p.fmt.bits, table, takeRunRow, &rr, streamBytes);
    finishScale(rr.scaler);
    finishAlphaScale(rr.alphaScaler);
    return why;
}

} // namespace

orbelle_bmp_error openPicture(const Source &source, const orbelle_bmp_limits &limits, Picture *picture)
{
    BmpHeaders &h = picture->headers;
    if (const orbelle_bmp_error why = readHeaders(source, limits, &h); why != ORBELLE_BMP_OK)
        return why;
    pixelFormat(h.header, &picture->fmt);
    return layRows(&h, source, limits, &picture->rows);
}

orbelle_bmp_error readPicture(const Source &source, const orbelle_bmp_limits &limits, const Picture &picture,
                              Output *out)
{
    if (const orbelle_bmp_error why = toFirstRow(source, picture); why != ORBELLE_BMP_OK)
        return why;
    if (runLength(picture.fmt))
        return readRunLengthPicture(source, limits, picture, out);
    // Indexed pixels go through the table in the channels each sink makes.
    PixelFormat fmt = picture.fmt;
    ColourTable table{};
    fmt.table = &table;
    const bool whole = out->width == picture.rows.width && out->height == picture.rows.height;
    const bool alpha = keepsAlpha(fmt, out);
    if (fmt.storage == Storage::indexed)
        makeTable(picture, whole || alpha ? out->channels : Channels::rgb, &table);
    if (whole)
        return readWhole(source, picture, out, fmt);
    return readShrunk(source, picture, out, fmt, alpha);
}

} // namespace orbelle
