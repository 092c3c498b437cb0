// The viewer's loader: the decoder's two phases, with the file header echoed as it is read and
// every refusal ending the program with its message.
#include "bmp_loader.h"

#include "pixel_memory.h"

#include <cstddef>
#include <cstdlib>

namespace {

// One byte of the stream; a missing byte reads as 0.
unsigned readByte(FILE *f)
{
    const int c = std::fgetc(f);
    return c == EOF ? 0u : static_cast<unsigned>(c);
}

// Echoes the fields the decoder found in the file header, reading them again from the file's
// start through the echoing readers; the decoder reads them itself, and prints nothing.
void echoFileHeader(const orbelle::BmpReader &picture)
{
    FILE *f = picture.stream();
    const int fields = picture.header().file.fieldsRead;
    if (f == nullptr || fields == 0)
        return;
    std::rewind(f);
    for (int i = 0; i < fields; ++i) {
        // bfType, bfSize, bfReserved1, bfReserved2, bfOffBits
        if (i == 1 || i == 4)
            readLongInt(f);
        else
            readShortInt(f);
    }
}

constexpr std::uint32_t kShortestShownHeader = 40;
constexpr long kClrUsedAt = 46; // biClrUsed's offset in the file
// The compressions as the info header stores them: none, bit fields, bit fields with alpha.
constexpr std::uint32_t kCompressionNone = 0, kCompressionBitFields = 3, kCompressionAlphaBitFields = 6;

// biClrUsed, read again from the file without an echo; 0 where it cannot be.
std::int32_t colourCountField(const orbelle::BmpReader &picture)
{
    FILE *f = picture.stream();
    if (f == nullptr || std::fseek(f, kClrUsedAt, SEEK_SET) != 0)
        return 0;
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= static_cast<std::uint32_t>(readByte(f)) << (8 * i);
    return static_cast<std::int32_t>(value);
}

// A colour table, announced or implied by 1, 4 or 8 bits a pixel; a count of 2^31 and more is none.
bool announcesTable(const orbelle::BmpInfo &info, std::int32_t clrUsed)
{
    const unsigned bits = info.bits_per_pixel;
    return clrUsed > 0 || (clrUsed == 0 && (bits == 1 || bits == 4 || bits == 8));
}

[[noreturn]] void refuse(orbelle::BmpError why)
{
    std::printf("%s\n", orbelle::describe(why));
    std::exit(EXIT_FAILURE);
}

} // namespace

orbelle::BmpError viewerVerdict(const orbelle::BmpReader &picture, orbelle::BmpError opened)
{
    using orbelle::BmpError;
    const orbelle::BmpInfo info = picture.info();
    if (opened == BmpError::cannotOpen || opened == BmpError::cannotRead || opened == BmpError::notBmp ||
        info.file_fields_read < 5)
        return opened;
    // The info header's size was read, unless the file ends before it.
    if ((info.info_size != 0 || opened != BmpError::truncated) && info.info_size < kShortestShownHeader)
        return BmpError::headerKind;
    // The file ends inside the info header or the masks after it, checked before the pixels' kind
    // (the masks of alpha bit fields are never read: those are refused as compressed).
    if (opened == BmpError::truncated && info.height == 0 && info.compression != kCompressionAlphaBitFields)
        return opened;
    if (announcesTable(info, colourCountField(picture)))
        return BmpError::paletted;
    const bool bitfields = info.compression == kCompressionBitFields;
    if (!bitfields && info.compression != kCompressionNone)
        return BmpError::compressed;
    const unsigned bits = info.bits_per_pixel;
    if (bits != 16 && bits != 32 && (bits != 24 || bitfields))
        return BmpError::bitCount;
    return opened;
}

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

unsigned char *LoadBmp(orbelle::BmpReader *picture, const char *fn, FitRule fit, int *wi, int *hi)
{
    const orbelle::BmpError opened = picture->open(fn);
    if (opened == orbelle::BmpError::cannotOpen) {
        std::printf("Could not open input file [%s]\n", fn);
        std::exit(EXIT_FAILURE);
    }
    echoFileHeader(*picture);
    if (const orbelle::BmpError why = viewerVerdict(*picture, opened); why != orbelle::BmpError::none)
        refuse(why);
    int w = picture->header().width;
    int h = picture->header().height;
    if (fit != nullptr)
        fit(w, h, &w, &h);
    *wi = w;
    *hi = h;
    return ReloadBmp(picture, w, h);
}

unsigned char *ReloadBmp(orbelle::BmpReader *picture, int w, int h)
{
    // The texture's upload takes red, green, blue, bottom row first, rows 4-aligned as GL's
    // default unpack alignment asks.
    const orbelle::OutputLayout layout{w, h, ORBELLE_BMP_RGB, ORBELLE_BMP_BOTTOM_UP,
                                       ORBELLE_BMP_STRIDE_ALIGN4};
    std::size_t size = 0;
    orbelle::BmpError why = picture->bufferSize(layout, &size);
    if (why != orbelle::BmpError::none)
        refuse(why);
    unsigned char *pixels = allocatePixelBlock(size);
    if (pixels == nullptr)
        refuse(orbelle::BmpError::noMemory);
    why = picture->readPixels(layout, pixels, size);
    if (why != orbelle::BmpError::none) {
        std::free(pixels);
        refuse(why);
    }
    return pixels;
}
