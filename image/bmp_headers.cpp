#include "bmp_headers.h"
#include "le_bytes.h"

#include <algorithm>
#include <cstddef>
#include <limits>

namespace orbelle {

namespace {

constexpr std::uint16_t kSignature = 0x4D42; // the letters B and M, read low byte first

std::uint32_t field(const unsigned char *p, unsigned bytes) { return bytes == 2 ? le16(p) : le32(p); }

// The file header, field by field; a field that the source ends inside is not read. bfSize decides
// nothing: many writers leave it 0.
orbelle_bmp_error readFileHeader(const Source &source, BmpHeaders *h)
{
    static constexpr unsigned kWidths[5] = {2, 4, 2, 2,
                                            4}; // bfType, bfSize, bfReserved1, bfReserved2, bfOffBits
    unsigned char bytes[kFileHeaderBytes];
    const std::size_t got = readSome(source, bytes, sizeof bytes);
    h->consumed += got;
    std::uint32_t fields[5] = {0, 0, 0, 0, 0};
    std::size_t end = 0;
    int n = 0;
    for (; n < 5 && end + kWidths[n] <= got; ++n) {
        fields[n] = field(bytes + end, kWidths[n]);
        end += kWidths[n];
    }
    orbelle_bmp_info &info = h->info;
    info.bf_type = static_cast<std::uint16_t>(fields[0]);
    info.bf_size = fields[1];
    info.bf_reserved1 = static_cast<std::uint16_t>(fields[2]);
    info.bf_reserved2 = static_cast<std::uint16_t>(fields[3]);
    info.bf_off_bits = fields[4];
    info.file_fields_read = n;
    // A source too short for the signature is still not a BMP file when its first byte says so.
    const bool signature = n > 0 ? info.bf_type == kSignature : got == 0 || bytes[0] == (kSignature & 0xFF);
    if (!signature)
        return ORBELLE_BMP_NOT_BMP;
    return n < 5 ? ORBELLE_BMP_TRUNCATED : ORBELLE_BMP_OK;
}

orbelle_bmp_error fromProblem(HeaderProblem why)
{
    switch (why) {
    case HeaderProblem::none: return ORBELLE_BMP_OK;
    case HeaderProblem::truncated: return ORBELLE_BMP_TRUNCATED;
    case HeaderProblem::headerKind: return ORBELLE_BMP_HEADER_KIND;
    case HeaderProblem::compressed: return ORBELLE_BMP_COMPRESSED;
    case HeaderProblem::bitCount: return ORBELLE_BMP_BIT_COUNT;
    }
    return ORBELLE_BMP_HEADER_KIND;
}

// Reads up to size bytes into at, counted as consumed.
std::size_t take(const Source &source, BmpHeaders *h, unsigned char *at, std::size_t size)
{
    const std::size_t got = readSome(source, at, size);
    h->consumed += got;
    return got;
}

// The info header and the masks after it, as far as the parser wants them: never past them, so
// that a source that cannot seek is still before the table and the pixels.
orbelle_bmp_error readInfoHeader(const Source &source, BmpHeaders *h)
{
    unsigned char bytes[kMostInfoBytes];
    std::size_t got = take(source, h, bytes, 4);
    for (std::size_t wanted = 0; got >= 4 && (wanted = infoBytesWanted(bytes, got)) > got;) {
        const std::size_t more = take(source, h, bytes + got, wanted - got);
        got += more;
        if (got < wanted)
            break;
    }
    orbelle_bmp_info &info = h->info;
    const std::uint64_t length = source.lengthKnown ? source.length : UINT64_MAX;
    const HeaderProblem why = parseInfoHeader(bytes, got, info.bf_off_bits, length, &h->header);
    const InfoHeader &header = h->header;
    info.info_size = header.size;
    info.width = static_cast<int>(header.width);
    info.bits_per_pixel = header.bitsPerPixel;
    info.compression = header.compression;
    info.colours = header.colours;
    info.has_alpha = header.hasAlpha;
    return fromProblem(why);
}

// The colour table's entries that the pixels use, from where the headers end. Where the length is
// unknown, a table past the limits is refused before the bytes before it are read.
orbelle_bmp_error readTable(const Source &source, const orbelle_bmp_limits &limits, BmpHeaders *h)
{
    const InfoHeader &header = h->header;
    if (header.colours == 0 || (header.storage != Storage::indexed && header.storage != Storage::rle8 &&
                                header.storage != Storage::rle4))
        return ORBELLE_BMP_OK;
    const std::size_t bytes = std::size_t{header.colours} * header.entryBytes;
    if (!source.lengthKnown && header.tableOffset + bytes > limits.max_bytes)
        return ORBELLE_BMP_OVER_LIMIT;
    for (unsigned char skipped[64]; h->consumed < header.tableOffset;) {
        const auto n = static_cast<std::size_t>(
            std::min<std::uint64_t>(sizeof skipped, header.tableOffset - h->consumed));
        if (take(source, h, skipped, n) < n)
            return ORBELLE_BMP_TRUNCATED;
    }
    return take(source, h, h->table, bytes) < bytes ? ORBELLE_BMP_TRUNCATED : ORBELLE_BMP_OK;
}

// Rows of the header's size from bfOffBits on within the source's known length (the last row may
// lack its padding), or within the limits where the length is unknown.
struct Rows64
{
    std::uint64_t width, height, offset, pixelBytes, stride;
};

orbelle_bmp_error fitRows(const Source &source, const orbelle_bmp_limits &limits, const Rows64 &rows,
                          bool runLength)
{
    // A run-length stream does not say how many pixels it paints (an end of picture paints them
    // all), and every read makes them all: its picture is held to the limits as what a whole read
    // of it writes, 4 bytes a pixel, whatever its source.
    if (runLength) {
        std::uint64_t made = 0;
        if (__builtin_mul_overflow(rows.width * rows.height, std::uint64_t{4}, &made) ||
            made > limits.max_bytes)
            return ORBELLE_BMP_OVER_LIMIT;
        if (source.lengthKnown)
            return ORBELLE_BMP_OK;
        const bool within = rows.width <= limits.max_width && rows.height <= limits.max_height &&
                            rows.offset <= limits.max_bytes;
        return within ? ORBELLE_BMP_OK : ORBELLE_BMP_OVER_LIMIT;
    }
    if (source.lengthKnown) {
        const std::uint64_t stored = source.length - rows.offset;
        if (rows.pixelBytes > stored || (rows.height - 1) > (stored - rows.pixelBytes) / rows.stride)
            return ORBELLE_BMP_TRUNCATED;
        return ORBELLE_BMP_OK;
    }
    std::uint64_t end = 0;
    if (rows.width > limits.max_width || rows.height > limits.max_height ||
        __builtin_mul_overflow(rows.stride, rows.height - 1, &end) ||
        __builtin_add_overflow(end, rows.offset + rows.pixelBytes, &end) || end > limits.max_bytes)
        return ORBELLE_BMP_OVER_LIMIT;
    return ORBELLE_BMP_OK;
}

} // namespace

orbelle_bmp_error readHeaders(const Source &source, const orbelle_bmp_limits &limits, BmpHeaders *h)
{
    *h = {};
    if (const orbelle_bmp_error why = readFileHeader(source, h); why != ORBELLE_BMP_OK)
        return why;
    if (const orbelle_bmp_error why = readInfoHeader(source, h); why != ORBELLE_BMP_OK)
        return why;
    return readTable(source, limits, h);
}

orbelle_bmp_error layRows(BmpHeaders *h, const Source &source, const orbelle_bmp_limits &limits,
                          RowLayout *rows)
{
    orbelle_bmp_info &info = h->info;
    const std::uint64_t offset = info.bf_off_bits;
    const InfoHeader &header = h->header;
    if (offset < header.headersEnd)
        return ORBELLE_BMP_OFFSET_IN_HEADERS;
    if (source.lengthKnown && offset > source.length)
        return ORBELLE_BMP_OFFSET_PAST_END;
    if (header.width <= 0 || header.height == 0)
        return ORBELLE_BMP_NO_PIXELS;
    const std::int64_t height = header.height;
    if (height > std::numeric_limits<int>::max())
        return ORBELLE_BMP_TOO_LARGE;
    info.height = static_cast<int>(height);
    info.top_down = header.topDown;

    // Width below 2^31 and at most 32 bits a pixel: these fit in 64 bits.
    const auto width = static_cast<std::uint64_t>(info.width);
    const unsigned bits = header.bitsPerPixel;
    const Rows64 wide{width, static_cast<std::uint64_t>(height), offset, (width * bits + 7) / 8,
                      paddedRowBytes(width, bits)};
    const bool runLength = header.storage == Storage::rle8 || header.storage == Storage::rle4;
    if (const orbelle_bmp_error why = fitRows(source, limits, wide, runLength); why != ORBELLE_BMP_OK)
        return why;
    // A stored row is read whole into scratch: it must be addressable. The picture need not be,
    // only each read's output (a shrunk read of any picture works on 32 bits).
    if (wide.stride > std::numeric_limits<std::size_t>::max())
        return ORBELLE_BMP_TOO_LARGE;
    *rows = {static_cast<std::size_t>(width),
             static_cast<std::size_t>(height),
             info.top_down != 0,
             offset,
             static_cast<std::size_t>(wide.pixelBytes),
             static_cast<std::size_t>(wide.stride)};
    return ORBELLE_BMP_OK;
}

} // namespace orbelle
