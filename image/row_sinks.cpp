#include "row_sinks.h"

#include <cstddef>

namespace orbelle {

namespace {

bool takeWhole(void *context, const StoredPiece &piece)
{
    const auto &sink = *static_cast<WholeRows *>(context);
    const RowLayout &rows = *sink.rows;
    Output &out = *sink.out;
    const unsigned channels = channelCount(out.channels);
    // The picture's row of stored row r, 0 being the bottom one.
    const auto rowOf = [&](std::size_t r) { return rows.topDown ? rows.height - 1 - r : r; };
    if (out.pixels == nullptr) {
        for (std::size_t k = 0; k < piece.rows; ++k) {
            convertRows(*sink.fmt, piece.bytes + k * piece.stride, 0, out.row + piece.x * channels, 0, piece.count,
                        1, out.channels);
            if (piece.rowEnd && !finishRow(&out, rowOf(piece.first + k)))
                return false;
        }
        return true;
    }
    // Stored rows follow each other up the buffer where the source and the layout share an order.
    const std::ptrdiff_t step = static_cast<std::ptrdiff_t>(out.stride) * (rows.topDown == out.topDown ? 1 : -1);
    unsigned char *first = rowAt(out, rowOf(piece.first));
    convertRows(*sink.fmt, piece.bytes, piece.stride, first + piece.x * channels, step, piece.count, piece.rows,
                out.channels);
    const std::size_t used = pixelBytes(out), padding = out.stride - used;
    if (piece.rowEnd && padding > 0) {
        // Byte by byte: a few bytes a row, for many rows where they are short.
        unsigned char *p = first + used;
        for (std::size_t k = 0; k < piece.rows; ++k, p += step)
            for (std::size_t i = 0; i < padding; ++i)
                p[i] = 0;
    }
    return true;
}

bool takeShrunk(void *context, const StoredPiece &piece)
{
    const auto &sink = *static_cast<ShrunkRows *>(context);
    for (std::size_t k = 0; k < piece.rows; ++k) {
        unsigned char *stored = piece.bytes + k * piece.stride;
        unsigned char *rgb = sink.apart != nullptr ? sink.apart : stored;
        convertRows(*sink.fmt, stored, 0, rgb, 0, piece.count, 1, Channels::rgb);
        scalePixels(sink.scaler, rgb, piece.count);
        if (sink.out->stopped)
            return false;
    }
    return true;
}

void scaledRow(void *context, std::size_t y, const unsigned char *rgb)
{
    auto *out = static_cast<Output *>(context);
    if (out->stopped)
        return;
    packRgb(rgb, rowAt(*out, y), out->width, out->channels);
    finishRow(out, y);
}

} // namespace

RowSink wholeRowsSink(WholeRows *sink) { return {takeWhole, sink}; }
RowSink shrunkRowsSink(ShrunkRows *sink) { return {takeShrunk, sink}; }
ScaledRows scaledRowsTo(Output *out) { return {scaledRow, out}; }

} // namespace orbelle
