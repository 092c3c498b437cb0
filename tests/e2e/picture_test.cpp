// Pictures as they show on the sphere, and the pictures the viewer refuses.
#include "other_formats.h"
#include "viewer_fixture.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

struct ShownCase
{
    const char *name;
    int width;
    int height;
    BmpLayout layout;
    std::vector<std::string> env;
};

// The green cap faces the viewer; the red half lies on the left, the blue half on the right.
void expectCapAndHalves(const Screenshot &shot)
{
    const Disc disc = measureDisc(shot);
    const int cx = static_cast<int>(disc.centreX), cy = static_cast<int>(disc.centreY);
    // Off the pole itself, where the repeating texture blends the top row with the bottom one.
    const int nearPole = static_cast<int>(disc.radiusX * 0.15);
    const int off = static_cast<int>(disc.radiusX * 0.8);
    const Rgb centre = shot.at(cx, cy + nearPole), left = shot.at(cx - off, cy),
              right = shot.at(cx + off, cy);
    EXPECT_GT(centre.g, 180) << "centre";
    EXPECT_LT(std::max(centre.r, centre.b), 30) << "centre";
    EXPECT_GT(left.r, 100) << "left";
    EXPECT_LT(std::max(left.g, left.b), 30) << "left";
    EXPECT_GT(right.b, 100) << "right";
    EXPECT_LT(std::max(right.r, right.g), 30) << "right";
}

const BmpLayout kRgb16 = BmpLayout().bits(16);
const BmpLayout kRgb32 = BmpLayout().bits(32);
const std::vector<std::string> kOldGL = {"MESA_GL_VERSION_OVERRIDE=1.4",
                                         "MESA_EXTENSION_OVERRIDE=-GL_ARB_texture_non_power_of_two"};

class ShownTest : public ViewerTest, public ::testing::WithParamInterface<ShownCase>
{};

TEST_P(ShownTest, ShowsItsOwnColoursTheRightWayUp)
{
    const ShownCase &c = GetParam();
    writePicture(encodeBmp(capAndHalves(c.width, c.height), c.layout));
    start(c.env);
    expectCapAndHalves(stableFrame());
}

// One case a line, as a table.
// clang-format off
INSTANTIATE_TEST_SUITE_P(Pictures, ShownTest, ::testing::Values(
    ShownCase{"Plain24", 64, 64, {}, {}},
    ShownCase{"OddWidth127", 127, 64, {}, {}},
    ShownCase{"TopDown", 127, 64, BmpLayout().topDown(), {}},
    ShownCase{"Header108", 64, 64, BmpLayout().infoHeader(108), {}},
    ShownCase{"Header124", 64, 64, BmpLayout().infoHeader(124), {}},
    ShownCase{"GapBeforePixels", 63, 64, BmpLayout().gapBeforePixels(100), {}},
    ShownCase{"FileSizeFieldZero", 63, 64, BmpLayout().fileSizeField(0), {}},
    ShownCase{"Rgb32", 64, 64, kRgb32, {}},
    ShownCase{"Bitfields32", 63, 64, kRgb32.masks(0x000000FF, 0x0000FF00, 0x00FF0000), {}},
    ShownCase{"Bitfields32InHeader124", 64, 64, kRgb32.masks(0xFF000000, 0x00FF0000, 0x0000FF00).infoHeader(124), {}},
    ShownCase{"Rgb16", 63, 64, kRgb16, {}},
    ShownCase{"Bitfields16", 64, 64, kRgb16.masks(0xF800, 0x07E0, 0x001F), {}},
    ShownCase{"NotPowerOfTwoOnOldGL", 127, 60, {}, kOldGL},
    ShownCase{"WiderThanTheLargestTexture", 17000, 64, {}, {}}),
    [](const ::testing::TestParamInfo<ShownCase> &info) { return std::string(info.param.name); });
// clang-format on

// Pictures larger than the GL takes: world-size ones (not powers of two on the old GL), and one
// within the largest size that the driver has no memory for. Written from a few bands of rows.
struct BigCase
{
    const char *name;
    int width;
    int height;
    std::vector<std::string> env;
};

class BigPictureTest : public ViewerTest, public ::testing::WithParamInterface<BigCase>
{};

TEST_P(BigPictureTest, ShowsFittedToWhatTheGLTakes)
{
    const BigCase &c = GetParam();
    writeBandedBmp(workdir_ + "/picture.bmp", capAndHalves(c.width, 8), c.height);
    start(c.env);
    expectCapAndHalves(stableFrame());
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, BigPictureTest,
    ::testing::Values(BigCase{"WorldMap", 21600, 10800, {}}, BigCase{"WorldMapOnOldGL", 21600, 10800, kOldGL},
                      BigCase{"OnADriverShortOfMemory", 4096, 2048, {"LD_PRELOAD=" ORBELLE_SMALL_DRIVER}}),
    [](const ::testing::TestParamInfo<BigCase> &info) { return std::string(info.param.name); });

class HugePictureTest : public ViewerTest
{};

// 2.7 GB of pixels, of which only the green cap at the top is written: the rest of the file is a
// hole and reads as black.
TEST_F(HugePictureTest, FarLargerThanTheGLTakesShowsAndKeepsRunning)
{
    const int side = 30000;
    writeBandedBmp(workdir_ + "/picture.bmp", capAndHalves(side, 8), side, BmpLayout().topDown(), side / 8);
    start();
    // Reading and shrinking 2.7 GB takes a while, the more so under the sanitizers.
    const Screenshot shot = stableFrame(120);
    const Disc disc = measureDisc(shot);
    const Rgb centre =
        shot.at(static_cast<int>(disc.centreX), static_cast<int>(disc.centreY + disc.radiusY * 0.15));
    EXPECT_GT(centre.g, 180);
    EXPECT_TRUE(viewer_->running());
}

TEST_F(ViewerTest, PrintsTheFileHeaderFieldsOneLineEach)
{
    const char header[] = "si=19778\nl=196662\nsi=0\nsi=0\nl=54\n";
    writePicture(encodeBmp(Picture(256, 256, {255, 255, 255})));
    start();
    stableFrame();
    // Already while the window is up, as someone reading a pipe or a log would see them.
    EXPECT_EQ(viewer_->output(), header);
    requestClose(E2eSetup::display(), window_);
    ASSERT_EQ(viewer_->wait(30), 0);
    EXPECT_EQ(viewer_->output(), header);
}

// Pixels far past 2 GiB, in a sparse file: seeking there needs 64-bit offsets on the 32-bit builds.
TEST_F(ViewerTest, ShowsPixelsThatStartPastTwoGiB)
{
    writeBmpWithPixelsAt(workdir_ + "/picture.bmp", capAndHalves(64, 64), 0xF0000000u);
    start();
    expectCapAndHalves(stableFrame());
}

// What stands at picture.bmp: a file of these bytes, or something else.
using PictureMaker = std::function<void(const std::string &path)>;

PictureMaker fileOf(const std::vector<std::uint8_t> &bytes)
{
    return [bytes](const std::string &path) { writeFile(path, bytes); };
}

PictureMaker linkTo(const char *target)
{
    return [target](const std::string &path) { ASSERT_EQ(symlink(target, path.c_str()), 0); };
}

struct RefusedCase
{
    const char *name;
    PictureMaker make; // none: no picture at all
    const char *message;
    int headerLines; // the five of the file header, where the file is read
};

std::vector<std::uint8_t> forged16(void (*forge)(std::vector<std::uint8_t> &))
{
    return forged(encodeBmp(capAndHalves(16, 16)), forge);
}

class RefusedTest : public ViewerTest, public ::testing::WithParamInterface<RefusedCase>
{};

TEST_P(RefusedTest, SaysWhyAndEndsWithFailureStatus)
{
    const RefusedCase &c = GetParam();
    if (c.make)
        c.make(workdir_ + "/picture.bmp");
    launch();
    EXPECT_EQ(exitStatus(), 1) << "a viewer that waits on a FIFO never ends";
    const std::string out = viewer_->output();
    EXPECT_EQ(out.substr(out.size() - std::min(out.size(), std::strlen(c.message))), c.message) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), c.headerLines + 1) << out;
}

const char kCannotRead[] = "Cannot read the picture file\n";

// A UNIX socket bound at path, which open() refuses outright.
void bindSocket(const std::string &path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    close(fd);
}

// One case a line, as a table.
// clang-format off
INSTANTIATE_TEST_SUITE_P(Pictures, RefusedTest, ::testing::Values(
    RefusedCase{"Missing", {}, "Could not open input file [picture.bmp]\n", 0},
    RefusedCase{"Paletted8", fileOf(forged16([](auto &b) { putLE16(b, 28, 8); })), "Cannot handle paletted image\n", 5},
    RefusedCase{"OptionalColourTable", fileOf(forged16([](auto &b) { putLE32(b, 46, 2); })), "Cannot handle paletted image\n", 5},
    RefusedCase{"Truncated", fileOf(forged16([](auto &b) { b.resize(b.size() - 1); })), "Picture file is truncated\n", 5},
    RefusedCase{"HostileSize", fileOf(forged16([](auto &b) { putLE32(b, 18, 30000); putLE32(b, 22, 30000); b.resize(100); })),
                "Picture file is truncated\n", 5},
    RefusedCase{"OffsetPastEnd", fileOf(forged16([](auto &b) { putLE32(b, 10, 5000); })),
                "Picture data offset lies beyond the end of the file\n", 5},
    RefusedCase{"OffsetInHeaders", fileOf(forged16([](auto &b) { putLE32(b, 10, 20); })),
                "Picture data offset lies inside the headers\n", 5},
    RefusedCase{"Rle8", fileOf(encodeRle8Bmp(capAndHalves(16, 16))), "Cannot handle paletted image\n", 5},
    RefusedCase{"Os2CoreHeader", fileOf(encodeBmp(Picture(64, 64, {0, 255, 0}), BmpLayout().infoHeader(12))),
                "Cannot handle this kind of BMP header\n", 5},
    RefusedCase{"Png", fileOf(onePixelPng()), "Not a BMP file\n", 5},
    RefusedCase{"Directory", [](const std::string &path) { std::filesystem::create_directory(path); }, kCannotRead, 0},
    RefusedCase{"FifoWithoutWriter", [](const std::string &path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }, kCannotRead, 0},
    RefusedCase{"LinkToDevZero", linkTo("/dev/zero"), kCannotRead, 0},
    RefusedCase{"LinkToProcFile", linkTo("/proc/self/status"), kCannotRead, 0},
    RefusedCase{"Socket", bindSocket, kCannotRead, 0},
    RefusedCase{"OneByteNotB", fileOf({'x'}), "Not a BMP file\n", 0}),
    [](const ::testing::TestParamInfo<RefusedCase> &info) { return std::string(info.param.name); });
// clang-format on

} // namespace
