// The decoder and the viewer's loader over it, on pictures the tests write themselves: what they
// take, what they refuse, what the loader echoes and how it ends.
#include "allocation_count.h"
#include "block_scale.h"
#include "bmp_loader.h"
#include "bmp_writer.h"
#include "byte_order.h"
#include "cpu_features.h"
#include "other_formats.h"
#include "row_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace {

using namespace orbelle;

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
    BmpError why;
    BmpHeader header;
    long blocksKept; // blocks it took from malloc and did not free
};

// The info header as the loader reads it for its own checks: the 40 bytes after the file header.
// f is left at its start.
BitmapInfoHeader storedInfoHeader(FILE *f)
{
    std::fseek(f, 14, SEEK_SET);
    const BitmapInfoHeader stored = readInfoHeader(f);
    std::rewind(f);
    return stored;
}

// Decodes the picture in f through both phases, at the size fit asks for when there is a rule,
// refused where the viewer refuses it.
// The decoder is a library's: whatever the file, it prints nothing.
Decoded decodeStream(FILE *f, BmpPixels *pic, FitRule fit = nullptr)
{
    testing::internal::CaptureStdout();
    const long before = outstandingBlocks();
    Decoded d{};
    {
        const BitmapInfoHeader stored = storedInfoHeader(f);
        BmpReader reader;
        d.why = viewerVerdict(reader, reader.open(f), stored);
        if (d.why == BmpError::none) {
            int w = reader.header().width, h = reader.header().height;
            if (fit != nullptr)
                fit(w, h, &w, &h);
            d.why = reader.readPixels(w, h, pic);
        }
        d.header = reader.header();
    }
    d.blocksKept = outstandingBlocks() - before;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    return d;
}

Decoded decode(const std::vector<std::uint8_t> &bytes, BmpPixels *pic, FitRule fit = nullptr)
{
    Stream stream(bytes);
    return decodeStream(stream.get(), pic, fit);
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
void expectBlockShows(const BmpPixels &pic, const Picture &expected, int tolerance)
{
    ASSERT_EQ(pic.width, expected.width);
    ASSERT_EQ(pic.height, expected.height);
    const auto stride = static_cast<std::size_t>(orbelle::paddedRowBytes(std::size_t(pic.width)));
    int wrong = 0;
    for (int row = 0; row < pic.height; ++row)
        for (int x = 0; x < pic.width; ++x) {
            const unsigned char *p = pic.rgb + std::size_t(row) * stride + std::size_t(3) * x;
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

const BmpLayout kRgb16 = BmpLayout().bits(16);
const BmpLayout kRgb32 = BmpLayout().bits(32);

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
    BmpPixels pic{};
    const Decoded d = decode(encodeBmp(c.picture, c.layout), &pic);
    ASSERT_EQ(d.why, BmpError::none);
    EXPECT_EQ(d.blocksKept, 1) << "the pixel block, and nothing else";
    expectBlockShows(pic, c.picture, c.tolerance);
    std::free(pic.rgb);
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
    TakenCase{"TopDown", gradient(5, 7), BmpLayout().topDown(), 0},
    TakenCase{"TopDownRowOverSeveralPieces", gradient(100001, 2), BmpLayout().topDown(), 0},
    TakenCase{"Header108", gradient(6, 4), BmpLayout().infoHeader(108), 0},
    TakenCase{"Header124", gradient(6, 4), BmpLayout().infoHeader(124), 0},
    TakenCase{"GapBeforePixels", gradient(5, 4), BmpLayout().gapBeforePixels(37), 0},
    TakenCase{"FileSizeFieldZero", gradient(5, 4), BmpLayout().fileSizeField(0), 0},
    TakenCase{"FileSizeFieldBelowTheFile", gradient(5, 4), BmpLayout().fileSizeField(60), 0},
    TakenCase{"LastRowUnpadded", gradient(5, 4), BmpLayout().lastRowUnpadded(), 0},
    TakenCase{"LastRowUnpaddedTopDown", gradient(5, 4), BmpLayout().topDown().lastRowUnpadded(), 0},
    TakenCase{"LastRowUnpadded16", gradient(7, 3), kRgb16.lastRowUnpadded(), 5},
    TakenCase{"Rgb32", gradient(5, 4), kRgb32, 0},
    TakenCase{"Rgb32TopDown", gradient(5, 4), kRgb32.topDown(), 0},
    TakenCase{"Rgb32RowOverSeveralPieces", gradient(70001, 2), kRgb32, 0},
    TakenCase{"Bitfields32AfterHeader", gradient(5, 4), kRgb32.masks(0xFF, 0xFF00, 0xFF0000), 0},
    TakenCase{"Bitfields32InHeader56", gradient(5, 4), kRgb32.masks(0xFF000000, 0xFF0000, 0xFF00).infoHeader(56), 0},
    TakenCase{"Bitfields32ByteOrderReversed", gradient(33, 3), kRgb32.masks(0xFF00, 0xFF0000, 0xFF000000), 0},
    TakenCase{"Bitfields16MaskPastThePixelReadsZero", withoutRed(gradient(7, 3)), kRgb16.masks(0xFF0000, 0xFF00, 0xFF), 0},
    TakenCase{"Rgb32OverSeveralReads", gradient(16, 20000), kRgb32, 0},
    TakenCase{"Rgb32TopDownOverSeveralReads", gradient(16, 20000), kRgb32.topDown(), 0},
    TakenCase{"Bitfields32Ten10Bits", gradient(5, 4), kRgb32.masks(0x3FF00000, 0xFFC00, 0x3FF), 0},
    TakenCase{"Rgb16", gradient(7, 3), kRgb16, 5},
    TakenCase{"Rgb16PureColoursExact", capAndHalves(7, 8), kRgb16, 0},
    TakenCase{"Bitfields565", gradient(7, 3), kRgb16.masks(0xF800, 0x07E0, 0x001F), 5},
    TakenCase{"Bitfields565InHeader124", capAndHalves(6, 8), kRgb16.masks(0xF800, 0x07E0, 0x001F).infoHeader(124), 0}),
    [](const ::testing::TestParamInfo<TakenCase> &info) { return std::string(info.param.name); });
// clang-format on

// The red-blue exchange of 24-bit rows and the packing of 32-bit pixels have wider steps; each
// width the processor offers gives the same picture, the plain one included.
TEST(BmpLoader, EveryWidthOfStepGivesThePicture)
{
    using orbelle::WideSteps;
    const WideSteps widest = orbelle::wideSteps();
    const Picture picture = gradient(131, 5);
    for (const WideSteps steps : {WideSteps::plain, WideSteps::avx2}) {
        if (steps > widest)
            continue;
        orbelle::limitWideSteps(steps);
        for (const BmpLayout &layout : {BmpLayout(), kRgb32}) {
            BmpPixels pic{};
            ASSERT_EQ(decode(encodeBmp(picture, layout), &pic).why, BmpError::none);
            expectBlockShows(pic, picture, 0);
            std::free(pic.rgb);
        }
    }
    orbelle::limitWideSteps(widest);
}

TEST(BmpLoader, HeaderHoldsTheFiveFileHeaderFields)
{
    BmpPixels pic{};
    const Decoded d = decode(encodeBmp(Picture(256, 256)), &pic);
    ASSERT_EQ(d.why, BmpError::none);
    const BmpFileHeader &f = d.header.file;
    EXPECT_EQ(f.fieldsRead, 5);
    EXPECT_EQ(f.bfType, 19778);
    EXPECT_EQ(f.bfSize, 196662u);
    EXPECT_EQ(f.bfReserved1 | f.bfReserved2, 0);
    EXPECT_EQ(f.bfOffBits, 54u);
    EXPECT_EQ(pic.width, 256);
    EXPECT_EQ(pic.height, 256);
    std::free(pic.rgb);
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

// A field of a raw block, on either kind of host, is the value its bytes give low byte first.
TEST(BmpLoader, FieldOfARawBlockReadsLowByteFirst)
{
    const unsigned char bytes[4] = {0x01, 0x02, 0x03, 0x84};
    std::uint32_t stored = 0;
    std::memcpy(&stored, bytes, sizeof stored);
    EXPECT_EQ(fileField(stored), 0x84030201u);
}

TEST(BmpLoader, ColourCountFromTwoToThe31CountsAsNoTable)
{
    std::vector<std::uint8_t> bytes = encodeBmp(gradient(4, 4));
    putLE32(bytes, 46, 0x80000000u);
    BmpPixels pic{};
    ASSERT_EQ(decode(bytes, &pic).why, BmpError::none);
    std::free(pic.rgb);
}

struct RefusedCase
{
    const char *name;
    std::vector<std::uint8_t> bytes;
    BmpError why;
};

// The 5 x 4 picture, of 118 bytes as a 24-bit file, with its headers forged.
std::vector<std::uint8_t> forged(void (*forge)(std::vector<std::uint8_t> &), const BmpLayout &l = {})
{
    return ::forged(encodeBmp(gradient(5, 4), l), forge);
}

std::vector<std::uint8_t> prefix(std::vector<std::uint8_t> bytes, std::size_t length)
{
    bytes.resize(length);
    return bytes;
}

// The info header is one block of 40 bytes from where the stream is; the bytes the file lacks
// read as 0.
TEST(BmpLoader, InfoHeaderIsReadAsOneBlock)
{
    std::vector<std::uint8_t> bytes = encodeBmp(gradient(4, 4));
    putLE32(bytes, 46, 0x12345678u);
    const std::pair<std::size_t, std::uint32_t> kLengths[] = {
        {bytes.size(), 0x12345678u}, {50, 0x12345678u}, {48, 0x5678u}, {47, 0x78u}, {46, 0u}};
    for (const auto &[length, clrUsed] : kLengths) {
        Stream stream(prefix(bytes, length));
        const BitmapInfoHeader stored = storedInfoHeader(stream.get());
        EXPECT_EQ(fileField(stored.biSize), 40u) << length;
        EXPECT_EQ(fileField(stored.biClrUsed), clrUsed) << length;
    }
}

constexpr BmpError kPaletted = BmpError::paletted;
constexpr BmpError kTruncated = BmpError::truncated;
constexpr BmpError kCompressed = BmpError::compressed;
constexpr BmpError kBitCount = BmpError::bitCount;
constexpr BmpError kNoPixels = BmpError::noPixels;
constexpr BmpError kNotBmp = BmpError::notBmp;
constexpr BmpError kHeaderKind = BmpError::headerKind;
constexpr BmpError kOffsetInHeaders = BmpError::offsetInHeaders;
const BmpLayout kCoreHeader = BmpLayout().infoHeader(12);

class RefusedTest : public ::testing::TestWithParam<RefusedCase>
{};

TEST_P(RefusedTest, SaysWhyAndKeepsNoMemory)
{
    BmpPixels pic{};
    const Decoded d = decode(GetParam().bytes, &pic);
    ASSERT_NE(d.why, BmpError::none);
    EXPECT_EQ(d.why, GetParam().why);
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
                BmpError::offsetPastEnd},
    RefusedCase{"OffsetZero", forged([](auto &b) { putLE32(b, 10, 0); }), kOffsetInHeaders},
    RefusedCase{"OffsetInInfoHeader", forged([](auto &b) { putLE32(b, 10, 20); }), kOffsetInHeaders},
    RefusedCase{"OffsetInLongerInfoHeader", forged([](auto &b) { putLE32(b, 10, 100); }, BmpLayout().infoHeader(108)), kOffsetInHeaders},
    RefusedCase{"OffsetOverMasks", forged([](auto &b) { putLE32(b, 10, 54); }, kRgb32.masks(0xFF, 0xFF00, 0xFF0000)), kOffsetInHeaders},
    RefusedCase{"InfoHeaderLongerThanFile", ::forged(encodeBmp(gradient(4, 4)), [](auto &b) { putLE32(b, 14, 1000); }), kTruncated},
    RefusedCase{"ZeroWidth", forged([](auto &b) { putLE32(b, 18, 0); }), kNoPixels},
    RefusedCase{"NegativeWidth", forged([](auto &b) { putLE32(b, 18, 0xFFFFFFFBu); }), kNoPixels},
    RefusedCase{"ZeroHeight", forged([](auto &b) { putLE32(b, 22, 0); }), kNoPixels},
    RefusedCase{"LowestHeight", forged([](auto &b) { putLE32(b, 22, 0x80000000u); }), BmpError::tooLarge},
    RefusedCase{"HugeClaimInTinyFile", forged([](auto &b) { putLE32(b, 18, 30000); putLE32(b, 22, 30000); b.resize(100); }), kTruncated},
    RefusedCase{"WidestRowsInTinyFile", forged([](auto &b) { putLE32(b, 18, 0x7FFFFFFF); putLE32(b, 22, 0x7FFFFFFF); }), kTruncated},
    RefusedCase{"EndsInFileHeader", forged([](auto &b) { b.resize(9); }), kTruncated},
    RefusedCase{"EndsInInfoHeader", forged([](auto &b) { b.resize(40); }), kTruncated},
    RefusedCase{"EndsBeforeMasks", forged([](auto &b) { b.resize(58); }, kRgb32.masks(0xFF, 0xFF00, 0xFF0000)), kTruncated},
    RefusedCase{"EndsInLastRowsPixels", forged([](auto &b) { b.pop_back(); }, BmpLayout().lastRowUnpadded()), kTruncated},
    RefusedCase{"Empty", {}, kTruncated},
    RefusedCase{"CoreHeader2x2", encodeBmp(gradient(2, 2), kCoreHeader), kHeaderKind},
    RefusedCase{"CoreHeader64x64", encodeBmp(Picture(64, 64, {0, 255, 0}), kCoreHeader), kHeaderKind},
    RefusedCase{"EndsInHeaderSize", prefix(encodeBmp(gradient(2, 2), kCoreHeader), 16), kTruncated},
    RefusedCase{"Png", onePixelPng(), kNotBmp},
    RefusedCase{"Jpeg", jfifStart(), kNotBmp},
    RefusedCase{"Text", textLine(), kNotBmp},
    RefusedCase{"TwoBytesOfText", {'h', 'i'}, kNotBmp},
    RefusedCase{"OneByte", {'B'}, kTruncated},
    RefusedCase{"OneByteNotB", {'x'}, kNotBmp},
    RefusedCase{"Os2Rle24", forged([](auto &b) { putLE32(b, 30, 4); }, BmpLayout().infoHeader(64)), kCompressed},
    RefusedCase{"JpegInside", forged([](auto &b) { putLE16(b, 28, 0); putLE32(b, 30, 4); }), kCompressed},
    RefusedCase{"PngInside", forged([](auto &b) { putLE16(b, 28, 0); putLE32(b, 30, 5); }), kCompressed},
    RefusedCase{"AlphaBitfields", forged([](auto &b) { putLE32(b, 30, 6); }, kRgb32), kCompressed},
    RefusedCase{"Bitfields24", forged([](auto &b) { putLE32(b, 30, 3); }), kBitCount},
    RefusedCase{"FortyEightBit", forged([](auto &b) { putLE16(b, 28, 48); }), kBitCount},
    RefusedCase{"NoBitsUncompressed", forged([](auto &b) { putLE16(b, 28, 0); }), kBitCount}),
    [](const ::testing::TestParamInfo<RefusedCase> &info) { return std::string(info.param.name); });
// clang-format on

// A fit rule that asks for W x H, whatever the picture's size.
template <int W, int H> void fitTo(int, int, int *fw, int *fh)
{
    *fw = W;
    *fh = H;
}

std::size_t blockBytes(int width, int height)
{
    return static_cast<std::size_t>(orbelle::paddedRowBytes(std::size_t(width))) * std::size_t(height);
}

struct FittedCase
{
    const char *name;
    Picture picture;
    BmpLayout layout;
    FitRule fit;
};

class FittedTest : public ::testing::TestWithParam<FittedCase>
{};

// Shrinking the rows as they are read gives the very bytes of loading whole and then shrinking.
TEST_P(FittedTest, GivesTheBytesOfLoadingWholeThenScalingDown)
{
    const FittedCase &c = GetParam();
    int fw = c.picture.width, fh = c.picture.height;
    c.fit(fw, fh, &fw, &fh);
    const std::vector<std::uint8_t> bytes = encodeBmp(c.picture, c.layout);
    BmpPixels whole{};
    ASSERT_EQ(decode(bytes, &whole).why, BmpError::none);
    ASSERT_TRUE(scaleDownInPlace(whole.rgb, std::size_t(whole.width), std::size_t(whole.height),
                                 std::size_t(fw), std::size_t(fh)));
    Stream stream(bytes);
    BmpPixels fitted{};
    const Decoded d = decodeStream(stream.get(), &fitted, c.fit);
    ASSERT_EQ(d.why, BmpError::none);
    EXPECT_EQ(d.blocksKept, 1) << "the fitted block, and nothing else";
    ASSERT_EQ(fitted.width, fw);
    ASSERT_EQ(fitted.height, fh);
    const std::size_t size = blockBytes(fw, fh);
    const auto differs = std::mismatch(fitted.rgb, fitted.rgb + size, whole.rgb);
    EXPECT_EQ(differs.first, fitted.rgb + size)
        << "byte " << differs.first - fitted.rgb << " of " << size << " is " << int(*differs.first)
        << ", not " << int(*differs.second);
    std::free(fitted.rgb);
    std::free(whole.rgb);
}

// One case a line, as a table.
// clang-format off
INSTANTIATE_TEST_SUITE_P(Layouts, FittedTest, ::testing::Values(
    FittedCase{"Rgb24OddWidth", gradient(127, 41), {}, fitTo<64, 16>},
    FittedCase{"Rgb24TopDown", gradient(101, 33), BmpLayout().topDown(), fitTo<50, 20>},
    FittedCase{"Rgb24AcrossOnly", gradient(33, 9), {}, fitTo<16, 9>},
    FittedCase{"Rgb24DownOnlyTopDown", gradient(9, 33), BmpLayout().topDown(), fitTo<9, 16>},
    FittedCase{"Rgb24NotAMultiple", gradient(21, 11), BmpLayout().gapBeforePixels(37), fitTo<16, 8>},
    FittedCase{"Rgb24LastRowUnpadded", gradient(21, 11), BmpLayout().lastRowUnpadded(), fitTo<16, 8>},
    FittedCase{"Rgb32", gradient(37, 23), kRgb32, fitTo<20, 11>},
    FittedCase{"Rgb32TopDown", gradient(37, 23), kRgb32.topDown(), fitTo<19, 12>},
    FittedCase{"Bitfields32Ten10Bits", gradient(37, 23), kRgb32.masks(0x3FF00000, 0xFFC00, 0x3FF), fitTo<18, 7>},
    FittedCase{"Rgb16", gradient(39, 21), kRgb16, fitTo<13, 8>},
    FittedCase{"Rgb16TopDown", gradient(39, 21), kRgb16.topDown(), fitTo<26, 14>},
    FittedCase{"Rgb16LastRowUnpadded", gradient(39, 21), kRgb16.lastRowUnpadded(), fitTo<26, 14>},
    FittedCase{"Rgb24OverSeveralReads", gradient(16, 20000), {}, fitTo<5, 7001>},
    FittedCase{"Rgb24TopDownOverSeveralReads", gradient(16, 20000), BmpLayout().topDown(), fitTo<11, 3000>},
    FittedCase{"Rgb32TopDownOverSeveralReads", gradient(16, 20000), kRgb32.topDown(), fitTo<7, 6667>},
    FittedCase{"Rgb16OverSeveralReads", gradient(16, 20000), kRgb16, fitTo<9, 9999>},
    FittedCase{"RowOverSeveralPieces", gradient(100001, 3), {}, fitTo<65537, 2>},
    FittedCase{"Rgb32RowOverSeveralPieces", gradient(70001, 3), kRgb32.topDown(), fitTo<3001, 2>},
    FittedCase{"SameSizeTakesItWhole", gradient(8, 5), {}, fitTo<8, 5>}),
    [](const ::testing::TestParamInfo<FittedCase> &info) { return std::string(info.param.name); });
// clang-format on

// Sizes outside the picture's own are the caller's mistake, and so is reading before a picture
// is open: refused, nothing kept.
TEST(BmpLoader, SizeOutsideThePictureIsRefused)
{
    Stream stream(encodeBmp(gradient(8, 5)));
    BmpReader reader;
    BmpPixels pic{};
    EXPECT_EQ(reader.readPixels(&pic), BmpError::notOpen);
    ASSERT_EQ(reader.open(stream.get()), BmpError::none);
    const long before = outstandingBlocks();
    for (const auto &[w, h] : {std::pair{9, 4}, {0, 3}, {4, -1}, {8, 6}})
        EXPECT_EQ(reader.readPixels(w, h, &pic), BmpError::sizeOutOfRange) << w << " x " << h;
    EXPECT_EQ(outstandingBlocks(), before);
}

// The reader keeps the file between its phases: the pixels read again, at any size and in any
// order, are those of a fresh reader.
TEST(BmpLoader, PixelsReadAgainAtAnotherSizeAreThoseOfAFreshRead)
{
    const std::vector<std::uint8_t> bytes = encodeBmp(gradient(37, 23), kRgb32.topDown());
    Stream stream(bytes);
    BmpReader reader;
    ASSERT_EQ(reader.open(stream.get()), BmpError::none);
    for (const auto &[w, h] : {std::pair{37, 23}, {5, 3}, {37, 23}, {20, 23}, {1, 1}}) {
        BmpPixels again{}, fresh{};
        ASSERT_EQ(reader.readPixels(w, h, &again), BmpError::none);
        Stream other(bytes);
        BmpReader first;
        ASSERT_EQ(first.open(other.get()), BmpError::none);
        ASSERT_EQ(first.readPixels(w, h, &fresh), BmpError::none);
        EXPECT_EQ(std::memcmp(again.rgb, fresh.rgb, blockBytes(w, h)), 0) << w << " x " << h;
        std::free(again.rgb);
        std::free(fresh.rgb);
    }
}

// Channels of every width widen to 8 bits alike: each value v of a channel whose largest is max
// becomes v * 255 / max rounded to the nearest, halves up; 10-bit ones too.
TEST(BmpLoader, WideChannelsAreRoundedAsNarrowOnesAre)
{
    constexpr std::uint32_t kMax = 1023;
    std::vector<std::uint8_t> bytes =
        encodeBmp(Picture(kMax + 1, 1), kRgb32.masks(0x3FF00000, 0xFFC00, 0x3FF));
    const std::size_t offset = bytes[10] | bytes[11] << 8;
    for (std::uint32_t v = 0; v <= kMax; ++v)
        putLE32(bytes, offset + std::size_t{4} * v, v << 20 | v << 10 | v);
    BmpPixels pic{};
    ASSERT_EQ(decode(bytes, &pic).why, BmpError::none);
    int wrong = 0;
    for (std::uint32_t v = 0; v <= kMax; ++v) {
        const unsigned want = (v * 255 + kMax / 2) / kMax;
        for (int c = 0; c < 3; ++c)
            wrong += pic.rgb[3 * v + c] != want;
    }
    EXPECT_EQ(wrong, 0);
    std::free(pic.rgb);
}

class ShrinkingFileTest : public ::testing::TestWithParam<BmpLayout>
{};

// The only refusals that come after the block is taken, whole or fitted: the loader must give
// back the block and its scratch.
TEST_P(ShrinkingFileTest, IsTruncatedAndKeepsNoMemory)
{
    const std::vector<std::uint8_t> bytes = encodeBmp(gradient(16, 20000), GetParam());
    for (FitRule fit : {FitRule{}, fitTo<5, 7001>}) {
        ShrinkingStream stream(bytes, bytes.size() - 100);
        BmpPixels pic{};
        const Decoded d = decodeStream(stream.get(), &pic, fit);
        EXPECT_EQ(d.why, kTruncated);
        EXPECT_EQ(d.blocksKept, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, ShrinkingFileTest,
                         ::testing::Values(BmpLayout{}, BmpLayout().topDown(), kRgb32, kRgb16));

struct ShortCase
{
    std::size_t length;
    int fieldsRead;
    const char *echo;
};

class ShortFileTest : public ::testing::TestWithParam<ShortCase>
{};

TEST_P(ShortFileTest, HeaderHoldsOnlyTheFieldsTheFileHas)
{
    BmpPixels pic{};
    const Decoded d = decode(prefix(encodeBmp(gradient(5, 4)), GetParam().length), &pic);
    EXPECT_EQ(d.why, kTruncated);
    EXPECT_EQ(d.header.file.fieldsRead, GetParam().fieldsRead);
}

// clang-format off
const ShortCase kShortFiles[] = {
    {0, 0, ""},
    {1, 0, ""},
    {2, 1, "si=19778\n"},
    {5, 1, "si=19778\n"},
    {6, 2, "si=19778\nl=118\n"},
    {9, 3, "si=19778\nl=118\nsi=0\n"},
    {13, 4, "si=19778\nl=118\nsi=0\nsi=0\n"},
    {14, 5, "si=19778\nl=118\nsi=0\nsi=0\nl=54\n"}};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Lengths, ShortFileTest, ::testing::ValuesIn(kShortFiles));

// Loads path in a death test's child. The loader prints on stdout; sending that to stderr lets
// the death test match the message. A load that waits for ever ends by the alarm, and so fails.
void loadToStderr(const char *path)
{
    std::fflush(stdout);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    alarm(60);
    int w = 0;
    int h = 0;
    ShownPicture picture;
    LoadBmp(&picture, path, nullptr, &w, &h);
    std::exit(0);
}

class ShortFileDeathTest : public ShortFileTest
{};

// The loader echoes the fields the file has, and nothing invented, before it says why it stops.
TEST_P(ShortFileDeathTest, LoaderEchoesOnlyTheFieldsItHas)
{
    TempFile file;
    writeFile(file.path(), prefix(encodeBmp(gradient(5, 4)), GetParam().length));
    EXPECT_EXIT(loadToStderr(file.path()), ::testing::ExitedWithCode(EXIT_FAILURE),
                std::string("^") + GetParam().echo + "Picture file is truncated\n$");
}

INSTANTIATE_TEST_SUITE_P(Lengths, ShortFileDeathTest, ::testing::ValuesIn(kShortFiles));

TEST(BmpLoaderDeathTest, MissingFileEndsWithItsMessageAndFailure)
{
    EXPECT_EXIT(loadToStderr("/nonexistent/picture.bmp"), ::testing::ExitedWithCode(EXIT_FAILURE),
                "^Could not open input file \\[/nonexistent/picture.bmp\\]\n$");
}

struct EchoedCase
{
    const char *name;
    std::vector<std::uint8_t> bytes;
    const char *output;
};

class RefusedPictureDeathTest : public ::testing::TestWithParam<EchoedCase>
{};

// The loader's own reads of the file: the five fields echoed, and the colour count of its own
// read of the info header.
TEST_P(RefusedPictureDeathTest, EndsAfterTheHeaderEcho)
{
    TempFile file;
    writeFile(file.path(), GetParam().bytes);
    EXPECT_EXIT(loadToStderr(file.path()), ::testing::ExitedWithCode(EXIT_FAILURE), GetParam().output);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Files, RefusedPictureDeathTest, ::testing::Values(
    EchoedCase{"EightBit", forged([](auto &b) { putLE16(b, 28, 8); }),
               "^si=19778\nl=118\nsi=0\nsi=0\nl=54\nCannot handle paletted image\n$"},
    EchoedCase{"OptionalColourTable", forged([](auto &b) { putLE32(b, 46, 2); }),
               "^si=19778\nl=118\nsi=0\nsi=0\nl=54\nCannot handle paletted image\n$"},
    EchoedCase{"ColourCountFromTwoToThe31", forged([](auto &b) { putLE32(b, 46, 0x80000000u); putLE16(b, 28, 48); }),
               "^si=19778\nl=118\nsi=0\nsi=0\nl=54\nCannot handle this number of bits per pixel\n$"},
    EchoedCase{"SignatureTheOtherWayRound", {'M', 'B', 1, 0, 0, 0, 2, 0, 3, 0, 4, 0, 0, 0},
               "^si=16973\nl=1\nsi=2\nsi=3\nl=4\nNot a BMP file\n$"}),
    [](const ::testing::TestParamInfo<EchoedCase> &info) { return std::string(info.param.name); });
// clang-format on

// Things that are not regular files, made at path.
struct NotAFileCase
{
    const char *name;
    void (*make)(const char *path);
};

class NotAFileTest : public ::testing::TestWithParam<NotAFileCase>
{};

// Refused at once, before a header line: a FIFO without a writer must not hold the load up, and
// a device or a /proc file has no length to check the headers against.
TEST_P(NotAFileTest, IsRefusedAtOnce)
{
    char dir[] = "/tmp/orbelle-unit-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/picture.bmp";
    GetParam().make(path.c_str());
    EXPECT_EXIT(loadToStderr(path.c_str()), ::testing::ExitedWithCode(EXIT_FAILURE),
                "^Cannot read the picture file\n$");
    std::remove(path.c_str());
    rmdir(dir);
}

// A UNIX socket bound at path, which open() refuses outright.
void bindSocket(const char *path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(std::strlen(path), sizeof address.sun_path);
    std::memcpy(address.sun_path, path, std::strlen(path) + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    close(fd);
}

// A link to the read end of a pipe whose writer has gone, as /dev/stdin is at the end of a
// pipeline: no file, though reading it would end at once. The read end stays open for the run.
void linkToPipe(const char *path)
{
    static int ends[2] = {-1, -1};
    if (ends[0] < 0) {
        ASSERT_EQ(pipe(ends), 0);
        close(ends[1]);
    }
    ASSERT_EQ(symlink(("/proc/self/fd/" + std::to_string(ends[0])).c_str(), path), 0);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Kinds, NotAFileTest, ::testing::Values(
    NotAFileCase{"Directory", [](const char *path) { ASSERT_EQ(mkdir(path, 0700), 0); }},
    NotAFileCase{"FifoWithoutWriter", [](const char *path) { ASSERT_EQ(mkfifo(path, 0600), 0); }},
    NotAFileCase{"LinkToDevZero", [](const char *path) { ASSERT_EQ(symlink("/dev/zero", path), 0); }},
    NotAFileCase{"LinkToProcFile", [](const char *path) { ASSERT_EQ(symlink("/proc/self/status", path), 0); }},
    NotAFileCase{"Socket", bindSocket},
    NotAFileCase{"LinkToAPipeWithoutWriter", linkToPipe}),
    [](const ::testing::TestParamInfo<NotAFileCase> &info) { return std::string(info.param.name); });
// clang-format on

struct LoadCase
{
    const char *name;
    FitRule fit;
    int width, height;
};

class LoadTest : public ::testing::TestWithParam<LoadCase>
{};

TEST_P(LoadTest, PictureComesBackWithItsSizeAfterTheHeaderEcho)
{
    TempFile file;
    writeFile(file.path(), encodeBmp(gradient(9, 4)));
    int w = 0, h = 0;
    testing::internal::CaptureStdout();
    ShownPicture picture;
    unsigned char *block = LoadBmp(&picture, file.path(), GetParam().fit, &w, &h);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "si=19778\nl=166\nsi=0\nsi=0\nl=54\n");
    EXPECT_EQ(w, GetParam().width);
    EXPECT_EQ(h, GetParam().height);
    std::free(block);
}

// Read again smaller, as the viewer does when the driver runs out of memory: the exact average
// of the file's pixels at that size, with no second echo.
TEST(BmpLoader, ReloadGivesTheFreshPictureAtTheSmallerSizeSilently)
{
    TempFile file;
    const std::vector<std::uint8_t> bytes = encodeBmp(gradient(9, 4));
    writeFile(file.path(), bytes);
    int w = 0, h = 0;
    testing::internal::CaptureStdout();
    ShownPicture picture;
    std::free(LoadBmp(&picture, file.path(), nullptr, &w, &h));
    const std::string echo = testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    unsigned char *block = ReloadBmp(&picture, 2, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    BmpPixels fresh{};
    ASSERT_EQ(decode(bytes, &fresh, fitTo<2, 1>).why, BmpError::none);
    EXPECT_EQ(std::memcmp(block, fresh.rgb, blockBytes(2, 1)), 0);
    EXPECT_EQ(echo, "si=19778\nl=166\nsi=0\nsi=0\nl=54\n");
    std::free(fresh.rgb);
    std::free(block);
}

INSTANTIATE_TEST_SUITE_P(Entries, LoadTest,
                         ::testing::Values(LoadCase{"Whole", nullptr, 9, 4},
                                           LoadCase{"Fitted", fitTo<4, 3>, 4, 3}),
                         [](const ::testing::TestParamInfo<LoadCase> &info) {
                             return std::string(info.param.name);
                         });

// Loads path in a death test's child, which ends with status 0 if the block matches expected.
void loadMatching(const char *path, const BmpPixels &expected)
{
    std::fflush(stdout);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    int w = 0, h = 0;
    ShownPicture picture;
    unsigned char *block = LoadBmp(&picture, path, nullptr, &w, &h);
    const std::size_t size = blockBytes(expected.width, expected.height);
    const bool same =
        w == expected.width && h == expected.height && std::memcmp(block, expected.rgb, size) == 0;
    std::free(block);
    std::exit(same ? 0 : 3);
}

// bfOffBits is unsigned 32-bit: the pixels may start anywhere below 4 GiB, far past what a 32-bit
// offset of the standard library reaches.
TEST(BmpLoaderDeathTest, PixelsPastTwoGiBAreFound)
{
    const Picture picture = gradient(5, 4);
    BmpPixels expected{};
    ASSERT_EQ(decode(encodeBmp(picture), &expected).why, BmpError::none);
    TempFile file;
    writeBmpWithPixelsAt(file.path(), picture, 0xF0000000u);
    EXPECT_EXIT(loadMatching(file.path(), expected), ::testing::ExitedWithCode(0),
                "^si=19778\nl=-268435392\nsi=0\nsi=0\nl=-268435456\n$");
    std::free(expected.rgb);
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

// Loads path in a death test's child held to kAddressLimit.
void loadWithLimit(const char *path)
{
    const rlimit limit{kAddressLimit, kAddressLimit};
    setrlimit(RLIMIT_AS, &limit);
    loadToStderr(path);
}

struct LimitCase
{
    const char *name;
    void (*write)(const char *path);
    const char *message;
};

class MemoryLimitDeathTest : public ::testing::TestWithParam<LimitCase>
{};

// 12000 x 12000 pixels take 412 MiB, more than the limit.
TEST_P(MemoryLimitDeathTest, EndsWithItsMessage)
{
    if (!addressLimitHolds())
        GTEST_SKIP() << "an address-space limit does not hold in this process";
    TempFile file;
    GetParam().write(file.path());
    EXPECT_EXIT(loadWithLimit(file.path()), ::testing::ExitedWithCode(EXIT_FAILURE), GetParam().message);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Pictures, MemoryLimitDeathTest, ::testing::Values(
    LimitCase{"WholeFileTooBigForMemory", [](const char *path) { writeSparseBmp(path, 12000, 12000); },
              "\nNot enough memory for the picture\n$"},
    LimitCase{"HugeClaimRefusedBeforeAnythingIsAllocated",
              [](const char *path) { writeFile(path, forged([](auto &b) { putLE32(b, 18, 12000); putLE32(b, 22, 12000); })); },
              "\nPicture file is truncated\n$"}),
    [](const ::testing::TestParamInfo<LimitCase> &info) { return std::string(info.param.name); });
// clang-format on

} // namespace
