// BMP decoder: 24-bit pictures as stored, 16- and 32-bit ones converted to 24-bit RGB. It reads in
// the order a picture travels: the headers, the pixel format they give, where the rows lie (checked
// against the file's real length), the rows and where they go, and last the reader's two phases.
#include <orbelle/bmp.h>

#include "byte_order.h"
#include "channel_swap.h"
#include "file_position.h"
#include "picture_file.h"
#include "pixel_block.h"
#include "scale_down.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace orbelle {

namespace {

constexpr std::uint16_t kSignature = 0x4D42; // the letters B and M, read low byte first
constexpr std::uint32_t BI_RGB = 0;
constexpr std::uint32_t BI_BITFIELDS = 3;

constexpr std::uint64_t kFileHeaderBytes = 14;

// The info header as stored in the file (little-endian), read as one 40-byte block.
struct BITMAPINFOHEADER
{
    std::uint32_t biSize;
    std::int32_t biWidth;
    std::int32_t biHeight;
    std::uint16_t biPlanes;
    std::uint16_t biBitCount;
    std::uint32_t biCompression;
    std::uint32_t biSizeImage;
    std::int32_t biXPelsPerMeter;
    std::int32_t biYPelsPerMeter;
    std::uint32_t biClrUsed;
    std::uint32_t biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40, "the info header is read as one 40-byte block");

// What the headers say, in host order.
struct BmpHeaders
{
    BmpFileHeader bmfh;
    BITMAPINFOHEADER bmih;
    std::uint32_t masks[3]; // red, green, blue of a BI_BITFIELDS picture
    std::uint64_t end; // the offset where the headers, masks included, end
};

// Whether the stream gives what its length says it holds. A directory opens on some systems and
// then reads nothing; a /proc file says it is empty and yet gives bytes.
bool readable(FILE *f, std::uint64_t length)
{
    const int c = std::fgetc(f);
    if (c == EOF)
        return std::ferror(f) == 0;
    return length > 0 && std::ungetc(c, f) == c;
}

// A field of `bytes` bytes, low byte first, so that hosts of either byte order read it alike.
std::uint32_t readField(FILE *f, unsigned bytes)
{
    std::uint32_t value = 0;
    for (unsigned i = 0; i < bytes; ++i)
        value |= static_cast<std::uint32_t>(std::fgetc(f) & 0xFF) << (8 * i);
    return value;
}

// The file header, field by field; a field that the file ends inside is not read. bfSize decides
// nothing: many writers leave it 0, and the file's real length is known.
BmpError readFileHeader(FILE *f, std::uint64_t fileSize, BmpFileHeader *bmfh)
{
    static constexpr unsigned kWidths[5] = {2, 4, 2, 2,
                                            4}; // bfType, bfSize, bfReserved1, bfReserved2, bfOffBits
    std::uint32_t fields[5] = {0, 0, 0, 0, 0};
    std::uint64_t end = 0;
    int n = 0;
    for (; n < 5 && end + kWidths[n] <= fileSize; ++n) {
        end += kWidths[n];
        fields[n] = readField(f, kWidths[n]);
    }
    *bmfh = {static_cast<std::uint16_t>(fields[0]), fields[1], static_cast<std::uint16_t>(fields[2]),
             static_cast<std::uint16_t>(fields[3]), fields[4], n};
    // A file too short for the signature is still not a BMP file when its first byte says so.
    const bool signature =
        n > 0 ? bmfh->bfType == kSignature : fileSize == 0 || std::fgetc(f) == (kSignature & 0xFF);
    if (!signature)
        return BmpError::notBmp;
    return n < 5 ? BmpError::truncated : BmpError::none;
}

// The info header as one block. Its size comes first and is looked at first: the 12-byte OS/2
// header has none of the fields after it, and its file may end within the 40 bytes.
BmpError readInfoHeader(FILE *f, std::uint64_t fileSize, BITMAPINFOHEADER *bmih)
{
    const std::size_t got = std::fread(bmih, 1, sizeof *bmih, f);
    if (got < sizeof bmih->biSize)
        return BmpError::truncated;
    const std::uint32_t biSize = fromLittleEndian(bmih->biSize);
    if (biSize < sizeof *bmih)
        return BmpError::headerKind;
    if (got < sizeof *bmih || biSize > fileSize - kFileHeaderBytes)
        return BmpError::truncated;
    return BmpError::none;
}

void toHostOrder(BITMAPINFOHEADER *bmih)
{
    bmih->biSize = fromLittleEndian(bmih->biSize);
    bmih->biWidth = static_cast<std::int32_t>(fromLittleEndian(static_cast<std::uint32_t>(bmih->biWidth)));
    bmih->biHeight = static_cast<std::int32_t>(fromLittleEndian(static_cast<std::uint32_t>(bmih->biHeight)));
    bmih->biBitCount = fromLittleEndian(bmih->biBitCount);
    bmih->biCompression = fromLittleEndian(bmih->biCompression);
    bmih->biClrUsed = fromLittleEndian(bmih->biClrUsed);
}

// Everything before the pixels. Bit-field masks follow the info header's first 40 bytes, inside
// a longer header or after a 40-byte one; either way the pixels begin after them.
BmpError readHeaders(FILE *f, std::uint64_t fileSize, BmpHeaders *h)
{
    if (const BmpError why = readFileHeader(f, fileSize, &h->bmfh); why != BmpError::none)
        return why;
    if (const BmpError why = readInfoHeader(f, fileSize, &h->bmih); why != BmpError::none)
        return why;
    toHostOrder(&h->bmih);
    h->end = kFileHeaderBytes + h->bmih.biSize;
    std::fill(h->masks, h->masks + 3, 0);
    if (h->bmih.biCompression == BI_BITFIELDS) {
        if (std::fread(h->masks, sizeof h->masks, 1, f) != 1)
            return BmpError::truncated;
        for (std::uint32_t &mask : h->masks)
            mask = fromLittleEndian(mask);
        h->end = std::max(h->end, kFileHeaderBytes + sizeof h->bmih + sizeof h->masks);
    }
    return BmpError::none;
}

// Pictures with a colour table are not taken: the decoder only makes 3-byte pixels.
bool hasColourTable(const BITMAPINFOHEADER &bmih)
{
    std::int32_t nc = static_cast<std::int32_t>(bmih.biClrUsed);
    if (nc == 0) {
        switch (bmih.biBitCount) {
        case 1: nc = 2; break;
        case 4: nc = 16; break;
        case 8: nc = 256; break;
        default: nc = 0; break;
        }
    }
    return nc > 0;
}

// Whether the pixels can be read, and their masks: 24-bit ones need none, 16- and 32-bit ones
// have them in the file or, plain, take 5-5-5 and 8-8-8.
BmpError storedPixels(const BmpHeaders &h, std::uint32_t masks[3])
{
    static constexpr std::uint32_t kPlain16[3] = {0x7C00, 0x03E0, 0x001F};
    static constexpr std::uint32_t kPlain32[3] = {0x00FF0000, 0x0000FF00, 0x000000FF};
    if (hasColourTable(h.bmih))
        return BmpError::paletted;
    const bool bitfields = h.bmih.biCompression == BI_BITFIELDS;
    if (!bitfields && h.bmih.biCompression != BI_RGB)
        return BmpError::compressed;
    const unsigned bits = h.bmih.biBitCount;
    if (bits != 16 && bits != 32 && (bits != 24 || bitfields))
        return BmpError::bitCount;
    const std::uint32_t *from = bitfields ? h.masks : bits == 16 ? kPlain16 : kPlain32;
    std::copy(from, from + 3, masks);
    return BmpError::none;
}

// One colour channel of a 16- or 32-bit pixel: where it sits and how it widens to 8 bits, each
// value v of `max` rounded to the nearest of 255, halves up, whatever the channel's width.
struct Channel
{
    std::uint32_t mask;
    unsigned shift; // lowest bit of the mask
    std::uint64_t max; // the channel's largest value
    int byte; // the byte of the pixel that is exactly this channel, or -1
    unsigned char widen[256]; // for channels of up to 8 bits
};

struct PixelFormat
{
    unsigned bytes;
    Channel red, green, blue;
    bool wholeBytes; // each channel is one byte of the pixel, as in nearly every 32-bit file
};

unsigned char widened(std::uint64_t v, std::uint64_t max)
{
    return max == 0 ? 0 : static_cast<unsigned char>((v * 255 + max / 2) / max);
}

void setChannel(Channel *c, std::uint32_t mask, unsigned bytes)
{
    c->mask = mask;
    c->shift = 0;
    unsigned bits = 0;
    if (mask != 0) {
        while (!(mask >> c->shift & 1))
            ++c->shift;
        while (bits + c->shift < 32 && mask >> (c->shift + bits))
            ++bits;
    }
    c->max = (std::uint64_t{1} << bits) - 1;
    const bool isByte = mask == 0xFFu << c->shift && c->shift % 8 == 0 && c->shift / 8 < bytes;
    c->byte = isByte ? static_cast<int>(c->shift / 8) : -1;
    for (unsigned v = 0; v < 256; ++v)
        c->widen[v] = widened(std::min<std::uint64_t>(v, c->max), c->max);
}

unsigned char channelValue(const Channel &c, std::uint32_t pixel)
{
    const std::uint32_t v = (pixel & c.mask) >> c.shift;
    return c.max <= 0xFF ? c.widen[v] : widened(v, c.max);
}

PixelFormat pixelFormat(unsigned bitsPerPixel, const std::uint32_t masks[3])
{
    PixelFormat fmt{};
    fmt.bytes = bitsPerPixel / 8;
    if (fmt.bytes == 3)
        return fmt;
    setChannel(&fmt.red, masks[0], fmt.bytes);
    setChannel(&fmt.green, masks[1], fmt.bytes);
    setChannel(&fmt.blue, masks[2], fmt.bytes);
    fmt.wholeBytes = fmt.red.byte >= 0 && fmt.green.byte >= 0 && fmt.blue.byte >= 0;
    return fmt;
}

// Where the rows lie, in the file and in the block.
struct RowLayout
{
    std::size_t width;
    std::size_t height;
    bool topDown;
    std::uint64_t offset; // of the first row in the file
    std::size_t pixelBytes; // of one row's pixels in the file
    std::size_t fileStride; // of one row in the file, padding included
    std::size_t blockStride;
    std::size_t blockSize;
};

// Checks that rows of the header's size, starting at bfOffBits, lie within the file's real
// length and the address space, before anything is allocated. The last row may lack its padding.
BmpError layRows(const BmpHeader &h, std::uint64_t fileSize, RowLayout *rows)
{
    const std::uint64_t width = static_cast<std::uint64_t>(h.width);
    const std::uint64_t height = static_cast<std::uint64_t>(h.height);
    const unsigned bytes = h.bitsPerPixel / 8;
    const std::uint64_t offset = h.file.bfOffBits;
    // Width below 2^31 and at most 4 bytes a pixel: these fit in 64 bits.
    const std::uint64_t pixelBytes = width * bytes;
    const std::uint64_t fileStride = paddedRowBytes(width, h.bitsPerPixel);
    const std::uint64_t stored = fileSize - offset;
    if (pixelBytes > stored || (height - 1) > (stored - pixelBytes) / fileStride)
        return BmpError::truncated;

    const std::uint64_t blockStride = paddedRowBytes(width);
    std::uint64_t blockSize = 0;
    if (__builtin_mul_overflow(blockStride, height, &blockSize) ||
        blockSize > std::numeric_limits<std::size_t>::max() ||
        blockSize > static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max()))
        return BmpError::tooLarge;

    rows->width = static_cast<std::size_t>(width);
    rows->height = static_cast<std::size_t>(height);
    rows->topDown = h.topDown;
    rows->offset = offset;
    rows->pixelBytes = static_cast<std::size_t>(pixelBytes);
    rows->fileStride = static_cast<std::size_t>(fileStride);
    rows->blockStride = static_cast<std::size_t>(blockStride);
    rows->blockSize = static_cast<std::size_t>(blockSize);
    return BmpError::none;
}

// The picture's size and where its pixels begin, checked against the headers and the file.
BmpError checkSize(const BmpHeaders &h, std::uint64_t fileSize, BmpHeader *header)
{
    const std::uint64_t offset = h.bmfh.bfOffBits;
    if (offset < h.end)
        return BmpError::offsetInHeaders;
    if (offset > fileSize)
        return BmpError::offsetPastEnd;
    if (h.bmih.biWidth <= 0 || h.bmih.biHeight == 0)
        return BmpError::noPixels;
    const std::int64_t signedHeight = h.bmih.biHeight;
    const std::int64_t height = signedHeight < 0 ? -signedHeight : signedHeight;
    if (height > std::numeric_limits<int>::max())
        return BmpError::tooLarge;
    header->width = h.bmih.biWidth;
    header->height = static_cast<int>(height);
    header->topDown = signedHeight < 0;
    RowLayout rows{};
    return layRows(*header, fileSize, &rows);
}

// Widens count 16- or 32-bit pixels into red, green, blue bytes.
void convertPixels(const unsigned char *src, unsigned char *dst, std::size_t count, const PixelFormat &fmt)
{
    if (fmt.wholeBytes && fmt.bytes == 4) {
        pickChannels(src, dst, count, fmt.red.byte, fmt.green.byte, fmt.blue.byte);
        return;
    }
    if (fmt.wholeBytes) {
        const int r = fmt.red.byte, g = fmt.green.byte, b = fmt.blue.byte;
        for (std::size_t x = 0; x < count; ++x, src += fmt.bytes, dst += 3) {
            dst[0] = src[r];
            dst[1] = src[g];
            dst[2] = src[b];
        }
        return;
    }
    for (std::size_t x = 0; x < count; ++x, src += fmt.bytes, dst += 3) {
        std::uint32_t pixel = src[0] | static_cast<std::uint32_t>(src[1]) << 8;
        if (fmt.bytes == 4)
            pixel |= static_cast<std::uint32_t>(src[2]) << 16 | static_cast<std::uint32_t>(src[3]) << 24;
        dst[0] = channelValue(fmt.red, pixel);
        dst[1] = channelValue(fmt.green, pixel);
        dst[2] = channelValue(fmt.blue, pixel);
    }
}

// Makes count stored pixels red, green, blue at rgb, which may be where they are stored.
void toRgb(const unsigned char *stored, unsigned char *rgb, std::size_t count, const PixelFormat &fmt)
{
    if (fmt.bytes != 3) {
        convertPixels(stored, rgb, count, fmt);
        return;
    }
    if (rgb != stored)
        std::memcpy(rgb, stored, 3 * count);
    swapRedBlue(rgb, count);
}

// The file is read about this much at a time: few calls, and what was read still in cache when it
// is made red, green, blue. Several whole rows where they are shorter, a part of a row where they
// are longer, so that scratch stays small however wide the picture is.
constexpr std::size_t kReadBytes = std::size_t{256} << 10;

// The fast path, for the most common file: 24-bit rows stored bottom-up have the block's own
// layout, so they are read straight into it, many rows a call; only red and blue trade places.
BmpError readRgbBlock(FILE *f, const RowLayout &rows, unsigned char *block)
{
    const std::size_t perRead = std::max<std::size_t>(1, kReadBytes / rows.blockStride);
    const std::size_t lastPadding = rows.fileStride - rows.pixelBytes;
    for (std::size_t r = 0; r < rows.height; r += perRead) {
        const std::size_t count = std::min(perRead, rows.height - r);
        unsigned char *dst = block + r * rows.blockStride;
        const std::size_t wanted = count * rows.blockStride;
        const std::size_t got = std::fread(dst, 1, wanted, f);
        if (got < wanted - (r + count == rows.height ? lastPadding : 0))
            return BmpError::truncated;
        std::memset(dst + got, 0, wanted - got); // the padding the last row lacks
        for (std::size_t k = 0; k < count; ++k)
            swapRedBlue(dst + k * rows.blockStride, rows.width);
    }
    return BmpError::none;
}

// How the other loads read the file: `rows` whole rows a read, or `pixels` of one row.
struct Pieces
{
    std::size_t rows;
    std::size_t pixels;
    std::size_t bytes; // of scratch for one read, padding included
};

Pieces piecesOf(const RowLayout &layout, const PixelFormat &fmt)
{
    const bool wholeRows = layout.fileStride <= kReadBytes;
    Pieces p{};
    p.rows = wholeRows ? std::min(layout.height, kReadBytes / layout.fileStride) : 1;
    p.pixels = wholeRows ? layout.width : kReadBytes / fmt.bytes;
    p.bytes =
        (p.rows - 1) * layout.fileStride + p.pixels * fmt.bytes + (layout.fileStride - layout.pixelBytes);
    return p;
}

// Where the rows of a load go. Each sink says where the red, green, blue bytes of a piece of a
// row are to be made, and takes them once they are.

// Into the block, at the picture's own size: each row where it belongs, bottom row first.
struct BlockSink
{
    unsigned char *block;
    const RowLayout &rows;

    unsigned char *rgbFor(unsigned char *, std::size_t r, std::size_t x) const
    {
        return block + (rows.topDown ? rows.height - 1 - r : r) * rows.blockStride + 3 * x;
    }
    void take(unsigned char *rgb, std::size_t count, bool rowEnd) const
    {
        if (rowEnd)
            std::memset(rgb + 3 * count, 0, rows.blockStride - 3 * rows.width);
    }
};

// Through the scaler, for a smaller picture: 24-bit pixels become red, green, blue where they
// were read, the others in `apart`, a piece's worth of scratch.
struct ScalerSink
{
    RowScaler *scaler;
    unsigned char *apart;

    unsigned char *rgbFor(unsigned char *stored, std::size_t, std::size_t) const
    {
        return apart != nullptr ? apart : stored;
    }
    void take(unsigned char *rgb, std::size_t count, bool) const { scalePixels(scaler, rgb, count); }
};

// The row loop of every load but the fast path's: the file is read a piece at a time into
// scratch, and each row's part of the piece is made red, green, blue and handed to the sink.
template <typename Sink>
BmpError readRows(FILE *f, const RowLayout &rows, const PixelFormat &fmt, const Pieces &pieces,
                  const Sink &sink)
{
    auto *scratch = static_cast<unsigned char *>(std::malloc(pieces.bytes));
    if (scratch == nullptr)
        return BmpError::noMemory;
    const std::size_t padding = rows.fileStride - rows.pixelBytes;
    BmpError why = BmpError::none;
    for (std::size_t r = 0; why == BmpError::none && r < rows.height; r += pieces.rows) {
        const std::size_t n = std::min(pieces.rows, rows.height - r);
        for (std::size_t x = 0; x < rows.width; x += pieces.pixels) {
            const std::size_t count = std::min(pieces.pixels, rows.width - x);
            const bool rowEnd = x + count == rows.width;
            // A missing padding is the end of the file: the next row's read then falls short.
            const std::size_t needed = (n - 1) * rows.fileStride + count * fmt.bytes;
            if (std::fread(scratch, 1, needed + (rowEnd ? padding : 0), f) < needed) {
                why = BmpError::truncated;
                break;
            }
            for (std::size_t k = 0; k < n; ++k) {
                unsigned char *stored = scratch + k * rows.fileStride;
                unsigned char *rgb = sink.rgbFor(stored, r + k, x);
                toRgb(stored, rgb, count, fmt);
                sink.take(rgb, count, rowEnd);
            }
        }
    }
    std::free(scratch);
    return why;
}

// The picture at its own size.
BmpError readWhole(FILE *f, const RowLayout &rows, const PixelFormat &fmt, BmpPixels *pixels)
{
    unsigned char *block = allocatePixels(rows.blockSize);
    if (block == nullptr)
        return BmpError::noMemory;
    const BmpError why = fmt.bytes == 3 && !rows.topDown
                             ? readRgbBlock(f, rows, block)
                             : readRows(f, rows, fmt, piecesOf(rows, fmt), BlockSink{block, rows});
    if (why != BmpError::none) {
        std::free(block);
        return why;
    }
    *pixels = {block, static_cast<int>(rows.width), static_cast<int>(rows.height)};
    return BmpError::none;
}

// The picture shrunk to dw x dh while it is read: only a block of that size is ever taken, below
// the whole block's size, which fits.
BmpError readShrunk(FILE *f, const RowLayout &rows, const PixelFormat &fmt, std::size_t dw, std::size_t dh,
                    BmpPixels *pixels)
{
    const Pieces pieces = piecesOf(rows, fmt);
    unsigned char *block = allocatePixels(static_cast<std::size_t>(paddedRowBytes(dw)) * dh);
    unsigned char *apart =
        fmt.bytes == 3 ? nullptr : static_cast<unsigned char *>(std::malloc(3 * pieces.pixels));
    RowScaler *scaler = block == nullptr || (apart == nullptr && fmt.bytes != 3)
                            ? nullptr
                            : startScale(block, rows.width, rows.height, dw, dh, rows.topDown);
    const BmpError why =
        scaler == nullptr ? BmpError::noMemory : readRows(f, rows, fmt, pieces, ScalerSink{scaler, apart});
    finishScale(scaler);
    std::free(apart);
    if (why != BmpError::none) {
        std::free(block);
        return why;
    }
    *pixels = {block, static_cast<int>(dw), static_cast<int>(dh)};
    return BmpError::none;
}

} // namespace

const char *describe(BmpError error)
{
    switch (error) {
    case BmpError::none: return "The picture can be read"; // the viewer never meets it
    case BmpError::cannotOpen: return "Could not open input file"; // the viewer adds the name
    case BmpError::cannotRead: return "Cannot read the picture file";
    case BmpError::notBmp: return "Not a BMP file";
    case BmpError::truncated: return "Picture file is truncated";
    case BmpError::paletted: return "Cannot handle paletted image";
    case BmpError::compressed: return "Cannot handle compressed image";
    case BmpError::headerKind: return "Cannot handle this kind of BMP header";
    case BmpError::bitCount: return "Cannot handle this number of bits per pixel";
    case BmpError::offsetInHeaders: return "Picture data offset lies inside the headers";
    case BmpError::offsetPastEnd: return "Picture data offset lies beyond the end of the file";
    case BmpError::noPixels: return "Picture has no pixels";
    case BmpError::tooLarge: return "Picture is too large";
    case BmpError::noMemory: return "Not enough memory for the picture";
    case BmpError::sizeOutOfRange:
        return "The size asked for is not within the picture's own"; // the viewer never meets it
    case BmpError::notOpen: return "No picture is open"; // the viewer never meets it
    }
    return "Unknown error";
}

BmpReader::~BmpReader() { close(); }

void BmpReader::close()
{
    if (ownsStream_ && stream_ != nullptr)
        std::fclose(stream_);
    stream_ = nullptr;
    ownsStream_ = false;
    ready_ = false;
    header_ = {};
}

BmpError BmpReader::open(const char *path)
{
    close();
    FILE *f = nullptr;
    switch (openPictureFile(path, &f)) {
    case Opening::cannotOpen: return BmpError::cannotOpen;
    case Opening::notARegularFile: return BmpError::cannotRead;
    case Opening::regularFile: break;
    }
    const BmpError why = open(f);
    ownsStream_ = true;
    return why;
}

BmpError BmpReader::open(std::FILE *stream)
{
    close();
    stream_ = stream;
    if (!streamLength(stream, &fileSize_) || !readable(stream, fileSize_))
        return BmpError::cannotRead;
    BmpHeaders headers;
    const BmpError why = readHeaders(stream, fileSize_, &headers);
    header_.file = headers.bmfh;
    if (why != BmpError::none)
        return why;
    if (const BmpError format = storedPixels(headers, masks_); format != BmpError::none)
        return format;
    header_.bitsPerPixel = headers.bmih.biBitCount;
    if (const BmpError size = checkSize(headers, fileSize_, &header_); size != BmpError::none)
        return size;
    ready_ = true;
    return BmpError::none;
}

BmpError BmpReader::readPixels(int width, int height, BmpPixels *pixels)
{
    if (!ready_)
        return BmpError::notOpen;
    if (width < 1 || height < 1 || width > header_.width || height > header_.height)
        return BmpError::sizeOutOfRange;
    // The same layout open checked.
    RowLayout rows{};
    if (const BmpError why = layRows(header_, fileSize_, &rows); why != BmpError::none)
        return why;
    const PixelFormat fmt = pixelFormat(header_.bitsPerPixel, masks_);
    if (!seekStream(stream_, rows.offset))
        return BmpError::cannotRead;
    if (width == header_.width && height == header_.height)
        return readWhole(stream_, rows, fmt, pixels);
    return readShrunk(stream_, rows, fmt, static_cast<std::size_t>(width), static_cast<std::size_t>(height),
                      pixels);
}

} // namespace orbelle
