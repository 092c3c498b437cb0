// orbelle-bmp info: what a BMP file's headers say, one block a file, in the decoder's own words
// for a file it refuses.
#include "info.h"
#include "picture.h"

#include <orbelle/bmp.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace orbelle_cli {
namespace {

bool isOs2v2(std::uint32_t size) { return size == 64 || (size >= 16 && size < 40); }

std::string headerKind(std::uint32_t size)
{
    const std::string bytes = " (" + std::to_string(size) + " bytes)";
    switch (size) {
    case 12: return "OS/2 1.x BITMAPCOREHEADER" + bytes;
    case 40: return "Windows BITMAPINFOHEADER" + bytes;
    case 52: return "Windows BITMAPV2INFOHEADER" + bytes;
    case 56: return "Windows BITMAPV3INFOHEADER" + bytes;
    case 108: return "Windows BITMAPV4HEADER" + bytes;
    case 124: return "Windows BITMAPV5HEADER" + bytes;
    default: return (isOs2v2(size) ? "OS/2 2.x BITMAPINFOHEADER2" : "unknown") + bytes;
    }
}

std::string compressionName(std::uint32_t infoSize, std::uint32_t compression)
{
    const bool os2 = isOs2v2(infoSize);
    switch (compression) {
    case 0: return "none";
    case 1: return "RLE8";
    case 2: return "RLE4";
    case 3: return os2 ? "Huffman 1-D" : "bit fields";
    case 4: return os2 ? "RLE24" : "JPEG";
    case 5: return "PNG";
    case 6: return "alpha bit fields";
    default: return "unknown (" + std::to_string(compression) + ")";
    }
}

struct ReaderDeleter
{
    void operator()(orbelle_bmp_reader *r) const { orbelle_bmp_destroy(r); }
};

// Whether plain 32-bit pixels set their fourth byte, which takes reading them: "" where the
// picture is of another kind or cannot be read.
std::string fourthByteAlpha(orbelle_bmp_reader *reader, const orbelle_bmp_info &info)
{
    if (info.bits_per_pixel != 32 || info.compression != 0 ||
        orbelle_bmp_set_alpha_rule(reader, ORBELLE_BMP_ALPHA_IF_ANY) != ORBELLE_BMP_OK)
        return "";
    // The smallest read: every row is looked at all the same.
    const orbelle_bmp_layout layout{1, 1, ORBELLE_BMP_RGB, ORBELLE_BMP_TOP_DOWN, ORBELLE_BMP_STRIDE_TIGHT};
    unsigned char pixel[3];
    int found = 0;
    if (orbelle_bmp_read(reader, &layout, pixel, sizeof pixel) != ORBELLE_BMP_OK ||
        orbelle_bmp_alpha_found(reader, &found) != ORBELLE_BMP_OK)
        return "";
    return found != 0 ? "yes (the fourth bytes, which some pixels set)" : "no (the fourth bytes are all 0)";
}

// The chosen picture's own header, as a BMP's.
void printHeader(orbelle_bmp_reader *reader, const orbelle_bmp_info &info, bool fileHeader)
{
    std::printf("  header: %s\n", headerKind(info.info_size).c_str());
    std::printf("  size: %d x %d\n", info.width, info.height);
    std::printf("  bits per pixel: %u\n", info.bits_per_pixel);
    std::printf("  compression: %s\n", compressionName(info.info_size, info.compression).c_str());
    if (info.colours == 0)
        std::printf("  colour table: none\n");
    else
        std::printf("  colour table: %u entries\n", static_cast<unsigned>(info.colours));
    const std::string fourth = info.has_alpha != 0 ? "" : fourthByteAlpha(reader, info);
    std::printf("  alpha: %s\n", !fourth.empty() ? fourth.c_str() : info.has_alpha != 0 ? "yes" : "no");
    std::printf("  rows: %s\n", info.top_down != 0 ? "top row first" : "bottom row first");
    std::int32_t x = 0, y = 0;
    if (orbelle_bmp_get_resolution(reader, &x, &y) == ORBELLE_BMP_OK) {
        if (x == 0 && y == 0)
            std::printf("  resolution: none stored\n");
        else
            // 0.0254 metres an inch.
            std::printf("  resolution: %ld x %ld pixels a metre (%.0f x %.0f dots an inch)\n",
                        static_cast<long>(x), static_cast<long>(y), x * 0.0254, y * 0.0254);
    }
    if (fileHeader)
        std::printf("  file: %u bytes (as its header says), pixels at byte %u\n",
                    static_cast<unsigned>(info.bf_size), static_cast<unsigned>(info.bf_off_bits));
}

// An icon's or cursor's directory: each entry as the directory gives it.
void printEntries(orbelle_bmp_reader *reader, int count)
{
    int chosen = -1;
    orbelle_bmp_chosen_entry(reader, &chosen);
    for (int i = 0; i < count; ++i) {
        orbelle_bmp_entry e{};
        if (orbelle_bmp_get_entry(reader, i, &e) != ORBELLE_BMP_OK)
            continue;
        if (i == 0)
            std::printf("  %s: %d entr%s\n", e.is_cursor != 0 ? "cursor" : "icon", count,
                        count == 1 ? "y" : "ies");
        std::printf("  entry %d: %d x %d", i, e.width, e.height);
        if (e.is_cursor != 0)
            std::printf(", hotspot %d, %d", e.hotspot_x, e.hotspot_y);
        else
            std::printf(", %u bits", e.bits);
        if (e.colours != 0)
            std::printf(", %u colours", e.colours);
        std::printf(", %s, %u bytes at byte %u%s\n",
                    e.is_png == 1   ? "PNG"
                    : e.is_png == 0 ? "BMP"
                                    : "unknown",
                    static_cast<unsigned>(e.size), static_cast<unsigned>(e.offset),
                    i == chosen ? " (shown)" : "");
    }
}

} // namespace

bool printInfo(const std::string &path, bool first)
{
    const std::unique_ptr<orbelle_bmp_reader, ReaderDeleter> reader(orbelle_bmp_create());
    std::vector<unsigned char> in; // standard input's bytes, which the reader reads from memory
    orbelle_bmp_error why = ORBELLE_BMP_NO_MEMORY;
    if (reader && isStandardInput(path))
        why = readStandardInput(&in) ? openBytes(reader.get(), in) : ORBELLE_BMP_CANNOT_READ;
    else if (reader)
        why = orbelle_bmp_open_path(reader.get(), path.c_str());
    int entries = 0;
    orbelle_bmp_entry_count(reader.get(), &entries);
    // A PNG entry is the decoder's COMPRESSED, but no refusal: convert hands it to libpng. Its
    // header is the PNG's, which the decoder does not read.
    int chosen = -1;
    orbelle_bmp_entry entry{};
    const bool pngEntry = why == ORBELLE_BMP_COMPRESSED && entries > 0 &&
                          orbelle_bmp_chosen_entry(reader.get(), &chosen) == ORBELLE_BMP_OK &&
                          orbelle_bmp_get_entry(reader.get(), chosen, &entry) == ORBELLE_BMP_OK &&
                          entry.is_png == 1;
    if (pngEntry)
        why = ORBELLE_BMP_OK;
    orbelle_bmp_info info{};
    if (why == ORBELLE_BMP_OK)
        why = orbelle_bmp_get_info(reader.get(), &info);
    // An icon's directory is listed even where its chosen entry is refused.
    if (why == ORBELLE_BMP_OK || entries > 0) {
        std::printf("%s%s:\n", first ? "" : "\n", path.c_str());
        if (entries > 0)
            printEntries(reader.get(), entries);
        if (why == ORBELLE_BMP_OK && !pngEntry)
            printHeader(reader.get(), info, entries == 0);
    }
    if (why != ORBELLE_BMP_OK) {
        std::fflush(stdout);
        std::fprintf(stderr, "orbelle-bmp: %s: %s\n", path.c_str(), orbelle_bmp_describe(why));
        return false;
    }
    return true;
}

} // namespace orbelle_cli
