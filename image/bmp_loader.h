// Reads "picture.bmp"-style files (Windows device-independent bitmaps) into RGB pixel blocks.
#pragma once

#include <cstdint>
#include <cstdio>

// A decoded picture: rows bottom-up, 3 bytes per pixel (red, green, blue), each row padded to a
// multiple of 4 bytes. The block comes from malloc and belongs to the caller.
struct BmpPicture
{
    unsigned char *lpBitmapBits;
    int width;
    int height;
};

// Reads the next 2 bytes of f, low byte first, and echoes "si=<value>".
std::uint16_t readShortInt(FILE *f);
// Reads the next 4 bytes of f, lowest byte first, and echoes "l=<value>" taken as signed.
std::uint32_t readLongInt(FILE *f);
// Reverses the byte order of a 32-bit value (little-endian field to big-endian host).
std::uint32_t pc2mac(std::uint32_t a);
// Reverses the byte order of a 16-bit value.
std::uint16_t pc2mac16(std::uint16_t a);

// Decodes the picture in f (positioned at its start). Returns nullptr and fills *pic on success;
// otherwise returns the message that explains the refusal and allocates nothing.
const char *ReadBmp(FILE *f, BmpPicture *pic);

// Asked, once the header is read, what size a w x h picture must be shrunk to: it leaves *fw and
// *fh as they are (w and h) to take the picture whole. Sizes outside 1..w and 1..h take it whole.
using FitRule = void (*)(int w, int h, int *fw, int *fh);

// As ReadBmp, but the picture comes at the size fit asks for (none: its own), each pixel the
// average of the area it covers. A picture that is shrunk is never whole in memory: its rows are
// averaged into the smaller block as they are read.
const char *ReadFittedBmp(FILE *f, FitRule fit, BmpPicture *pic);

// Loads the picture file fn, which must be a regular file: anything else is refused at once, a
// FIFO without waiting for a writer. On any failure it prints why and ends the program.
unsigned char *LoadBmp(const char *fn, int *wi, int *hi);
// Loads the picture file fn at the size fit asks for; *wi and *hi receive that size.
unsigned char *LoadFittedBmp(const char *fn, FitRule fit, int *wi, int *hi);
