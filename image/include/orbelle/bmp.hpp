// Orbelle's BMP decoder, its C++ interface: a layer over the C one (orbelle/bmp.h) in this header
// alone, so that what a program links is the C names only. See bmp.h for what each call does.
#pragma once

#include <orbelle/bmp.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace orbelle {

// Why a picture cannot be read; none when it can. The values are the C interface's.
enum class BmpError
{
    none = ORBELLE_BMP_OK,
    cannotOpen = ORBELLE_BMP_CANNOT_OPEN,
    cannotRead = ORBELLE_BMP_CANNOT_READ,
    notBmp = ORBELLE_BMP_NOT_BMP,
    truncated = ORBELLE_BMP_TRUNCATED,
    paletted = ORBELLE_BMP_PALETTED,
    compressed = ORBELLE_BMP_COMPRESSED,
    headerKind = ORBELLE_BMP_HEADER_KIND,
    bitCount = ORBELLE_BMP_BIT_COUNT,
    offsetInHeaders = ORBELLE_BMP_OFFSET_IN_HEADERS,
    offsetPastEnd = ORBELLE_BMP_OFFSET_PAST_END,
    noPixels = ORBELLE_BMP_NO_PIXELS,
    tooLarge = ORBELLE_BMP_TOO_LARGE,
    noMemory = ORBELLE_BMP_NO_MEMORY,
    sizeOutOfRange = ORBELLE_BMP_SIZE_OUT_OF_RANGE,
    notOpen = ORBELLE_BMP_NOT_OPEN,
    badArgument = ORBELLE_BMP_BAD_ARGUMENT,
    cannotReread = ORBELLE_BMP_CANNOT_REREAD,
    overLimit = ORBELLE_BMP_OVER_LIMIT,
    bufferTooSmall = ORBELLE_BMP_BUFFER_TOO_SMALL,
    stopped = ORBELLE_BMP_STOPPED,
    busy = ORBELLE_BMP_BUSY,
};

// What the error means, in a short sentence with no full stop and no newline.
inline const char *describe(BmpError error)
{
    return orbelle_bmp_describe(static_cast<orbelle_bmp_error>(error));
}

using BmpInfo = orbelle_bmp_info;
using BmpIo = orbelle_bmp_io;
using BmpLimits = orbelle_bmp_limits;
// The caller's layout: size, format, order and stride.
using OutputLayout = orbelle_bmp_layout;

// The file header's five fields as read, low byte first, and how many of them the file holds
// whole (a file cut inside them has the first ones only; the others are 0).
struct BmpFileHeader
{
    std::uint16_t bfType;
    std::uint32_t bfSize;
    std::uint16_t bfReserved1;
    std::uint16_t bfReserved2;
    std::uint32_t bfOffBits;
    int fieldsRead;
};

// What the headers say: filled in as far as the file goes, whatever open returns; width and
// height are those of the picture once open has said none.
struct BmpHeader
{
    BmpFileHeader file;
    unsigned bitsPerPixel;
    int width;
    int height;
    bool topDown; // the rows are stored top row first
};

// Pixels in the first layout the decoder had: rows bottom row first, 3 bytes a pixel (red, green,
// blue), each row padded with zeros to a multiple of 4 bytes. The block comes from malloc and is
// the caller's, to release with std::free.
struct BmpPixels
{
    unsigned char *rgb;
    int width;
    int height;
};

// One picture, open between its two phases: open reads and checks the headers, readPixels
// makes the pixels at a size and in a layout the caller chooses, as often as the source allows.
class BmpReader
{
public:
    BmpReader() : reader_(orbelle_bmp_create()) {}
    ~BmpReader() { orbelle_bmp_destroy(reader_); }
    BmpReader(const BmpReader &) = delete;
    BmpReader &operator=(const BmpReader &) = delete;

    BmpError open(const char *path) { return opened(orbelle_bmp_open_path(reader_, path)); }
    // From the stream's current position; the stream stays the caller's.
    BmpError open(std::FILE *stream) { return opened(orbelle_bmp_open_file(reader_, stream)); }
    BmpError openMemory(const void *data, std::size_t size)
    {
        return opened(orbelle_bmp_open_memory(reader_, data, size));
    }
    BmpError open(const BmpIo &io) { return opened(orbelle_bmp_open_io(reader_, &io)); }
    BmpError setLimits(const BmpLimits &limits) { return error(orbelle_bmp_set_limits(reader_, &limits)); }

    const BmpHeader &header() const { return header_; }
    BmpInfo info() const
    {
        BmpInfo info{};
        orbelle_bmp_get_info(reader_, &info);
        return info;
    }
    // The stream the picture is read from, or nullptr. Kept for 1.x, deprecated: a caller that
    // wants the stream opens it and hands it to open(FILE *).
    std::FILE *stream() const { return orbelle_bmp_stream(reader_); }

    BmpError bufferSize(const OutputLayout &layout, std::size_t *size) const
    {
        return error(orbelle_bmp_buffer_size(reader_, &layout, size));
    }
    BmpError readPixels(const OutputLayout &layout, void *buffer, std::size_t size)
    {
        return error(orbelle_bmp_read(reader_, &layout, buffer, size));
    }
    BmpError readPixels(const OutputLayout &layout, unsigned char **pixels, std::size_t *size)
    {
        return error(orbelle_bmp_read_alloc(reader_, &layout, pixels, size));
    }
    // Each row to fn(y, row), which returns true to go on; fn is called from a copy.
    template <typename Fn> BmpError readRows(const OutputLayout &layout, Fn fn)
    {
        return error(orbelle_bmp_read_rows(reader_, &layout, eachRow<Fn>, &fn));
    }
    // At width x height in the first layout; fills *pixels only when it returns none.
    BmpError readPixels(int width, int height, BmpPixels *pixels)
    {
        if (pixels == nullptr)
            return BmpError::badArgument;
        const OutputLayout layout{width, height, ORBELLE_BMP_RGB, ORBELLE_BMP_BOTTOM_UP,
                                  ORBELLE_BMP_STRIDE_ALIGN4};
        unsigned char *rgb = nullptr;
        const BmpError why = readPixels(layout, &rgb, nullptr);
        if (why == BmpError::none)
            *pixels = {rgb, width, height};
        return why;
    }
    // The same at the picture's own size.
    BmpError readPixels(BmpPixels *pixels) { return readPixels(header_.width, header_.height, pixels); }

private:
    static BmpError error(orbelle_bmp_error e) { return static_cast<BmpError>(e); }
    template <typename Fn> static int eachRow(void *user, int y, const unsigned char *row)
    {
        return (*static_cast<Fn *>(user))(y, row) ? 0 : 1;
    }
    // The header as the open left it; a reader that could not be made has no memory to open with.
    BmpError opened(orbelle_bmp_error e)
    {
        if (reader_ == nullptr)
            return BmpError::noMemory;
        BmpInfo i = info();
        header_ = {{i.bf_type, i.bf_size, i.bf_reserved1, i.bf_reserved2, i.bf_off_bits, i.file_fields_read},
                   i.bits_per_pixel,
                   i.width,
                   i.height,
                   i.top_down != 0};
        return error(e);
    }

    orbelle_bmp_reader *reader_;
    BmpHeader header_{};
};

} // namespace orbelle
