// The viewer's advice to the kernel for its pixel block, worked out for the page sizes of other
// kernels than this one: the ranges it asks for lie on those pages, and the free huge pages are
// counted in them.
#include "pixel_memory.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace pixel_memory {

void PrintTo(PageAdvice advice, std::ostream *os)
{
    *os << (advice == PageAdvice::hugePages       ? "huge pages"
            : advice == PageAdvice::populateWrite ? "populate"
                                                  : "none");
}

} // namespace pixel_memory

namespace {

constexpr std::size_t KiB = 1024, MiB = 1024 * KiB;

// Text read as a file of /proc or /sys is; an empty text is a file that is not there.
class TextFile
{
public:
    explicit TextFile(std::string text)
        : text_(std::move(text)), file_(text_.empty() ? nullptr : fmemopen(text_.data(), text_.size(), "r"))
    {
        if (!text_.empty()) {
            EXPECT_NE(file_, nullptr);
        }
    }
    ~TextFile()
    {
        if (file_ != nullptr)
            std::fclose(file_);
    }
    TextFile(const TextFile &) = delete;
    TextFile &operator=(const TextFile &) = delete;
    std::FILE *get() const { return file_; }

private:
    std::string text_;
    std::FILE *file_;
};

struct Kernel
{
    const char *name;
    pixel_memory::PageSizes sizes;
    int hugePageOrder; // log2 of the pages in a huge page
};

void PrintTo(const Kernel &kernel, std::ostream *os) { *os << kernel.name; }

// x86-64; arm64 with 64 KiB pages, whose huge page is 512 MiB; ppc64 with 64 KiB pages, whose
// huge page is 2 MiB with the radix MMU and 16 MiB with the hash one.
const Kernel kKernels[] = {{"Pages4KHuge2M", {4 * KiB, 2 * MiB}, 9},
                           {"Pages64KHuge512M", {64 * KiB, 512 * MiB}, 13},
                           {"Pages64KHuge2M", {64 * KiB, 2 * MiB}, 5},
                           {"Pages64KHuge16M", {64 * KiB, 16 * MiB}, 8}};

// Blocks as malloc hands them out, a header's width past a page or a huge page, and at odd places;
// all below 4 GiB, which the 32-bit builds' addresses are.
std::vector<std::uintptr_t> blockAddresses(const pixel_memory::PageSizes &sizes)
{
    const std::uintptr_t base = 1024 * MiB;
    return {base + 16, base + sizes.page + 16, base + sizes.hugePage - 4 * KiB, base + 12345};
}

// Sizes from a small block to one that holds three huge pages at any address.
std::vector<std::size_t> blockSizes(const pixel_memory::PageSizes &sizes)
{
    return {4 * KiB, 4 * MiB, 192 * MiB + 7, 4 * sizes.hugePage + 3};
}

class AdviceTest : public testing::TestWithParam<Kernel>
{};

// However much of huge pages is free, each range lies on whole pages of the kernel's size: huge
// pages inside the block, or small pages covering it.
TEST_P(AdviceTest, RangesLieOnTheKernelsPages)
{
    const pixel_memory::PageSizes &sizes = GetParam().sizes;
    for (const std::uintptr_t address : blockAddresses(sizes))
        for (const std::size_t size : blockSizes(sizes))
            for (const std::size_t free : {std::size_t{0}, std::size_t{1} << 20}) {
                SCOPED_TRACE(testing::Message() << "block of " << size << " at " << address << ", " << free
                                                << " huge pages free");
                const pixel_memory::PlannedAdvice plan = pixel_memory::planAdvice(address, size, sizes, free);
                const pixel_memory::PageRange r = plan.range;
                switch (plan.advice) {
                case pixel_memory::PageAdvice::none: EXPECT_LT(size, 4 * MiB); break;
                case pixel_memory::PageAdvice::hugePages:
                    EXPECT_EQ(r.start % sizes.hugePage, 0u);
                    EXPECT_EQ(r.length % sizes.hugePage, 0u);
                    EXPECT_GE(r.length, 2 * sizes.hugePage);
                    EXPECT_GE(r.start, address);
                    EXPECT_LE(r.start + r.length, address + size);
                    // None of the block's whole huge pages left out.
                    EXPECT_LT(r.start - address, sizes.hugePage);
                    EXPECT_LT(address + size - (r.start + r.length), sizes.hugePage);
                    break;
                case pixel_memory::PageAdvice::populateWrite:
                    EXPECT_EQ(r.start % sizes.page, 0u);
                    EXPECT_EQ(r.length % sizes.page, 0u);
                    EXPECT_LE(r.start, address);
                    EXPECT_GE(r.start + r.length, address + size);
                    EXPECT_LT(address - r.start, sizes.page);
                    EXPECT_LT(r.start + r.length - (address + size), sizes.page);
                    break;
                }
            }
}

// Huge pages only for a block that holds two or more, and only while twice as many are free.
TEST_P(AdviceTest, HugePagesOnlyWhileFreeMemoryHoldsThemTwiceOver)
{
    const pixel_memory::PageSizes &sizes = GetParam().sizes;
    const std::uintptr_t address = 1024 * MiB + 16;
    struct Case
    {
        std::size_t size, free;
        pixel_memory::PageAdvice advice;
    };
    // From address, the first huge page starts one huge page on, less 16 bytes.
    const std::size_t lead = sizes.hugePage - 16;
    const Case cases[] = {
        {lead + 3 * sizes.hugePage, 6, pixel_memory::PageAdvice::hugePages},
        {lead + 3 * sizes.hugePage, 5, pixel_memory::PageAdvice::populateWrite},
        {lead + 2 * sizes.hugePage, 4, pixel_memory::PageAdvice::hugePages},
        {lead + 2 * sizes.hugePage - 1, 1000, pixel_memory::PageAdvice::populateWrite},
        {4 * MiB, 1000, pixel_memory::PageAdvice::populateWrite},
        {4 * MiB - 1, 1000, pixel_memory::PageAdvice::none},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "block of " << c.size << ", " << c.free << " huge pages free");
        const pixel_memory::PlannedAdvice plan = pixel_memory::planAdvice(address, c.size, sizes, c.free);
        EXPECT_EQ(plan.advice, c.advice);
        if (c.advice == pixel_memory::PageAdvice::hugePages) {
            EXPECT_EQ(plan.range.start, address + lead);
        }
    }
}

// Blocks in free memory, listed by order: 2^order pages each, of whichever size the kernel's are.
TEST_P(AdviceTest, FreeHugePagesAreCountedInTheKernelsPages)
{
    const int hugeOrder = GetParam().hugePageOrder;
    // Three blocks a huge page each, and one of twice that, in each of two zones; blocks one
    // order short of a huge page in plenty.
    std::string counts;
    for (int order = 0; order <= hugeOrder + 1; ++order)
        counts += order == hugeOrder ? " 3" : order == hugeOrder + 1 ? " 1" : " 500";
    const std::string buddyinfo =
        "Node 0, zone    DMA32" + counts + "\nNode 0, zone   Normal" + counts + "\n";
    EXPECT_EQ(pixel_memory::freeHugePages(TextFile(buddyinfo).get(), GetParam().sizes), 10u);
}

INSTANTIATE_TEST_SUITE_P(Kernels, AdviceTest, testing::ValuesIn(kKernels),
                         [](const testing::TestParamInfo<Kernel> &info) { return info.param.name; });

// Without huge pages only small pages are faulted in ahead, and none are counted free.
TEST(AdviceWithoutHugePagesTest, FaultsSmallPagesInAhead)
{
    const pixel_memory::PageSizes sizes = {64 * KiB, 0};
    const pixel_memory::PlannedAdvice plan =
        pixel_memory::planAdvice(1024 * MiB + 16, 192 * MiB, sizes, 1000);
    EXPECT_EQ(plan.advice, pixel_memory::PageAdvice::populateWrite);
    EXPECT_EQ(plan.range.start, 1024 * MiB);
    EXPECT_EQ(plan.range.length, 192 * MiB + 64 * KiB);
    EXPECT_EQ(pixel_memory::freeHugePages(
                  TextFile("Node 0, zone   Normal 1 2 3 4 5 6 7 8 9 10 11 12 13 14\n").get(), sizes),
              0u);
}

struct SizesCase
{
    const char *name;
    std::size_t page;
    std::string hugePageFile, meminfo;
    std::size_t hugePage;
};

void PrintTo(const SizesCase &c, std::ostream *os) { *os << c.name; }

class PageSizesTest : public testing::TestWithParam<SizesCase>
{};

TEST_P(PageSizesTest, HugePageFromTransparentHugePagesThenMeminfo)
{
    const SizesCase &c = GetParam();
    const pixel_memory::PageSizes sizes =
        pixel_memory::pageSizesFrom(c.page, TextFile(c.hugePageFile).get(), TextFile(c.meminfo).get());
    EXPECT_EQ(sizes.page, c.page);
    EXPECT_EQ(sizes.hugePage, c.hugePage);
}

const std::string kMeminfo =
    "MemTotal:       24000000 kB\nHugePages_Total:       0\nHugepagesize:     524288 kB\n"
    "Hugetlb:               0 kB\n";

INSTANTIATE_TEST_SUITE_P(
    Files, PageSizesTest,
    testing::Values(SizesCase{"TransparentHugePages", 4 * KiB, "2097152\n", kMeminfo, 2 * MiB},
                    SizesCase{"Arm64Pages64K", 64 * KiB, "536870912\n", kMeminfo, 512 * MiB},
                    SizesCase{"MeminfoOnly", 64 * KiB, "", kMeminfo, 512 * MiB},
                    SizesCase{"Neither", 4 * KiB, "", "MemTotal:       24000000 kB\n", 0},
                    SizesCase{"NotAPowerOfTwo", 4 * KiB, "3000000\n", "", 0},
                    SizesCase{"NoBiggerThanAPage", 64 * KiB, "65536\n", "", 0}),
    [](const testing::TestParamInfo<SizesCase> &info) { return info.param.name; });

// This system's: pages of 4 KiB or more, and a huge page of a power-of-two number of them.
TEST(SystemPageSizesTest, HugePageIsAPowerOfTwoPages)
{
    const pixel_memory::PageSizes &sizes = pixel_memory::systemPageSizes();
    EXPECT_GE(sizes.page, 4 * KiB);
    EXPECT_EQ(sizes.page & (sizes.page - 1), 0u);
    if (sizes.hugePage != 0) {
        const std::size_t pages = sizes.hugePage / sizes.page;
        EXPECT_GT(pages, 1u);
        EXPECT_EQ(pages * sizes.page, sizes.hugePage);
        EXPECT_EQ(pages & (pages - 1), 0u);
    }
}

} // namespace
