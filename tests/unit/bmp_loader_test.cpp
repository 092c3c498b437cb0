// The loader on pictures the tests write themselves: what it takes, what it refuses, how it ends.
#include "bmp_loader.h"
#include "bmp_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Decodes bytes with the header echo kept out of the test log; echo receives it if asked.
const char *decode(const std::vector<std::uint8_t> &bytes, BmpPicture *pic, std::string *echo = nullptr)
{
    Stream stream(bytes);
    testing::internal::CaptureStdout();
    const char *why = ReadBmp(stream.get(), pic);
    const std::string printed = testing::internal::GetCapturedStdout();
    if (echo != nullptr)
        *echo = printed;
    return why;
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
    ASSERT_EQ(decode(encodeBmp(c.picture, c.layout), &pic), nullptr);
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
    std::string echo;
    ASSERT_EQ(decode(encodeBmp(Picture(256, 256)), &pic, &echo), nullptr);
    EXPECT_EQ(echo, "si=19778\nl=196662\nsi=0\nsi=0\nl=54\n");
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
    ASSERT_EQ(decode(bytes, &pic), nullptr);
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

const char kPaletted[] = "Cannot handle paletted image\n";
const char kTruncated[] = "Picture file is truncated\n";
const char kCompressed[] = "Cannot handle compressed image\n";
const char kBitCount[] = "Cannot handle this number of bits per pixel\n";
const char kNoPixels[] = "Picture has no pixels\n";

class RefusedTest : public ::testing::TestWithParam<RefusedCase>
{};

TEST_P(RefusedTest, SaysWhyAndAllocatesNothing)
{
    BmpPicture pic{};
    const char *why = decode(GetParam().bytes, &pic);
    ASSERT_NE(why, nullptr);
    EXPECT_STREQ(why, GetParam().message);
    EXPECT_EQ(pic.lpBitmapBits, nullptr);
}

// One case a line, as a table.
// clang-format off
INSTANTIATE_TEST_SUITE_P(Files, RefusedTest, ::testing::Values(
    RefusedCase{"OneBit", forged([](auto &b) { putLE16(b, 28, 1); }), kPaletted},
    RefusedCase{"FourBit", forged([](auto &b) { putLE16(b, 28, 4); }), kPaletted},
    RefusedCase{"EightBit", forged([](auto &b) { putLE16(b, 28, 8); }), kPaletted},
    RefusedCase{"EightBitRle", forged([](auto &b) { putLE16(b, 28, 8); putLE32(b, 30, 1); }), kPaletted},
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
    RefusedCase{"CoreHeader", forged([](auto &b) { putLE32(b, 14, 12); }), "Cannot handle this kind of BMP header\n"},
    RefusedCase{"Rle24", forged([](auto &b) { putLE32(b, 30, 1); }), kCompressed},
    RefusedCase{"Jpeg", forged([](auto &b) { putLE16(b, 28, 0); putLE32(b, 30, 4); }), kCompressed},
    RefusedCase{"Png", forged([](auto &b) { putLE16(b, 28, 0); putLE32(b, 30, 5); }), kCompressed},
    RefusedCase{"AlphaBitfields", forged([](auto &b) { putLE32(b, 30, 6); }, bmpLayout(32)), kCompressed},
    RefusedCase{"Bitfields24", forged([](auto &b) { putLE32(b, 30, 3); }), kBitCount},
    RefusedCase{"FortyEightBit", forged([](auto &b) { putLE16(b, 28, 48); }), kBitCount},
    RefusedCase{"NoBitsUncompressed", forged([](auto &b) { putLE16(b, 28, 0); }), kBitCount}),
    [](const ::testing::TestParamInfo<RefusedCase> &info) { return std::string(info.param.name); });
// clang-format on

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
