#include "bmp_writer.h"
#include "row_layout.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sys/types.h>

namespace {

void put(std::vector<std::uint8_t> &out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Narrows an 8-bit channel into the bits of mask.
std::uint32_t pack(std::uint8_t value, std::uint32_t mask)
{
    if (mask == 0)
        return 0;
    unsigned shift = 0;
    while (!(mask >> shift & 1))
        ++shift;
    const std::uint64_t max = mask >> shift;
    return static_cast<std::uint32_t>((value * max + 127) / 255) << shift;
}

void defaultMasks(const BmpLayout &layout, std::uint32_t masks[3])
{
    for (int i = 0; i < 3; ++i)
        masks[i] = layout.channelMasks[i];
    if (!layout.bitfields) {
        const bool sixteen = layout.bitCount == 16;
        masks[0] = sixteen ? 0x7C00 : 0x00FF0000;
        masks[1] = sixteen ? 0x03E0 : 0x0000FF00;
        masks[2] = sixteen ? 0x001F : 0x000000FF;
    }
}

// The 12-byte OS/2 header: size, 16-bit width and height, planes, bits per pixel.
void putCoreHeader(std::vector<std::uint8_t> &out, int width, int height, int bitCount)
{
    put(out, 12, 4);
    put(out, static_cast<std::uint32_t>(width), 2);
    put(out, static_cast<std::uint32_t>(height), 2);
    put(out, 1, 2);
    put(out, static_cast<std::uint32_t>(bitCount), 2);
}

void putFileHeader(std::vector<std::uint8_t> &out, std::uint32_t fileSize, std::uint32_t offBits)
{
    out.push_back('B');
    out.push_back('M');
    put(out, fileSize, 4);
    put(out, 0, 4);
    put(out, offBits, 4);
}

// One row of colour-table indices as runs: a count and the index repeated that often.
void putRle8Row(std::vector<std::uint8_t> &out, const std::vector<std::uint8_t> &row)
{
    for (std::size_t x = 0; x < row.size();) {
        std::size_t run = 1;
        while (x + run < row.size() && run < 255 && row[x + run] == row[x])
            ++run;
        out.push_back(static_cast<std::uint8_t>(run));
        out.push_back(row[x]);
        x += run;
    }
    out.push_back(0); // end of the row
    out.push_back(0);
}

// The bytes that pad a row of width pixels of the layout.
std::size_t rowPadding(int width, const BmpLayout &layout)
{
    const std::uint64_t stride = orbelle::paddedRowBytes(static_cast<std::uint64_t>(width), layout.bitCount);
    return static_cast<std::size_t>(stride - (std::uint64_t(width) * layout.bitCount + 7) / 8);
}

} // namespace

BmpLayout BmpLayout::masks(std::uint32_t red, std::uint32_t green, std::uint32_t blue) const
{
    BmpLayout l = *this;
    l.bitfields = true;
    l.channelMasks[0] = red;
    l.channelMasks[1] = green;
    l.channelMasks[2] = blue;
    return l;
}

std::vector<std::uint8_t> encodeBmpHeaders(int width, int height, const BmpLayout &layout)
{
    std::uint32_t masks[3];
    defaultMasks(layout, masks);
    const bool masksAfterHeader = layout.bitfields && layout.infoSize == 40;
    const std::uint32_t offBits = 14 + layout.infoSize + (masksAfterHeader ? 12 : 0) + layout.gap;
    const auto stride =
        static_cast<std::size_t>(orbelle::paddedRowBytes(static_cast<std::uint64_t>(width), layout.bitCount));
    const std::uint32_t imageSize = static_cast<std::uint32_t>(stride * height);
    const std::uint32_t fileSize =
        offBits + imageSize -
        static_cast<std::uint32_t>(layout.lastRowPadded ? 0 : rowPadding(width, layout));

    std::vector<std::uint8_t> out;
    putFileHeader(out, layout.sizeField < 0 ? fileSize : static_cast<std::uint32_t>(layout.sizeField),
                  offBits);
    if (layout.infoSize == 12) {
        putCoreHeader(out, width, height, layout.bitCount);
        out.resize(offBits, 0x5A);
        return out;
    }
    put(out, layout.infoSize, 4);
    put(out, static_cast<std::uint32_t>(width), 4);
    put(out, static_cast<std::uint32_t>(layout.rowsTopDown ? -height : height), 4);
    put(out, 1, 2);
    put(out, static_cast<std::uint32_t>(layout.bitCount), 2);
    put(out, layout.bitfields ? 3 : 0, 4);
    put(out, imageSize, 4);
    put(out, 2835, 4);
    put(out, 2835, 4);
    put(out, 0, 4);
    put(out, 0, 4);
    if (layout.infoSize > 40 || masksAfterHeader)
        for (std::uint32_t m : masks)
            put(out, layout.bitfields ? m : 0, 4);
    out.resize(offBits - layout.gap, 0); // the rest of a longer header, zeroed
    out.resize(offBits, 0x5A); // the gap, filled so that misreads show
    return out;
}

std::vector<std::uint8_t> encodeBmp(const Picture &picture, const BmpLayout &layout)
{
    std::uint32_t masks[3];
    defaultMasks(layout, masks);
    const auto stride = static_cast<std::size_t>(
        orbelle::paddedRowBytes(static_cast<std::uint64_t>(picture.width), layout.bitCount));
    std::vector<std::uint8_t> out = encodeBmpHeaders(picture.width, picture.height, layout);
    for (int row = 0; row < picture.height; ++row) {
        const int y = layout.rowsTopDown ? row : picture.height - 1 - row;
        const std::size_t start = out.size();
        for (int x = 0; x < picture.width; ++x) {
            const Rgb &c = picture.at(x, y);
            if (layout.bitCount == 24) {
                out.push_back(c.b);
                out.push_back(c.g);
                out.push_back(c.r);
            } else {
                put(out, pack(c.r, masks[0]) | pack(c.g, masks[1]) | pack(c.b, masks[2]),
                    layout.bitCount / 8);
            }
        }
        out.resize(start + stride, 0);
    }
    if (!layout.lastRowPadded)
        out.resize(out.size() - rowPadding(picture.width, layout));
    return out;
}

std::vector<std::uint8_t> encodeRle8Bmp(const Picture &picture)
{
    std::vector<Rgb> colours;
    std::vector<std::uint8_t> rows;
    for (int row = 0; row < picture.height; ++row) {
        std::vector<std::uint8_t> indices;
        for (int x = 0; x < picture.width; ++x) {
            const Rgb &c = picture.at(x, picture.height - 1 - row);
            auto found = std::find(colours.begin(), colours.end(), c);
            if (found == colours.end()) {
                if (colours.size() == 256)
                    throw std::invalid_argument("more than 256 colours for an 8-bit picture");
                found = colours.insert(colours.end(), c);
            }
            indices.push_back(static_cast<std::uint8_t>(found - colours.begin()));
        }
        putRle8Row(rows, indices);
    }
    rows.push_back(0); // end of the picture
    rows.push_back(1);

    const auto tableSize = static_cast<std::uint32_t>(4 * colours.size());
    const std::uint32_t offBits = 14 + 40 + tableSize;
    const auto imageSize = static_cast<std::uint32_t>(rows.size());
    std::vector<std::uint8_t> out;
    putFileHeader(out, offBits + imageSize, offBits);
    put(out, 40, 4);
    put(out, static_cast<std::uint32_t>(picture.width), 4);
    put(out, static_cast<std::uint32_t>(picture.height), 4);
    put(out, 1, 2);
    put(out, 8, 2);
    put(out, 1, 4); // BI_RLE8
    put(out, imageSize, 4);
    put(out, 2835, 4);
    put(out, 2835, 4);
    put(out, static_cast<std::uint32_t>(colours.size()), 4);
    put(out, 0, 4);
    for (const Rgb &c : colours) {
        out.push_back(c.b);
        out.push_back(c.g);
        out.push_back(c.r);
        out.push_back(0);
    }
    out.insert(out.end(), rows.begin(), rows.end());
    return out;
}

void writeFile(const std::string &path, const std::vector<std::uint8_t> &bytes)
{
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!file)
        throw std::runtime_error("cannot write " + path);
}

void writeSparseBmp(const std::string &path, int width, int height, const BmpLayout &layout)
{
    const std::vector<std::uint8_t> head = encodeBmpHeaders(width, height, layout);
    writeFile(path, head);
    const std::uint64_t stride = orbelle::paddedRowBytes(static_cast<std::uint64_t>(width), layout.bitCount);
    std::filesystem::resize_file(path, head.size() + stride * static_cast<std::uint64_t>(height));
}

void writeBandedBmp(const std::string &path, const Picture &bands, int height, const BmpLayout &layout,
                    int storedRows)
{
    const std::vector<std::uint8_t> head = encodeBmpHeaders(bands.width, height, layout);
    // Each band's row as the file stores it, encoded once.
    const auto rowStart = static_cast<std::ptrdiff_t>(encodeBmpHeaders(bands.width, 1, layout).size());
    std::vector<std::vector<std::uint8_t>> rows;
    for (int band = 0; band < bands.height; ++band) {
        Picture one(bands.width, 1);
        for (int x = 0; x < bands.width; ++x)
            one.at(x, 0) = bands.at(x, band);
        const std::vector<std::uint8_t> file = encodeBmp(one, layout);
        rows.emplace_back(file.begin() + rowStart, file.end());
    }
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char *>(head.data()), static_cast<std::streamsize>(head.size()));
    const int count = storedRows < 0 ? height : storedRows;
    for (int r = 0; r < count; ++r) {
        const int y = layout.rowsTopDown ? r : height - 1 - r;
        const std::vector<std::uint8_t> &row =
            rows[static_cast<std::size_t>(std::int64_t{y} * bands.height / height)];
        file.write(reinterpret_cast<const char *>(row.data()), static_cast<std::streamsize>(row.size()));
    }
    file.close();
    if (!file)
        throw std::runtime_error("cannot write " + path);
    const std::uintmax_t size = head.size() + rows[0].size() * static_cast<std::uintmax_t>(height);
    std::filesystem::resize_file(path, size);
}

void putLE16(std::vector<std::uint8_t> &bytes, std::size_t offset, std::uint16_t value)
{
    bytes.at(offset) = static_cast<std::uint8_t>(value);
    bytes.at(offset + 1) = static_cast<std::uint8_t>(value >> 8);
}

void putLE32(std::vector<std::uint8_t> &bytes, std::size_t offset, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes.at(offset + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

Picture capAndHalves(int width, int height)
{
    Picture p(width, height);
    const int cap = (height + 7) / 8;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            p.at(x, y) = y < cap ? Rgb{0, 255, 0} : (x < width / 2 ? Rgb{255, 0, 0} : Rgb{0, 0, 255});
    return p;
}

void writeBmpWithPixelsAt(const std::string &path, const Picture &picture, std::uint32_t offBits)
{
    std::vector<std::uint8_t> head = encodeBmp(picture);
    const std::vector<std::uint8_t> pixels(head.begin() + 54, head.end());
    head.resize(54);
    putLE32(head, 2, static_cast<std::uint32_t>(offBits + pixels.size()));
    putLE32(head, 10, offBits);
    // A seek past the end and a write leave the bytes between unwritten.
    FILE *file = std::fopen(path.c_str(), "wb");
    const bool written = file != nullptr && std::fwrite(head.data(), 1, head.size(), file) == head.size() &&
                         fseeko(file, static_cast<off_t>(offBits), SEEK_SET) == 0 &&
                         std::fwrite(pixels.data(), 1, pixels.size(), file) == pixels.size();
    if (file == nullptr || std::fclose(file) != 0 || !written)
        throw std::runtime_error("cannot write " + path);
}
