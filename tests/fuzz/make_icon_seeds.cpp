// orbelle_make_icon_seeds DIR: inputs for the icon fuzzer, icons and cursors of every entry kind
// it reads or refuses, each behind the byte that picks the callbacks' read size.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

void put16(Bytes *b, unsigned v)
{
    b->push_back(static_cast<std::uint8_t>(v));
    b->push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(Bytes *b, std::uint32_t v)
{
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// A BMP entry of a pattern: its header (height twice, negative for rows top first), its table,
// its rows and its mask, some bits set.
Bytes bmpEntry(int width, int height, unsigned bits, bool topDown = false)
{
    Bytes b;
    const unsigned entries = bits <= 8 ? 1u << bits : 0;
    put32(&b, 40);
    put32(&b, static_cast<std::uint32_t>(width));
    put32(&b, static_cast<std::uint32_t>(topDown ? -2 * height : 2 * height));
    put16(&b, 1);
    put16(&b, bits);
    for (int i = 0; i < 6; ++i)
        put32(&b, 0);
    for (unsigned i = 0; i < 4 * entries; ++i)
        b.push_back(static_cast<std::uint8_t>(i * 29 + 3));
    const std::size_t stride = (std::size_t(width) * bits + 31) / 32 * 4,
                      mask = (std::size_t(width) + 31) / 32 * 4;
    for (std::size_t i = 0; i < stride * height; ++i)
        b.push_back(static_cast<std::uint8_t>(i * 37 + 11));
    for (std::size_t i = 0; i < mask * height; ++i)
        b.push_back(static_cast<std::uint8_t>(i % 3 == 0 ? 0x5A : 0));
    return b;
}

Bytes pngEntry()
{
    Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    b.resize(33, 0);
    return b;
}

struct Entry
{
    int width, height;
    unsigned bits;
    Bytes bytes;
};

Bytes iconFile(unsigned type, const std::vector<Entry> &entries)
{
    Bytes f;
    put16(&f, 0);
    put16(&f, type);
    put16(&f, static_cast<unsigned>(entries.size()));
    auto offset = static_cast<std::uint32_t>(6 + 16 * entries.size());
    for (const Entry &e : entries) {
        f.push_back(static_cast<std::uint8_t>(e.width & 0xFF));
        f.push_back(static_cast<std::uint8_t>(e.height & 0xFF));
        f.push_back(0);
        f.push_back(0);
        put16(&f, type == 2 ? e.width / 2 : 1); // a cursor's hotspot, an icon's planes and bits
        put16(&f, type == 2 ? e.height / 2 : e.bits);
        put32(&f, static_cast<std::uint32_t>(e.bytes.size()));
        put32(&f, offset);
        offset += static_cast<std::uint32_t>(e.bytes.size());
    }
    for (const Entry &e : entries)
        f.insert(f.end(), e.bytes.begin(), e.bytes.end());
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    const std::vector<Bytes> files = {
        iconFile(1, {{5, 3, 1, bmpEntry(5, 3, 1)}}),
        iconFile(1, {{9, 4, 4, bmpEntry(9, 4, 4)}}),
        iconFile(1, {{6, 6, 8, bmpEntry(6, 6, 8)}}),
        iconFile(1, {{7, 2, 24, bmpEntry(7, 2, 24)}}),
        iconFile(1, {{4, 5, 32, bmpEntry(4, 5, 32)}}),
        iconFile(1, {{3, 3, 16, bmpEntry(3, 3, 16)}}),
        iconFile(1, {{8, 3, 4, bmpEntry(8, 3, 4, true)}}),
        iconFile(1, {{4, 4, 8, bmpEntry(4, 4, 8)}, {8, 8, 1, bmpEntry(8, 8, 1)}, {0, 0, 32, pngEntry()}}),
        iconFile(2, {{6, 5, 0, bmpEntry(6, 5, 4)}, {3, 3, 0, bmpEntry(3, 3, 32)}}),
    };
    int n = 0;
    for (const Bytes &file : files) {
        const std::string path = std::string(argv[1]) + "/seed" + std::to_string(n);
        std::FILE *f = std::fopen(path.c_str(), "wb");
        if (f == nullptr)
            return 1;
        const auto step = static_cast<std::uint8_t>(n * 7);
        std::fputc(step, f);
        std::fwrite(file.data(), 1, file.size(), f);
        std::fclose(f);
        ++n;
    }
    return 0;
}
