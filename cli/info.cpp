// orbelle-bmp info: what a BMP file's headers say, one block a file, in the decoder's own words
// for a file it refuses.
#include "info.h"

#include <orbelle/bmp.h>

#include <cstdio>
#include <memory>
#include <string>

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

} // namespace

bool printInfo(const std::string &path, bool first)
{
    const std::unique_ptr<orbelle_bmp_reader, ReaderDeleter> reader(orbelle_bmp_create());
    orbelle_bmp_error why =
        reader ? orbelle_bmp_open_path(reader.get(), path.c_str()) : ORBELLE_BMP_NO_MEMORY;
    orbelle_bmp_info info{};
    if (why == ORBELLE_BMP_OK)
        why = orbelle_bmp_get_info(reader.get(), &info);
    if (why != ORBELLE_BMP_OK) {
        std::fflush(stdout);
        std::fprintf(stderr, "orbelle-bmp: %s: %s\n", path.c_str(), orbelle_bmp_describe(why));
        return false;
    }
    std::printf("%s%s:\n", first ? "" : "\n", path.c_str());
    std::printf("  header: %s\n", headerKind(info.info_size).c_str());
    std::printf("  size: %d x %d\n", info.width, info.height);
    std::printf("  bits per pixel: %u\n", info.bits_per_pixel);
    std::printf("  compression: %s\n", compressionName(info.info_size, info.compression).c_str());
    if (info.colours == 0)
        std::printf("  colour table: none\n");
    else
        std::printf("  colour table: %u entries\n", static_cast<unsigned>(info.colours));
    std::printf("  alpha: %s\n", info.has_alpha != 0 ? "yes" : "no");
    std::printf("  rows: %s\n", info.top_down != 0 ? "top row first" : "bottom row first");
    std::printf("  file: %u bytes (as its header says), pixels at byte %u\n",
                static_cast<unsigned>(info.bf_size), static_cast<unsigned>(info.bf_off_bits));
    return true;
}

} // namespace orbelle_cli
