// The chosen entry is read into a block whole, its bounds checked first, and made there into a
// BMP of its own (a file header before its info header, the height halved), which the decoder
// reads into 32-bit BGRA like any picture; the mask then becomes alpha, and the pixels, behind a
// 56-byte header of alpha bit fields, are what the reads work from. So a source that cannot seek
// reads the directory and the entry once, in order, and every read, format and size is the BMP's.
#include "icon_directory.h"
#include "le_bytes.h"
#include "row_layout.h"
#include "row_output.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace orbelle {

namespace {

constexpr std::uint64_t kDirectoryHeader = 6;
constexpr std::uint64_t kEntryBytes = 16;
constexpr std::size_t kFile = static_cast<std::size_t>(kFileHeaderBytes);
constexpr std::size_t kMadeInfo = 56; // with the alpha mask
constexpr std::size_t kMadeHeaders = kFile + kMadeInfo;
constexpr std::uint32_t kPng = 5; // BMP's compression code for PNG

bool isPng(const unsigned char *p, std::size_t size)
{
    return size >= 4 && p[0] == 0x89 && p[1] == 'P' && p[2] == 'N' && p[3] == 'G';
}

// Reads and drops bytes of a source that cannot seek, up to offset.
bool skipTo(const Source &s, std::uint64_t offset, IconDirectory *d)
{
    unsigned char dropped[4096];
    while (d->position < offset) {
        const auto n =
            static_cast<std::size_t>(std::min<std::uint64_t>(sizeof dropped, offset - d->position));
        const std::size_t got = readSome(s, dropped, n);
        d->position += got;
        if (got < n)
            return false;
    }
    return true;
}

void readEntries(const unsigned char *bytes, int count, bool cursor, orbelle_bmp_entry *entries)
{
    for (int i = 0; i < count; ++i, bytes += kEntryBytes) {
        orbelle_bmp_entry &e = entries[i];
        e = {};
        e.width = bytes[0] == 0 ? 256 : bytes[0];
        e.height = bytes[1] == 0 ? 256 : bytes[1];
        e.colours = bytes[2];
        if (cursor) {
            e.hotspot_x = le16(bytes + 4);
            e.hotspot_y = le16(bytes + 6);
        } else {
            e.bits = le16(bytes + 6);
        }
        e.is_cursor = cursor;
        e.size = le32(bytes + 8);
        e.offset = le32(bytes + 12);
        e.is_png = -1;
    }
}

// Whether each entry within a source that can seek begins as a PNG does; not known (-1) where
// the source will not move to it, or past the limits where its length is unknown, which no
// peek reads beyond.
void peekEntries(const Source &s, const orbelle_bmp_limits &limits, IconDirectory *d)
{
    for (int i = 0; i < d->count; ++i) {
        orbelle_bmp_entry &e = d->entries[i];
        e.is_png = 0;
        if (e.offset < d->end || (s.lengthKnown && e.offset >= s.length))
            continue;
        const std::uint64_t room =
            s.lengthKnown ? UINT64_MAX
                          : limits.max_bytes - std::min<std::uint64_t>(e.offset, limits.max_bytes);
        unsigned char sig[4];
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>({sizeof sig, e.size, room}));
        if (wanted < sizeof sig && wanted < e.size) {
            e.is_png = -1;
            continue;
        }
        if (s.io.seek(s.io.user, e.offset) != 0) {
            e.is_png = -1;
            continue;
        }
        const std::size_t got = readSome(s, sig, wanted);
        e.is_png = isPng(sig, got) ? 1 : 0;
    }
}

// Reads up to cap bytes into a block from malloc, kFile bytes into it, grown as they come, so that
// a source of unknown length costs what it gives, not what its directory claims.
orbelle_bmp_error readGrowing(const Source &s, std::size_t cap, unsigned char **block, std::size_t *size)
{
    constexpr std::size_t kFirst = std::size_t{64} << 10;
    std::size_t room = std::min(cap, kFirst), got = 0;
    auto *at = static_cast<unsigned char *>(std::malloc(kFile + room));
    while (at != nullptr) {
        const std::size_t n = readSome(s, at + kFile + got, room - got);
        got += n;
        if (got < room || room == cap)
            break;
        room = cap - room > room ? 2 * room : cap;
        auto *more = static_cast<unsigned char *>(std::realloc(at, kFile + room));
        if (more == nullptr)
            std::free(at);
        at = more;
    }
    if (at == nullptr)
        return ORBELLE_BMP_NO_MEMORY;
    *block = at;
    *size = got;
    return ORBELLE_BMP_OK;
}

// The entry's bytes into a block, cut to what the source holds or, where its length is unknown,
// to the limits (*limited then says the directory claimed more).
orbelle_bmp_error loadEntry(const Source &s, const orbelle_bmp_limits &limits, const orbelle_bmp_entry &e,
                            IconDirectory *d, unsigned char **block, std::size_t *size, bool *limited)
{
    if (e.offset < d->end)
        return ORBELLE_BMP_OFFSET_IN_HEADERS;
    std::uint64_t bytes = e.size;
    if (s.lengthKnown) {
        if (e.offset > s.length)
            return ORBELLE_BMP_OFFSET_PAST_END;
        bytes = std::min<std::uint64_t>(bytes, s.length - e.offset);
        if (bytes > limits.max_bytes)
            return ORBELLE_BMP_OVER_LIMIT;
    } else {
        if (e.offset > limits.max_bytes)
            return ORBELLE_BMP_OVER_LIMIT;
        *limited = bytes > limits.max_bytes - e.offset;
        bytes = std::min<std::uint64_t>(bytes, limits.max_bytes - e.offset);
    }
    if (bytes > SIZE_MAX - kMadeHeaders)
        return ORBELLE_BMP_TOO_LARGE;
    if (s.io.seek != nullptr) {
        if (s.io.seek(s.io.user, e.offset) != 0)
            return ORBELLE_BMP_CANNOT_READ;
    } else if (e.offset < d->position) {
        return ORBELLE_BMP_CANNOT_REREAD;
    } else if (!skipTo(s, e.offset, d)) {
        return ORBELLE_BMP_TRUNCATED;
    }
    const orbelle_bmp_error why = readGrowing(s, static_cast<std::size_t>(bytes), block, size);
    d->position += *size;
    return why;
}

// The entry's info header in a BMP of its own: the file header before it and its height halved.
// The pixels follow its table, whose entries are biClrUsed's (for 8 bits or fewer, 0 meaning the
// full table).
orbelle_bmp_error wrapEntry(unsigned char *block, std::size_t size)
{
    unsigned char *info = block + kFile;
    if (size >= 2 && info[0] == 'B' && info[1] == 'M')
        return ORBELLE_BMP_HEADER_KIND;
    InfoHeader h{};
    parseInfoHeader(info, size, UINT32_MAX, kFile + size, &h);
    if (h.storage == Storage::rle8 || h.storage == Storage::rle4)
        return ORBELLE_BMP_COMPRESSED;
    if (h.size == 12 && size >= 8) {
        putLe16(info + 6, le16(info + 6) / 2u);
    } else if (h.size > 12 && size >= 12) {
        const auto height = static_cast<std::int32_t>(le32(info + 8));
        putLe32(info + 8, static_cast<std::uint32_t>(height / 2));
    }
    std::uint64_t entries = h.declaredEntries;
    if (h.bitsPerPixel <= 8 && (entries == 0 || entries > (std::uint64_t{1} << h.bitsPerPixel)))
        entries = std::uint64_t{1} << h.bitsPerPixel;
    const std::uint64_t offBits =
        std::min<std::uint64_t>(h.headersEnd + entries * std::max(h.entryBytes, 3u), kFile + size);
    if (offBits > UINT32_MAX)
        return ORBELLE_BMP_TOO_LARGE;
    block[0] = 'B';
    block[1] = 'M';
    putLe32(block + 2, static_cast<std::uint32_t>(kFile + size));
    putLe32(block + 6, 0);
    putLe32(block + 10, static_cast<std::uint32_t>(offBits));
    return ORBELLE_BMP_OK;
}

// Where the alpha of the pixels made from the entry comes from.
enum class AlphaFrom
{
    pixels, // alpha bit fields: the conversion made it
    fourthByte, // a plain 32-bit entry's
    mask, // the 1-bit rows after the colour rows
};

AlphaFrom alphaFrom(const InfoHeader &h)
{
    if (h.hasAlpha)
        return AlphaFrom::pixels;
    return h.bitsPerPixel == 32 && h.compression == kBiRgb ? AlphaFrom::fourthByte : AlphaFrom::mask;
}

// The mask's rows lie within the entry's bytes (the last one may lack its padding).
bool maskWithin(std::size_t size, const RowLayout &rows)
{
    const std::uint64_t maskAt = rows.offset + std::uint64_t{rows.stride} * rows.height;
    const std::uint64_t maskEnd =
        maskAt + paddedRowBytes(rows.width, 1) * (rows.height - 1) + (rows.width + 7) / 8;
    return maskEnd <= kFile + std::uint64_t{size};
}

// The alpha of the pixels made from the entry, whose rows are in the order stored: a plain 32-bit
// entry's fourth bytes, or its mask, a bit 1 transparent, whose rows are in that order too.
void applyAlpha(const unsigned char *block, const Picture &p, AlphaFrom from, unsigned char *pixels)
{
    const RowLayout &rows = p.rows;
    const std::uint64_t maskStride = paddedRowBytes(rows.width, 1);
    const std::uint64_t maskAt = rows.offset + std::uint64_t{rows.stride} * rows.height;
    for (std::size_t r = 0; r < rows.height; ++r) {
        unsigned char *out = pixels + r * 4 * rows.width;
        if (from == AlphaFrom::fourthByte) {
            const unsigned char *in = block + rows.offset + r * std::uint64_t{rows.stride};
            for (std::size_t x = 0; x < rows.width; ++x)
                out[4 * x + 3] = in[4 * x + 3];
            continue;
        }
        const unsigned char *mask = block + maskAt + r * maskStride;
        for (std::size_t x = 0; x < rows.width; ++x)
            if ((mask[x / 8] & (0x80u >> (x % 8))) != 0)
                out[4 * x + 3] = 0;
    }
}

// The header of the made pixels: 32 bits under alpha bit fields, in the entry's row order, so that
// rows handed out one by one come as it stores them.
void madeHeaders(unsigned char *block, std::size_t width, std::size_t height, bool topDown,
                 std::uint64_t bytes)
{
    std::memset(block, 0, kMadeHeaders);
    block[0] = 'B';
    block[1] = 'M';
    putLe32(block + 2, static_cast<std::uint32_t>(std::min<std::uint64_t>(kMadeHeaders + bytes, UINT32_MAX)));
    putLe32(block + 10, kMadeHeaders);
    unsigned char *info = block + kFile;
    putLe32(info, kMadeInfo);
    putLe32(info + 4, static_cast<std::uint32_t>(width));
    const auto rows = static_cast<std::int32_t>(height);
    putLe32(info + 8, static_cast<std::uint32_t>(topDown ? -rows : rows));
    putLe16(info + 12, 1);
    putLe16(info + 14, 32);
    putLe32(info + 16, kBiBitfields);
    static constexpr std::uint32_t kMasks[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    for (std::size_t i = 0; i < 4; ++i)
        putLe32(info + 40 + 4 * i, kMasks[i]);
}

// The entry in block (size bytes from kFile on) made into d->block: BGRA under a header of its own.
// entryInfo is set as far as the entry's headers go, whatever is returned.
orbelle_bmp_error makePixels(unsigned char *block, std::size_t size, const orbelle_bmp_limits &limits,
                             bool lengthKnown, IconDirectory *d, orbelle_bmp_info *entryInfo)
{
    if (const orbelle_bmp_error why = wrapEntry(block, size); why != ORBELLE_BMP_OK)
        return why;
    MemoryState memory{block, kFile + size, 0};
    const Source entry = memorySource(&memory);
    Picture p{};
    orbelle_bmp_error why = examinePicture(entry, limits, ReadOptions{}, &p);
    *entryInfo = p.headers.info;
    if (why != ORBELLE_BMP_OK)
        return why;
    const AlphaFrom from = alphaFrom(p.headers.header);
    if (from == AlphaFrom::mask && !maskWithin(size, p.rows))
        return ORBELLE_BMP_TRUNCATED;
    const std::size_t width = p.rows.width, height = p.rows.height;
    // Its sides held to the limits as those of any picture of a source of unknown length.
    if (!lengthKnown && (width > limits.max_width || height > limits.max_height))
        return ORBELLE_BMP_OVER_LIMIT;
    const std::uint64_t bytes = std::uint64_t{width} * height * 4; // each side below 2^31
    if (bytes > limits.max_bytes)
        return ORBELLE_BMP_OVER_LIMIT;
    if (bytes > SIZE_MAX - kMadeHeaders)
        return ORBELLE_BMP_TOO_LARGE;
    auto *made = static_cast<unsigned char *>(std::malloc(kMadeHeaders + static_cast<std::size_t>(bytes)));
    if (made == nullptr)
        return ORBELLE_BMP_NO_MEMORY;
    const orbelle_bmp_layout layout{static_cast<int>(width), static_cast<int>(height), ORBELLE_BMP_BGRA,
                                    p.rows.topDown ? ORBELLE_BMP_TOP_DOWN : ORBELLE_BMP_BOTTOM_UP,
                                    ORBELLE_BMP_STRIDE_TIGHT};
    Output out{};
    why = planOutput(layout, width, height, &out);
    out.pixels = made + kMadeHeaders;
    ReadFindings found{};
    if (why == ORBELLE_BMP_OK)
        why = readPicture(entry, limits, p, ReadOptions{}, &out, &found);
    if (why != ORBELLE_BMP_OK) {
        std::free(made);
        return why;
    }
    if (from != AlphaFrom::pixels)
        applyAlpha(block, p, from, out.pixels);
    madeHeaders(made, width, height, p.rows.topDown, bytes);
    d->block = made;
    d->memory = {made, kMadeHeaders + static_cast<std::size_t>(bytes), 0};
    return ORBELLE_BMP_OK;
}

// The chosen entry's info for get_info: its own header's, without a file header.
orbelle_bmp_info entryInfoOf(orbelle_bmp_info info)
{
    info.bf_type = 0;
    info.bf_size = 0;
    info.bf_reserved1 = 0;
    info.bf_reserved2 = 0;
    info.bf_off_bits = 0;
    info.file_fields_read = 0;
    info.has_alpha = 1;
    return info;
}

void dropEntry(IconDirectory *d)
{
    std::free(d->block);
    d->block = nullptr;
    d->memory = {};
    d->made = false;
    d->png = false;
    d->info = {};
}

} // namespace

orbelle_bmp_error openIconDirectory(const Source &source, const orbelle_bmp_limits &limits,
                                    const BmpHeaders &h, IconDirectory *d)
{
    closeIconDirectory(d);
    d->position = h.consumed;
    if (h.consumed < kDirectoryHeader)
        return ORBELLE_BMP_TRUNCATED;
    const int count = le16(h.lead + 4);
    if (count == 0)
        return ORBELLE_BMP_NO_PIXELS;
    d->end = kDirectoryHeader + kEntryBytes * static_cast<std::uint64_t>(count);
    if (source.lengthKnown && d->end > source.length)
        return ORBELLE_BMP_TRUNCATED;
    if (d->end > limits.max_bytes)
        return ORBELLE_BMP_OVER_LIMIT;
    const auto bytes = static_cast<std::size_t>(d->end);
    auto *directory = static_cast<unsigned char *>(std::malloc(bytes));
    auto *entries = static_cast<orbelle_bmp_entry *>(std::malloc(sizeof(orbelle_bmp_entry) * count));
    orbelle_bmp_error why =
        directory != nullptr && entries != nullptr ? ORBELLE_BMP_OK : ORBELLE_BMP_NO_MEMORY;
    if (why == ORBELLE_BMP_OK) {
        std::memcpy(directory, h.lead, static_cast<std::size_t>(h.consumed));
        const std::size_t more = bytes - static_cast<std::size_t>(h.consumed);
        const std::size_t got = readSome(source, directory + h.consumed, more);
        d->position += got;
        if (got < more)
            why = ORBELLE_BMP_TRUNCATED;
    }
    if (why == ORBELLE_BMP_OK) {
        readEntries(directory + kDirectoryHeader, count, h.iconType == 2, entries);
        d->entries = entries;
        d->count = count;
        entries = nullptr;
        if (source.io.seek != nullptr)
            peekEntries(source, limits, d);
    }
    std::free(directory);
    std::free(entries);
    return why;
}

int defaultEntry(const IconDirectory &d)
{
    int best = 0;
    for (int i = 1; i < d.count; ++i) {
        const orbelle_bmp_entry &e = d.entries[i], &b = d.entries[best];
        const long pixels = long{e.width} * e.height, bestPixels = long{b.width} * b.height;
        if (pixels > bestPixels || (pixels == bestPixels && e.bits > b.bits))
            best = i;
    }
    return best;
}

orbelle_bmp_error chooseIconEntry(const Source &source, const orbelle_bmp_limits &limits, int index,
                                  IconDirectory *d, Picture *picture)
{
    *picture = {};
    const orbelle_bmp_entry &e = d->entries[index];
    orbelle_bmp_error why = ORBELLE_BMP_OK;
    // Chosen again: from what was made of it, which a source that cannot seek could not give twice.
    if (index != d->chosen || !(d->made || d->png)) {
        dropEntry(d);
        d->chosen = index;
        unsigned char *block = nullptr;
        std::size_t size = 0;
        bool limited = false;
        why = loadEntry(source, limits, e, d, &block, &size, &limited);
        if (why == ORBELLE_BMP_OK && isPng(block + kFile, size)) {
            d->png = true;
            d->entries[index].is_png = 1;
        } else if (why == ORBELLE_BMP_OK) {
            d->entries[index].is_png = 0;
            why = makePixels(block, size, limits, source.lengthKnown, d, &d->info);
            // Cut at the limits, not at the source's end.
            if (why == ORBELLE_BMP_TRUNCATED && limited)
                why = ORBELLE_BMP_OVER_LIMIT;
            d->made = why == ORBELLE_BMP_OK;
            d->info = entryInfoOf(d->info);
        }
        std::free(block);
    }
    if (d->png) {
        orbelle_bmp_info &info = picture->headers.info;
        info.width = e.width;
        info.height = e.height;
        info.bits_per_pixel = e.bits;
        info.compression = kPng;
        return why == ORBELLE_BMP_OK ? ORBELLE_BMP_COMPRESSED : why;
    }
    if (why != ORBELLE_BMP_OK) {
        picture->headers.info = d->info;
        return why;
    }
    // The made pixels examined afresh, against the limits now in force.
    if (d->memory.size - kMadeHeaders > limits.max_bytes)
        return ORBELLE_BMP_OVER_LIMIT;
    d->memory.at = 0;
    // Their alpha is in bit fields, which no alpha rule changes.
    why = examinePicture(iconSource(d), limits, ReadOptions{}, picture);
    picture->headers.info = d->info;
    return why;
}

void closeIconDirectory(IconDirectory *d)
{
    dropEntry(d);
    std::free(d->entries);
    *d = {};
    d->chosen = -1;
}

} // namespace orbelle
