// BMP loader: 24-bit pictures as stored, 16- and 32-bit ones converted to 24-bit RGB. It reads in
// the order a picture travels: the headers, the pixel format they give, where the rows lie (checked
// against the file's real length), the rows, and last the entry points.
#include "bmp_loader.h"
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

namespace {

const char kCannotRead[] = "Cannot read the picture file\n";
const char kNotBmp[] = "Not a BMP file\n";
const char kTruncated[] = "Picture file is truncated\n";
const char kPaletted[] = "Cannot handle paletted image\n";
const char kOffsetInHeaders[] = "Picture data offset lies inside the headers\n";
const char kOffsetPastEnd[] = "Picture data offset lies beyond the end of the file\n";
const char kHeaderKind[] = "Cannot handle this kind of BMP header\n";
const char kCompressed[] = "Cannot handle compressed image\n";
const char kBitCount[] = "Cannot handle this number of bits per pixel\n";
const char kBadSize[] = "Picture has no pixels\n";
const char kTooLarge[] = "Picture is too large\n";
const char kNoMemory[] = "Not enough memory for the picture\n";

constexpr std::uint16_t kSignature = 0x4D42; // the letters B and M, read low byte first
constexpr std::uint32_t BI_RGB = 0;
constexpr std::uint32_t BI_BITFIELDS = 3;
constexpr bool kBigEndianHost = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;

// The two file header fields the loader keeps.
struct BITMAPFILEHEADER
{
    std::uint32_t bfSize;
    std::uint32_t bfOffBits;
};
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
    BITMAPFILEHEADER bmfh;
    BITMAPINFOHEADER bmih;
    std::uint32_t masks[3]; // red, green, blue of a BI_BITFIELDS picture
    std::uint64_t end; // the offset where the headers, masks included, end
};

// One byte of the stream; a missing byte reads as 0 and leaves the stream at its end.
unsigned readByte(FILE *f)
{
    const int c = std::fgetc(f);
    return c == EOF ? 0u : static_cast<unsigned>(c);
}

} // namespace

std::uint16_t readShortInt(FILE *f)
{
    const unsigned lo = readByte(f);
    const unsigned hi = readByte(f);
    const std::uint16_t value = static_cast<std::uint16_t>(lo | hi << 8);
    std::printf("si=%d\n", static_cast<int>(value));
    return value;
}

std::uint32_t readLongInt(FILE *f)
{
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= static_cast<std::uint32_t>(readByte(f)) << (8 * i);
    std::printf("l=%ld\n", static_cast<long>(static_cast<std::int32_t>(value)));
    return value;
}

std::uint32_t pc2mac(std::uint32_t a)
{
    return (a >> 24) | (a >> 8 & 0x0000FF00u) | (a << 8 & 0x00FF0000u) | (a << 24);
}

std::uint16_t pc2mac16(std::uint16_t a) { return static_cast<std::uint16_t>(a >> 8 | a << 8); }

namespace {

// Whether the stream gives what its length says it holds. A directory opens on some systems and
// then reads nothing; a /proc file says it is empty and yet gives bytes.
bool readable(FILE *f, std::uint64_t length)
{
    const int c = std::fgetc(f);
    if (c == EOF)
        return std::ferror(f) == 0;
    return length > 0 && std::ungetc(c, f) == c;
}

// The file header, field by field, each echoed; a field that the file ends inside is neither read
// nor echoed, so that nothing invented is printed. bfSize is kept but decides nothing: many
// writers leave it 0, and the file's real length is known.
const char *readFileHeader(FILE *f, std::uint64_t fileSize, BITMAPFILEHEADER *bmfh)
{
    const unsigned widths[5] = {2, 4, 2, 2, 4}; // bfType, bfSize, bfReserved1, bfReserved2, bfOffBits
    std::uint32_t fields[5] = {0, 0, 0, 0, 0};
    std::uint64_t end = 0;
    for (int i = 0; i < 5 && end + widths[i] <= fileSize; ++i) {
        end += widths[i];
        fields[i] = widths[i] == 2 ? readShortInt(f) : readLongInt(f);
    }
    if (end >= 2 && fields[0] != kSignature)
        return kNotBmp;
    if (end < kFileHeaderBytes)
        return kTruncated;
    bmfh->bfSize = fields[1];
    bmfh->bfOffBits = fields[4];
    return nullptr;
}

// The info header as one block. Its size comes first and is looked at first: the 12-byte OS/2
// header has none of the fields after it, and its file may end within the 40 bytes.
const char *readInfoHeader(FILE *f, std::uint64_t fileSize, BITMAPINFOHEADER *bmih)
{
    const std::size_t got = std::fread(bmih, 1, sizeof *bmih, f);
    if (got < sizeof bmih->biSize)
        return kTruncated;
    const std::uint32_t biSize = kBigEndianHost ? pc2mac(bmih->biSize) : bmih->biSize;
    if (biSize < sizeof *bmih)
        return kHeaderKind;
    if (got < sizeof *bmih || biSize > fileSize - kFileHeaderBytes)
        return kTruncated;
    return nullptr;
}

void toHostOrder(BITMAPINFOHEADER *bmih)
{
    if (!kBigEndianHost)
        return;
    bmih->biSize = pc2mac(bmih->biSize);
    bmih->biWidth = static_cast<std::int32_t>(pc2mac(static_cast<std::uint32_t>(bmih->biWidth)));
    bmih->biHeight = static_cast<std::int32_t>(pc2mac(static_cast<std::uint32_t>(bmih->biHeight)));
    bmih->biBitCount = pc2mac16(bmih->biBitCount);
    bmih->biCompression = pc2mac(bmih->biCompression);
    bmih->biClrUsed = pc2mac(bmih->biClrUsed);
}

// Everything before the pixels. Bit-field masks follow the info header's first 40 bytes, inside
// a longer header or after a 40-byte one; either way the pixels begin after them.
const char *readHeaders(FILE *f, std::uint64_t fileSize, BmpHeaders *h)
{
    if (const char *why = readFileHeader(f, fileSize, &h->bmfh))
        return why;
    if (const char *why = readInfoHeader(f, fileSize, &h->bmih))
        return why;
    toHostOrder(&h->bmih);
    h->end = kFileHeaderBytes + h->bmih.biSize;
    std::fill(h->masks, h->masks + 3, 0);
    if (h->bmih.biCompression == BI_BITFIELDS) {
        if (std::fread(h->masks, sizeof h->masks, 1, f) != 1)
            return kTruncated;
        for (std::uint32_t &mask : h->masks)
            mask = kBigEndianHost ? pc2mac(mask) : mask;
        h->end = std::max(h->end, kFileHeaderBytes + sizeof h->bmih + sizeof h->masks);
    }
    return nullptr;
}

// One colour channel of a 16- or 32-bit pixel: where it sits and how it widens to 8 bits.
struct Channel
{
    std::uint32_t mask;
    unsigned shift; // lowest bit of the mask
    unsigned drop; // low bits dropped so that at most 8 remain
    int byte; // the byte of the pixel that is exactly this channel, or -1
    unsigned char widen[256];
};

struct PixelFormat
{
    unsigned bytes;
    Channel red, green, blue;
    bool wholeBytes; // each channel is one byte of the pixel, as in nearly every 32-bit file
};

// Fills in where a channel's bits lie in a pixel of `bytes` bytes and a table that scales them
// to 0..255.
void setChannel(Channel *c, std::uint32_t mask, unsigned bytes)
{
    c->mask = mask;
    c->shift = 0;
    c->drop = 0;
    unsigned bits = 0;
    if (mask != 0) {
        while (!(mask >> c->shift & 1))
            ++c->shift;
        while (bits + c->shift < 32 && mask >> (c->shift + bits))
            ++bits;
    }
    const bool isByte = mask == 0xFFu << c->shift && c->shift % 8 == 0 && c->shift / 8 < bytes;
    c->byte = isByte ? static_cast<int>(c->shift / 8) : -1;
    if (bits > 8) {
        c->drop = bits - 8;
        bits = 8;
    }
    const unsigned max = (1u << bits) - 1;
    for (unsigned v = 0; v < 256; ++v)
        c->widen[v] = max == 0 ? 0 : static_cast<unsigned char>((v * 255 + max / 2) / max);
}

unsigned char channelValue(const Channel &c, std::uint32_t pixel)
{
    return c.widen[((pixel & c.mask) >> c.shift >> c.drop) & 0xFF];
}

// Pictures with a colour table are not taken: the viewer only knows 3-byte pixels.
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

// How the pixels are stored, or why they cannot be read: 24-bit ones as they are, 16- and 32-bit
// ones through masks, which plain pictures take as 5-5-5 and 8-8-8.
const char *pixelFormat(const BmpHeaders &h, PixelFormat *fmt)
{
    static constexpr std::uint32_t kPlain16[3] = {0x7C00, 0x03E0, 0x001F};
    static constexpr std::uint32_t kPlain32[3] = {0x00FF0000, 0x0000FF00, 0x000000FF};
    if (hasColourTable(h.bmih))
        return kPaletted;
    const bool bitfields = h.bmih.biCompression == BI_BITFIELDS;
    if (!bitfields && h.bmih.biCompression != BI_RGB)
        return kCompressed;
    const unsigned bits = h.bmih.biBitCount;
    if (bits != 16 && bits != 32 && (bits != 24 || bitfields))
        return kBitCount;
    fmt->bytes = bits / 8;
    fmt->wholeBytes = false;
    if (bits == 24)
        return nullptr;
    const std::uint32_t *masks = bitfields ? h.masks : bits == 16 ? kPlain16 : kPlain32;
    setChannel(&fmt->red, masks[0], fmt->bytes);
    setChannel(&fmt->green, masks[1], fmt->bytes);
    setChannel(&fmt->blue, masks[2], fmt->bytes);
    fmt->wholeBytes = fmt->red.byte >= 0 && fmt->green.byte >= 0 && fmt->blue.byte >= 0;
    return nullptr;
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

// Checks where the pixels begin and how many there are against the file's real length and the
// address space, before anything is allocated. The last row may lack its padding.
const char *rowLayout(const BmpHeaders &h, const PixelFormat &fmt, std::uint64_t fileSize, RowLayout *rows)
{
    const std::uint64_t offset = h.bmfh.bfOffBits;
    if (offset < h.end)
        return kOffsetInHeaders;
    if (offset > fileSize)
        return kOffsetPastEnd;
    if (h.bmih.biWidth <= 0 || h.bmih.biHeight == 0)
        return kBadSize;
    const std::uint64_t width = static_cast<std::uint64_t>(h.bmih.biWidth);
    const std::int64_t signedHeight = h.bmih.biHeight;
    const std::uint64_t height = static_cast<std::uint64_t>(signedHeight < 0 ? -signedHeight : signedHeight);
    if (height > static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
        return kTooLarge;

    // Width below 2^31 and at most 4 bytes a pixel: these fit in 64 bits.
    const std::uint64_t pixelBytes = width * fmt.bytes;
    const std::uint64_t fileStride = paddedRowBytes(width, 8 * fmt.bytes);
    const std::uint64_t stored = fileSize - offset;
    if (pixelBytes > stored || (height - 1) > (stored - pixelBytes) / fileStride)
        return kTruncated;

    const std::uint64_t blockStride = paddedRowBytes(width);
    std::uint64_t blockSize = 0;
    if (__builtin_mul_overflow(blockStride, height, &blockSize) ||
        blockSize > std::numeric_limits<std::size_t>::max() ||
        blockSize > static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max()))
        return kTooLarge;

    rows->width = static_cast<std::size_t>(width);
    rows->height = static_cast<std::size_t>(height);
    rows->topDown = signedHeight < 0;
    rows->offset = offset;
    rows->pixelBytes = static_cast<std::size_t>(pixelBytes);
    rows->fileStride = static_cast<std::size_t>(fileStride);
    rows->blockStride = static_cast<std::size_t>(blockStride);
    rows->blockSize = static_cast<std::size_t>(blockSize);
    return nullptr;
}

// Widens count 16- or 32-bit pixels into red, green, blue bytes.
void convertPixels(const unsigned char *src, unsigned char *dst, std::size_t count, const PixelFormat &fmt)
{
    if (fmt.wholeBytes && fmt.bytes == 4) {
        orbelle::pickChannels(src, dst, count, fmt.red.byte, fmt.green.byte, fmt.blue.byte);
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
    orbelle::swapRedBlue(rgb, count);
}

// Where the r-th row of the file lands: the block holds the bottom row first.
unsigned char *blockRow(unsigned char *block, const RowLayout &rows, std::size_t r)
{
    return block + (rows.topDown ? rows.height - 1 - r : r) * rows.blockStride;
}

// The file is read about this much at a time: few calls, and what was read still in cache when it
// is made red, green, blue. Several whole rows where they are shorter, a part of a row where they
// are longer, so that scratch stays small however wide the picture is.
constexpr std::size_t kReadBytes = std::size_t{256} << 10;

// The fast path, for the most common file: 24-bit rows stored bottom-up have the block's own
// layout, so they are read straight into it, many rows a call; only red and blue trade places.
const char *readRgbBlock(FILE *f, const RowLayout &rows, unsigned char *block)
{
    const std::size_t perRead = std::max<std::size_t>(1, kReadBytes / rows.blockStride);
    const std::size_t lastPadding = rows.fileStride - rows.pixelBytes;
    for (std::size_t r = 0; r < rows.height; r += perRead) {
        const std::size_t count = std::min(perRead, rows.height - r);
        unsigned char *dst = block + r * rows.blockStride;
        const std::size_t wanted = count * rows.blockStride;
        const std::size_t got = std::fread(dst, 1, wanted, f);
        if (got < wanted - (r + count == rows.height ? lastPadding : 0))
            return kTruncated;
        std::memset(dst + got, 0, wanted - got); // the padding the last row lacks
        for (std::size_t k = 0; k < count; ++k)
            orbelle::swapRedBlue(dst + k * rows.blockStride, rows.width);
    }
    return nullptr;
}

// Where the rows go: into the block, for a load at the picture's own size, or through the scaler.
struct Destination
{
    unsigned char *block;
    orbelle::RowScaler *scaler;
};

// The row loop of every load but the fast path's: the file is read a piece at a time into
// scratch, and each row's part of the piece is made red, green, blue and handed on.
const char *readRows(FILE *f, const RowLayout &rows, const PixelFormat &fmt, const Destination &to)
{
    const bool wholeRows = rows.fileStride <= kReadBytes;
    const std::size_t rowsPerRead = wholeRows ? std::min(rows.height, kReadBytes / rows.fileStride) : 1;
    const std::size_t piecePixels = wholeRows ? rows.width : kReadBytes / fmt.bytes;
    const std::size_t padding = rows.fileStride - rows.pixelBytes;
    const std::size_t storedBytes = (rowsPerRead - 1) * rows.fileStride + piecePixels * fmt.bytes + padding;
    // 24-bit pixels become red, green, blue where they are; the others beside them.
    const bool rgbApart = to.block == nullptr && fmt.bytes != 3;
    unsigned char *scratch =
        static_cast<unsigned char *>(std::malloc(storedBytes + (rgbApart ? 3 * piecePixels : 0)));
    if (scratch == nullptr)
        return kNoMemory;
    const char *why = nullptr;
    for (std::size_t r = 0; why == nullptr && r < rows.height; r += rowsPerRead) {
        const std::size_t n = std::min(rowsPerRead, rows.height - r);
        for (std::size_t x = 0; x < rows.width; x += piecePixels) {
            const std::size_t count = std::min(piecePixels, rows.width - x);
            const bool rowEnd = x + count == rows.width;
            // A missing padding is the end of the file: the next row's read then falls short.
            const std::size_t needed = (n - 1) * rows.fileStride + count * fmt.bytes;
            if (std::fread(scratch, 1, needed + (rowEnd ? padding : 0), f) < needed) {
                why = kTruncated;
                break;
            }
            for (std::size_t k = 0; k < n; ++k) {
                unsigned char *stored = scratch + k * rows.fileStride;
                unsigned char *rgb = to.block != nullptr ? blockRow(to.block, rows, r + k) + 3 * x
                                     : rgbApart          ? scratch + storedBytes
                                                         : stored;
                toRgb(stored, rgb, count, fmt);
                if (to.scaler != nullptr)
                    orbelle::scalePixels(to.scaler, rgb, count);
                else if (rowEnd)
                    std::memset(rgb + 3 * count, 0, rows.blockStride - 3 * rows.width);
            }
        }
    }
    std::free(scratch);
    return why;
}

// The picture at its own size.
const char *readWhole(FILE *f, const RowLayout &rows, const PixelFormat &fmt, BmpPicture *pic)
{
    unsigned char *lpBitmapBits = allocatePixels(rows.blockSize);
    if (lpBitmapBits == nullptr)
        return kNoMemory;
    const char *why = fmt.bytes == 3 && !rows.topDown ? readRgbBlock(f, rows, lpBitmapBits)
                                                      : readRows(f, rows, fmt, {lpBitmapBits, nullptr});
    if (why != nullptr) {
        std::free(lpBitmapBits);
        return why;
    }
    pic->lpBitmapBits = lpBitmapBits;
    pic->width = static_cast<int>(rows.width);
    pic->height = static_cast<int>(rows.height);
    return nullptr;
}

// The picture shrunk to fw x fh while it is read: only a block of that size is ever taken, below
// the whole block's size, which fits.
const char *readFitted(FILE *f, const RowLayout &rows, const PixelFormat &fmt, int fw, int fh,
                       BmpPicture *pic)
{
    const std::size_t dw = static_cast<std::size_t>(fw), dh = static_cast<std::size_t>(fh);
    unsigned char *lpBitmapBits = allocatePixels(static_cast<std::size_t>(paddedRowBytes(dw)) * dh);
    orbelle::RowScaler *scaler =
        lpBitmapBits == nullptr
            ? nullptr
            : orbelle::startScale(lpBitmapBits, rows.width, rows.height, dw, dh, rows.topDown);
    const char *why = scaler == nullptr ? kNoMemory : readRows(f, rows, fmt, {nullptr, scaler});
    orbelle::finishScale(scaler);
    if (why != nullptr) {
        std::free(lpBitmapBits);
        return why;
    }
    pic->lpBitmapBits = lpBitmapBits;
    pic->width = fw;
    pic->height = fh;
    return nullptr;
}

} // namespace

const char *ReadBmp(FILE *f, BmpPicture *pic) { return ReadFittedBmp(f, nullptr, pic); }

const char *ReadFittedBmp(FILE *f, FitRule fit, BmpPicture *pic)
{
    std::uint64_t fileSize = 0;
    if (!streamLength(f, &fileSize) || !readable(f, fileSize))
        return kCannotRead;
    BmpHeaders headers;
    if (const char *why = readHeaders(f, fileSize, &headers))
        return why;
    PixelFormat fmt;
    if (const char *why = pixelFormat(headers, &fmt))
        return why;
    RowLayout rows;
    if (const char *why = rowLayout(headers, fmt, fileSize, &rows))
        return why;
    if (!seekStream(f, rows.offset))
        return kCannotRead;

    const int w = static_cast<int>(rows.width), h = static_cast<int>(rows.height);
    int fw = w;
    int fh = h;
    if (fit != nullptr)
        fit(w, h, &fw, &fh);
    const bool smaller = fw >= 1 && fh >= 1 && fw <= w && fh <= h && (fw < w || fh < h);
    return smaller ? readFitted(f, rows, fmt, fw, fh, pic) : readWhole(f, rows, fmt, pic);
}

unsigned char *LoadBmp(const char *fn, int *wi, int *hi) { return LoadFittedBmp(fn, nullptr, wi, hi); }

unsigned char *LoadFittedBmp(const char *fn, FitRule fit, int *wi, int *hi)
{
    FILE *f = nullptr;
    const Opening opened = openPictureFile(fn, &f);
    if (opened == Opening::cannotOpen) {
        std::printf("Could not open input file [%s]\n", fn);
        std::exit(EXIT_FAILURE);
    }
    BmpPicture pic;
    const char *why = opened == Opening::notARegularFile ? kCannotRead : ReadFittedBmp(f, fit, &pic);
    if (f != nullptr)
        std::fclose(f);
    if (why != nullptr) {
        std::fputs(why, stdout);
        std::exit(EXIT_FAILURE);
    }
    *wi = pic.width;
    *hi = pic.height;
    return pic.lpBitmapBits;
}
