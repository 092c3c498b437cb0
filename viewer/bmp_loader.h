// The viewer's loader over the decoder: it echoes the file header's five fields as it reads them,
// and ends the program, saying why, when the picture cannot be used.
#pragma once

#include <orbelle/bmp.h>

#include <cstdint>
#include <cstdio>

// Reads the next 2 bytes of f, low byte first, and echoes "si=<value>".
std::uint16_t readShortInt(FILE *f);
// Reads the next 4 bytes of f, lowest byte first, and echoes "l=<value>" taken as signed.
std::uint32_t readLongInt(FILE *f);

// What the viewer makes of an open that returned `opened`: the decoder's refusal, or the viewer's
// own for what its design does not show (a colour table, run lengths, an info header shorter
// than 40 bytes), with the words the viewer has always given, checked in the order it always did.
orbelle::BmpError viewerVerdict(const orbelle::BmpReader &picture, orbelle::BmpError opened);

// Asked, once the header is read, what size a w x h picture must be shrunk to: it leaves *fw and
// *fh as they are (w and h) to take the picture whole.
using FitRule = void (*)(int w, int h, int *fw, int *fh);

// Opens the picture file fn into *picture, echoes its file header and reads its pixels at the
// size fit asks for (nullptr: its own); *wi and *hi receive that size. The file stays open in
// *picture, so that the pixels can be read again smaller. On any refusal it prints why and ends
// the program.
unsigned char *LoadBmp(orbelle::BmpReader *picture, const char *fn, FitRule fit, int *wi, int *hi);
// The picture in *picture read again at w x h, each pixel the exact average of its area, with no
// second echo, into a block of allocatePixelBlock (pixel_memory.h), to be released with free. On
// any refusal it prints why and ends the program.
unsigned char *ReloadBmp(orbelle::BmpReader *picture, int w, int h);
