#include "raw_bmp.h"
#include "bmp_writer.h"

#include <cstdlib>

std::vector<std::uint8_t> rawBmp(const RawBmp &b)
{
    std::vector<std::uint8_t> f(14 + b.infoSize, 0);
    const auto offBits = static_cast<std::uint32_t>(f.size() + b.extra.size());
    putLE16(f, 0, 0x4D42);
    putLE32(f, 2, static_cast<std::uint32_t>(offBits + b.pixels.size()));
    putLE32(f, 10, offBits);
    putLE32(f, 14, b.infoSize);
    if (b.infoSize == 12) {
        putLE16(f, 18, static_cast<std::uint16_t>(b.width));
        putLE16(f, 20, static_cast<std::uint16_t>(std::abs(b.height)));
        putLE16(f, 22, 1);
        putLE16(f, 24, static_cast<std::uint16_t>(b.bits));
    } else {
        putLE32(f, 18, static_cast<std::uint32_t>(b.width));
        putLE32(f, 22, static_cast<std::uint32_t>(b.height));
        putLE16(f, 26, 1);
        putLE16(f, 28, static_cast<std::uint16_t>(b.bits));
        if (b.infoSize >= 20)
            putLE32(f, 30, b.compression);
        if (b.infoSize >= 36)
            putLE32(f, 46, b.clrUsed);
    }
    f.insert(f.end(), b.extra.begin(), b.extra.end());
    f.insert(f.end(), b.pixels.begin(), b.pixels.end());
    return f;
}

std::vector<std::uint8_t> colourTable(unsigned n, unsigned entryBytes)
{
    std::vector<std::uint8_t> t;
    for (unsigned i = 0; i < n; ++i)
        for (unsigned b = 0; b < entryBytes; ++b)
            t.push_back(static_cast<std::uint8_t>(b == 3 ? 0 : 29 * i + 83 * b + 5));
    return t;
}

std::vector<std::uint8_t> patternRows(int width, int height, int bits)
{
    const int stride = (width * bits + 31) / 32 * 4;
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(stride) *
                                   static_cast<std::size_t>(std::abs(height)));
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i] = static_cast<std::uint8_t>(i * 53 + 7);
    return rows;
}

std::vector<std::uint8_t> maskBytes(std::initializer_list<std::uint32_t> masks)
{
    std::vector<std::uint8_t> b;
    for (std::uint32_t m : masks)
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<std::uint8_t>(m >> (8 * i)));
    return b;
}
