#include "row_sinks.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace orbelle {

namespace {

// Whether any stored 32-bit pixel of the piece has a nonzero fourth byte.
bool anyFourthByte(const RowPiece &piece)
{
    for (std::size_t k = 0; k < piece.rows; ++k) {
        const unsigned char *p = piece.bytes + k * piece.stride + 3;
        unsigned char any = 0;
        for (std::size_t x = 0; x < piece.count; ++x, p += 4)
            any |= *p;
        if (any != 0)
            return true;
    }
    return false;
}

// Pixels made as opaque that had alpha 0 after all: straight, their alpha; premultiplied, all of them.
void makeTransparent(unsigned char *p, std::size_t count, bool premultiplied)
{
    if (premultiplied) {
        std::memset(p, 0, 4 * count);
        return;
    }
    for (std::size_t i = 0; i < count; ++i)
        p[4 * i + 3] = 0;
}

// Whether the piece's pixels are the first with alpha: the format to convert them, and those to come, in.
bool alphaArrives(AlphaWatch *watch, const RowPiece &piece)
{
    if (watch->alpha == nullptr || watch->found || !anyFourthByte(piece))
        return false;
    watch->found = true;
    return true;
}

// The picture's row of stored row r, 0 being the bottom one.
std::size_t pictureRow(const RowLayout &rows, std::size_t r)
{
    return rows.topDown ? rows.height - 1 - r : r;
}

// The first nonzero fourth byte is in this piece: everything made before it had alpha 0.
void switchWhole(WholeRows *sink, const RowPiece &piece)
{
    Output &out = *sink->out;
    if (!hasAlphaChannel(out.channels))
        return;
    if (out.pixels != nullptr)
        for (std::size_t r = 0; r < piece.first; ++r)
            makeTransparent(rowAt(out, pictureRow(*sink->rows, r)), out.width, out.premultiplied);
    // The piece's own row, as far as earlier pieces of it went.
    makeTransparent(rowAt(out, pictureRow(*sink->rows, piece.first)), piece.x, out.premultiplied);
    sink->fmt = sink->watch.alpha;
}

bool takeWhole(void *context, const RowPiece &piece)
{
    auto &sink = *static_cast<WholeRows *>(context);
    if (alphaArrives(&sink.watch, piece))
        switchWhole(&sink, piece);
    const RowLayout &rows = *sink.rows;
    Output &out = *sink.out;
    const unsigned channels = channelCount(out.channels);
    const bool premultiplied = out.premultiplied && sink.fmt->masked.alpha;
    const auto rowOf = [&](std::size_t r) { return pictureRow(rows, r); };
    if (out.pixels == nullptr) {
        for (std::size_t k = 0; k < piece.rows; ++k) {
            unsigned char *at = out.row + piece.x * channels;
            convertRows(*sink.fmt, piece.bytes + k * piece.stride, 0, at, 0, piece.count, 1, out.channels, 0);
            if (premultiplied)
                premultiply(at, piece.count);
            if (piece.rowEnd && !finishRow(&out, rowOf(piece.first + k)))
                return false;
        }
        return true;
    }
    // Rows follow each other up the buffer where the source and the layout share an order.
    const std::ptrdiff_t step =
        static_cast<std::ptrdiff_t>(out.stride) * (rows.topDown == out.topDown ? 1 : -1);
    unsigned char *first = rowAt(out, rowOf(piece.first)) + piece.x * channels;
    const std::size_t padding = piece.rowEnd ? out.stride - pixelBytes(out) : 0;
    convertRows(*sink.fmt, piece.bytes, piece.stride, first, step, piece.count, piece.rows, out.channels,
                padding);
    if (premultiplied)
        for (std::size_t k = 0; k < piece.rows; ++k)
            premultiply(first + static_cast<std::ptrdiff_t>(k) * step, piece.count);
    return true;
}

void scaledAlphaRow(void *context, std::size_t y, const unsigned char *pixels)
{
    auto *sink = static_cast<ShrunkRows *>(context);
    Output *out = sink->out;
    ++sink->rowsMade;
    if (out->stopped)
        return;
    unsigned char *at = rowAt(*out, y);
    if (hasAlphaChannel(out->channels)) {
        std::memcpy(at, pixels, pixelBytes(*out));
    } else {
        for (std::size_t x = 0; x < out->width; ++x, at += 3, pixels += 4)
            std::memcpy(at, pixels, 3);
    }
    finishRow(out, y);
}

// The plain scaler's rows are in the caller's colour order already; a 4-channel layout of an
// opaque picture takes its alpha here.
void scaledRow(void *context, std::size_t y, const unsigned char *colours)
{
    auto *sink = static_cast<ShrunkRows *>(context);
    Output *out = sink->out;
    ++sink->rowsMade;
    if (out->stopped)
        return;
    if (hasAlphaChannel(out->channels))
        addOpaqueAlpha(colours, rowAt(*out, y), out->width);
    else
        std::memcpy(rowAt(*out, y), colours, pixelBytes(*out));
    finishRow(out, y);
}

// The first nonzero fourth byte is in this piece: the scaler's sums so far count nothing, and its
// rows written so far are fully transparent. The plain scaler, which cheaper ran until now, gives
// way to an alpha-weighted one that resumes where it was. False without memory for it.
bool switchShrunk(ShrunkRows *sink, const RowPiece &piece)
{
    Output &out = *sink->out;
    if (!hasAlphaChannel(out.channels))
        return true;
    if (sink->alphaScaler == nullptr) {
        sink->alphaScaler = startAlphaScale(ScaledRows{scaledAlphaRow, sink}, sink->width, sink->height,
                                            out.width, out.height, sink->topDown);
        if (sink->alphaScaler == nullptr) {
            sink->failed = ORBELLE_BMP_NO_MEMORY;
            return false;
        }
        if (out.premultiplied)
            premultiplyAlphaScale(sink->alphaScaler);
        resumeAlphaScale(sink->alphaScaler, piece.first, piece.x);
        finishScale(sink->scaler);
        sink->scaler = nullptr;
        sink->made = out.channels;
    }
    clearAlphaScale(sink->alphaScaler);
    if (out.pixels != nullptr)
        for (std::size_t k = 0; k < sink->rowsMade; ++k)
            std::memset(rowAt(out, sink->topDown ? out.height - 1 - k : k), 0, pixelBytes(out));
    sink->fmt = sink->watch.alpha;
    return true;
}

bool takeShrunk(void *context, const RowPiece &piece)
{
    auto &sink = *static_cast<ShrunkRows *>(context);
    if (alphaArrives(&sink.watch, piece) && !switchShrunk(&sink, piece))
        return false;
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

} // namespace

void fillWholeRows(WholeRows *sink, std::size_t held)
{
    const RowLayout &rows = *sink->rows;
    Output &out = *sink->out;
    for (std::size_t r = held; r < rows.height && !out.stopped; ++r) {
        if (out.pixels != nullptr) {
            std::memset(rowAt(out, pictureRow(rows, r)), 0, out.stride);
            continue;
        }
        std::memset(out.row, 0, pixelBytes(out));
        finishRow(&out, pictureRow(rows, r));
    }
}

void fillShrunkRows(ShrunkRows *sink, std::size_t held)
{
    // Pixels of the made channels, alpha last where there is one; fed a few thousand at a time.
    constexpr std::size_t kPixels = 1024;
    unsigned char missing[4 * kPixels] = {};
    const unsigned n = channelCount(sink->made);
    if (n == 4 && !hasAlphaChannel(sink->out->channels))
        for (std::size_t i = 0; i < kPixels; ++i)
            missing[4 * i + 3] = 255;
    if (sink->alphaScaler != nullptr)
        restartAlphaRow(sink->alphaScaler);
    for (std::size_t r = held; r < sink->height && !sink->out->stopped; ++r)
        for (std::size_t x = 0; x < sink->width && !sink->out->stopped; x += kPixels) {
            const std::size_t count = std::min(kPixels, sink->width - x);
            if (sink->alphaScaler != nullptr)
                scaleAlphaPixels(sink->alphaScaler, missing, count);
            else
                scalePixels(sink->scaler, missing, count);
        }
}

orbelle_bmp_error startShrunkRows(ShrunkRows *sink, const PixelFormat *fmt, Channels made,
                                  const RowLayout &rows, Output *out, bool alphaLater)
{
    *sink = {fmt, made,       nullptr,     nullptr,      nullptr, out,
             {},  rows.width, rows.height, rows.topDown, 0,       ORBELLE_BMP_OK};
    if (!convertsInPlace(*fmt, made) || alphaLater) {
        const std::size_t bytes =
            (alphaLater ? 4 : channelCount(made)) * piecePixels(rows, fmt->bits) * pieceRows(rows);
        sink->scratch = static_cast<unsigned char *>(std::malloc(bytes));
        if (sink->scratch == nullptr)
            return ORBELLE_BMP_NO_MEMORY;
    }
    const std::size_t sw = rows.width, sh = rows.height, dw = out->width, dh = out->height;
    if (hasAlphaChannel(made)) {
        sink->alphaScaler = startAlphaScale(ScaledRows{scaledAlphaRow, sink}, sw, sh, dw, dh, rows.topDown);
        if (sink->alphaScaler != nullptr && out->premultiplied)
            premultiplyAlphaScale(sink->alphaScaler);
    } else {
        sink->scaler = startScale(ScaledRows{scaledRow, sink}, sw, sh, dw, dh, rows.topDown);
    }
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
