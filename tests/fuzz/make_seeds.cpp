// orbelle_make_seeds DIR: inputs for the fuzzer, pictures of every kind the loader takes or refuses,
// each behind the seven numbers the fuzz target reads first (fitted width and height, file length,
// period of the repeated tail, the reads' layouts, the callbacks' ways and the reads' sinks, the
// pushes' pieces).
#include "bmp_writer.h"
#include "raw_bmp.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

struct Seeds
{
    std::string dir;
    int count = 0;

    // A length of 0 takes the file as it is.
    void add(const std::vector<std::uint8_t> &file, std::uint32_t fitWidth, std::uint32_t fitHeight,
             std::uint32_t length = 0, std::uint32_t period = 0)
    {
        // Layouts, sinks and ways of reading that go round with the seeds' count.
        const auto n = static_cast<std::uint32_t>(count);
        std::vector<std::uint8_t> input(28);
        putLE32(input, 0, fitWidth);
        putLE32(input, 4, fitHeight);
        putLE32(input, 8, length);
        putLE32(input, 12, period);
        putLE32(input, 16, (n + 1) * 0x9E3779B9u);
        putLE32(input, 20, (n + 7) * 0x85EBCA6Bu);
        putLE32(input, 24, (n + 3) * 0xC2B2AE35u);
        input.insert(input.end(), file.begin(), file.end());
        writeFile(dir + "/seed" + std::to_string(count++), input);
    }
};

struct PixelKind
{
    int bits;
    bool fields;
    std::uint32_t red, green, blue;
};

constexpr PixelKind kKinds[] = {
    {24, false, 0, 0, 0},
    {16, false, 0, 0, 0},
    {16, true, 0xF800, 0x07E0, 0x001F},
    {16, true, 0x0F00, 0x00F0, 0x000F},
    {32, false, 0, 0, 0},
    {32, true, 0x000000FF, 0x0000FF00, 0x00FF0000},
    {32, true, 0x3FF00000, 0x000FFC00, 0x000003FF},
};

// A picture whose every pixel differs from its neighbours, so that a misplaced one shows.
Picture gradient(int width, int height)
{
    Picture p(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            p.at(x, y) = {static_cast<std::uint8_t>(37 * x + 11 * y), static_cast<std::uint8_t>(255 - 23 * y),
                          static_cast<std::uint8_t>(91 * x * y + 5)};
    return p;
}

// The headers of a big picture and its first `stored` bytes of pixels; the target repeats those.
void addRepeated(Seeds *seeds, int width, int height, const BmpLayout &layout,
                 const std::vector<std::uint8_t> &stored, std::uint32_t fitWidth, std::uint32_t fitHeight)
{
    std::vector<std::uint8_t> file = encodeBmpHeaders(width, height, layout);
    const std::uint32_t length = static_cast<std::uint32_t>(file.size()) +
                                 static_cast<std::uint32_t>((width * layout.bitCount + 31) / 32 * 4 * height);
    file.insert(file.end(), stored.begin(), stored.end());
    seeds->add(file, fitWidth, fitHeight, length, static_cast<std::uint32_t>(stored.size()));
}

void addTables(Seeds *seeds)
{
    // Every index width with its full table, a shorter one (indices past it), and the OS/2 headers.
    for (int bits : {1, 2, 4, 8})
        for (std::uint32_t info : {12u, 16u, 40u, 64u, 124u}) {
            const unsigned entry = info == 12 ? 3 : 4, full = 1u << bits;
            const std::vector<std::uint8_t> rows = patternRows(7, 5, bits);
            seeds->add(rawBmp({info, 7, 5, bits, 0, 0, colourTable(full, entry), rows}), 3, 2);
            if (info >= 40)
                seeds->add(
                    rawBmp({info, 7, 5, bits, 0, full / 2 + 1, colourTable(full / 2 + 1, entry), rows}), 5,
                    4);
        }
    // A table that the pixels' offset cuts short, and 24 bits with a table to ignore.
    seeds->add(rawBmp({40, 7, 5, 8, 0, 0, colourTable(8, 4), patternRows(7, 5, 8)}), 2, 3);
    seeds->add(rawBmp({40, 7, 5, 24, 0, 3, colourTable(3, 4), patternRows(7, 5, 24)}), 2, 3);
    seeds->add(rawBmp({12, 7, 5, 24, 0, 0, {}, patternRows(7, 5, 24)}), 2, 3);
    // OS/2 2.x Huffman and 24-bit run lengths, refused.
    seeds->add(rawBmp({64, 7, 5, 1, 3, 0, colourTable(2, 4), patternRows(7, 5, 1)}), 1, 1);
    seeds->add(rawBmp({64, 7, 5, 24, 4, 0, {}, patternRows(7, 5, 24)}), 1, 1);
}

void addRunLengths(Seeds *seeds)
{
    // Runs, an odd absolute run and its padding, a delta, end of line and picture; RLE4's nibbles.
    const std::vector<std::uint8_t> rle8 = {3, 5, 0, 3, 1, 2, 9, 0, 0, 0, 0, 2, 2, 1, 2, 7,
                                            0, 0, 9, 4, 0, 4, 1, 2, 3, 4, 0, 0, 1, 6, 0, 1};
    const std::vector<std::uint8_t> rle4 = {5, 0x12, 0, 5,    0x34, 0x56, 0x70, 0, 0,    0,    0, 2,
                                            1, 1,    3, 0xAB, 0,    0,    0,    3, 0xCD, 0xE0, 0, 1};
    for (std::uint32_t info : {40u, 64u, 124u}) {
        seeds->add(rawBmp({info, 7, 5, 8, 1, 0, colourTable(256, 4), rle8}), 3, 2);
        seeds->add(rawBmp({info, 7, 5, 4, 2, 0, colourTable(16, 4), rle4}), 4, 3);
    }
    // A stream that ends early and a table of two colours.
    seeds->add(rawBmp({40, 9, 4, 8, 1, 2, colourTable(2, 4), {4, 1, 0, 2, 3, 1, 200, 3}}), 2, 2);
    // Streams that never end where the source does not: runs cut at the row's end, and deltas
    // that go nowhere, repeated.
    seeds->add(rawBmp({40, 7, 5, 8, 1, 0, colourTable(256, 4), {3, 5, 0, 0, 9, 2}}), 3, 2, 4096, 2);
    seeds->add(rawBmp({40, 7, 5, 4, 2, 0, colourTable(16, 4), {3, 0x12, 0, 2, 0, 0}}), 3, 2, 4096, 4);
}

void addAlpha(Seeds *seeds)
{
    // Masks with alpha after a 40-byte header (alpha bit fields), and inside a 124-byte one.
    const std::vector<std::uint8_t> argb32 = maskBytes({0xFF0000, 0xFF00, 0xFF, 0xFF000000});
    seeds->add(rawBmp({40, 7, 5, 32, 6, 0, argb32, patternRows(7, 5, 32)}), 3, 2);
    for (const auto &masks :
         {maskBytes({0x7C00, 0x3E0, 0x1F, 0x8000}), maskBytes({0xF00, 0xF0, 0xF, 0xF000})}) {
        std::vector<std::uint8_t> v5 = rawBmp({124, 7, 5, 16, 3, 0, {}, patternRows(7, 5, 16)});
        std::copy(masks.begin(), masks.end(), v5.begin() + 54);
        seeds->add(v5, 5, 3);
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    Seeds seeds{argv[1]};
    const Picture picture = gradient(7, 5);
    // Every pixel kind in every header size, both row orders, with and without a gap before the
    // pixels; fitted to sizes that go round 1..7 x 1..5.
    for (const PixelKind &kind : kKinds)
        for (std::uint32_t info : {40u, 52u, 56u, 64u, 108u, 124u})
            for (bool down : {false, true})
                for (std::uint32_t gap : {0u, 6u}) {
                    BmpLayout layout = BmpLayout().bits(kind.bits).infoHeader(info).gapBeforePixels(gap);
                    layout = kind.fields ? layout.masks(kind.red, kind.green, kind.blue) : layout;
                    const auto n = static_cast<std::uint32_t>(seeds.count);
                    seeds.add(encodeBmp(picture, down ? layout.topDown() : layout), n, n / 7);
                }
    // The last row without its padding, and a file size field of 0, as some writers leave it.
    for (int bits : {16, 24})
        seeds.add(encodeBmp(picture, BmpLayout().bits(bits).lastRowUnpadded()), 4, 2);
    seeds.add(encodeBmp(picture, BmpLayout().fileSizeField(0)), 4, 2);
    // Wide enough for the scaler's and the red/blue exchange's widest steps, with pixels left over.
    for (int bits : {24, 32})
        for (bool down : {false, true}) {
            const BmpLayout layout = BmpLayout().bits(bits);
            seeds.add(encodeBmp(gradient(37, 3), down ? layout.topDown() : layout), 12, 1);
        }
    // Narrow 32-bit rows, plain and under masks of whole bytes, in both orders: rows of fewer
    // pixels than the wide steps take.
    for (int width = 1; width < 16; ++width)
        for (bool fields : {false, true}) {
            BmpLayout layout = BmpLayout().bits(32);
            layout = fields ? layout.masks(0x00FF0000, 0x0000FF00, 0x000000FF) : layout;
            seeds.add(encodeBmp(gradient(width, 3), width % 2 == 0 ? layout.topDown() : layout), 0, 1);
        }
    // Big factors: 0/255 stripes of 32768 x 2 to one pixel, whose exact average is 127.5; one
    // column of 32768 rows alternately black and white; 1000 x 100 of 7-byte noise to 3 x 7.
    const std::vector<std::uint8_t> stripes = {0, 0, 0, 255, 255, 255};
    addRepeated(&seeds, 32768, 2, BmpLayout(), stripes, 0, 0);
    addRepeated(&seeds, 1, 32768, BmpLayout().bits(16).topDown(), {0, 0, 0, 0, 255, 127, 0, 0}, 0, 0);
    addRepeated(&seeds, 1000, 100, BmpLayout(), {13, 200, 77, 5, 161, 250, 42}, 2, 6);

    // Refused kinds: paletted, run-length encoded, OS/2 header, compressed, odd bit counts, no
    // signature, no pixels, too many rows, pixels offset past the end or into the headers, masks
    // cut off, truncated rows.
    const Picture small = capAndHalves(7, 5);
    const std::vector<std::uint8_t> plain = encodeBmp(small);
    auto withField = [&](std::size_t offset, std::uint32_t value, int bytes) {
        std::vector<std::uint8_t> file = plain;
        if (bytes == 2)
            putLE16(file, offset, static_cast<std::uint16_t>(value));
        else
            putLE32(file, offset, value);
        seeds.add(file, 3, 2);
    };
    for (std::uint32_t bits : {1u, 4u, 8u, 15u, 0u})
        withField(28, bits, 2);
    withField(46, 2, 4); // a colour table announced
    for (std::uint32_t compression : {1u, 2u, 3u, 4u, 5u})
        withField(30, compression, 4);
    withField(0, 0x5858, 2);
    withField(18, 0, 4);
    withField(22, 0, 4);
    withField(22, 0x80000000, 4); // a height past the largest int
    withField(10, 4096, 4);
    withField(10, 20, 4);
    seeds.add(encodeRle8Bmp(small), 3, 2);
    seeds.add(encodeBmp(small, BmpLayout().infoHeader(12)), 3, 2);
    std::vector<std::uint8_t> cut = encodeBmp(small, BmpLayout().bits(16).masks(0xF800, 0x07E0, 0x001F));
    cut.resize(54 + 4);
    seeds.add(cut, 3, 2);
    cut = plain;
    cut.resize(plain.size() / 2);
    seeds.add(cut, 3, 2);

    // The kinds the library reads and the viewer refuses: colour tables, run lengths, OS/2 headers,
    // alpha.
    addTables(&seeds);
    addRunLengths(&seeds);
    addAlpha(&seeds);
    return 0;
}
