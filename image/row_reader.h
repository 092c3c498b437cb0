// The row loop's producer: stored rows read from the source in pieces and handed to a sink,
// which makes them the caller's pixels. Sinks know nothing of where the rows came from.
#pragma once

#include "row_layout.h"
#include "source.h"

#include <orbelle/bmp.h>

#include <cstddef>

namespace orbelle {

// A piece of stored rows: `rows` rows from row `first` on, counted in the order the source stores
// them, `count` pixels of each from pixel x on; the first row at bytes, each next one stride on.
// rowEnd: the piece holds the rows' last pixels.
struct StoredPiece
{
    unsigned char *bytes;
    std::size_t stride, first, rows, x, count;
    bool rowEnd;
};

// Where the pieces go; take returns false to stop the rows.
struct RowSink
{
    bool (*take)(void *context, const StoredPiece &piece);
    void *context;
};

// The source is read about this much at a time: few calls, and what was read still in cache when
// it is made the caller's pixels. Several whole rows where they are shorter, a part of a row where
// they are longer, so that scratch stays small however wide the picture is.
constexpr std::size_t kReadBytes = std::size_t{256} << 10;

// The most pixels of a row that one piece holds (a whole number of bytes of them), and the most rows.
std::size_t piecePixels(const RowLayout &rows, unsigned bitsPerPixel);
std::size_t pieceRows(const RowLayout &rows);

// From the source's position on (the first row's), the rows through scratch. TRUNCATED where the
// source ends early, STOPPED where the sink stops, NO_MEMORY without scratch.
orbelle_bmp_error readStoredRows(const Source &source, const RowLayout &rows, unsigned bitsPerPixel,
                                 RowSink sink);
// The same straight into block, whose rows have the source's stride, many rows a read. The block
// holds them in the source's order, or in the other where reversed is set: each read's rows are
// then put in their places in the block and reversed there, while still in cache. Pieces count
// their rows in the block's order.
orbelle_bmp_error readRowsInPlace(const Source &source, const RowLayout &rows, unsigned char *block,
                                  bool reversed, RowSink sink);

} // namespace orbelle
