// Writes BMP files of every layout the viewer meets, for tests and the sample picture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Rgb
{
    std::uint8_t r, g, b;
    bool operator==(const Rgb &o) const { return r == o.r && g == o.g && b == o.b; }
};

// A picture as a person sees it: rows from the top down.
struct Picture
{
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels;

    Picture(int w, int h, Rgb fill = {0, 0, 0}) : width(w), height(h), pixels(std::size_t(w) * h, fill) {}
    Rgb &at(int x, int y) { return pixels[std::size_t(y) * width + x]; }
    const Rgb &at(int x, int y) const { return pixels[std::size_t(y) * width + x]; }
};

// How the picture is laid out in the file.
struct BmpLayout
{
    int bitCount = 24; // 16, 24 or 32
    bool bitfields = false; // BI_BITFIELDS with the masks below
    std::uint32_t masks[3] = {0, 0, 0};
    std::uint32_t infoSize = 40; // 12 (OS/2, 24-bit only), 40, 52, 56, 108 or 124
    std::uint32_t gap = 0; // bytes between the headers and the pixels
    bool topDown = false; // negative height, top row first
};

// A layout of bitCount bits per pixel, with bit-field masks red, green, blue when bitfields is set.
BmpLayout bmpLayout(int bitCount, bool bitfields = false, std::uint32_t red = 0, std::uint32_t green = 0,
                    std::uint32_t blue = 0, std::uint32_t infoSize = 40);

std::vector<std::uint8_t> encodeBmp(const Picture &picture, const BmpLayout &layout = {});
// The headers (and gap) of a width x height file; its pixel rows are the caller's to write.
std::vector<std::uint8_t> encodeBmpHeaders(int width, int height, const BmpLayout &layout = {});
// An 8-bit RLE-compressed picture, as paint programs write it: a colour table of the picture's
// own colours (256 at most), then runs of equal pixels row by row.
std::vector<std::uint8_t> encodeRle8Bmp(const Picture &picture);
void writeFile(const std::string &path, const std::vector<std::uint8_t> &bytes);
// Writes the picture with its pixels starting at offBits, after a hole that takes no disk space
// where the file system allows it.
void writeBmpWithPixelsAt(const std::string &path, const Picture &picture, std::uint32_t offBits);
// Writes a 24-bit width x height picture fast, a row at a time, whose row y from the top is row
// y * bands.height / height of bands (which is width wide). Only the first `stored` rows of the
// file are written (all when negative); the rest is left a hole that reads as black.
void writeBandedBmp(const std::string &path, const Picture &bands, int height, bool topDown = false,
                    int stored = -1);

// Stores a little-endian field into an encoded file, to forge headers.
void putLE16(std::vector<std::uint8_t> &bytes, std::size_t offset, std::uint16_t value);
void putLE32(std::vector<std::uint8_t> &bytes, std::size_t offset, std::uint32_t value);

// The picture every format is tested with: a green cap on top; below it red on the left half and
// blue on the right. On the sphere that reads green at the centre, red left and blue right.
Picture capAndHalves(int width, int height);
