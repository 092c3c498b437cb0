// The C++ layer's ownership: a reader moves, its C reader destroyed once by whichever object holds
// it last; a block of the decoder's own is released by the library's free as its unique_ptr goes;
// a row callback's exception comes out of readRows and leaves the reader usable. The executable's
// allocations are counted (--wrap=malloc), so that a reader or block released twice or never shows.
// Then the faces of the reader's settings, icons' entries, pushed bytes and the writer, each
// against what it should give.
#include "allocation_count.h"

#include <orbelle/bmp.h>

#include "bmp_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

using orbelle::BmpAlphaRule;
using orbelle::BmpBlock;
using orbelle::BmpError;
using orbelle::BmpReader;

static_assert(std::is_nothrow_move_constructible<BmpReader>::value, "readers move without throwing");
static_assert(std::is_nothrow_move_assignable<BmpReader>::value, "readers move without throwing");
static_assert(!std::is_copy_constructible<BmpReader>::value && !std::is_copy_assignable<BmpReader>::value,
              "a reader has one owner");

// A picture whose every pixel differs from its neighbours, so that a misplaced row or channel shows.
Picture pattern(int width, int height, int seed)
{
    Picture p(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            p.at(x, y) = {std::uint8_t(17 * x + seed), std::uint8_t(29 * y + 3 * seed),
                          std::uint8_t(x * y + seed)};
    return p;
}

// The picture's own size, top row first, 3 bytes a pixel, rows unpadded.
orbelle::OutputLayout wholeOf(const Picture &p)
{
    return {p.width, p.height, ORBELLE_BMP_RGB, ORBELLE_BMP_TOP_DOWN, ORBELLE_BMP_STRIDE_TIGHT};
}

// The picture's pixels as the top-down tight RGB layout has them.
std::vector<std::uint8_t> bytesOf(const Picture &p)
{
    std::vector<std::uint8_t> bytes;
    for (const Rgb &c : p.pixels)
        bytes.insert(bytes.end(), {c.r, c.g, c.b});
    return bytes;
}

// What the reader makes of its open picture at the picture's own size.
std::vector<std::uint8_t> readBack(BmpReader &reader, const Picture &p)
{
    std::vector<std::uint8_t> got(p.pixels.size() * 3);
    EXPECT_EQ(reader.readPixels(wholeOf(p), got.data(), got.size()), BmpError::none);
    return got;
}

// The blocks one reader holds open on a picture in memory.
long blocksOfAnOpenReader(const std::vector<std::uint8_t> &file)
{
    const long before = outstandingBlocks();
    BmpReader reader;
    EXPECT_EQ(reader.openMemory(file.data(), file.size()), BmpError::none);
    return outstandingBlocks() - before;
}

// A reader holding nothing, as after a move: every question answered, every read refused. The
// readers moved from are on the heap: clang-tidy takes any use of a local moved from for a fault.
void expectEmpty(BmpReader &reader)
{
    EXPECT_EQ(reader.handle(), nullptr);
    EXPECT_EQ(reader.header().width, 0);
    EXPECT_EQ(reader.header().file.fieldsRead, 0);
    EXPECT_EQ(reader.info().width, 0);
    EXPECT_EQ(reader.stream(), nullptr);
    std::size_t size = 7;
    const orbelle::OutputLayout layout{1, 1, ORBELLE_BMP_RGB, ORBELLE_BMP_TOP_DOWN, ORBELLE_BMP_STRIDE_TIGHT};
    EXPECT_EQ(reader.bufferSize(layout, &size), BmpError::badArgument);
    unsigned char pixel[3];
    EXPECT_EQ(reader.readPixels(layout, pixel, sizeof pixel), BmpError::badArgument);
    BmpBlock block;
    EXPECT_EQ(reader.readPixels(layout, block), BmpError::badArgument);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(reader.readRows(layout, [](int, const unsigned char *) { return true; }),
              BmpError::badArgument);
}

TEST(CxxReader, MoveConstructionHandsTheReaderOver)
{
    const Picture p = pattern(5, 3, 1);
    const std::vector<std::uint8_t> file = encodeBmp(p);
    const long before = outstandingBlocks();
    {
        const auto from = std::make_unique<BmpReader>();
        ASSERT_EQ(from->openMemory(file.data(), file.size()), BmpError::none);
        const orbelle_bmp_reader *held = from->handle();
        const long open = outstandingBlocks();
        BmpReader to(std::move(*from));
        EXPECT_EQ(outstandingBlocks(), open) << "a move allocates and frees nothing";
        EXPECT_EQ(to.handle(), held);
        EXPECT_EQ(to.header().width, 5);
        EXPECT_EQ(to.header().height, 3);
        EXPECT_EQ(to.header().file.bfType, 0x4D42);
        EXPECT_EQ(readBack(to, p), bytesOf(p));
        expectEmpty(*from);
    }
    EXPECT_EQ(outstandingBlocks(), before);
}

TEST(CxxReader, MoveAssignmentReleasesWhatItHeld)
{
    const Picture first = pattern(4, 4, 2), second = pattern(6, 2, 9);
    const std::vector<std::uint8_t> firstFile = encodeBmp(first), secondFile = encodeBmp(second);
    const long perReader = blocksOfAnOpenReader(firstFile);
    ASSERT_GT(perReader, 0);
    const long before = outstandingBlocks();
    {
        const auto from = std::make_unique<BmpReader>();
        BmpReader to;
        ASSERT_EQ(from->openMemory(firstFile.data(), firstFile.size()), BmpError::none);
        ASSERT_EQ(to.openMemory(secondFile.data(), secondFile.size()), BmpError::none);
        // Counted from here: a static C++ runtime's operator new is counted too.
        const long bothOpen = outstandingBlocks();
        to = std::move(*from);
        EXPECT_EQ(bothOpen - outstandingBlocks(), perReader) << "the reader moved over was not destroyed";
        EXPECT_EQ(to.header().width, 4);
        EXPECT_EQ(readBack(to, first), bytesOf(first));
        expectEmpty(*from);
        // Moving an empty reader over a full one empties it.
        to = std::move(*from);
        EXPECT_EQ(bothOpen - outstandingBlocks(), 2 * perReader);
        expectEmpty(to);
    }
    EXPECT_EQ(outstandingBlocks(), before);
}

TEST(CxxReader, MovedOntoItselfKeepsItsPicture)
{
    const Picture p = pattern(3, 5, 4);
    const std::vector<std::uint8_t> file = encodeBmp(p);
    const long before = outstandingBlocks();
    {
        BmpReader reader;
        ASSERT_EQ(reader.openMemory(file.data(), file.size()), BmpError::none);
        BmpReader &same = reader;
        reader = std::move(same);
        EXPECT_EQ(readBack(reader, p), bytesOf(p));
    }
    EXPECT_EQ(outstandingBlocks(), before);
}

// A reader moved from opens again, with a C reader of its own and the default limits.
TEST(CxxReader, MovedFromReaderOpensAgain)
{
    const Picture p = pattern(7, 2, 5);
    const std::vector<std::uint8_t> file = encodeBmp(p);
    const long before = outstandingBlocks();
    {
        const auto from = std::make_unique<BmpReader>();
        // Fewer bytes than the picture's pixels.
        ASSERT_EQ(from->setLimits(orbelle::BmpLimits{100, 100, 16}), BmpError::none);
        BmpReader to(std::move(*from));
        ASSERT_EQ(to.openMemory(file.data(), file.size()), BmpError::none);
        std::vector<std::uint8_t> got(p.pixels.size() * 3);
        EXPECT_EQ(to.readPixels(wholeOf(p), got.data(), got.size()), BmpError::overLimit)
            << "the limits move along";
        EXPECT_EQ(from->openMemory(file.data(), file.size()), BmpError::none);
        EXPECT_NE(from->handle(), nullptr);
        EXPECT_NE(from->handle(), to.handle());
        EXPECT_EQ(readBack(*from, p), bytesOf(p));
        const BmpReader again(std::move(*from));
        ASSERT_EQ(from->setLimits(orbelle::BmpLimits{100, 100, 1 << 20}), BmpError::none);
        EXPECT_EQ(from->openMemory(file.data(), file.size()), BmpError::none);
    }
    EXPECT_EQ(outstandingBlocks(), before);
}

// Readers in a vector that grows move, each destroyed once at the end.
TEST(CxxReader, ReadersInAGrowingVector)
{
    std::vector<Picture> pictures;
    std::vector<std::vector<std::uint8_t>> files;
    for (int i = 0; i < 9; ++i) {
        pictures.push_back(pattern(2 + i, 1 + i % 3, i));
        files.push_back(encodeBmp(pictures.back()));
    }
    const long before = outstandingBlocks();
    {
        std::vector<BmpReader> readers;
        for (const std::vector<std::uint8_t> &file : files) {
            readers.emplace_back();
            ASSERT_EQ(readers.back().openMemory(file.data(), file.size()), BmpError::none);
        }
        for (std::size_t i = 0; i < readers.size(); ++i)
            EXPECT_EQ(readBack(readers[i], pictures[i]), bytesOf(pictures[i])) << "reader " << i;
    }
    EXPECT_EQ(outstandingBlocks(), before);
}

TEST(CxxBlock, HoldsTheDecodersBlockUntilItGoes)
{
    const Picture p = pattern(6, 4, 3);
    const std::vector<std::uint8_t> file = encodeBmp(p);
    BmpReader reader;
    ASSERT_EQ(reader.openMemory(file.data(), file.size()), BmpError::none);
    const long open = outstandingBlocks();
    BmpBlock block;
    std::size_t size = 0;
    ASSERT_EQ(reader.readPixels(wholeOf(p), block, &size), BmpError::none);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(outstandingBlocks(), open + 1);
    EXPECT_EQ(std::vector<std::uint8_t>(block.get(), block.get() + size), bytesOf(p));

    // A failed read leaves the block as it was; a second one releases the first block.
    const unsigned char *first = block.get();
    orbelle::OutputLayout tooWide = wholeOf(p);
    tooWide.width = p.width + 1;
    EXPECT_EQ(reader.readPixels(tooWide, block, &size), BmpError::sizeOutOfRange);
    EXPECT_EQ(block.get(), first);
    orbelle::OutputLayout half = wholeOf(p);
    half.width = 3;
    half.height = 2;
    ASSERT_EQ(reader.readPixels(half, block), BmpError::none);
    EXPECT_EQ(outstandingBlocks(), open + 1);

    // Handed on, it is released once, by its last owner.
    BmpBlock owner = std::move(block);
    EXPECT_EQ(block, nullptr);
    owner.reset();
    EXPECT_EQ(outstandingBlocks(), open);
}

// The block outlives the reader that made it.
TEST(CxxBlock, OutlivesItsReader)
{
    const Picture p = pattern(5, 5, 6);
    const std::vector<std::uint8_t> file = encodeBmp(p);
    const long before = outstandingBlocks();
    BmpBlock block;
    {
        BmpReader reader;
        ASSERT_EQ(reader.openMemory(file.data(), file.size()), BmpError::none);
        ASSERT_EQ(reader.readPixels(wholeOf(p), block), BmpError::none);
    }
    EXPECT_EQ(outstandingBlocks(), before + 1);
    EXPECT_EQ(std::vector<std::uint8_t>(block.get(), block.get() + p.pixels.size() * 3), bytesOf(p));
    block.reset();
    EXPECT_EQ(outstandingBlocks(), before);
}

// Its blocks are left to memcheck and LeakSanitizer: a static program's unwinder keeps a block of
// its own from the first exception on.
TEST(CxxRows, ExceptionFromTheCallbackComesOut)
{
    const Picture p = pattern(4, 6, 7);
    const std::vector<std::uint8_t> file = encodeBmp(p);
    {
        BmpReader reader;
        ASSERT_EQ(reader.openMemory(file.data(), file.size()), BmpError::none);
        int rows = 0;
        const auto throwing = [&rows](int, const unsigned char *) {
            if (++rows == 3)
                throw std::runtime_error("third row");
            return true;
        };
        EXPECT_THROW(reader.readRows(wholeOf(p), throwing), std::runtime_error);
        EXPECT_EQ(rows, 3) << "the read went on after the exception";
        // Not left busy, and its row released: the next read is whole.
        EXPECT_EQ(readBack(reader, p), bytesOf(p));
        std::vector<std::uint8_t> got(p.pixels.size() * 3);
        const std::size_t stride = std::size_t(p.width) * 3;
        const auto copy = [&](int y, const unsigned char *row) {
            std::copy(row, row + stride, got.begin() + std::ptrdiff_t(stride * std::size_t(y)));
            return true;
        };
        EXPECT_EQ(reader.readRows(wholeOf(p), copy), BmpError::none);
        EXPECT_EQ(got, bytesOf(p));
    }
}

// Icons: an entry of 3 x 2 at 24 bits whose mask makes two pixels transparent, and one of 4 x 4
// at 32 bits with its own alpha, which the open chooses for its pixels.
struct IconEntry
{
    Picture colours;
    std::vector<std::uint8_t> alpha; // top row first
    int bits;
};

std::vector<IconEntry> iconEntries()
{
    IconEntry masked{pattern(3, 2, 8), {255, 0, 255, 0, 255, 255}, 24};
    IconEntry alpha{pattern(4, 4, 11), {}, 32};
    for (int i = 0; i < 16; ++i)
        alpha.alpha.push_back(std::uint8_t(i * 17));
    return {masked, alpha};
}

// The entry as an icon stores it: a 40-byte header of twice its height, its rows bottom row first
// (BGR or BGRA, padded to 4 bytes), then the mask's rows, 1 bit a pixel, 1 transparent.
std::vector<std::uint8_t> entryBytes(const IconEntry &e)
{
    const int w = e.colours.width, h = e.colours.height;
    std::vector<std::uint8_t> b(40);
    putLE32(b, 0, 40);
    putLE32(b, 4, std::uint32_t(w));
    putLE32(b, 8, std::uint32_t(2 * h));
    putLE16(b, 12, 1);
    putLE16(b, 14, std::uint16_t(e.bits));
    for (int y = h - 1; y >= 0; --y) {
        std::size_t row = 0;
        for (int x = 0; x < w; ++x) {
            const Rgb c = e.colours.at(x, y);
            b.insert(b.end(), {c.b, c.g, c.r});
            row += 3;
            if (e.bits == 32) {
                b.push_back(e.alpha[std::size_t(y) * std::size_t(w) + std::size_t(x)]);
                ++row;
            }
        }
        b.resize(b.size() + (4 - row % 4) % 4);
    }
    for (int y = h - 1; y >= 0; --y) {
        std::uint8_t maskRow[4] = {0, 0, 0, 0};
        for (int x = 0; x < w; ++x)
            if (e.bits != 32 && e.alpha[std::size_t(y) * std::size_t(w) + std::size_t(x)] == 0)
                maskRow[x / 8] |= std::uint8_t(0x80 >> (x % 8));
        b.insert(b.end(), maskRow, maskRow + 4);
    }
    return b;
}

std::vector<std::uint8_t> iconFile(const std::vector<IconEntry> &entries)
{
    std::vector<std::uint8_t> file(6 + 16 * entries.size());
    putLE16(file, 2, 1);
    putLE16(file, 4, std::uint16_t(entries.size()));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::vector<std::uint8_t> bytes = entryBytes(entries[i]);
        const std::size_t at = 6 + 16 * i;
        file[at] = std::uint8_t(entries[i].colours.width);
        file[at + 1] = std::uint8_t(entries[i].colours.height);
        putLE16(file, at + 4, 1);
        putLE16(file, at + 6, std::uint16_t(entries[i].bits));
        putLE32(file, at + 8, std::uint32_t(bytes.size()));
        putLE32(file, at + 12, std::uint32_t(file.size()));
        file.insert(file.end(), bytes.begin(), bytes.end());
    }
    return file;
}

// The entry's pixels as a top-down tight RGBA read has them.
std::vector<std::uint8_t> rgbaOf(const IconEntry &e)
{
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < e.colours.pixels.size(); ++i) {
        const Rgb c = e.colours.pixels[i];
        bytes.insert(bytes.end(), {c.r, c.g, c.b, e.alpha[i]});
    }
    return bytes;
}

std::vector<std::uint8_t> readRgba(BmpReader &reader, int width, int height)
{
    BmpBlock block;
    std::size_t size = 0;
    const orbelle::OutputLayout layout{width, height, ORBELLE_BMP_RGBA, ORBELLE_BMP_TOP_DOWN,
                                       ORBELLE_BMP_STRIDE_TIGHT};
    EXPECT_EQ(reader.readPixels(layout, block, &size), BmpError::none);
    return block == nullptr ? std::vector<std::uint8_t>{}
                            : std::vector<std::uint8_t>(block.get(), block.get() + size);
}

TEST(CxxIcons, EntriesListedAndChosen)
{
    const std::vector<IconEntry> entries = iconEntries();
    const std::vector<std::uint8_t> file = iconFile(entries);
    BmpReader reader;
    ASSERT_EQ(reader.openMemory(file.data(), file.size()), BmpError::none);
    ASSERT_EQ(reader.entryCount(), 2);
    EXPECT_EQ(reader.chosenEntry(), 1) << "the entry of most pixels";
    EXPECT_EQ(reader.header().width, 4);
    EXPECT_EQ(reader.header().height, 4);
    EXPECT_EQ(readRgba(reader, 4, 4), rgbaOf(entries[1]));

    std::size_t offset = 6 + 16 * entries.size();
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        orbelle::BmpEntry e{};
        ASSERT_EQ(reader.entry(i, &e), BmpError::none);
        EXPECT_EQ(e.width, entries[i].colours.width);
        EXPECT_EQ(e.height, entries[i].colours.height);
        EXPECT_EQ(e.bits, unsigned(entries[i].bits));
        EXPECT_EQ(e.offset, offset);
        EXPECT_EQ(e.is_cursor, 0);
        EXPECT_EQ(e.is_png, 0);
        offset += e.size;
    }
    EXPECT_EQ(offset, file.size());
    orbelle::BmpEntry none{};
    EXPECT_EQ(reader.entry(2, &none), BmpError::badArgument);
    EXPECT_EQ(reader.entry(-1, &none), BmpError::badArgument);

    ASSERT_EQ(reader.chooseEntry(0), BmpError::none);
    EXPECT_EQ(reader.chosenEntry(), 0);
    EXPECT_EQ(reader.header().width, 3) << "the header follows the choice";
    EXPECT_EQ(reader.header().height, 2);
    EXPECT_EQ(reader.header().bitsPerPixel, 24u);
    EXPECT_EQ(reader.header().file.fieldsRead, 0) << "an entry has no file header";
    EXPECT_EQ(readRgba(reader, 3, 2), rgbaOf(entries[0]));
    EXPECT_EQ(reader.chooseEntry(2), BmpError::badArgument);
    EXPECT_EQ(reader.entryCount(), 2) << "the directory stays";

    // The directory moves with the reader.
    const auto moved = std::make_unique<BmpReader>(std::move(reader));
    EXPECT_EQ(moved->entryCount(), 2);
    EXPECT_EQ(moved->chosenEntry(), 0);
}

TEST(CxxIcons, ABmpHasNoEntries)
{
    const Picture p = pattern(2, 2, 1);
    const std::vector<std::uint8_t> file = encodeBmp(p);
    BmpReader reader;
    EXPECT_EQ(reader.entryCount(), 0) << "nothing open";
    EXPECT_EQ(reader.chosenEntry(), -1);
    ASSERT_EQ(reader.openMemory(file.data(), file.size()), BmpError::none);
    EXPECT_EQ(reader.entryCount(), 0);
    EXPECT_EQ(reader.chosenEntry(), -1);
    EXPECT_EQ(reader.chooseEntry(0), BmpError::notOpen);
    orbelle::BmpEntry e{};
    EXPECT_EQ(reader.entry(0, &e), BmpError::badArgument);
    EXPECT_EQ(reader.header().width, 2) << "a refused choice leaves the picture";
}

// Pushed bytes: the file in pieces of every size from 1 byte up, the rows put where y says. The
// push decoder grows its kept bytes with realloc, which the counter does not see: its blocks are
// left to memcheck and LeakSanitizer.
struct PushedRows
{
    std::vector<std::uint8_t> bytes;
    std::size_t stride = 0;
    int readyCalls = 0;
};

// The reader's header is the picture's by the time ready is called.
auto readyInto(PushedRows &out, const BmpReader *reader = nullptr)
{
    return [&out, reader](const orbelle::BmpInfo &info, orbelle::OutputLayout &layout) {
        ++out.readyCalls;
        EXPECT_EQ(layout.width, info.width);
        if (reader != nullptr) {
            EXPECT_EQ(reader->header().width, info.width);
            EXPECT_EQ(reader->header().height, info.height);
        }
        EXPECT_EQ(layout.format, ORBELLE_BMP_RGB);
        out.stride = std::size_t(layout.width) * 3;
        out.bytes.assign(out.stride * std::size_t(layout.height), 0);
        return true;
    };
}

auto rowsInto(PushedRows &out)
{
    return [&out](int y, const unsigned char *row) {
        std::copy(row, row + out.stride, out.bytes.begin() + std::ptrdiff_t(out.stride * std::size_t(y)));
        return true;
    };
}

TEST(CxxPush, PiecesGiveTheWholePicture)
{
    const Picture p = pattern(9, 7, 12);
    const std::vector<std::uint8_t> file = encodeBmp(p);
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{54}, file.size()}) {
        SCOPED_TRACE(piece);
        PushedRows out;
        BmpReader reader;
        ASSERT_EQ(reader.openPush(readyInto(out, &reader), rowsInto(out)), BmpError::none);
        for (std::size_t at = 0; at < file.size(); at += piece) {
            ASSERT_EQ(reader.push(file.data() + at, std::min(piece, file.size() - at)), BmpError::none);
            EXPECT_EQ(reader.header().width, at + piece >= 54 ? 9 : 0) << "the header as the headers come in";
        }
        EXPECT_EQ(reader.pushEnd(), BmpError::none);
        EXPECT_EQ(out.readyCalls, 1);
        EXPECT_EQ(out.bytes, bytesOf(p));
    }
}

// The callables go with the reader: a push begun by one object is finished by another.
TEST(CxxPush, MovedHalfWay)
{
    const Picture p = pattern(6, 5, 13);
    const std::vector<std::uint8_t> file = encodeBmp(p);
    {
        PushedRows out;
        const auto first = std::make_unique<BmpReader>();
        BmpReader second;
        ASSERT_EQ(first->openPush(readyInto(out, &second), rowsInto(out)), BmpError::none);
        // Before the headers are whole: ready comes once the reader has moved.
        const std::size_t half = 30;
        ASSERT_EQ(first->push(file.data(), half), BmpError::none);
        EXPECT_EQ(out.readyCalls, 0);
        second = std::move(*first);
        EXPECT_EQ(first->push(file.data() + half, file.size() - half), BmpError::badArgument);
        ASSERT_EQ(second.push(file.data() + half, file.size() - half), BmpError::none);
        EXPECT_EQ(second.pushEnd(), BmpError::none);
        EXPECT_EQ(out.readyCalls, 1);
        EXPECT_EQ(out.bytes, bytesOf(p));
    }
}

TEST(CxxPush, ExceptionFromARowComesOutOnce)
{
    const Picture p = pattern(4, 6, 14);
    const std::vector<std::uint8_t> file = encodeBmp(p);
    {
        int rows = 0;
        BmpReader reader;
        ASSERT_EQ(reader.openPush([](const orbelle::BmpInfo &, orbelle::OutputLayout &) { return true; },
                                  [&rows](int, const unsigned char *) {
                                      if (++rows == 2)
                                          throw std::runtime_error("second row");
                                      return true;
                                  }),
                  BmpError::none);
        EXPECT_THROW(reader.push(file.data(), file.size()), std::runtime_error);
        EXPECT_EQ(rows, 2);
        EXPECT_EQ(reader.pushEnd(), BmpError::stopped) << "the push ended, its error kept, thrown no more";
        // Opened again, the reader takes a new push.
        PushedRows out;
        ASSERT_EQ(reader.openPush(readyInto(out), rowsInto(out)), BmpError::none);
        EXPECT_EQ(reader.push(file.data(), file.size()), BmpError::none);
        EXPECT_EQ(reader.pushEnd(), BmpError::none);
        EXPECT_EQ(out.bytes, bytesOf(p));
    }
}

// A ready that refuses stops the push; the C interface's callbacks are taken as they are.
TEST(CxxPush, ReadyRefusesAndCCallbacks)
{
    const Picture p = pattern(3, 3, 15);
    const std::vector<std::uint8_t> file = encodeBmp(p);
    BmpReader reader;
    int rows = 0;
    ASSERT_EQ(reader.openPush([](const orbelle::BmpInfo &, orbelle::OutputLayout &) { return false; },
                              [&rows](int, const unsigned char *) { return ++rows > 0; }),
              BmpError::none);
    EXPECT_EQ(reader.push(file.data(), file.size()), BmpError::stopped);
    EXPECT_EQ(rows, 0);

    int cRows = 0;
    const orbelle::BmpPushCallbacks callbacks{
        [](void *, const orbelle_bmp_info *, orbelle_bmp_layout *) { return 0; },
        [](void *user, int, const unsigned char *) {
            ++*static_cast<int *>(user);
            return 0;
        },
        &cRows};
    ASSERT_EQ(reader.openPush(callbacks), BmpError::none);
    EXPECT_EQ(reader.push(file.data(), file.size()), BmpError::none);
    EXPECT_EQ(reader.pushEnd(), BmpError::none);
    EXPECT_EQ(cRows, 3);
}

// The writer: each destination gives the same file, which the reader reads back as written.
orbelle::BmpPicture pictureOf(const std::vector<std::uint8_t> &rgb, const Picture &p)
{
    return {p.width, p.height, ORBELLE_BMP_RGB, ORBELLE_BMP_TOP_DOWN, ORBELLE_BMP_STRIDE_TIGHT, rgb.data(),
            nullptr, 0};
}

std::vector<std::uint8_t> decoded(const std::vector<std::uint8_t> &file, const Picture &p, unsigned *bits)
{
    BmpReader reader;
    EXPECT_EQ(reader.openMemory(file.data(), file.size()), BmpError::none);
    *bits = reader.header().bitsPerPixel;
    return reader.header().width == p.width ? readBack(reader, p) : std::vector<std::uint8_t>{};
}

TEST(CxxWriter, EveryDestinationTheSameFile)
{
    const Picture p = pattern(7, 3, 16);
    const std::vector<std::uint8_t> rgb = bytesOf(p);
    const orbelle::BmpPicture picture = pictureOf(rgb, p);
    const orbelle::BmpWriter writer;
    EXPECT_EQ(writer.options().bits, 0);
    EXPECT_EQ(writer.options().x_pixels_per_metre, ORBELLE_BMP_DEFAULT_RESOLUTION);
    const long before = outstandingBlocks();

    std::size_t size = 0;
    ASSERT_EQ(writer.fileSize(picture, &size), BmpError::none);
    BmpBlock block;
    std::size_t blockSize = 0;
    ASSERT_EQ(writer.write(picture, block, &blockSize), BmpError::none);
    ASSERT_EQ(blockSize, size);
    EXPECT_EQ(outstandingBlocks(), before + 1) << "the file's block alone";
    const std::vector<std::uint8_t> file(block.get(), block.get() + blockSize);
    const long held = outstandingBlocks();
    block.reset();
    EXPECT_EQ(outstandingBlocks(), held - 1);
    unsigned bits = 0;
    EXPECT_EQ(decoded(file, p, &bits), rgb);
    EXPECT_EQ(bits, 24u);

    std::vector<std::uint8_t> buffer(size);
    std::size_t written = 0;
    EXPECT_EQ(writer.write(picture, buffer.data(), size - 1, &written), BmpError::bufferTooSmall);
    ASSERT_EQ(writer.write(picture, buffer.data(), size, &written), BmpError::none);
    EXPECT_EQ(written, size);
    EXPECT_EQ(buffer, file);

    std::vector<std::uint8_t> pieces;
    ASSERT_EQ(writer.writeTo(picture,
                             [&pieces](const unsigned char *data, std::size_t n) {
                                 pieces.insert(pieces.end(), data, data + n);
                                 return n;
                             }),
              BmpError::none);
    EXPECT_EQ(pieces, file);

    std::FILE *stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(writer.write(picture, stream), BmpError::none);
    std::rewind(stream);
    std::vector<std::uint8_t> streamed(size + 1);
    EXPECT_EQ(std::fread(streamed.data(), 1, streamed.size(), stream), size);
    streamed.resize(size);
    EXPECT_EQ(streamed, file);
    std::fclose(stream);

    const char *tmp = std::getenv("TMPDIR");
    const std::string path = std::string(tmp != nullptr ? tmp : "/tmp") + "/orbelle-cxx-writer-" +
                             std::to_string(reinterpret_cast<std::uintptr_t>(&path)) + ".bmp";
    ASSERT_EQ(writer.write(picture, path.c_str()), BmpError::none);
    BmpReader reader;
    ASSERT_EQ(reader.open(path.c_str()), BmpError::none);
    EXPECT_EQ(readBack(reader, p), rgb);
    std::remove(path.c_str());
}

TEST(CxxWriter, OptionsAndFailingSinks)
{
    const Picture p = pattern(5, 2, 17);
    const std::vector<std::uint8_t> rgb = bytesOf(p);
    const orbelle::BmpPicture picture = pictureOf(rgb, p);
    orbelle::BmpWriteOptions options{};
    orbelle_bmp_default_write_options(&options);
    options.bits = 32;
    const orbelle::BmpWriter writer(options);
    BmpBlock block;
    std::size_t size = 0;
    ASSERT_EQ(writer.write(picture, block, &size), BmpError::none);
    unsigned bits = 0;
    EXPECT_EQ(decoded(std::vector<std::uint8_t>(block.get(), block.get() + size), p, &bits), rgb);
    EXPECT_EQ(bits, 32u);

    // A sink that takes less, or throws, fails the write; the throw comes out of writeTo.
    std::size_t handed = 0;
    EXPECT_EQ(writer.writeTo(picture,
                             [&handed](const unsigned char *, std::size_t n) {
                                 handed += n;
                                 return n - 1;
                             }),
              BmpError::cannotWrite);
    EXPECT_GT(handed, 0u);
    EXPECT_THROW(writer.writeTo(picture,
                                [](const unsigned char *, std::size_t) -> std::size_t {
                                    throw std::runtime_error("disk full");
                                }),
                 std::runtime_error);
    // A bad picture is refused before anything is made.
    orbelle::BmpPicture empty = picture;
    empty.width = 0;
    BmpBlock untouched;
    EXPECT_EQ(writer.write(empty, untouched), BmpError::noPixels);
    EXPECT_EQ(untouched, nullptr);
}

// The reader's settings. A plain 32-bit picture whose fourth bytes are set as given (all 0, or a
// ramp), top row first.
std::vector<std::uint8_t> plain32(const Picture &p, const std::vector<std::uint8_t> &fourth)
{
    std::vector<std::uint8_t> file = encodeBmp(p, BmpLayout().bits(32));
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            file[54 + (std::size_t(p.height - 1 - y) * std::size_t(p.width) + std::size_t(x)) * 4 + 3] =
                fourth[std::size_t(y) * std::size_t(p.width) + std::size_t(x)];
    return file;
}

// The pixels as a top-down tight read in format has them, with the given alpha.
std::vector<std::uint8_t> expectedRgba(const Picture &p, const std::vector<std::uint8_t> &alpha,
                                       bool premultiplied)
{
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < p.pixels.size(); ++i) {
        const unsigned a = alpha[i];
        // round(a c / 255), halves up.
        const auto times = [&](unsigned c) {
            return std::uint8_t(premultiplied ? (2 * a * c + 255) / 510 : c);
        };
        const Rgb c = p.pixels[i];
        bytes.insert(bytes.end(), {times(c.r), times(c.g), times(c.b), std::uint8_t(a)});
    }
    return bytes;
}

TEST(CxxSettings, AlphaRuleOnPlain32BitPixels)
{
    const Picture p = pattern(4, 3, 18);
    std::vector<std::uint8_t> ramp, zeros(p.pixels.size(), 0), opaque(p.pixels.size(), 255);
    for (std::size_t i = 0; i < p.pixels.size(); ++i)
        ramp.push_back(std::uint8_t(i * 23 + 1));
    const std::vector<std::uint8_t> withAlpha = plain32(p, ramp), without = plain32(p, zeros);
    struct Case
    {
        const char *name;
        const std::vector<std::uint8_t> &file;
        const std::vector<std::uint8_t> &alpha;
        BmpAlphaRule rule;
        bool found;
    };
    const Case cases[] = {
        {"NeverByDefault", withAlpha, opaque, BmpAlphaRule::never, false},
        {"Always", withAlpha, ramp, BmpAlphaRule::always, true},
        {"AlwaysZeros", without, zeros, BmpAlphaRule::always, true},
        {"IfAnySet", withAlpha, ramp, BmpAlphaRule::ifAny, true},
        {"IfAnyNone", without, opaque, BmpAlphaRule::ifAny, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BmpReader reader;
        // The default left as it is.
        if (c.rule != BmpAlphaRule::never) {
            ASSERT_EQ(reader.setAlphaRule(c.rule), BmpError::none);
        }
        ASSERT_EQ(reader.openMemory(c.file.data(), c.file.size()), BmpError::none);
        EXPECT_FALSE(reader.alphaFound()) << "no read yet";
        EXPECT_EQ(readRgba(reader, p.width, p.height), expectedRgba(p, c.alpha, false));
        EXPECT_EQ(reader.alphaFound(), c.found);
        BmpBlock block;
        std::size_t size = 0;
        const orbelle::OutputLayout premultiplied{p.width, p.height, ORBELLE_BMP_RGBA_PREMULTIPLIED,
                                                  ORBELLE_BMP_TOP_DOWN, ORBELLE_BMP_STRIDE_TIGHT};
        ASSERT_EQ(reader.readPixels(premultiplied, block, &size), BmpError::none);
        EXPECT_EQ(std::vector<std::uint8_t>(block.get(), block.get() + size), expectedRgba(p, c.alpha, true));
    }
    // A rule is refused as the C interface refuses it, and an empty reader takes one.
    const auto reader = std::make_unique<BmpReader>();
    EXPECT_EQ(reader->setAlphaRule(static_cast<BmpAlphaRule>(7)), BmpError::badArgument);
    const BmpReader taken(std::move(*reader));
    EXPECT_EQ(reader->setAlphaRule(BmpAlphaRule::always), BmpError::none);
    EXPECT_NE(reader->handle(), nullptr);
}

TEST(CxxSettings, ResolutionAsStored)
{
    const Picture p = pattern(2, 2, 19);
    std::vector<std::uint8_t> file = encodeBmp(p);
    putLE32(file, 38, 3780);
    putLE32(file, 42, std::uint32_t(-5));
    BmpReader reader;
    EXPECT_EQ(reader.resolution().x, 0) << "nothing open";
    ASSERT_EQ(reader.openMemory(file.data(), file.size()), BmpError::none);
    EXPECT_EQ(reader.resolution().x, 3780);
    EXPECT_EQ(reader.resolution().y, -5);
}

TEST(CxxSettings, ThreadsGiveTheSamePixels)
{
    const Picture p = pattern(37, 29, 21);
    const std::vector<std::uint8_t> file = encodeBmp(p);
    BmpReader one, four;
    EXPECT_EQ(four.setThreads(0), BmpError::badArgument);
    ASSERT_EQ(four.setThreads(4), BmpError::none);
    ASSERT_EQ(one.openMemory(file.data(), file.size()), BmpError::none);
    ASSERT_EQ(four.openMemory(file.data(), file.size()), BmpError::none);
    EXPECT_EQ(readRgba(four, p.width, p.height), readRgba(one, p.width, p.height));
}

TEST(CxxSettings, TruncatedPicturesKept)
{
    const Picture p = pattern(5, 6, 20);
    std::vector<std::uint8_t> file = encodeBmp(p);
    const std::size_t stride = 16, held = 2; // rows of 15 bytes padded to 16; the file keeps 2
    file.resize(54 + held * stride + 7);
    {
        BmpReader reader;
        EXPECT_EQ(reader.openMemory(file.data(), file.size()), BmpError::truncated);
    }
    const long before = outstandingBlocks();
    {
        BmpReader reader;
        ASSERT_EQ(reader.setKeepTruncated(true), BmpError::none);
        ASSERT_EQ(reader.openMemory(file.data(), file.size()), BmpError::none);
        BmpBlock block;
        std::size_t size = 0;
        EXPECT_EQ(reader.readPixels(wholeOf(p), block, &size), BmpError::truncated);
        ASSERT_NE(block, nullptr) << "the whole output is handed over";
        EXPECT_EQ(reader.rowsRead(), int(held));
        // The file's bottom rows as stored; the rest black.
        std::vector<std::uint8_t> expected = bytesOf(p);
        std::fill(expected.begin(), expected.end() - std::ptrdiff_t(held * 15), 0);
        EXPECT_EQ(std::vector<std::uint8_t>(block.get(), block.get() + size), expected);
        // The first layout's block too, the caller's to free.
        orbelle::BmpPixels pixels{};
        EXPECT_EQ(reader.readPixels(&pixels), BmpError::truncated);
        ASSERT_NE(pixels.rgb, nullptr);
        EXPECT_EQ(pixels.width, p.width);
        std::free(pixels.rgb);
    }
    EXPECT_EQ(outstandingBlocks(), before);
}

} // namespace
