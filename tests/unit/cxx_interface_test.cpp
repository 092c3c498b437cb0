// The C++ layer's ownership: a reader moves, its C reader destroyed once by whichever object holds
// it last; a block of the decoder's own is released by the library's free as its unique_ptr goes;
// a row callback's exception comes out of readRows and leaves the reader usable. The executable's
// allocations are counted (--wrap=malloc), so that a reader or block released twice or never shows.
#include "allocation_count.h"

#include <orbelle/bmp.h>

#include "bmp_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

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
        EXPECT_EQ(outstandingBlocks() - before, 2 * perReader);
        to = std::move(*from);
        EXPECT_EQ(outstandingBlocks() - before, perReader) << "the reader moved over was not destroyed";
        EXPECT_EQ(to.header().width, 4);
        EXPECT_EQ(readBack(to, first), bytesOf(first));
        expectEmpty(*from);
        // Moving an empty reader over a full one empties it.
        to = std::move(*from);
        EXPECT_EQ(outstandingBlocks(), before);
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

TEST(CxxRows, ExceptionFromTheCallbackComesOut)
{
    const Picture p = pattern(4, 6, 7);
    const std::vector<std::uint8_t> file = encodeBmp(p);
    const long before = outstandingBlocks();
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
    EXPECT_EQ(outstandingBlocks(), before);
}

} // namespace
