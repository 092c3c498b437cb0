// Reading: BMP through Orbelle's decoder, which shrinks while it reads; PNG through libpng's
// simplified interface, so that BMP files can be made from PNG files too.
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

bool isPng(const std::string &path)
{
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return false; // the decoder says why it cannot be opened
    unsigned char head[sizeof kPngSignature] = {};
    const bool png = std::fread(head, 1, sizeof head, f) == sizeof head &&
                     std::memcmp(head, kPngSignature, sizeof head) == 0;
    std::fclose(f);
    return png;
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

struct ReaderDeleter
{
    void operator()(orbelle_bmp_reader *r) const { orbelle_bmp_destroy(r); }
};
struct BlockDeleter
{
    void operator()(unsigned char *p) const { orbelle_bmp_free(p); }
};

std::string readBmp(const std::string &path, const ReadRequest &request, Picture *picture)
{
    const std::unique_ptr<orbelle_bmp_reader, ReaderDeleter> reader(orbelle_bmp_create());
    if (!reader)
        return orbelle_bmp_describe(ORBELLE_BMP_NO_MEMORY);
    // The user's own pictures: as large as this machine can address, as the viewer takes them.
    const orbelle_bmp_limits limits{std::numeric_limits<std::uint32_t>::max(),
                                    std::numeric_limits<std::uint32_t>::max(),
                                    std::numeric_limits<std::size_t>::max()};
    orbelle_bmp_error why = orbelle_bmp_set_limits(reader.get(), &limits);
    if (why == ORBELLE_BMP_OK)
        why = orbelle_bmp_open_path(reader.get(), path.c_str());
    orbelle_bmp_info info{};
    if (why == ORBELLE_BMP_OK)
        why = orbelle_bmp_get_info(reader.get(), &info);
    if (why != ORBELLE_BMP_OK)
        return orbelle_bmp_describe(why);
    const bool alpha = request.channels == Channels::rgba ||
                       (request.channels == Channels::automatic && info.has_alpha != 0);
    orbelle_bmp_layout layout{0, 0, alpha ? ORBELLE_BMP_RGBA : ORBELLE_BMP_RGB, ORBELLE_BMP_TOP_DOWN,
                              ORBELLE_BMP_STRIDE_TIGHT};
    requestedSize(request, info.width, info.height, &layout.width, &layout.height);
    unsigned char *block = nullptr;
    std::size_t size = 0;
    why = orbelle_bmp_read_alloc(reader.get(), &layout, &block, &size);
    if (why != ORBELLE_BMP_OK)
        return orbelle_bmp_describe(why);
    const std::unique_ptr<unsigned char, BlockDeleter> owned(block);
    picture->width = layout.width;
    picture->height = layout.height;
    picture->channels = alpha ? 4 : 3;
    picture->pixels.assign(block, block + size);
    return "";
}

std::string readPng(const std::string &path, const ReadRequest &request, Picture *picture)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0)
        return std::string("Not a readable PNG file (") + image.message + ")";
    const bool alpha = request.channels == Channels::rgba || (request.channels == Channels::automatic &&
                                                              (image.format & PNG_FORMAT_FLAG_ALPHA) != 0);
    int w = 0, h = 0;
    requestedSize(request, static_cast<int>(image.width), static_cast<int>(image.height), &w, &h);
    if (w != static_cast<int>(image.width) || h != static_cast<int>(image.height)) {
        png_image_free(&image);
        return "Only BMP pictures are shrunk";
    }
    image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    picture->width = w;
    picture->height = h;
    picture->channels = alpha ? 4 : 3;
    picture->pixels.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, picture->pixels.data(), 0, nullptr) == 0)
        return std::string("Not a readable PNG file (") + image.message + ")";
    return "";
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

std::string readPicture(const std::string &path, const ReadRequest &request, Picture *picture)
{
    return isPng(path) ? readPng(path, request, picture) : readBmp(path, request, picture);
}

} // namespace orbelle_cli
