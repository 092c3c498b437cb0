// BMP files put together field by field, for the kinds BmpLayout has no words for: colour tables,
// run-length streams, OS/2 headers, masks with alpha.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

struct RawBmp
{
    std::uint32_t infoSize = 40; // the OS/2 1.x layout for 12; fields past a short OS/2 2.x one are left out
    int width = 7;
    int height = 5; // negative for rows stored top row first
    int bits = 8;
    std::uint32_t compression = 0;
    std::uint32_t clrUsed = 0;
    std::vector<std::uint8_t> extra; // after the info header: masks, a colour table
    std::vector<std::uint8_t> pixels; // the rows, or the run-length stream
};

// The file: the file header (the pixels straight after `extra`), the info header, extra, pixels.
std::vector<std::uint8_t> rawBmp(const RawBmp &b);
// A colour table of n entries of entryBytes bytes (3 or 4), each colour different.
std::vector<std::uint8_t> colourTable(unsigned n, unsigned entryBytes);
// Rows of a width x height picture of `bits` bits a pixel, padded to 4 bytes, each byte different.
std::vector<std::uint8_t> patternRows(int width, int height, int bits);
// Masks as they follow or sit in an info header, low byte first.
std::vector<std::uint8_t> maskBytes(std::initializer_list<std::uint32_t> masks);
