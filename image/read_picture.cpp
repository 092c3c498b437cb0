#include "read_picture.h"
#include "lay_rows.h"
#include "row_reader.h"
#include "row_sinks.h"

#include <cstdint>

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

// Whether the output keeps alpha: RGBA or BGRA of a picture whose pixels have it, or of a
// run-length one, whose unpainted pixels are transparent.
bool keepsAlpha(const PixelFormat &fmt, const Output &out)
{
    return hasAlphaChannel(out.channels) && (fmt.masked.alpha || isRunLength(fmt));
}

// The rows from the first on, by the producer their storage takes, to the sink. A run-length
// stream of unknown length is read no further than the limits.
orbelle_bmp_error produceRows(const Source &source, const orbelle_bmp_limits &limits, const Picture &p,
                              const PixelFormat &fmt, RowSink sink)
{
    if (!isRunLength(fmt))
        return readStoredRows(source, p.rows, fmt.bits, sink);
    // Limits lowered since the open may leave no room at all: then only a stream that has ended passes.
    const std::uint64_t room = limits.max_bytes > p.rows.offset ? limits.max_bytes - p.rows.offset : 0;
    const std::uint64_t streamBytes = source.lengthKnown ? UINT64_MAX : room;
    return readRunLengthRows(source, p.rows, fmt, streamBytes, sink);
}

} // namespace

Channels readFormat(const Picture &picture, const Output &out, PixelFormat *fmt, ColourTable *table)
{
    const bool whole = out.width == picture.rows.width && out.height == picture.rows.height;
    // The channels the conversion writes: the caller's, or for the plain scaler, which averages
    // three bytes of any order, the caller's colour channels alone.
    const Channels made = whole || keepsAlpha(picture.fmt, out) ? out.channels : colourChannels(out.channels);
    *fmt = picture.fmt;
    if (fmt->storage == Storage::indexed || isRunLength(*fmt)) {
        const InfoHeader &h = picture.headers.header;
        makeColourTable(picture.headers.table, h.colours, h.entryBytes, made, table);
        fmt->table = table;
    }
    return made;
}

orbelle_bmp_error examinePicture(const Source &source, const orbelle_bmp_limits &limits, Picture *picture)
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
    const RowLayout &rows = picture.rows;
    const bool whole = out->width == rows.width && out->height == rows.height;
    PixelFormat fmt{};
    ColourTable table{};
    const Channels made = readFormat(picture, *out, &fmt, &table);
    if (whole) {
        // 24-bit rows that the caller wants 3 bytes a pixel, with the file's stride, are read
        // straight into the buffer, in either order: going through scratch costs a second copy.
        if (out->pixels != nullptr && fmt.bits == 24 && channelCount(made) == 3 &&
            out->stride == rows.stride) {
            RowLayout inBuffer = rows; // the pieces come in the buffer's order
            inBuffer.topDown = out->topDown;
            WholeRows sink{&fmt, &inBuffer, out};
            return readRowsInPlace(source, rows, out->pixels, out->topDown != rows.topDown,
                                   wholeRowsSink(&sink));
        }
        WholeRows sink{&fmt, &rows, out};
        return produceRows(source, limits, picture, fmt, wholeRowsSink(&sink));
    }
    // Smaller, shrunk while it is read: only the output is ever whole.
    ShrunkRows sink{};
    orbelle_bmp_error why = startShrunkRows(&sink, &fmt, made, rows, out);
    if (why == ORBELLE_BMP_OK)
        why = produceRows(source, limits, picture, fmt, shrunkRowsSink(&sink));
    finishShrunkRows(&sink);
    return why;
}

} // namespace orbelle
