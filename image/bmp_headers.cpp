#include "bmp_headers.h"

#include <algorithm>
#include <cstddef>
#include <limits>

namespace orbelle {

namespace {

constexpr std::uint16_t kSignature = 0x4D42; // the letters B and M, read low byte first
constexpr std::uint32_t BI_BITFIELDS = 3;
constexpr std::size_t kFileHeaderBytes = 14;
constexpr std::size_t kInfoHeaderBytes = 40; // BITMAPINFOHEADER, the shortest the decoder takes
constexpr std::size_t kMaskBytes = 12;

// The one reader of fields: `bytes` bytes at p, low byte first, alike on hosts of either order.
std::uint32_t field(const unsigned char *p, unsigned bytes)
{
    std::uint32_t value = 0;
    for (unsigned i = 0; i < bytes; ++i)
        value |= static_cast<std::uint32_t>(p[i]) << (8 * i);
    return value;
}

// The file header, field by field; a field that the source ends inside is not read. bfSize decides
// nothing: many writers leave it 0.
orbelle_bmp_error readFileHeader(const Source &source, BmpHeaders *h)
{
    static constexpr unsigned kWidths[5] = {2, 4, 2, 2, 4}; // bfType, bfSize, bfReserved1, bfReserved2, bfOffBits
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

// The info header's first 40 bytes. Its size comes first and is looked at first: the 12-byte OS/2
// header has none of the fields after it, and its file may end within the 40 bytes.
orbelle_bmp_error readInfoHeader(const Source &source, BmpHeaders *h)
{
    unsigned char bytes[kInfoHeaderBytes];
    const std::size_t got = readSome(source, bytes, sizeof bytes);
    h->consumed += got;
    if (got < 4)
        return ORBELLE_BMP_TRUNCATED;
    orbelle_bmp_info &info = h->info;
    info.info_size = field(bytes, 4);
    if (info.info_size < kInfoHeaderBytes)
        return ORBELLE_BMP_HEADER_KIND;
    if (got < kInfoHeaderBytes || (source.lengthKnown && info.info_size > source.length - kFileHeaderBytes))
        return ORBELLE_BMP_TRUNCATED;
    h->signedHeight = static_cast<std::int32_t>(field(bytes + 8, 4));
    info.width = static_cast<std::int32_t>(field(bytes + 4, 4));
    info.bits_per_pixel = field(bytes + 14, 2);
    info.compression = field(bytes + 16, 4);
    h->stored = {info.bits_per_pixel, info.compression, field(bytes + 32, 4), {0, 0, 0}};
    info.colours = announcedColours(h->stored);
    h->end = kFileHeaderBytes + std::uint64_t{info.info_size};
    return ORBELLE_BMP_OK;
}

// Bit-field masks follow the info header's first 40 bytes, inside a longer header or after a
// 40-byte one; either way the pixels begin after them.
orbelle_bmp_error readMasks(const Source &source, BmpHeaders *h)
{
    if (h->info.compression != BI_BITFIELDS)
        return ORBELLE_BMP_OK;
    unsigned char bytes[kMaskBytes];
    const std::size_t got = readSome(source, bytes, sizeof bytes);
    h->consumed += got;
    if (got < sizeof bytes)
        return ORBELLE_BMP_TRUNCATED;
    for (int i = 0; i < 3; ++i)
        h->stored.masks[i] = field(bytes + 4 * i, 4);
    h->end = std::max<std::uint64_t>(h->end, kFileHeaderBytes + kInfoHeaderBytes + kMaskBytes);
    return ORBELLE_BMP_OK;
}

// Rows of the header's size from bfOffBits on within the source's known length (the last row may
// lack its padding), or within the limits where the length is unknown.
struct Rows64
{
    std::uint64_t width, height, offset, pixelBytes, stride;
};

orbelle_bmp_error fitRows(const Source &source, const orbelle_bmp_limits &limits, const Rows64 &rows)
{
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

orbelle_bmp_error readHeaders(const Source &source, BmpHeaders *h)
{
    *h = {};
    if (const orbelle_bmp_error why = readFileHeader(source, h); why != ORBELLE_BMP_OK)
        return why;
    if (const orbelle_bmp_error why = readInfoHeader(source, h); why != ORBELLE_BMP_OK)
        return why;
    return readMasks(source, h);
}

orbelle_bmp_error layRows(BmpHeaders *h, const Source &source, const orbelle_bmp_limits &limits, RowLayout *rows)
{
    orbelle_bmp_info &info = h->info;
    const std::uint64_t offset = info.bf_off_bits;
    if (offset < h->end)
        return ORBELLE_BMP_OFFSET_IN_HEADERS;
    if (source.lengthKnown && offset > source.length)
        return ORBELLE_BMP_OFFSET_PAST_END;
    if (info.width <= 0 || h->signedHeight == 0)
        return ORBELLE_BMP_NO_PIXELS;
    const std::int64_t signedHeight = h->signedHeight;
    const std::int64_t height = signedHeight < 0 ? -signedHeight : signedHeight;
    if (height > std::numeric_limits<int>::max())
        return ORBELLE_BMP_TOO_LARGE;
    info.height = static_cast<int>(height);
    info.top_down = signedHeight < 0;

    // Width below 2^31 and at most 4 bytes a pixel: these fit in 64 bits.
    const auto width = static_cast<std::uint64_t>(info.width);
    const Rows64 wide{width, static_cast<std::uint64_t>(height), offset, width * (info.bits_per_pixel / 8),
                      paddedRowBytes(width, info.bits_per_pixel)};
    if (const orbelle_bmp_error why = fitRows(source, limits, wide); why != ORBELLE_BMP_OK)
        return why;
    // The rows as 24-bit RGB must be addressable, as the first layout of the decoder had them.
    std::uint64_t rgbBytes = 0;
    if (__builtin_mul_overflow(paddedRowBytes(width), static_cast<std::uint64_t>(height), &rgbBytes) ||
        rgbBytes > std::numeric_limits<std::size_t>::max() ||
        rgbBytes > static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max()))
        return ORBELLE_BMP_TOO_LARGE;
    *rows = {static_cast<std::size_t>(width),      static_cast<std::size_t>(height),
             info.top_down != 0,                     offset,
             static_cast<std::size_t>(wide.pixelBytes), static_cast<std::size_t>(wide.stride)};
    return ORBELLE_BMP_OK;
}

} // namespace orbelle
