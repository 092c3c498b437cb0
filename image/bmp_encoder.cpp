#include "bmp_encoder.h"

#include "channels.h"
#include "info_header.h"
#include "le_bytes.h"
#include "row_layout.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace orbelle {
namespace encoder {
namespace {

constexpr std::uint32_t fileHeaderBytes = static_cast<std::uint32_t>(kFileHeaderBytes);
constexpr std::uint32_t coreInfoBytes = 40;
constexpr std::uint32_t v5InfoBytes = 124;
constexpr std::uint32_t srgbSpace = 0x73524742; // 'sRGB'
constexpr std::uint32_t imagesIntent = 4; // LCS_GM_IMAGES, what Windows writes
// A piece the sink takes at once: whole rows, about this many bytes.
constexpr std::size_t pieceBytes = std::size_t{1} << 18;

bool indexed(const orbelle_bmp_picture &p) { return p.table != nullptr; }

Channels channelsOf(const orbelle_bmp_picture &p) { return static_cast<Channels>(p.format); }

// The bits a file pixel takes: the options', or the choice bmp.h describes; 0 where the picture
// cannot be written so.
int chooseBits(const orbelle_bmp_picture &p, int asked)
{
    if (indexed(p)) {
        const int fewest = p.colours <= 2 ? 1 : p.colours <= 16 ? 4 : 8;
        if (asked == 0)
            return fewest;
        const bool packable = asked == 1 || asked == 4 || asked == 8;
        return packable && asked >= fewest ? asked : 0;
    }
    if (asked == 0)
        return hasAlphaChannel(channelsOf(p)) ? 32 : 24;
    return asked == 24 || asked == 32 ? asked : 0;
}

// Every index names an entry of the table: a file whose pixels point past it would be read as
// each reader likes.
bool indicesInTable(const Encoding &plan)
{
    const orbelle_bmp_picture &p = *plan.picture;
    if (p.colours >= 256)
        return true;
    for (int y = 0; y < p.height; ++y) {
        const unsigned char *row =
            static_cast<const unsigned char *>(p.pixels) + plan.inStride * static_cast<std::size_t>(y);
        for (int x = 0; x < p.width; ++x)
            if (row[x] >= p.colours)
                return false;
    }
    return true;
}

// The file header, the info header and the masks or the table: plan.pixelOffset bytes.
void writeHeaders(const Encoding &plan, unsigned char *out)
{
    const orbelle_bmp_picture &p = *plan.picture;
    std::memset(out, 0, plan.pixelOffset);
    out[0] = 'B';
    out[1] = 'M';
    putLe32(out + 2, plan.fileBytes);
    putLe32(out + 10, plan.pixelOffset);
    unsigned char *info = out + fileHeaderBytes;
    const bool withAlpha = plan.bits == 32;
    putLe32(info, withAlpha ? v5InfoBytes : coreInfoBytes);
    putLe32(info + 4, static_cast<std::uint32_t>(p.width));
    putLe32(info + 8, static_cast<std::uint32_t>(p.height)); // positive: bottom row first
    putLe16(info + 12, 1);
    putLe16(info + 14, static_cast<std::uint32_t>(plan.bits));
    putLe32(info + 16, withAlpha ? kBiBitfields : kBiRgb);
    putLe32(info + 20, plan.rowBytes * static_cast<std::uint32_t>(p.height));
    putLe32(info + 24, static_cast<std::uint32_t>(plan.xResolution));
    putLe32(info + 28, static_cast<std::uint32_t>(plan.yResolution));
    if (withAlpha) {
        putLe32(info + 40, 0x00FF0000);
        putLe32(info + 44, 0x0000FF00);
        putLe32(info + 48, 0x000000FF);
        putLe32(info + 52, 0xFF000000);
        putLe32(info + 56, srgbSpace);
        putLe32(info + 108, imagesIntent);
        return;
    }
    if (!indexed(p))
        return;
    putLe32(info + 32, static_cast<std::uint32_t>(p.colours));
    const Channels c = channelsOf(p);
    const auto *entry = static_cast<const unsigned char *>(p.table);
    unsigned char *slot = info + coreInfoBytes;
    for (int i = 0; i < p.colours; ++i, entry += channelCount(c), slot += 4) {
        slot[0] = entry[blueAt(c)];
        slot[1] = entry[1];
        slot[2] = entry[redAt(c)];
    }
}

// One file row (the bottom row is 0) from the caller's row, padding included.
void encodeRow(const Encoding &plan, int fileRow, unsigned char *out)
{
    const orbelle_bmp_picture &p = *plan.picture;
    const int y = p.order == ORBELLE_BMP_TOP_DOWN ? p.height - 1 - fileRow : fileRow;
    const unsigned char *in =
        static_cast<const unsigned char *>(p.pixels) + plan.inStride * static_cast<std::size_t>(y);
    const auto width = static_cast<std::size_t>(p.width);
    std::size_t used = 0;
    if (indexed(p)) {
        const unsigned perByte = 8 / static_cast<unsigned>(plan.bits);
        used = (width + perByte - 1) / perByte;
        if (perByte == 1) {
            std::memcpy(out, in, width);
        } else {
            std::memset(out, 0, used);
            for (std::size_t x = 0; x < width; ++x) {
                const unsigned shift = 8 - static_cast<unsigned>(plan.bits) * (x % perByte + 1);
                out[x / perByte] = static_cast<unsigned char>(out[x / perByte] | in[x] << shift);
            }
        }
    } else {
        const Channels c = channelsOf(p);
        const unsigned n = channelCount(c);
        const unsigned r = redAt(c);
        const unsigned b = blueAt(c);
        if (plan.bits == 24) {
            used = width * 3;
            if (c == Channels::bgr) {
                std::memcpy(out, in, used);
            } else {
                for (std::size_t x = 0; x < width; ++x, in += n, out += 3) {
                    out[0] = in[b];
                    out[1] = in[1];
                    out[2] = in[r];
                }
                out -= used;
            }
        } else {
            used = width * 4;
            if (c == Channels::bgra) {
                std::memcpy(out, in, used);
            } else {
                const bool alpha = hasAlphaChannel(c);
                for (std::size_t x = 0; x < width; ++x, in += n, out += 4) {
                    out[0] = in[b];
                    out[1] = in[1];
                    out[2] = in[r];
                    out[3] = alpha ? in[3] : 255;
                }
                out -= used;
            }
        }
    }
    std::memset(out + used, 0, plan.rowBytes - used);
}

} // namespace
} // namespace encoder

orbelle_bmp_error planEncoding(const orbelle_bmp_picture *picture, const orbelle_bmp_write_options *options,
                               Encoding *plan)
{
    orbelle_bmp_write_options defaults;
    orbelle_bmp_default_write_options(&defaults);
    if (options == nullptr)
        options = &defaults;
    if (picture == nullptr || picture->pixels == nullptr)
        return ORBELLE_BMP_BAD_ARGUMENT;
    const orbelle_bmp_picture &p = *picture;
    const bool knownFormat = p.format >= ORBELLE_BMP_RGB && p.format <= ORBELLE_BMP_BGRA;
    const bool knownOrder = p.order == ORBELLE_BMP_BOTTOM_UP || p.order == ORBELLE_BMP_TOP_DOWN;
    const bool tableFits = encoder::indexed(p) ? p.colours >= 1 && p.colours <= 256 : p.colours == 0;
    if (!knownFormat || !knownOrder || !tableFits)
        return ORBELLE_BMP_BAD_ARGUMENT;
    if (p.width < 1 || p.height < 1)
        return ORBELLE_BMP_NO_PIXELS;
    const int bits = encoder::chooseBits(p, options->bits);
    if (bits == 0)
        return ORBELLE_BMP_BAD_ARGUMENT;

    const auto width = static_cast<std::uint64_t>(p.width);
    const auto height = static_cast<std::uint64_t>(p.height);
    const std::size_t inPixelBytes = encoder::indexed(p) ? 1 : channelCount(encoder::channelsOf(p));
    const std::uint64_t tight = width * inPixelBytes;
    const std::uint64_t stride = p.stride == ORBELLE_BMP_STRIDE_TIGHT    ? tight
                                 : p.stride == ORBELLE_BMP_STRIDE_ALIGN4 ? (tight + 3) / 4 * 4
                                                                         : p.stride;
    if (stride < tight)
        return ORBELLE_BMP_BAD_ARGUMENT;
    // The caller's pixels, from the first row's start to the last one's end, as the reader's
    // layouts are bounded: no block past PTRDIFF_MAX can be addressed.
    constexpr auto addressable = static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max());
    if (stride > addressable || (height > 1 && stride > (addressable - tight) / (height - 1)))
        return ORBELLE_BMP_TOO_LARGE;

    const std::uint64_t rowBytes = paddedRowBytes(width, static_cast<unsigned>(bits));
    const std::uint64_t offset =
        encoder::fileHeaderBytes + (bits == 32 ? encoder::v5InfoBytes : encoder::coreInfoBytes) +
        (encoder::indexed(p) ? std::uint64_t{4} * static_cast<std::uint64_t>(p.colours) : 0);
    // Below 2^31 rows of below 2^37 bytes: no overflow in 64 bits.
    const std::uint64_t fileBytes = offset + rowBytes * height;
    if (fileBytes > std::numeric_limits<std::uint32_t>::max() || fileBytes > SIZE_MAX)
        return ORBELLE_BMP_TOO_LARGE;

    *plan = {picture,
             bits,
             options->x_pixels_per_metre,
             options->y_pixels_per_metre,
             inPixelBytes,
             static_cast<std::size_t>(stride),
             static_cast<std::uint32_t>(offset),
             static_cast<std::uint32_t>(rowBytes),
             static_cast<std::uint32_t>(fileBytes)};
    if (encoder::indexed(p) && !encoder::indicesInTable(*plan))
        return ORBELLE_BMP_BAD_ARGUMENT;
    return ORBELLE_BMP_OK;
}

orbelle_bmp_error encodeTo(const Encoding &plan, ByteSink sink)
{
    // The largest headers: 14 + 40 bytes and a table of 256 entries.
    unsigned char headers[encoder::fileHeaderBytes + encoder::coreInfoBytes + 4 * 256];
    encoder::writeHeaders(plan, headers);
    const int height = plan.picture->height;
    const std::size_t rows = plan.rowBytes >= encoder::pieceBytes ? 1 : encoder::pieceBytes / plan.rowBytes;
    const std::size_t pieceRows =
        rows < static_cast<std::size_t>(height) ? rows : static_cast<std::size_t>(height);
    auto *piece = static_cast<unsigned char *>(std::malloc(pieceRows * plan.rowBytes));
    if (piece == nullptr)
        return ORBELLE_BMP_NO_MEMORY;
    bool taken = sink.put(sink.self, headers, plan.pixelOffset);
    for (int row = 0; taken && row < height;) {
        std::size_t n = 0;
        for (; n < pieceRows && row < height; ++n, ++row)
            encoder::encodeRow(plan, row, piece + n * plan.rowBytes);
        taken = sink.put(sink.self, piece, n * plan.rowBytes);
    }
    std::free(piece);
    return taken ? ORBELLE_BMP_OK : ORBELLE_BMP_CANNOT_WRITE;
}

void encodeInto(const Encoding &plan, unsigned char *out)
{
    encoder::writeHeaders(plan, out);
    out += plan.pixelOffset;
    for (int row = 0; row < plan.picture->height; ++row, out += plan.rowBytes)
        encoder::encodeRow(plan, row, out);
}

} // namespace orbelle
