// Reading: BMP files, icons and cursors through Orbelle's decoder, which shrinks while it reads;
// PNG files (and icons' PNG entries) through libpng's simplified interface, so that BMP files can
// be made from PNG files too. A PNG to be shrunk goes through the decoder as well, as a BMP the
// library writes in memory, so that every smaller picture is the same exact area average.
#include "picture.h"

#include <orbelle/bmp.h>
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

namespace orbelle_cli {
namespace {

constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

struct FileCloser
{
    void operator()(std::FILE *f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

bool startsPng(const unsigned char *head, std::size_t size)
{
    return size >= sizeof kPngSignature && std::memcmp(head, kPngSignature, sizeof kPngSignature) == 0;
}

bool isPng(const std::string &path)
{
    const File f(std::fopen(path.c_str(), "rb"));
    if (!f)
        return false; // the decoder says why it cannot be opened
    unsigned char head[sizeof kPngSignature] = {};
    return startsPng(head, std::fread(head, 1, sizeof head, f.get()));
}

// The size the request asks of a width x height picture.
void requestedSize(const ReadRequest &request, int width, int height, int *w, int *h)
{
    *w = width;
    *h = height;
    if (request.width == 0)
        return;
    if (request.fit)
        fitWithin(width, height, request.width, request.height, w, h);
    else {
        *w = request.width;
        *h = request.height;
    }
}

bool wantsAlpha(const ReadRequest &request, bool hasAlpha)
{
    return request.channels == Channels::rgba || (request.channels == Channels::automatic && hasAlpha);
}

struct ReaderDeleter
{
    void operator()(orbelle_bmp_reader *r) const { orbelle_bmp_destroy(r); }
};
using Reader = std::unique_ptr<orbelle_bmp_reader, ReaderDeleter>;
struct BlockDeleter
{
    void operator()(unsigned char *p) const { orbelle_bmp_free(p); }
};
using Block = std::unique_ptr<unsigned char, BlockDeleter>;

Reader newReader()
{
    Reader reader(orbelle_bmp_create());
    // The user's own pictures: as large as this machine can address, as the viewer takes them.
    const orbelle_bmp_limits limits{std::numeric_limits<std::uint32_t>::max(),
                                    std::numeric_limits<std::uint32_t>::max(),
                                    std::numeric_limits<std::size_t>::max()};
    if (reader)
        orbelle_bmp_set_limits(reader.get(), &limits);
    return reader;
}

// The picture the reader has open, read as request asks.
std::string decode(orbelle_bmp_reader *reader, const ReadRequest &request, Picture *picture)
{
    orbelle_bmp_info info{};
    orbelle_bmp_error why = orbelle_bmp_set_alpha_rule(reader, request.alphaRule);
    if (why == ORBELLE_BMP_OK)
        why = orbelle_bmp_get_info(reader, &info);
    if (why != ORBELLE_BMP_OK)
        return orbelle_bmp_describe(why);
    // Plain 32-bit pixels may carry alpha in their fourth byte, which is known once they are read:
    // read with it, and drop it after where none was found.
    const bool fourthByte =
        info.bits_per_pixel == 32 && info.compression == 0 && request.alphaRule != ORBELLE_BMP_ALPHA_NEVER;
    const bool alpha = wantsAlpha(request, info.has_alpha != 0 || fourthByte);
    orbelle_bmp_layout layout{0, 0, alpha ? ORBELLE_BMP_RGBA : ORBELLE_BMP_RGB, ORBELLE_BMP_TOP_DOWN,
                              ORBELLE_BMP_STRIDE_TIGHT};
    requestedSize(request, info.width, info.height, &layout.width, &layout.height);
    unsigned char *pixels = nullptr;
    std::size_t size = 0;
    why = orbelle_bmp_read_alloc(reader, &layout, &pixels, &size);
    if (why != ORBELLE_BMP_OK)
        return orbelle_bmp_describe(why);
    const Block owned(pixels);
    int found = 1;
    orbelle_bmp_alpha_found(reader, &found);
    picture->width = layout.width;
    picture->height = layout.height;
    if (alpha && found == 0 && request.channels == Channels::automatic) {
        // Opaque after all: the colours alone, the same as an RGB read's.
        const std::size_t count = size / 4;
        picture->channels = 3;
        picture->pixels.resize(3 * count);
        for (std::size_t i = 0; i < count; ++i)
            std::memcpy(&picture->pixels[3 * i], pixels + 4 * i, 3);
        return "";
    }
    picture->channels = alpha ? 4 : 3;
    picture->pixels.assign(pixels, pixels + size);
    return "";
}

// A PNG that begin_read has opened, read whole as request asks, shrunk through the decoder.
std::string finishPng(png_image *image, const ReadRequest &request, Picture *picture)
{
    const bool hasAlpha = (image->format & PNG_FORMAT_FLAG_ALPHA) != 0;
    // Read with its alpha even where the output drops it: the average weighs colours by alpha.
    const bool alpha = hasAlpha || request.channels == Channels::rgba;
    image->format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    Picture whole;
    whole.width = static_cast<int>(image->width);
    whole.height = static_cast<int>(image->height);
    whole.channels = alpha ? 4 : 3;
    whole.pixels.resize(PNG_IMAGE_SIZE(*image));
    if (png_image_finish_read(image, nullptr, whole.pixels.data(), 0, nullptr) == 0)
        return std::string("Not a readable PNG file (") + image->message + ")";
    int w = 0, h = 0;
    requestedSize(request, whole.width, whole.height, &w, &h);
    if (w == whole.width && h == whole.height && wantsAlpha(request, hasAlpha) == alpha) {
        *picture = std::move(whole);
        return "";
    }
    const orbelle_bmp_picture source{whole.width,
                                     whole.height,
                                     alpha ? ORBELLE_BMP_RGBA : ORBELLE_BMP_RGB,
                                     ORBELLE_BMP_TOP_DOWN,
                                     ORBELLE_BMP_STRIDE_TIGHT,
                                     whole.pixels.data(),
                                     nullptr,
                                     0};
    unsigned char *bmp = nullptr;
    std::size_t size = 0;
    orbelle_bmp_error why = orbelle_bmp_write_alloc(&source, nullptr, &bmp, &size);
    if (why != ORBELLE_BMP_OK)
        return orbelle_bmp_describe(why);
    const Block owned(bmp);
    whole = Picture();
    const Reader reader = newReader();
    if (!reader)
        return orbelle_bmp_describe(ORBELLE_BMP_NO_MEMORY);
    why = orbelle_bmp_open_memory(reader.get(), bmp, size);
    if (why != ORBELLE_BMP_OK)
        return orbelle_bmp_describe(why);
    ReadRequest exact = request;
    exact.width = w;
    exact.height = h;
    exact.fit = false;
    exact.channels = wantsAlpha(request, hasAlpha) ? Channels::rgba : Channels::rgb;
    return decode(reader.get(), exact, picture);
}

std::string readPng(const std::string &path, const ReadRequest &request, Picture *picture)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0)
        return std::string("Not a readable PNG file (") + image.message + ")";
    return finishPng(&image, request, picture);
}

// An icon's or cursor's PNG entry, whose bytes the decoder leaves to a PNG decoder: in the file at
// path, or in `in`, standard input's bytes.
std::string readPngEntry(const std::string &path, const std::vector<unsigned char> *in,
                         const orbelle_bmp_entry &entry, const ReadRequest &request, Picture *picture)
{
    std::vector<unsigned char> bytes(entry.size);
    if (in != nullptr) {
        if (entry.offset > in->size() || entry.size > in->size() - entry.offset)
            return orbelle_bmp_describe(ORBELLE_BMP_TRUNCATED);
        std::copy_n(in->begin() + entry.offset, entry.size, bytes.begin());
    } else {
        const File f(std::fopen(path.c_str(), "rb"));
        if (!f || std::fseek(f.get(), static_cast<long>(entry.offset), SEEK_SET) != 0 ||
            std::fread(bytes.data(), 1, bytes.size(), f.get()) != bytes.size())
            return orbelle_bmp_describe(ORBELLE_BMP_TRUNCATED);
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0)
        return std::string("Not a readable PNG entry (") + image.message + ")";
    return finishPng(&image, request, picture);
}

std::string readBmp(const std::string &path, const std::vector<unsigned char> *in, const ReadRequest &request,
                    Picture *picture)
{
    const Reader reader = newReader();
    if (!reader)
        return orbelle_bmp_describe(ORBELLE_BMP_NO_MEMORY);
    orbelle_bmp_error why =
        in != nullptr ? openBytes(reader.get(), *in) : orbelle_bmp_open_path(reader.get(), path.c_str());
    int entries = 0;
    orbelle_bmp_entry_count(reader.get(), &entries);
    if (entries > 0 && request.entry >= 0) {
        if (request.entry >= entries)
            return "No entry " + std::to_string(request.entry) + ": the file has " + std::to_string(entries);
        why = orbelle_bmp_choose_entry(reader.get(), request.entry);
    } else if (request.entry >= 0) {
        return why == ORBELLE_BMP_OK ? "Not an icon or cursor: it has no entries" : orbelle_bmp_describe(why);
    }
    // A PNG entry is the decoder's COMPRESSED: its bytes go to libpng.
    int chosen = -1;
    orbelle_bmp_entry entry{};
    if (why == ORBELLE_BMP_COMPRESSED && entries > 0 &&
        orbelle_bmp_chosen_entry(reader.get(), &chosen) == ORBELLE_BMP_OK &&
        orbelle_bmp_get_entry(reader.get(), chosen, &entry) == ORBELLE_BMP_OK && entry.is_png == 1)
        return readPngEntry(path, in, entry, request, picture);
    if (why != ORBELLE_BMP_OK)
        return orbelle_bmp_describe(why);
    return decode(reader.get(), request, picture);
}

} // namespace

void fitWithin(int width, int height, int boxWidth, int boxHeight, int *fittedWidth, int *fittedHeight)
{
    const std::uint64_t w = width, h = height, bw = boxWidth, bh = boxHeight;
    *fittedWidth = width;
    *fittedHeight = height;
    if (w <= bw && h <= bh)
        return;
    if (w * bh >= h * bw) { // the box's width binds
        *fittedWidth = boxWidth;
        *fittedHeight = static_cast<int>(std::max<std::uint64_t>((2 * h * bw + w) / (2 * w), 1));
    } else {
        *fittedHeight = boxHeight;
        *fittedWidth = static_cast<int>(std::max<std::uint64_t>((2 * w * bh + h) / (2 * h), 1));
    }
}

bool readStandardInput(std::vector<unsigned char> *bytes)
{
    unsigned char piece[65536];
    std::size_t got = 0;
    while ((got = std::fread(piece, 1, sizeof piece, stdin)) > 0)
        bytes->insert(bytes->end(), piece, piece + got);
    return std::ferror(stdin) == 0;
}

orbelle_bmp_error openBytes(orbelle_bmp_reader *reader, const std::vector<unsigned char> &bytes)
{
    static const unsigned char kNone = 0;
    return orbelle_bmp_open_memory(reader, bytes.empty() ? &kNone : bytes.data(), bytes.size());
}

std::string readPicture(const std::string &path, const ReadRequest &request, Picture *picture)
{
    std::vector<unsigned char> in;
    const bool standardInput = isStandardInput(path);
    if (standardInput && !readStandardInput(&in))
        return orbelle_bmp_describe(ORBELLE_BMP_CANNOT_READ);
    if (standardInput ? !startsPng(in.data(), in.size()) : !isPng(path))
        return readBmp(path, standardInput ? &in : nullptr, request, picture);
    if (request.entry >= 0)
        return "Not an icon or cursor: it has no entries";
    if (!standardInput)
        return readPng(path, request, picture);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, in.data(), in.size()) == 0)
        return std::string("Not a readable PNG file (") + image.message + ")";
    return finishPng(&image, request, picture);
}

} // namespace orbelle_cli
