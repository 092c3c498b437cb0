// BMP loader: 24-bit pictures as stored, 16- and 32-bit ones converted to 24-bit RGB.
#include "bmp_loader.h"
#include "channel_swap.h"
#include "file_position.h"
#include "pixel_block.h"
#include "scale_down.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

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

// The two file header fields the loader keeps.
struct BITMAPFILEHEADER
{
    std::uint32_t bfSize;
    std::uint32_t bfOffBits;
};

constexpr std::uint16_t kSignature = 0x4D42; // the letters B and M, read low byte first
constexpr std::uint32_t BI_RGB = 0;
constexpr std::uint32_t BI_BITFIELDS = 3;
constexpr bool kBigEndianHost = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;

const char kCannotRead[] = "Cannot read the picture file\n";
const char kNotBmp[] = "Not a BMP file\n";
const char kTruncated[] = "Picture file is truncated\n";
const char kPaletted[] = "Cannot handle paletted image\n";
const char kOffsetPastEnd[] = "Picture data offset lies beyond the end of the file\n";
const char kHeaderKind[] = "Cannot handle this kind of BMP header\n";
const char kCompressed[] = "Cannot handle compressed image\n";
const char kBitCount[] = "Cannot handle this number of bits per pixel\n";
const char kBadSize[] = "Picture has no pixels\n";
const char kTooLarge[] = "Picture is too large\n";
const char kNoMemory[] = "Not enough memory for the picture\n";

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

// Fills in where a channel's bits are and a table that scales them to 0..255.
void setChannel(Channel *c, std::uint32_t mask)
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
    c->byte = mask == 0xFFu << c->shift && c->shift % 8 == 0 ? static_cast<int>(c->shift / 8) : -1;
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

// Where the channels of a pixel are.
const char *pixelLayout(const BITMAPINFOHEADER &bmih, const std::uint32_t masks[3], PixelFormat *fmt)
{
    const unsigned bits = bmih.biBitCount;
    if (bmih.biCompression == BI_RGB) {
        if (bits == 24) {
            fmt->bytes = 3;
            return nullptr;
        }
        if (bits == 16) {
            fmt->bytes = 2;
            setChannel(&fmt->red, 0x7C00);
            setChannel(&fmt->green, 0x03E0);
            setChannel(&fmt->blue, 0x001F);
            return nullptr;
        }
        if (bits == 32) {
            fmt->bytes = 4;
            setChannel(&fmt->red, 0x00FF0000);
            setChannel(&fmt->green, 0x0000FF00);
            setChannel(&fmt->blue, 0x000000FF);
            return nullptr;
        }
        return kBitCount;
    }
    if (bmih.biCompression == BI_BITFIELDS) {
        if (bits != 16 && bits != 32)
            return kBitCount;
        fmt->bytes = bits / 8;
        setChannel(&fmt->red, masks[0]);
        setChannel(&fmt->green, masks[1]);
        setChannel(&fmt->blue, masks[2]);
        return nullptr;
    }
    return kCompressed;
}

bool isByteOf(const Channel &c, unsigned bytes)
{
    return c.byte >= 0 && static_cast<unsigned>(c.byte) < bytes;
}

// Works out how pixels are stored, or says why the picture cannot be read.
const char *pixelFormat(const BITMAPINFOHEADER &bmih, const std::uint32_t masks[3], PixelFormat *fmt)
{
    if (const char *why = pixelLayout(bmih, masks, fmt))
        return why;
    fmt->wholeBytes = fmt->bytes != 3 && isByteOf(fmt->red, fmt->bytes) && isByteOf(fmt->green, fmt->bytes) &&
                      isByteOf(fmt->blue, fmt->bytes);
    return nullptr;
}

// One byte of the stream; a missing byte reads as 0 and leaves the stream at its end.
unsigned readByte(FILE *f)
{
    const int c = std::fgetc(f);
    return c == EOF ? 0u : static_cast<unsigned>(c);
}

// Whether the stream gives bytes at all: a directory opens on some systems and then reads nothing.
bool readable(FILE *f)
{
    const int c = std::fgetc(f);
    if (c == EOF)
        return std::ferror(f) == 0;
    return std::ungetc(c, f) == c;
}

// The file header, field by field, each echoed; a field that the file ends inside is neither read
// nor echoed, so that nothing invented is printed.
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
    if (end < 14)
        return kTruncated;
    bmfh->bfSize = fields[1];
    bmfh->bfOffBits = fields[4];
    return nullptr;
}

// The info header's size comes first: the 12-byte OS/2 header has none of the fields after it.
const char *readInfoHeader(FILE *f, BITMAPINFOHEADER *bmih)
{
    if (std::fread(&bmih->biSize, sizeof bmih->biSize, 1, f) != 1)
        return kTruncated;
    if ((kBigEndianHost ? pc2mac(bmih->biSize) : bmih->biSize) < sizeof *bmih)
        return kHeaderKind;
    unsigned char *rest = reinterpret_cast<unsigned char *>(bmih) + offsetof(BITMAPINFOHEADER, biWidth);
    if (std::fread(rest, sizeof *bmih - offsetof(BITMAPINFOHEADER, biWidth), 1, f) != 1)
        return kTruncated;
    return nullptr;
}

void toHostOrder(BITMAPINFOHEADER *bmih, std::uint32_t masks[3])
{
    if (!kBigEndianHost)
        return;
    bmih->biSize = pc2mac(bmih->biSize);
    bmih->biWidth = static_cast<std::int32_t>(pc2mac(static_cast<std::uint32_t>(bmih->biWidth)));
    bmih->biHeight = static_cast<std::int32_t>(pc2mac(static_cast<std::uint32_t>(bmih->biHeight)));
    bmih->biBitCount = pc2mac16(bmih->biBitCount);
    bmih->biCompression = pc2mac(bmih->biCompression);
    bmih->biClrUsed = pc2mac(bmih->biClrUsed);
    for (int i = 0; i < 3; ++i)
        masks[i] = pc2mac(masks[i]);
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

// Widens one row of 16- or 32-bit pixels into red, green, blue bytes.
void convertRow(const unsigned char *src, unsigned char *dst, std::size_t width, const PixelFormat &fmt)
{
    if (fmt.wholeBytes && fmt.bytes == 4) {
        pickChannels(src, dst, width, fmt.red.byte, fmt.green.byte, fmt.blue.byte);
        return;
    }
    if (fmt.wholeBytes) {
        const int r = fmt.red.byte, g = fmt.green.byte, b = fmt.blue.byte;
        for (std::size_t x = 0; x < width; ++x, src += fmt.bytes, dst += 3) {
            dst[0] = src[r];
            dst[1] = src[g];
            dst[2] = src[b];
        }
        return;
    }
    for (std::size_t x = 0; x < width; ++x, src += fmt.bytes, dst += 3) {
        std::uint32_t pixel = src[0] | static_cast<std::uint32_t>(src[1]) << 8;
        if (fmt.bytes == 4)
            pixel |= static_cast<std::uint32_t>(src[2]) << 16 | static_cast<std::uint32_t>(src[3]) << 24;
        dst[0] = channelValue(fmt.red, pixel);
        dst[1] = channelValue(fmt.green, pixel);
        dst[2] = channelValue(fmt.blue, pixel);
    }
}

// The layout of the pixel rows, in the file and in the block.
struct RowLayout
{
    std::size_t width;
    std::size_t height;
    bool topDown;
    std::size_t fileStride;
    std::size_t blockStride;
    std::size_t blockSize;
};

// Checks the picture's size against the file and the address space before anything is allocated.
const char *rowLayout(const BITMAPINFOHEADER &bmih, std::uint32_t bfOffBits, std::uint64_t fileSize,
                      RowLayout *rows)
{
    if (bmih.biWidth <= 0 || bmih.biHeight == 0)
        return kBadSize;
    const std::uint64_t width = static_cast<std::uint64_t>(bmih.biWidth);
    const std::int64_t signedHeight = bmih.biHeight;
    const std::uint64_t height = static_cast<std::uint64_t>(signedHeight < 0 ? -signedHeight : signedHeight);
    if (height > static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
        return kTooLarge;

    // Width below 2^31 and at most 32 bits a pixel: these products fit in 64 bits.
    const std::uint64_t fileStride = (width * bmih.biBitCount + 31) / 32 * 4;
    const std::uint64_t blockStride = (width * 3 + 3) / 4 * 4;
    if (bfOffBits > fileSize || fileStride > (fileSize - bfOffBits) / height)
        return kTruncated;

    std::uint64_t blockSize = 0;
    if (__builtin_mul_overflow(blockStride, height, &blockSize) ||
        blockSize > std::numeric_limits<std::size_t>::max() ||
        blockSize > static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max()))
        return kTooLarge;

    rows->width = static_cast<std::size_t>(width);
    rows->height = static_cast<std::size_t>(height);
    rows->topDown = signedHeight < 0;
    rows->fileStride = static_cast<std::size_t>(fileStride);
    rows->blockStride = static_cast<std::size_t>(blockStride);
    rows->blockSize = static_cast<std::size_t>(blockSize);
    return nullptr;
}

// Where the r-th row of the file lands: the block holds the bottom row first.
unsigned char *blockRow(unsigned char *block, const RowLayout &rows, std::size_t r)
{
    return block + (rows.topDown ? rows.height - 1 - r : r) * rows.blockStride;
}

// About this much is read at a time: few calls, and the rows are still in cache for the swap.
constexpr std::size_t kReadBytes = std::size_t{256} << 10;

// 24-bit rows already have the block's layout, so they are read straight into it, several at a
// time when they are stored bottom-up; only red and blue then trade places.
const char *readRgbRows(FILE *f, const RowLayout &rows, unsigned char *block)
{
    const std::size_t perRead = rows.topDown ? 1 : std::max<std::size_t>(1, kReadBytes / rows.blockStride);
    for (std::size_t r = 0; r < rows.height; r += perRead) {
        const std::size_t count = std::min(perRead, rows.height - r);
        unsigned char *dst = blockRow(block, rows, r);
        if (std::fread(dst, rows.blockStride, count, f) != count)
            return kTruncated;
        for (std::size_t k = 0; k < count; ++k)
            swapRedBlue(dst + k * rows.blockStride, rows.width);
    }
    return nullptr;
}

// 16- and 32-bit rows are read several at a time into scratch and widened into the block.
const char *readConvertedRows(FILE *f, const RowLayout &rows, const PixelFormat &fmt, unsigned char *block)
{
    const std::size_t perRead = std::max<std::size_t>(1, kReadBytes / rows.fileStride);
    unsigned char *scratch =
        static_cast<unsigned char *>(std::malloc(std::min(perRead, rows.height) * rows.fileStride));
    if (scratch == nullptr)
        return kNoMemory;
    const std::size_t padding = rows.blockStride - 3 * rows.width;
    const char *why = nullptr;
    for (std::size_t r = 0; r < rows.height; r += perRead) {
        const std::size_t count = std::min(perRead, rows.height - r);
        if (std::fread(scratch, rows.fileStride, count, f) != count) {
            why = kTruncated;
            break;
        }
        for (std::size_t k = 0; k < count; ++k) {
            unsigned char *dst = blockRow(block, rows, r + k);
            convertRow(scratch + k * rows.fileStride, dst, rows.width, fmt);
            std::memset(dst + 3 * rows.width, 0, padding);
        }
    }
    std::free(scratch);
    return why;
}

// Reads every row into the block, bottom row first, as red, green, blue.
const char *readRows(FILE *f, const RowLayout &rows, const PixelFormat &fmt, unsigned char *block)
{
    return fmt.bytes == 3 ? readRgbRows(f, rows, block) : readConvertedRows(f, rows, fmt, block);
}

// A fitted load: the file's rows, a few at a time, turned into red, green, blue in scratch and
// handed to the scaler in the file's order, so that the picture is never whole in memory.
const char *scaleRows(FILE *f, const RowLayout &rows, const PixelFormat &fmt, RowScaler *scaler)
{
    const std::size_t perRead = std::max<std::size_t>(1, kReadBytes / rows.fileStride);
    unsigned char *scratch =
        static_cast<unsigned char *>(std::malloc(std::min(perRead, rows.height) * rows.fileStride));
    unsigned char *rgb = fmt.bytes == 3 ? nullptr : static_cast<unsigned char *>(std::malloc(3 * rows.width));
    const char *why = scratch == nullptr || (fmt.bytes != 3 && rgb == nullptr) ? kNoMemory : nullptr;
    for (std::size_t r = 0; why == nullptr && r < rows.height; r += perRead) {
        const std::size_t count = std::min(perRead, rows.height - r);
        if (std::fread(scratch, rows.fileStride, count, f) != count) {
            why = kTruncated;
            break;
        }
        for (std::size_t k = 0; k < count; ++k) {
            unsigned char *row = scratch + k * rows.fileStride;
            if (rgb == nullptr)
                swapRedBlue(row, rows.width);
            else
                convertRow(row, rgb, rows.width, fmt);
            scaleRow(scaler, rgb == nullptr ? row : rgb);
        }
    }
    std::free(rgb);
    std::free(scratch);
    return why;
}

// Everything before the pixels: the headers read, echoed and checked, and the stream at the
// first row.
const char *readLayout(FILE *f, PixelFormat *fmt, RowLayout *rows)
{
    std::uint64_t fileSize = 0;
    if (!streamLength(f, &fileSize) || !readable(f))
        return kCannotRead;

    BITMAPFILEHEADER bmfh;
    if (const char *why = readFileHeader(f, fileSize, &bmfh))
        return why;
    BITMAPINFOHEADER bmih;
    if (const char *why = readInfoHeader(f, &bmih))
        return why;
    // Bit-field masks follow the first 40 bytes, after a short header or inside a longer one.
    std::uint32_t masks[3] = {0, 0, 0};
    const bool haveMasks = std::fread(masks, sizeof masks, 1, f) == 1;
    toHostOrder(&bmih, masks);

    if (hasColourTable(bmih))
        return kPaletted;
    const std::int64_t imagesize = static_cast<std::int64_t>(bmfh.bfSize) - bmfh.bfOffBits;
    if (imagesize < 0)
        return kOffsetPastEnd;
    if (bmih.biCompression == BI_BITFIELDS && !haveMasks)
        return kTruncated;

    if (const char *why = pixelFormat(bmih, masks, fmt))
        return why;
    if (const char *why = rowLayout(bmih, bmfh.bfOffBits, fileSize, rows))
        return why;
    if (!seekStream(f, bmfh.bfOffBits))
        return kCannotRead;
    return nullptr;
}

// The picture at its own size.
const char *readWhole(FILE *f, const RowLayout &rows, const PixelFormat &fmt, BmpPicture *pic)
{
    unsigned char *lpBitmapBits = allocatePixels(rows.blockSize);
    if (lpBitmapBits == nullptr)
        return kNoMemory;
    if (const char *why = readRows(f, rows, fmt, lpBitmapBits)) {
        std::free(lpBitmapBits);
        return why;
    }
    pic->lpBitmapBits = lpBitmapBits;
    pic->width = static_cast<int>(rows.width);
    pic->height = static_cast<int>(rows.height);
    return nullptr;
}

// The picture shrunk to fw x fh while it is read; the size is below the whole block's, which fits.
const char *readFitted(FILE *f, const RowLayout &rows, const PixelFormat &fmt, int fw, int fh,
                       BmpPicture *pic)
{
    const std::size_t dw = static_cast<std::size_t>(fw), dh = static_cast<std::size_t>(fh);
    unsigned char *lpBitmapBits = allocatePixels((dw * 3 + 3) / 4 * 4 * dh);
    RowScaler *scaler = lpBitmapBits == nullptr
                            ? nullptr
                            : startScale(lpBitmapBits, rows.width, rows.height, dw, dh, rows.topDown);
    const char *why = scaler == nullptr ? kNoMemory : scaleRows(f, rows, fmt, scaler);
    finishScale(scaler);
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

const char *ReadBmp(FILE *f, BmpPicture *pic) { return ReadFittedBmp(f, nullptr, pic); }

const char *ReadFittedBmp(FILE *f, FitRule fit, BmpPicture *pic)
{
    PixelFormat fmt;
    RowLayout rows;
    if (const char *why = readLayout(f, &fmt, &rows))
        return why;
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
    FILE *f = std::fopen(fn, "rb");
    if (f == nullptr) {
        std::printf("Could not open input file [%s]\n", fn);
        std::exit(EXIT_FAILURE);
    }
    BmpPicture pic;
    const char *why = ReadFittedBmp(f, fit, &pic);
    std::fclose(f);
    if (why != nullptr) {
        std::fputs(why, stdout);
        std::exit(EXIT_FAILURE);
    }
    *wi = pic.width;
    *hi = pic.height;
    return pic.lpBitmapBits;
}
