// The loader on pictures the tests write themselves: what it takes, what it refuses, how it ends.
#include "allocation_count.h"
#include "bmp_loader.h"
#include "bmp_writer.h"
#include "other_formats.h"
#include "scale_down.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace {

// An encoded picture in a temporary stream, as the loader meets files.
class Stream
{
public:
    explicit Stream(const std::vector<std::uint8_t> &bytes) : file_(std::tmpfile())
    {
        std::fwrite(bytes.data(), 1, bytes.size(), file_);
        std::rewind(file_);
    }
    ~Stream() { std::fclose(file_); }
    FILE *get() const { return file_; }

private:
    FILE *file_;
};

// A file that loses its end while it is read, as when another program cuts it short: seeking
// finds its whole length, but reads stop after the first readable bytes.
class ShrinkingStream
{
public:
    ShrinkingStream(std::vector<std::uint8_t> bytes, std::size_t readable)
        : bytes_(std::move(bytes)), readable_(readable),
          file_(fopencookie(this, "rb", cookie_io_functions_t{read, nullptr, seek, nullptr}))
    {}
    ~ShrinkingStream() { std::fclose(file_); }
    FILE *get() const { return file_; }

private:
    static ssize_t read(void *cookie, char *buffer, std::size_t size)
    {
        auto *self = static_cast<ShrinkingStream *>(cookie);
        const std::size_t count =
            std::min(size, self->readable_ - std::min(self->readable_, self->position_));
        std::memcpy(buffer, self->bytes_.data() + self->position_, count);
        self->position_ += count;
        return static_cast<ssize_t>(count);
    }
    static int seek(void *cookie, off64_t *offset, int whence)
    {
        auto *self = static_cast<ShrinkingStream *>(cookie);
        const off64_t base = whence == SEEK_SET   ? 0
                             : whence == SEEK_CUR ? static_cast<off64_t>(self->position_)
                                                  : static_cast<off64_t>(self->bytes_.size());
        if (*offset + base < 0)
            return -1;
        self->position_ = static_cast<std::size_t>(*offset + base);
        *offset = static_cast<off64_t>(self->position_);
        return 0;
    }

    std::vector<std::uint8_t> bytes_;
    std::size_t readable_;
    std::size_t position_ = 0;
    FILE *file_;
};

// A temporary file on disk, for the routines that open files by name.
class TempFile
{
public:
    TempFile()
    {
        char pattern[] = "/tmp/orbelle-unit-XXXXXX";
        const int fd = mkstemp(pattern);
        close(fd);
        path_ = pattern;
    }
    ~TempFile() { std::remove(path_.c_str()); }
    const char *path() const { return path_.c_str(); }

private:
    std::string path_;
};

struct Decoded
{
    const char *why; // nullptr when the picture was taken
    std::string echo; // what the loader printed
    long blocksKept; // blocks it took from malloc and did not free
};

// Decodes through the fitted load when there is a fit rule.
Decoded decodeStream(FILE *f, BmpPicture *pic, FitRule fit = nullptr)
{
    testing::internal::CaptureStdout();
    const long before = outstandingBlocks();
    const char *why = fit == nullptr ? ReadBmp(f, pic) : ReadFittedBmp(f, fit, pic);
    const long kept = outstandingBlocks() - before;
    return {why, testing::internal::GetCapturedStdout(), kept};
}

// Decodes bytes with the header echo kept out of the test log.
Decoded decode(const std::vector<std::uint8_t> &bytes, BmpPicture *pic)
{
    Stream stream(bytes);
    return decodeStream(stream.get(), pic);
}

// A picture in which nearly every pixel differs, so that a misplaced byte shows.
Picture gradient(int width, int height)
{
    Picture p(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            p.at(x, y) = {std::uint8_t(x * 7 + y * 3), std::uint8_t(x * 3 + y * 11),
                          std::uint8_t(250 - x * 5 - y)};
    return p;
}

// The block holds the picture bottom row first, red-green-blue, rows padded to 4 bytes.
void expectBlockShows(const BmpPicture &pic, const Picture &expected, int tolerance)
{
    ASSERT_EQ(pic.width, expected.width);
    ASSERT_EQ(pic.height, expected.height);
    const std::size_t stride = (std::size_t(pic.width) * 3 + 3) / 4 * 4;
    int wrong = 0;
    for (int row = 0; row < pic.height; ++row)
        for (int x = 0; x < pic.width; ++x) {
            const unsigned char *p = pic.lpBitmapBits + std::size_t(row) * stride + std::size_t(3) * x;
            const Rgb &e = expected.at(x, pic.height - 1 - row);
            if (std::abs(p[0] - e.r) > tolerance || std::abs(p[1] - e.g) > tolerance ||
                std::abs(p[2] - e.b) > tolerance) {
                if (++wrong <= 3)
                    ADD_FAILURE() << "pixel (" << x << ", " << pic.height - 1 - row << ") reads " << int(p[0])
                                  << "," << int(p[1]) << "," << int(p[2]) << " not " << int(e.r) << ","
                                  << int(e.g) << "," << int(e.b);
            }
        }
    EXPECT_EQ(wrong, 0);
}

Picture withoutRed(Picture p)
{
    for (Rgb &c : p.pixels)
        c.r = 0;
    return p;
}

BmpLayout topDown(BmpLayout l)
{
    l.topDown = true;
    return l;
}
BmpLayout gap(BmpLayout l, std::uint32_t bytes)
{
    l.gap = bytes;
    return l;
}

struct TakenCase
{
    const char *name;
    Picture picture;
    BmpLayout layout;
    int tolerance; // what narrowing to fewer bits per channel may cost
};

class TakenTest : public ::testing::TestWithParam<TakenCase>
{};

TEST_P(TakenTest, BlockHoldsThePictureBottomUpInRgb)
{
    const TakenCase &c = GetParam();
    BmpPicture pic{};
    const Decoded d = decode(encodeBmp(c.picture, c.layout), &pic);
    ASSERT_EQ(d.why, nullptr);
    EXPECT_EQ(d.blocksKept, 1) << "the pixel block, and nothing else";
    expectBlockShows(pic, c.picture, c.tolerance);
    std::free(pic.lpBitmapBits);
}

// One case a line, as a table.
// clang-format off
INSTANTIATE_TEST_SUITE_P(Layouts, TakenTest, ::testing::Values(
    TakenCase{"Rgb24", gradient(8, 5), {}, 0},
    TakenCase{"OneByOne", gradient(1, 1), {}, 0},
    TakenCase{"Width2", gradient(2, 3), {}, 0},
    TakenCase{"Width3", gradient(3, 3), {}, 0},
    TakenCase{"Width32", gradient(32, 3), {}, 0},
    TakenCase{"Width33", gradient(33, 3), {}, 0},
    TakenCase{"Width127", gradient(127, 4), {}, 0},
    TakenCase{"RowsOverSeveralReads", gradient(16, 20000), {}, 0},
    TakenCase{"TopDown", gradient(5, 7), topDown({}), 0},
    TakenCase{"Header108", gradient(6, 4), bmpLayout(24, false, 0, 0, 0, 108), 0},
    TakenCase{"Header124", gradient(6, 4), bmpLayout(24, false, 0, 0, 0, 124), 0},
    TakenCase{"GapBeforePixels", gradient(5, 4), gap({}, 37), 0},
    TakenCase{"Rgb32", gradient(5, 4), bmpLayout(32), 0},
    TakenCase{"Rgb32TopDown", gradient(5, 4), topDown(bmpLayout(32)), 0},
    TakenCase{"Bitfields32AfterHeader", gradient(5, 4), bmpLayout(32, true, 0xFF, 0xFF00, 0xFF0000), 0},
    TakenCase{"Bitfields32InHeader56", gradient(5, 4), bmpLayout(32, true, 0xFF000000, 0xFF0000, 0xFF00, 56), 0},
    TakenCase{"Bitfields32ByteOrderReversed", gradient(33, 3), bmpLayout(32, true, 0xFF00, 0xFF0000, 0xFF000000), 0},
    TakenCase{"Bitfields16MaskPastThePixelReadsZero", withoutRed(gradient(7, 3)), bmpLayout(16, true, 0xFF0000, 0xFF00, 0xFF), 0},
    TakenCase{"Rgb32OverSeveralReads", gradient(16, 20000), bmpLayout(32), 0},
    TakenCase{"Rgb32TopDownOverSeveralReads", gradient(16, 20000), topDown(bmpLayout(32)), 0},
    TakenCase{"Bitfields32Ten10Bits", gradient(5, 4), bmpLayout(32, true, 0x3FF00000, 0xFFC00, 0x3FF), 0},
    TakenCase{"Rgb16", gradient(7, 3), bmpLayout(16), 5},
    TakenCase{"Rgb16PureColoursExact", capAndHalves(7, 8), bmpLayout(16), 0},
    TakenCase{"Bitfields565", gradient(7, 3), bmpLayout(16, true, 0xF800, 0x07E0, 0x001F), 5},
    TakenCase{"Bitfields565InHeader124", capAndHalves(6, 8), bmpLayout(16, true, 0xF800, 0x07E0, 0x001F, 124), 0}),
    [](const ::testing::TestParamInfo<TakenCase> &info) { return std::string(info.param.name); });
// clang-format on

TEST(BmpLoader, EchoesTheFiveFileHeaderFields)
{
    BmpPicture pic{};
    const Decoded d = decode(encodeBmp(Picture(256, 256)), &pic);
    ASSERT_EQ(d.why, nullptr);
    EXPECT_EQ(d.echo, "si=19778\nl=196662\nsi=0\nsi=0\nl=54\n");
    EXPECT_EQ(pic.width, 256);
    EXPECT_EQ(pic.height, 256);
    std::free(pic.lpBitmapBits);
}

TEST(BmpLoader, LongFieldsFromTwoToThe31PrintNegative)
{
    Stream stream({0x00, 0x00, 0x00, 0x80, 0xFE, 0xFF, 0xFF, 0xFF});
    testing::internal::CaptureStdout();
    EXPECT_EQ(readLongInt(stream.get()), 0x80000000u);
    EXPECT_EQ(readShortInt(stream.get()), 0xFFFEu);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "l=-2147483648\nsi=65534\n");
}

TEST(BmpLoader, ByteReversalTurnsFileOrderIntoTheOtherOrder)
{
    EXPECT_EQ(pc2mac(0x11223344u), 0x44332211u);
    EXPECT_EQ(pc2mac16(0x1122u), 0x2211u);
}

TEST(BmpLoader, ColourCountFromTwoToThe31CountsAsNoTable)
{
    std::vector<std::uint8_t> bytes = encodeBmp(gradient(4, 4));
    putLE32(bytes, 46, 0x80000000u);
    BmpPicture pic{};
    ASSERT_EQ(decode(bytes, &pic).why, nullptr);
    std::free(pic.lpBitmapBits);
}

struct RefusedCase
{
    const char *name;
    std::vector<std::uint8_t> bytes;
    const char *message;
};

std::vector<std::uint8_t> forged(void (*forge)(std::vector<std::uint8_t> &), BmpLayout l = {})
{
    std::vector<std::uint8_t> bytes = encodeBmp(gradient(5, 4), l);
    forge(bytes);
    return bytes;
}

std::vector<std::uint8_t> prefix(std::vector<std::uint8_t> bytes, std::size_t length)
{
    bytes.resize(length);
    return bytes;
}

const char kPaletted[] = "Cannot handle paletted image\n";
const char kTruncated[] = "Picture file is truncated\n";
const char kCompressed[] = "Cannot handle compressed image\n";
const char kBitCount[] = "Cannot handle this number of bits per pixel\n";
const char kNoPixels[] = "Picture has no pixels\n";
const char kNotBmp[] = "Not a BMP file\n";
const char kHeaderKind[] = "Cannot handle this kind of BMP header\n";
const BmpLayout kCoreHeader = bmpLayout(24, false, 0, 0, 0, 12);

class RefusedTest : public ::testing::TestWithParam<RefusedCase>
{};

TEST_P(RefusedTest, SaysWhyAndKeepsNoMemory)
{
    BmpPicture pic{};
    const Decoded d = decode(GetParam().bytes, &pic);
    ASSERT_NE(d.why, nullptr);
    EXPECT_STREQ(d.why, GetParam().message);
    EXPECT_EQ(d.blocksKept, 0);
}

// One case a line, as a table.
// clang-format off
INSTANTIATE_TEST_SUITE_P(Files, RefusedTest, ::testing::Values(
    RefusedCase{"OneBit", forged([](auto &b) { putLE16(b, 28, 1); }), kPaletted},
    RefusedCase{"FourBit", forged([](auto &b) { putLE16(b, 28, 4); }), kPaletted},
    RefusedCase{"EightBit", forged([](auto &b) { putLE16(b, 28, 8); }), kPaletted},
    RefusedCase{"Rle8", encodeRle8Bmp(capAndHalves(64, 64)), kPaletted},
    RefusedCase{"OptionalColourTable", forged([](auto &b) { putLE32(b, 46, 2); }), kPaletted},
    RefusedCase{"OffsetPastEnd", forged([](auto &b) { putLE32(b, 10, 1000); }),
                "Picture data offset lies beyond the end of the file\n"},
    RefusedCase{"ZeroWidth", forged([](auto &b) { putLE32(b, 18, 0); }), kNoPixels},
    RefusedCase{"NegativeWidth", forged([](auto &b) { putLE32(b, 18, 0xFFFFFFFBu); }), kNoPixels},
    RefusedCase{"ZeroHeight", forged([](auto &b) { putLE32(b, 22, 0); }), kNoPixels},
    RefusedCase{"LowestHeight", forged([](auto &b) { putLE32(b, 22, 0x80000000u); }), "Picture is too large\n"},
    RefusedCase{"HugeClaimInTinyFile", forged([](auto &b) { putLE32(b, 18, 30000); putLE32(b, 22, 30000); b.resize(100); }), kTruncated},
    RefusedCase{"WidestRowsInTinyFile", forged([](auto &b) { putLE32(b, 18, 0x7FFFFFFF); putLE32(b, 22, 0x7FFFFFFF); }), kTruncated},
    RefusedCase{"EndsInFileHeader", forged([](auto &b) { b.resize(9); }), kTruncated},
    RefusedCase{"EndsInInfoHeader", forged([](auto &b) { b.resize(40); }), kTruncated},
    RefusedCase{"EndsInLastRow", forged([](auto &b) { b.pop_back(); }), kTruncated},
    RefusedCase{"EndsBeforeMasks", forged([](auto &b) { b.resize(58); }, bmpLayout(32, true, 0xFF, 0xFF00, 0xFF0000)), kTruncated},
    RefusedCase{"Empty", {}, kTruncated},
    RefusedCase{"CoreHeader2x2", encodeBmp(gradient(2, 2), kCoreHeader), kHeaderKind},
    RefusedCase{"CoreHeader64x64", encodeBmp(Picture(64, 64, {0, 255, 0}), kCoreHeader), kHeaderKind},
    RefusedCase{"EndsInHeaderSize", prefix(encodeBmp(gradient(2, 2), kCoreHeader), 16), kTruncated},
    RefusedCase{"Png", onePixelPng(), kNotBmp},
    RefusedCase{"Jpeg", jfifStart(), kNotBmp},
    RefusedCase{"Text", textLine(), kNotBmp},
    RefusedCase{"TwoBytesOfText", {'h', 'i'}, kNotBmp},
    RefusedCase{"OneByte", {'B'}, kTruncated},
    RefusedCase{"Os2Rle24", forged([](auto &b) { putLE32(b, 30, 4); }, bmpLayout(24, false, 0, 0, 0, 64)), kCompressed},
    RefusedCase{"JpegInside", forged([](auto &b) { putLE16(b, 28, 0); putLE32(b, 30, 4); }), kCompressed},
    RefusedCase{"PngInside", forged([](auto &b) { putLE16(b, 28, 0); putLE32(b, 30, 5); }), kCompressed},
    RefusedCase{"AlphaBitfields", forged([](auto &b) { putLE32(b, 30, 6); }, bmpLayout(32)), kCompressed},
    RefusedCase{"Bitfields24", forged([](auto &b) { putLE32(b, 30, 3); }), kBitCount},
    RefusedCase{"FortyEightBit", forged([](auto &b) { putLE16(b, 28, 48); }), kBitCount},
    RefusedCase{"NoBitsUncompressed", forged([](auto &b) { putLE16(b, 28, 0); }), kBitCount}),
    [](const ::testing::TestParamInfo<RefusedCase> &info) { return std::string(info.param.name); });
// clang-format on

// The size the fit rule of these tests asks for, whatever the picture's.
int fitWidth = 0;
int fitHeight = 0;
void fixedFit(int, int, int *fw, int *fh)
{
    *fw = fitWidth;
    *fh = fitHeight;
}

std::size_t blockBytes(int width, int height)
{
    return (std::size_t(width) * 3 + 3) / 4 * 4 * std::size_t(height);
}

struct FittedCase
{
    const char *name;
    Picture picture;
    BmpLayout layout;
    int fw, fh;
};

class FittedTest : public ::testing::TestWithParam<FittedCase>
{};

// Shrinking the rows as they are read gives the very bytes of loading whole and then shrinking.
TEST_P(FittedTest, GivesTheBytesOfLoadingWholeThenScalingDown)
{
    const FittedCase &c = GetParam();
    const std::vector<std::uint8_t> bytes = encodeBmp(c.picture, c.layout);
    BmpPicture whole{};
    ASSERT_EQ(decode(bytes, &whole).why, nullptr);
    ASSERT_TRUE(scaleDown(whole.lpBitmapBits, std::size_t(whole.width), std::size_t(whole.height),
                          std::size_t(c.fw), std::size_t(c.fh)));
    fitWidth = c.fw;
    fitHeight = c.fh;
    Stream stream(bytes);
    BmpPicture fitted{};
    const Decoded d = decodeStream(stream.get(), &fitted, fixedFit);
    ASSERT_EQ(d.why, nullptr);
    EXPECT_EQ(d.blocksKept, 1) << "the fitted block, and nothing else";
    ASSERT_EQ(fitted.width, c.fw);
    ASSERT_EQ(fitted.height, c.fh);
    const std::size_t size = blockBytes(c.fw, c.fh);
    const auto differs = std::mismatch(fitted.lpBitmapBits, fitted.lpBitmapBits + size, whole.lpBitmapBits);
    EXPECT_EQ(differs.first, fitted.lpBitmapBits + size)
        << "byte " << differs.first - fitted.lpBitmapBits << " of " << size << " is " << int(*differs.first)
        << ", not " << int(*differs.second);
    std::free(fitted.lpBitmapBits);
    std::free(whole.lpBitmapBits);
}

// One case a line, as a table.
// clang-format off
INSTANTIATE_TEST_SUITE_P(Layouts, FittedTest, ::testing::Values(
    FittedCase{"Rgb24OddWidth", gradient(127, 41), {}, 64, 16},
    FittedCase{"Rgb24TopDown", gradient(101, 33), topDown({}), 50, 20},
    FittedCase{"Rgb24AcrossOnly", gradient(33, 9), {}, 16, 9},
    FittedCase{"Rgb24DownOnlyTopDown", gradient(9, 33), topDown({}), 9, 16},
    FittedCase{"Rgb24NotAMultiple", gradient(21, 11), gap({}, 37), 16, 8},
    FittedCase{"Rgb32", gradient(37, 23), bmpLayout(32), 20, 11},
    FittedCase{"Rgb32TopDown", gradient(37, 23), topDown(bmpLayout(32)), 19, 12},
    FittedCase{"Bitfields32Ten10Bits", gradient(37, 23), bmpLayout(32, true, 0x3FF00000, 0xFFC00, 0x3FF), 18, 7},
    FittedCase{"Rgb16", gradient(39, 21), bmpLayout(16), 13, 8},
    FittedCase{"Rgb16TopDown", gradient(39, 21), topDown(bmpLayout(16)), 26, 14},
    FittedCase{"Rgb24OverSeveralReads", gradient(16, 20000), {}, 5, 7001},
    FittedCase{"Rgb24TopDownOverSeveralReads", gradient(16, 20000), topDown({}), 11, 3000},
    FittedCase{"Rgb32TopDownOverSeveralReads", gradient(16, 20000), topDown(bmpLayout(32)), 7, 6667},
    FittedCase{"Rgb16OverSeveralReads", gradient(16, 20000), bmpLayout(16), 9, 9999},
    FittedCase{"RowLongerThanARead", gradient(100001, 3), {}, 65537, 2},
    FittedCase{"SameSizeTakesItWhole", gradient(8, 5), {}, 8, 5}),
    [](const ::testing::TestParamInfo<FittedCase> &info) { return std::string(info.param.name); });
// clang-format on

TEST(BmpLoader, FitOutsideThePictureTakesItWhole)
{
    const std::vector<std::uint8_t> bytes = encodeBmp(gradient(8, 5));
    BmpPicture whole{};
    ASSERT_EQ(decode(bytes, &whole).why, nullptr);
    for (const auto &size : {std::make_pair(9, 4), std::make_pair(0, 3), std::make_pair(4, -1)}) {
        fitWidth = size.first;
        fitHeight = size.second;
        Stream stream(bytes);
        BmpPicture pic{};
        ASSERT_EQ(decodeStream(stream.get(), &pic, fixedFit).why, nullptr);
        EXPECT_EQ(pic.width, 8);
        EXPECT_EQ(pic.height, 5);
        EXPECT_EQ(std::memcmp(pic.lpBitmapBits, whole.lpBitmapBits, blockBytes(8, 5)), 0);
        std::free(pic.lpBitmapBits);
    }
    std::free(whole.lpBitmapBits);
}

class ShrinkingFileTest : public ::testing::TestWithParam<BmpLayout>
{};

// The only refusals that come after the block is taken, whole or fitted: the loader must give
// back the block and its scratch.
TEST_P(ShrinkingFileTest, IsTruncatedAndKeepsNoMemory)
{
    const std::vector<std::uint8_t> bytes = encodeBmp(gradient(16, 20000), GetParam());
    fitWidth = 5;
    fitHeight = 7001;
    for (FitRule fit : {FitRule{}, fixedFit}) {
        ShrinkingStream stream(bytes, bytes.size() - 100);
        BmpPicture pic{};
        const Decoded d = decodeStream(stream.get(), &pic, fit);
        EXPECT_STREQ(d.why, kTruncated);
        EXPECT_EQ(d.blocksKept, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, ShrinkingFileTest,
                         ::testing::Values(BmpLayout{}, bmpLayout(32), bmpLayout(16)));

struct ShortCase
{
    std::size_t length;
    const char *echo;
};

class ShortFileTest : public ::testing::TestWithParam<ShortCase>
{};

TEST_P(ShortFileTest, EchoesOnlyTheFieldsItHas)
{
    BmpPicture pic{};
    const Decoded d = decode(prefix(encodeBmp(gradient(5, 4)), GetParam().length), &pic);
    EXPECT_STREQ(d.why, kTruncated);
    EXPECT_EQ(d.echo, GetParam().echo);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Lengths, ShortFileTest, ::testing::Values(
    ShortCase{0, ""},
    ShortCase{1, ""},
    ShortCase{2, "si=19778\n"},
    ShortCase{5, "si=19778\n"},
    ShortCase{6, "si=19778\nl=118\n"},
    ShortCase{9, "si=19778\nl=118\nsi=0\n"},
    ShortCase{13, "si=19778\nl=118\nsi=0\nsi=0\n"},
    ShortCase{14, "si=19778\nl=118\nsi=0\nsi=0\nl=54\n"}));
// clang-format on

TEST(BmpLoader, DirectoryCannotBeRead)
{
    char pattern[] = "/tmp/orbelle-unit-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    FILE *f = std::fopen(pattern, "rb");
    if (f == nullptr) {
        rmdir(pattern);
        GTEST_SKIP() << "this system does not open directories as files";
    }
    BmpPicture pic{};
    const Decoded d = decodeStream(f, &pic);
    std::fclose(f);
    rmdir(pattern);
    EXPECT_STREQ(d.why, "Cannot read the picture file\n");
    EXPECT_EQ(d.echo, "");
}

// Loads path in a death test's child. The loader prints on stdout; sending that to stderr lets
// the death test match the message.
void loadToStderr(const char *path)
{
    std::fflush(stdout);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    int w = 0;
    int h = 0;
    LoadBmp(path, &w, &h);
    std::exit(0);
}

TEST(BmpLoaderDeathTest, MissingFileEndsWithItsMessageAndFailure)
{
    EXPECT_EXIT(loadToStderr("/nonexistent/picture.bmp"), ::testing::ExitedWithCode(EXIT_FAILURE),
                "^Could not open input file \\[/nonexistent/picture.bmp\\]\n$");
}

TEST(BmpLoaderDeathTest, RefusedPictureEndsAfterTheHeaderEcho)
{
    TempFile file;
    writeFile(file.path(), forged([](auto &b) { putLE16(b, 28, 8); }));
    EXPECT_EXIT(loadToStderr(file.path()), ::testing::ExitedWithCode(EXIT_FAILURE),
                "^si=19778\nl=118\nsi=0\nsi=0\nl=54\nCannot handle paletted image\n$");
}

TEST(BmpLoader, LoadedPictureComesBackWithItsSize)
{
    TempFile file;
    writeFile(file.path(), encodeBmp(gradient(9, 2)));
    int w = 0, h = 0;
    testing::internal::CaptureStdout();
    unsigned char *block = LoadBmp(file.path(), &w, &h);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(w, 9);
    EXPECT_EQ(h, 2);
    std::free(block);
}

TEST(BmpLoader, FittedPictureComesBackWithTheFittedSize)
{
    TempFile file;
    writeFile(file.path(), encodeBmp(gradient(9, 4)));
    fitWidth = 4;
    fitHeight = 3;
    int w = 0, h = 0;
    testing::internal::CaptureStdout();
    unsigned char *block = LoadFittedBmp(file.path(), fixedFit, &w, &h);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "si=19778\nl=166\nsi=0\nsi=0\nl=54\n");
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 3);
    std::free(block);
}

// Loads path in a death test's child, which ends with status 0 if the block matches expected.
void loadMatching(const char *path, const BmpPicture &expected)
{
    std::fflush(stdout);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    int w = 0, h = 0;
    unsigned char *block = LoadBmp(path, &w, &h);
    const std::size_t size = (std::size_t(expected.width) * 3 + 3) / 4 * 4 * std::size_t(expected.height);
    const bool same =
        w == expected.width && h == expected.height && std::memcmp(block, expected.lpBitmapBits, size) == 0;
    std::free(block);
    std::exit(same ? 0 : 3);
}

// bfOffBits is unsigned 32-bit: the pixels may start anywhere below 4 GiB, far past what a 32-bit
// offset of the standard library reaches.
TEST(BmpLoaderDeathTest, PixelsPastTwoGiBAreFound)
{
    const Picture picture = gradient(5, 4);
    BmpPicture expected{};
    ASSERT_EQ(decode(encodeBmp(picture), &expected).why, nullptr);
    TempFile file;
    writeBmpWithPixelsAt(file.path(), picture, 0xF0000000u);
    EXPECT_EXIT(loadMatching(file.path(), expected), ::testing::ExitedWithCode(0),
                "^si=19778\nl=-268435392\nsi=0\nsi=0\nl=-268435456\n$");
    std::free(expected.lpBitmapBits);
}

constexpr rlim_t kAddressLimit = 256u << 20;

// Whether this process can be held to kAddressLimit (emulators and sanitizers may not let it).
bool addressLimitHolds()
{
    const pid_t child = fork();
    if (child == 0) {
        const rlimit limit{kAddressLimit, kAddressLimit};
        setrlimit(RLIMIT_AS, &limit);
        _exit(std::malloc(kAddressLimit * 2) == nullptr ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A file of the size its header promises, without writing all of it.
void writeSparsePicture(const char *path, int width, int height)
{
    const std::vector<std::uint8_t> head = encodeBmpHeaders(width, height);
    const long size = long(head.size()) + long((width * 3 + 3) / 4 * 4) * height;
    writeFile(path, head);
    ASSERT_EQ(truncate(path, size), 0);
}

// Loads path in a death test's child held to kAddressLimit.
void loadWithLimit(const char *path)
{
    const rlimit limit{kAddressLimit, kAddressLimit};
    setrlimit(RLIMIT_AS, &limit);
    loadToStderr(path);
}

TEST(BmpLoaderDeathTest, PictureTooBigForMemoryEndsWithItsMessage)
{
    if (!addressLimitHolds())
        GTEST_SKIP() << "an address-space limit does not hold in this process";
    TempFile file;
    writeSparsePicture(file.path(), 12000, 12000);
    EXPECT_EXIT(loadWithLimit(file.path()), ::testing::ExitedWithCode(EXIT_FAILURE),
                "\nNot enough memory for the picture\n$");
}

TEST(BmpLoaderDeathTest, HugeClaimIsRefusedBeforeAnythingIsAllocated)
{
    if (!addressLimitHolds())
        GTEST_SKIP() << "an address-space limit does not hold in this process";
    TempFile file;
    writeFile(file.path(), forged([](auto &b) {
                  putLE32(b, 18, 12000);
                  putLE32(b, 22, 12000);
              }));
    EXPECT_EXIT(loadWithLimit(file.path()), ::testing::ExitedWithCode(EXIT_FAILURE),
                "\nPicture file is truncated\n$");
}

} // namespace
