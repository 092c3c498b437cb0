// Orbelle's BMP decoder: Windows device-independent bitmaps of 16, 24 and 32 bits a pixel, read
// as red, green, blue bytes at the picture's own size or at any smaller one, each output pixel
// the exact average of the area it covers. It prints nothing, never ends the process and keeps
// no state outside the reader it is given.
#pragma once

#include <cstdint>
#include <cstdio>

namespace orbelle {

// Why a picture cannot be read; none when it can.
enum class BmpError
{
    none,
    cannotOpen, // nothing by that name, or nothing this process may open
    cannotRead, // not a regular file (a FIFO, a device, a socket, a directory), or no read or seek
    notBmp, // the file does not begin with the letters B and M
    truncated, // the file ends before its headers or its pixels do
    paletted, // a colour table: 1-, 4- and 8-bit pictures, and any that announces one
    compressed, // a compression other than none and bit fields
    headerKind, // an info header shorter than 40 bytes (OS/2 1.x)
    bitCount, // a pixel size other than 16, 24 or 32 bits
    offsetInHeaders, // the pixels would begin inside the headers or the bit-field masks
    offsetPastEnd, // the pixels would begin past the end of the file
    noPixels, // a width of 0 or less, or a height of 0
    tooLarge, // a size this machine cannot address
    noMemory, // the pixels, or the scratch that shrinks them, do not fit in memory
    sizeOutOfRange, // readPixels was asked for a size outside 1..width by 1..height
    notOpen, // readPixels before a successful open
};

// What the error means, in a short sentence with no full stop and no newline.
const char *describe(BmpError error);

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
    unsigned bitsPerPixel; // 16, 24 or 32
    int width;
    int height;
    bool topDown; // the rows are stored top row first
};

// Pixels as the decoder makes them: rows bottom row first, 3 bytes a pixel (red, green, blue),
// each row padded with zeros to a multiple of 4 bytes. The block comes from std::malloc and is
// the caller's, to release with std::free.
struct BmpPixels
{
    unsigned char *rgb;
    int width;
    int height;
};

// One picture file, open between its two phases: open reads and checks the headers, readPixels
// reads the pixels at a size the caller chooses, as often as it likes.
class BmpReader
{
public:
    BmpReader() = default;
    ~BmpReader();
    BmpReader(const BmpReader &) = delete;
    BmpReader &operator=(const BmpReader &) = delete;

    // Opens the file at path, which must be a regular file (anything else is refused at once,
    // a FIFO without waiting for a writer), and reads its headers. The file stays open until the
    // reader goes or opens another.
    BmpError open(const char *path);
    // Reads the headers of a picture in a seekable stream the caller opened in binary mode,
    // from its start. The stream stays the caller's: the reader never closes it.
    BmpError open(std::FILE *stream);

    const BmpHeader &header() const { return header_; }
    // The stream the picture is read from, or nullptr before open.
    std::FILE *stream() const { return stream_; }

    // Reads the pixels at width x height, from 1 x 1 up to the picture's own size; a smaller
    // picture is shrunk as its rows are read, so that it is never whole in memory. Fills *pixels
    // only when it returns none.
    BmpError readPixels(int width, int height, BmpPixels *pixels);
    // The same at the picture's own size.
    BmpError readPixels(BmpPixels *pixels) { return readPixels(header_.width, header_.height, pixels); }

private:
    void close();

    std::FILE *stream_ = nullptr;
    bool ownsStream_ = false;
    bool ready_ = false; // the headers passed every check
    BmpHeader header_{};
    // What open found besides the header: the file's real length and how pixels are stored.
    std::uint64_t fileSize_ = 0;
    std::uint32_t masks_[3] = {0, 0, 0}; // red, green, blue of 16- and 32-bit pixels
};

} // namespace orbelle
