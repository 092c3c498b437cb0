// The viewer's loader over the decoder: it opens the picture file itself, echoes the file
// header's five fields as it reads them, reads the info header its own checks need, then hands
// the decoder its stream; it ends the program, saying why, when the picture cannot be used.
#pragma once

#include <orbelle/bmp.h>

#include <cstdint>
#include <cstdio>
#include <memory>

// Reads the next 2 bytes of f, low byte first, and echoes "si=<value>".
std::uint16_t readShortInt(FILE *f);
// Reads the next 4 bytes of f, lowest byte first, and echoes "l=<value>" taken as signed.
std::uint32_t readLongInt(FILE *f);

// The 40-byte info header of Windows' BMP files as the file stores it: little-endian fields, to
// be byte-reversed on a big-endian host where they are used (byte_order.h).
struct BitmapInfoHeader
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
static_assert(sizeof(BitmapInfoHeader) == 40, "read as one block of the file's 40 bytes");

// The info header at f's position, read as one block; the bytes the file does not have read as 0.
BitmapInfoHeader readInfoHeader(FILE *f);

// What the viewer makes of an open that returned `opened`: the decoder's refusal, or the viewer's
// own for what its design does not show (a colour table, run lengths, an info header shorter
// than 40 bytes), with the words the viewer has always given, checked in the order it always did.
// The colour table's count is the viewer's own read of the info header, `stored`.
orbelle::BmpError viewerVerdict(const orbelle::BmpReader &picture, orbelle::BmpError opened,
                                const BitmapInfoHeader &stored);

// Asked, once the header is read, what size a w x h picture must be shrunk to: it leaves *fw and
// *fh as they are (w and h) to take the picture whole.
using FitRule = void (*)(int w, int h, int *fw, int *fh);

// A picture the viewer shows: the file it opened itself and the decoder's reader over it, which
// goes first; the file is closed after it.
struct ShownPicture
{
    struct CloseFile
    {
        void operator()(FILE *f) const { std::fclose(f); }
    };
    std::unique_ptr<FILE, CloseFile> file;
    orbelle::BmpReader reader;
};

// Opens the picture file fn into *picture, echoes its file header and reads its pixels at the
// size fit asks for (nullptr: its own); *wi and *hi receive that size. The file stays open in
// *picture, so that the pixels can be read again smaller. On any refusal it prints why and ends
// the program.
unsigned char *LoadBmp(ShownPicture *picture, const char *fn, FitRule fit, int *wi, int *hi);
// The picture in *picture read again at w x h, each pixel the exact average of its area, with no
// second echo, into a block of allocatePixelBlock (pixel_memory.h), to be released with free. On
// any refusal it prints why and ends the program.
unsigned char *ReloadBmp(ShownPicture *picture, int w, int h);
