#include "row_reader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace orbelle {

std::size_t piecePixels(const RowLayout &rows, unsigned storedPixelBytes)
{
    return rows.stride <= kReadBytes ? rows.width : kReadBytes / storedPixelBytes;
}

orbelle_bmp_error readStoredRows(const Source &source, const RowLayout &rows, unsigned storedPixelBytes,
                                 RowSink sink)
{
    const std::size_t padding = rows.stride - rows.pixelBytes;
    const bool wholeRows = rows.stride <= kReadBytes;
    const std::size_t perPiece = wholeRows ? std::min(rows.height, kReadBytes / rows.stride) : 1;
    const std::size_t pixels = piecePixels(rows, storedPixelBytes);
    auto *scratch =
        static_cast<unsigned char *>(std::malloc((perPiece - 1) * rows.stride + pixels * storedPixelBytes + padding));
    if (scratch == nullptr)
        return ORBELLE_BMP_NO_MEMORY;
    orbelle_bmp_error why = ORBELLE_BMP_OK;
    for (std::size_t r = 0; why == ORBELLE_BMP_OK && r < rows.height; r += perPiece) {
        const std::size_t n = std::min(perPiece, rows.height - r);
        for (std::size_t x = 0; x < rows.width; x += pixels) {
            const std::size_t count = std::min(pixels, rows.width - x);
            const bool rowEnd = x + count == rows.width;
            // A missing padding is the end of the source: the next row's read then falls short.
            const std::size_t needed = (n - 1) * rows.stride + count * storedPixelBytes;
            if (readSome(source, scratch, needed + (rowEnd ? padding : 0)) < needed) {
                why = ORBELLE_BMP_TRUNCATED;
                break;
            }
            if (!sink.take(sink.context, StoredPiece{scratch, rows.stride, r, n, x, count, rowEnd})) {
                why = ORBELLE_BMP_STOPPED;
                break;
            }
        }
    }
    std::free(scratch);
    return why;
}

orbelle_bmp_error readRowsInPlace(const Source &source, const RowLayout &rows, unsigned char *block, RowSink sink)
{
    const std::size_t perRead = std::max<std::size_t>(1, kReadBytes / rows.stride);
    const std::size_t lastPadding = rows.stride - rows.pixelBytes;
    for (std::size_t r = 0; r < rows.height; r += perRead) {
        const std::size_t count = std::min(perRead, rows.height - r);
        unsigned char *at = block + r * rows.stride;
        const std::size_t wanted = count * rows.stride;
        const std::size_t got = readSome(source, at, wanted);
        if (got < wanted - (r + count == rows.height ? lastPadding : 0))
            return ORBELLE_BMP_TRUNCATED;
        std::memset(at + got, 0, wanted - got); // the padding the last row lacks
        if (!sink.take(sink.context, StoredPiece{at, rows.stride, r, count, 0, rows.width, true}))
            return ORBELLE_BMP_STOPPED;
    }
    return ORBELLE_BMP_OK;
}

} // namespace orbelle
