#include "row_sinks.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace orbelle {

namespace {

bool takeWhole(void *context, const RowPiece &piece)
{
    const auto &sink = *static_cast<WholeRows *>(context);
    const RowLayout &rows = *sink.rows;
    Output &out = *sink.out;
    const unsigned channels = channelCount(out.channels);
    // The picture's row of stored row r, 0 being the bottom one.
    const auto rowOf = [&](std::size_t r) { return rows.topDown ? rows.height - 1 - r : r; };
    if (out.pixels == nullptr) {
        for (std::size_t k = 0; k < piece.rows; ++k) {
            convertRows(*sink.fmt, piece.bytes + k * piece.stride, 0, out.row + piece.x * channels, 0,
                        piece.count, 1, out.channels, 0);
            if (piece.rowEnd && !finishRow(&out, rowOf(piece.first + k)))
                return false;
        }
        return true;
    }
    // Rows follow each other up the buffer where the source and the layout share an order.
    const std::ptrdiff_t step =
        static_cast<std::ptrdiff_t>(out.stride) * (rows.topDown == out.topDown ? 1 : -1);
    unsigned char *first = rowAt(out, rowOf(piece.first));
    const std::size_t padding = piece.rowEnd ? out.stride - pixelBytes(out) : 0;
    convertRows(*sink.fmt, piece.bytes, piece.stride, first + piece.x * channels, step, piece.count,
                piece.rows, out.channels, padding);
    return true;
}

bool takeShrunk(void *context, const RowPiece &piece)
{
    const auto &sink = *static_cast<ShrunkRows *>(context);
    // The whole piece at once, in place or into scratch row after row: one call for many short rows.
    unsigned char *pixels = sink.scratch != nullptr ? sink.scratch : piece.bytes;
    const std::size_t madeStride =
        sink.scratch != nullptr ? channelCount(sink.made) * piece.count : piece.stride;
    convertRows(*sink.fmt, piece.bytes, piece.stride, pixels, static_cast<std::ptrdiff_t>(madeStride),
                piece.count, piece.rows, sink.made, 0);
    const bool alpha = sink.alphaScaler != nullptr;
    if (!alpha && piece.x == 0 && piece.rowEnd) {
        scaleRows(sink.scaler, pixels, madeStride, piece.rows);
        return !sink.out->stopped;
    }
    for (std::size_t k = 0; k < piece.rows; ++k, pixels += madeStride) {
        if (alpha)
            scaleAlphaPixels(sink.alphaScaler, pixels, piece.count);
        else
            scalePixels(sink.scaler, pixels, piece.count);
        if (sink.out->stopped)
            return false;
    }
    return true;
}

void scaledAlphaRow(void *context, std::size_t y, const unsigned char *pixels)
{
    auto *out = static_cast<Output *>(context);
    if (out->stopped)
        return;
    std::memcpy(rowAt(*out, y), pixels, pixelBytes(*out));
    finishRow(out, y);
}

// The plain scaler's rows are in the caller's colour order already; a 4-channel layout of an
// opaque picture takes its alpha here.
void scaledRow(void *context, std::size_t y, const unsigned char *colours)
{
    auto *out = static_cast<Output *>(context);
    if (out->stopped)
        return;
    if (hasAlphaChannel(out->channels))
        addOpaqueAlpha(colours, rowAt(*out, y), out->width);
    else
        std::memcpy(rowAt(*out, y), colours, pixelBytes(*out));
    finishRow(out, y);
}

} // namespace

orbelle_bmp_error startShrunkRows(ShrunkRows *sink, const PixelFormat *fmt, Channels made,
                                  const RowLayout &rows, Output *out)
{
    *sink = {fmt, made, nullptr, nullptr, nullptr, out};
    if (!convertsInPlace(*fmt, made)) {
        const std::size_t bytes = channelCount(made) * piecePixels(rows, fmt->bits) * pieceRows(rows);
        sink->scratch = static_cast<unsigned char *>(std::malloc(bytes));
        if (sink->scratch == nullptr)
            return ORBELLE_BMP_NO_MEMORY;
    }
    const std::size_t sw = rows.width, sh = rows.height, dw = out->width, dh = out->height;
    if (hasAlphaChannel(made))
        sink->alphaScaler = startAlphaScale(ScaledRows{scaledAlphaRow, out}, sw, sh, dw, dh, rows.topDown);
    else
        sink->scaler = startScale(ScaledRows{scaledRow, out}, sw, sh, dw, dh, rows.topDown);
    return sink->scaler != nullptr || sink->alphaScaler != nullptr ? ORBELLE_BMP_OK : ORBELLE_BMP_NO_MEMORY;
}

void finishShrunkRows(ShrunkRows *sink)
{
    finishScale(sink->scaler);
    finishAlphaScale(sink->alphaScaler);
    std::free(sink->scratch);
}

RowSink wholeRowsSink(WholeRows *sink) { return {takeWhole, sink}; }
RowSink shrunkRowsSink(ShrunkRows *sink) { return {takeShrunk, sink}; }

} // namespace orbelle
