// The row loop's producers: each reads the picture's rows from the source and hands them, piece by
// piece, to a sink (row_sinks.h), which converts them and puts them where they go. Stored rows are
// read in pieces through scratch, or straight into the caller's buffer; run-length rows are
// decoded as the stream comes, one row a piece. Sinks know nothing of which producer feeds them.
#pragma once

#include "pixel_format.h"
#include "row_layout.h"
#include "source.h"

#include <orbelle/bmp.h>

#include <cstddef>
#include <cstdint>

namespace orbelle {

// A piece of rows: `rows` rows from row `first` on, counted in the order the source stores them,
// `count` pixels of each from pixel x on; the first row at bytes, each next one stride on. The
// pixels are as the picture's PixelFormat says: stored ones, or run-length ones already decoded
// through the table. rowEnd: the piece holds the rows' last pixels.
struct RowPiece
{
    unsigned char *bytes;
    std::size_t stride, first, rows, x, count;
    bool rowEnd;
};

// Where the pieces go; take returns false to stop the rows. A sink that never writes into a
// piece's bytes says so (keepsPieces): a memory source's rows are then handed out where they lie,
// with no copy into scratch.
struct RowSink
{
    bool (*take)(void *context, const RowPiece &piece);
    void *context;
    bool keepsPieces = false;
};

// The source is read about this much at a time: few calls, and what was read still in cache when
// it is converted. Several whole rows where they are shorter, a part of a row where they are
// longer, so that scratch stays small however wide the picture is.
constexpr std::size_t kReadBytes = std::size_t{256} << 10;

// The most pixels of a row that one piece of stored rows holds (a whole number of bytes of them),
// and the most rows.
std::size_t piecePixels(const RowLayout &rows, unsigned bitsPerPixel);
std::size_t pieceRows(const RowLayout &rows);

// From the source's position on (the first row's), the stored rows through scratch, or from a
// memory source straight from its bytes where the sink keeps its pieces. TRUNCATED
// where the source ends early, STOPPED where the sink stops, NO_MEMORY without scratch.
orbelle_bmp_error readStoredRows(const Source &source, const RowLayout &rows, unsigned bitsPerPixel,
                                 RowSink sink);
// The same straight into block, whose rows have the source's stride, many rows a read. The block
// holds them in the source's order, or in the other where reversed is set: each read's rows are
// then put in their places in the block and reversed there, while still in cache. Pieces count
// their rows in the block's order. From a memory source, to a sink that keeps its pieces, the
// pieces are the source's own rows instead, for the sink to convert into the block.
orbelle_bmp_error readRowsInPlace(const Source &source, const RowLayout &rows, unsigned char *block,
                                  bool reversed, RowSink sink);
// Where a run-length stream ended: how many rows it finished (by an end of line or a delta), and
// whether it finished the picture (an end of picture, its last row, a delta past it).
struct RunLengthEnd
{
    std::size_t rows;
    bool complete;
};

// From the source's position on (the stream's start), the run-length rows decoded through
// fmt.table (run_length.h), bottom row first, reading at most streamBytes and one byte more, which
// tells a stream that ends there from one that goes on. A stream that ends early leaves the rest
// unpainted, or with blankMissing, every row from the first it did not finish all zero bytes;
// *end says where it ended. OVER_LIMIT where it goes on past streamBytes, STOPPED where the sink
// stops, NO_MEMORY without scratch. A memory source's bytes are decoded where they lie.
orbelle_bmp_error readRunLengthRows(const Source &source, const RowLayout &rows, const PixelFormat &fmt,
                                    std::uint64_t streamBytes, bool blankMissing, RowSink sink,
                                    RunLengthEnd *end);

} // namespace orbelle
