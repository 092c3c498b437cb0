// The viewer's loader: it opens the picture file, echoes the file header as it reads it and reads
// the info header for its own checks, then hands the stream to the decoder's two phases; every
// refusal ends the program with its message.
#include "bmp_loader.h"

#include "byte_order.h"
#include "pixel_memory.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <sys/types.h>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

enum class FileOpening
{
    regularFile, // open for reading in binary mode
    cannotOpen, // nothing by that name, or nothing this process may read
    notARegularFile, // a FIFO, a device, a socket, a directory: nothing with a length to check by
};

#ifdef _WIN32
// Windows has no FIFOs a name in the working directory can stand for, so opening cannot wait.
FILE *openStream(const char *fn) { return std::fopen(fn, "rb"); }
bool regularLength(FILE *f, std::uint64_t *length)
{
    struct _stat64 st;
    if (_fstat64(_fileno(f), &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG)
        return false;
    *length = static_cast<std::uint64_t>(st.st_size);
    return true;
}
bool namesSomethingElse(const char *fn)
{
    struct _stat64 st;
    return _stat64(fn, &st) == 0 && (st.st_mode & _S_IFMT) != _S_IFREG;
}
#else
// The stream of fopen(fn, "rb"), opened without waiting: a FIFO otherwise holds the open until
// something opens it for writing (O_NONBLOCK), and a terminal must not become the controlling
// one (O_NOCTTY). Reads then wait for the disk as any read does.
FILE *openStream(const char *fn)
{
    const int fd = open(fn, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return nullptr;
    const int flags = fcntl(fd, F_GETFL);
    FILE *f = flags == -1 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1 ? nullptr : fdopen(fd, "rb");
    if (f == nullptr)
        close(fd);
    return f;
}
bool regularLength(FILE *f, std::uint64_t *length)
{
    struct stat st;
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    *length = static_cast<std::uint64_t>(st.st_size);
    return true;
}
// Whether fn, which would not open, is there but not a file: open refuses a socket (ENXIO) and
// some devices outright.
bool namesSomethingElse(const char *fn)
{
    struct stat st;
    return stat(fn, &st) == 0 && !S_ISREG(st.st_mode);
}
#endif

// Opens fn into *f, only if it is a regular file, whose length is then *length.
FileOpening openPicture(const char *fn, FILE **f, std::uint64_t *length)
{
    *f = openStream(fn);
    if (*f == nullptr)
        return namesSomethingElse(fn) ? FileOpening::notARegularFile : FileOpening::cannotOpen;
    if (!regularLength(*f, length)) {
        std::fclose(*f);
        *f = nullptr;
        return FileOpening::notARegularFile;
    }
    return FileOpening::regularFile;
}

// One byte of the stream; a missing byte reads as 0.
unsigned readByte(FILE *f)
{
    const int c = std::fgetc(f);
    return c == EOF ? 0u : static_cast<unsigned>(c);
}

// The file header's fields, bfType, bfSize, bfReserved1, bfReserved2 and bfOffBits: their bytes.
constexpr int kFileHeaderFields = 5;
constexpr std::uint64_t kFieldBytes[kFileHeaderFields] = {2, 4, 2, 2, 4};

// Reads and echoes, from f's start, the file header's fields that a file of this length holds
// whole, as the decoder counts them; how many.
int echoFileHeader(FILE *f, std::uint64_t length)
{
    int fields = 0;
    for (std::uint64_t end = 0; fields < kFileHeaderFields && end + kFieldBytes[fields] <= length; ++fields) {
        end += kFieldBytes[fields];
        if (kFieldBytes[fields] == 4)
            readLongInt(f);
        else
            readShortInt(f);
    }
    return fields;
}

// The viewer shows the local picture it is asked to show, fitted to the GL's largest texture
// while it is read: it holds the decoder to no limit below what this machine can address, and
// the decoder still refuses a picture this machine cannot address.
constexpr std::size_t kAddressable = std::numeric_limits<std::size_t>::max();
constexpr auto kLongestSide = static_cast<std::uint32_t>(
    std::min<std::uint64_t>(kAddressable, std::numeric_limits<std::uint32_t>::max()));
constexpr orbelle::BmpLimits kShownLimits{kLongestSide, kLongestSide, kAddressable};

constexpr std::uint32_t kShortestShownHeader = 40;
// The compressions as the info header stores them: none, bit fields, bit fields with alpha.
constexpr std::uint32_t kCompressionNone = 0, kCompressionBitFields = 3, kCompressionAlphaBitFields = 6;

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

BitmapInfoHeader readInfoHeader(FILE *f)
{
    // As 40 items of a byte, so that a block cut short keeps the bytes it has (a partial item
    // would be indeterminate).
    BitmapInfoHeader stored;
    auto *bytes = reinterpret_cast<unsigned char *>(&stored);
    const std::size_t got = std::fread(bytes, 1, sizeof stored, f);
    std::memset(bytes + got, 0, sizeof stored - got);
    return stored;
}

orbelle::BmpError viewerVerdict(const orbelle::BmpReader &picture, orbelle::BmpError opened,
                                const BitmapInfoHeader &stored)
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
    if (announcesTable(info, static_cast<std::int32_t>(orbelle::fileField(stored.biClrUsed))))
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

unsigned char *LoadBmp(ShownPicture *picture, const char *fn, FitRule fit, int *wi, int *hi)
{
    FILE *f = nullptr;
    std::uint64_t length = 0;
    const FileOpening opening = openPicture(fn, &f, &length);
    if (opening == FileOpening::cannotOpen) {
        std::printf("Could not open input file [%s]\n", fn);
        std::exit(EXIT_FAILURE);
    }
    // What the decoder would refuse as the same, before a header line.
    if (opening == FileOpening::notARegularFile)
        refuse(orbelle::BmpError::cannotRead);
    picture->file.reset(f);
    BitmapInfoHeader stored{};
    if (echoFileHeader(f, length) == kFileHeaderFields)
        stored = readInfoHeader(f);
    // The decoder reads the picture from its first byte, and from here on the stream is its own.
    std::rewind(f);
    orbelle::BmpReader &reader = picture->reader;
    reader.setLimits(kShownLimits);
    const orbelle::BmpError opened = reader.open(f);
    if (const orbelle::BmpError why = viewerVerdict(reader, opened, stored); why != orbelle::BmpError::none)
        refuse(why);
    int w = reader.header().width;
    int h = reader.header().height;
    if (fit != nullptr)
        fit(w, h, &w, &h);
    *wi = w;
    *hi = h;
    return ReloadBmp(picture, w, h);
}

unsigned char *ReloadBmp(ShownPicture *picture, int w, int h)
{
    // The texture's upload takes red, green, blue, bottom row first, rows 4-aligned as GL's
    // default unpack alignment asks.
    const orbelle::OutputLayout layout{w, h, ORBELLE_BMP_RGB, ORBELLE_BMP_BOTTOM_UP,
                                       ORBELLE_BMP_STRIDE_ALIGN4};
    orbelle::BmpReader &reader = picture->reader;
    std::size_t size = 0;
    orbelle::BmpError why = reader.bufferSize(layout, &size);
    if (why != orbelle::BmpError::none)
        refuse(why);
    unsigned char *pixels = allocatePixelBlock(size);
    if (pixels == nullptr)
        refuse(orbelle::BmpError::noMemory);
    why = reader.readPixels(layout, pixels, size);
    if (why != orbelle::BmpError::none) {
        std::free(pixels);
        refuse(why);
    }
    return pixels;
}
