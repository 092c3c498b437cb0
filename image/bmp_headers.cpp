#include "bmp_headers.h"
#include "le_bytes.h"

#include <algorithm>
#include <cstddef>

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
    if (!signature) {
        // An icon's or a cursor's directory: reserved 0, then type 1 or 2.
        if (got >= 4 && bytes[0] == 0 && bytes[1] == 0 && (bytes[2] == 1 || bytes[2] == 2) && bytes[3] == 0) {
            h->iconType = bytes[2];
            std::copy_n(bytes, got, h->lead);
        }
        return ORBELLE_BMP_NOT_BMP;
    }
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

} // namespace

orbelle_bmp_error readHeaders(const Source &source, const orbelle_bmp_limits &limits, BmpHeaders *h)
{
    // All but the colour table's room, which only the entries read are ever taken from.
    h->info = {};
    h->header = {};
    h->consumed = 0;
    h->iconType = 0;
    std::fill_n(h->lead, sizeof h->lead, 0);
    if (const orbelle_bmp_error why = readFileHeader(source, h); why != ORBELLE_BMP_OK)
        return why;
    if (const orbelle_bmp_error why = readInfoHeader(source, h); why != ORBELLE_BMP_OK)
        return why;
    return readTable(source, limits, h);
}

} // namespace orbelle
