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

// How the picture is laid out in the file: 24 bits a pixel, rows bottom-up, a 40-byte info header
// straight before the pixels, unless named otherwise, as in
//     BmpLayout().bits(32).masks(0xFF, 0xFF00, 0xFF0000).infoHeader(56).topDown()
struct BmpLayout
{
    int bitCount = 24; // 16, 24 or 32
    bool bitfields = false; // BI_BITFIELDS with the masks below
    std::uint32_t channelMasks[3] = {0, 0, 0};
    std::uint32_t infoSize = 40; // 12 (OS/2, 24-bit only), 40, 52, 56, 64, 108 or 124
    std::uint32_t gap = 0; // bytes between the headers and the pixels
    bool rowsTopDown = false; // negative height, top row first
    bool lastRowPadded = true; // false: the file ends right after the last row's pixels
    std::int64_t sizeField = -1; // bfSize as written; negative: the file's true size

    BmpLayout bits(int n) const { return with(&BmpLayout::bitCount, n); }
    BmpLayout masks(std::uint32_t red, std::uint32_t green, std::uint32_t blue) const;
    BmpLayout infoHeader(std::uint32_t bytes) const { return with(&BmpLayout::infoSize, bytes); }
    BmpLayout gapBeforePixels(std::uint32_t bytes) const { return with(&BmpLayout::gap, bytes); }
    BmpLayout topDown() const { return with(&BmpLayout::rowsTopDown, true); }
    BmpLayout lastRowUnpadded() const { return with(&BmpLayout::lastRowPadded, false); }
    BmpLayout fileSizeField(std::uint32_t bfSize) const { return with(&BmpLayout::sizeField, bfSize); }

private:
    template <typename T, typename V> BmpLayout with(T BmpLayout::*field, V value) const
    {
        BmpLayout l = *this;
        l.*field = static_cast<T>(value);
        return l;
    }
};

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
// Writes a width x height picture of the layout as its headers and a hole the size of its pixels,
// which reads as black and takes no disk space where the file system allows it.
void writeSparseBmp(const std::string &path, int width, int height, const BmpLayout &layout = {});
// Writes a width x height picture of the layout fast, a row at a time, whose row y from the top is row
// y * bands.height / height of bands (which is width wide). Only the first storedRows rows of the
// file are written (all when negative); the rest is a hole that reads as black.
void writeBandedBmp(const std::string &path, const Picture &bands, int height, const BmpLayout &layout = {},
                    int storedRows = -1);

// Stores a little-endian field into an encoded file, to forge headers.
void putLE16(std::vector<std::uint8_t> &bytes, std::size_t offset, std::uint16_t value);
void putLE32(std::vector<std::uint8_t> &bytes, std::size_t offset, std::uint32_t value);
// The encoded file bytes after forge has changed them.
template <typename Forge> std::vector<std::uint8_t> forged(std::vector<std::uint8_t> bytes, Forge forge)
{
    forge(bytes);
    return bytes;
}

// The picture every format is tested with: a green cap on top; below it red on the left half and
// blue on the right. On the sphere that reads green at the centre, red left and blue right.
Picture capAndHalves(int width, int height);
