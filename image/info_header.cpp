// The header is copied into a zeroed block of the longest layout read, so that a short OS/2 2.x
// header reads the fields it lacks as 0, as that format defines them.
#include "info_header.h"
#include "le_bytes.h"

#include <algorithm>
#include <cstring>

namespace orbelle {
namespace {

constexpr std::uint32_t kOs2v1Size = 12;
constexpr std::uint32_t kOs2v2Shortest = 16;
constexpr std::uint32_t kOs2v2Size = 64;
constexpr std::uint32_t kWindowsShortest = 40;
// Up to and with the alpha mask, which a 56-byte header and longer ones hold at 52.
constexpr std::size_t kFieldBytes = kMostInfoBytes;
constexpr std::size_t kColourMasksEnd = 52;

// The offsets of the Windows header's fields, which OS/2 2.x shares as far as it goes.
enum Field : std::size_t
{
    width = 4,
    height = 8,
    bitCount = 14,
    compression = 16,
    xPelsPerMeter = 24,
    yPelsPerMeter = 28,
    clrUsed = 32,
    redMask = 40,
};

bool isOs2v2(std::uint32_t size)
{
    return size == kOs2v2Size || (size >= kOs2v2Shortest && size < kWindowsShortest);
}

// Where the masks of a bit-field picture lie and how many there are; their bytes are in `fields`.
HeaderProblem readMasks(const unsigned char *bytes, std::size_t size, unsigned char *fields, InfoHeader *h)
{
    const bool withAlpha = h->compression == kBiAlphaBitfields;
    const std::size_t end = withAlpha ? kFieldBytes : kColourMasksEnd;
    if (h->size < end) {
        // After the header's first 40 bytes.
        if (size < end)
            return HeaderProblem::truncated;
        std::memcpy(fields + Field::redMask, bytes + Field::redMask, end - Field::redMask);
        h->headersEnd = std::max(h->headersEnd, kFileHeaderBytes + end);
    }
    const bool alphaInHeader = h->size >= kFieldBytes;
    for (std::size_t i = 0; i < (withAlpha || alphaInHeader ? 4u : 3u); ++i)
        h->masks[i] = le32(fields + Field::redMask + 4 * i);
    return HeaderProblem::none;
}

void plainMasks(InfoHeader *h)
{
    static constexpr std::uint32_t kPlain16[4] = {0x7C00, 0x03E0, 0x001F, 0};
    static constexpr std::uint32_t kPlain32[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0};
    std::copy_n(h->bitsPerPixel == 16 ? kPlain16 : kPlain32, 4, h->masks);
}

// What the pixels are, from the compression and the bit count.
HeaderProblem classify(const unsigned char *bytes, std::size_t size, unsigned char *fields, InfoHeader *h)
{
    const unsigned bits = h->bitsPerPixel;
    const bool os2 = isOs2v2(h->size);
    const bool indexedBits = bits == 1 || bits == 2 || bits == 4 || bits == 8;
    const bool maskedBits = bits == 16 || bits == 32;
    switch (h->compression) {
    case kBiRgb:
        if (indexedBits) {
            h->storage = Storage::indexed;
        } else if (maskedBits) {
            plainMasks(h);
            h->storage = Storage::masked;
        } else if (bits == 24) {
            h->storage = Storage::direct;
        } else {
            return HeaderProblem::bitCount;
        }
        return HeaderProblem::none;
    case kBiRle8:
    case kBiRle4:
        if (bits != (h->compression == kBiRle8 ? 8u : 4u))
            return HeaderProblem::bitCount;
        // BMP defines run-length rows bottom-up only.
        if (h->topDown)
            return HeaderProblem::compressed;
        h->storage = h->compression == kBiRle8 ? Storage::rle8 : Storage::rle4;
        return HeaderProblem::none;
    case kBiBitfields:
    case kBiAlphaBitfields: {
        if (os2 || h->size == kOs2v1Size)
            return HeaderProblem::compressed; // Huffman 1-D in OS/2 2.x
        if (const HeaderProblem why = readMasks(bytes, size, fields, h); why != HeaderProblem::none)
            return why;
        if (!maskedBits)
            return HeaderProblem::bitCount;
        h->storage = Storage::masked;
        h->hasAlpha = h->masks[3] != 0;
        return HeaderProblem::none;
    }
    default: return HeaderProblem::compressed;
    }
}

// The table's entries and how many of them lie before the pixels and within the file.
void layTable(std::uint32_t bfOffBits, std::uint64_t fileSize, std::uint32_t clrUsedField, InfoHeader *h)
{
    h->entryBytes = h->size == kOs2v1Size ? 3 : 4;
    h->tableOffset = h->headersEnd;
    h->declaredEntries = clrUsedField;
    if (h->bitsPerPixel > 8)
        return; // a table beside direct pixels is only a hint for displays of few colours
    const std::uint32_t full = std::uint32_t{1} << h->bitsPerPixel;
    const std::uint32_t wanted = clrUsedField == 0 || clrUsedField > full ? full : clrUsedField;
    const std::uint64_t end = std::min<std::uint64_t>(bfOffBits, fileSize);
    const std::uint64_t room = end > h->tableOffset ? end - h->tableOffset : 0;
    h->colours = static_cast<std::uint32_t>(std::min<std::uint64_t>(wanted, room / h->entryBytes));
}

} // namespace

std::size_t infoBytesWanted(const unsigned char *bytes, std::size_t size)
{
    const std::uint32_t infoSize = le32(bytes);
    if (infoSize < kOs2v2Shortest)
        return infoSize == kOs2v1Size ? kOs2v1Size : 4;
    const std::size_t fields = std::min<std::size_t>(infoSize, kFieldBytes);
    if (size < fields || isOs2v2(infoSize) || infoSize >= kFieldBytes)
        return fields;
    const std::uint32_t compression = le32(bytes + Field::compression);
    if (compression == kBiAlphaBitfields)
        return kFieldBytes;
    return compression == kBiBitfields ? std::max(fields, kColourMasksEnd) : fields;
}

HeaderProblem parseInfoHeader(const unsigned char *bytes, std::size_t size, std::uint32_t bfOffBits,
                              std::uint64_t fileSize, InfoHeader *info)
{
    InfoHeader h{};
    *info = h;
    if (size < 4)
        return HeaderProblem::truncated;
    h.size = le32(bytes);
    const std::uint64_t room = fileSize > kFileHeaderBytes ? fileSize - kFileHeaderBytes : 0;
    if (h.size < kOs2v1Size || (h.size > kOs2v1Size && h.size < kOs2v2Shortest)) {
        *info = h;
        return HeaderProblem::headerKind;
    }
    h.headersEnd = kFileHeaderBytes + h.size;
    const std::size_t fieldBytes = std::min<std::size_t>(h.size, kFieldBytes);
    const bool whole = size >= fieldBytes && h.size <= room;
    unsigned char fields[kFieldBytes] = {};
    std::memcpy(fields, bytes, std::min(size, fieldBytes));
    std::uint32_t clrUsedField = 0;
    if (h.size == kOs2v1Size) {
        h.width = le16(fields + 4);
        h.height = le16(fields + 6);
        h.bitsPerPixel = le16(fields + 10);
    } else {
        h.width = static_cast<std::int32_t>(le32(fields + Field::width));
        const auto height = static_cast<std::int32_t>(le32(fields + Field::height));
        h.topDown = height < 0;
        h.height = height < 0 ? -std::int64_t{height} : height;
        h.bitsPerPixel = le16(fields + Field::bitCount);
        h.compression = le32(fields + Field::compression);
        clrUsedField = le32(fields + Field::clrUsed);
        h.xPelsPerMeter = static_cast<std::int32_t>(le32(fields + Field::xPelsPerMeter));
        h.yPelsPerMeter = static_cast<std::int32_t>(le32(fields + Field::yPelsPerMeter));
    }
    HeaderProblem why = whole ? classify(bytes, size, fields, &h) : HeaderProblem::truncated;
    if (why != HeaderProblem::none)
        h.storage = Storage::none;
    layTable(bfOffBits, fileSize, clrUsedField, &h);
    *info = h;
    return why;
}

} // namespace orbelle
