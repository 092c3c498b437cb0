// The window and the scene as a person sees them: size, title, a round lit sphere on black, and
// the picture on it even when the driver runs out of memory in the upload.
#include "exact_average.h"
#include "viewer_fixture.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace {

// Pixel (x, y) shows a surface of the given colour under the default light.
void expectLit(const Screenshot &shot, int x, int y, Rgb colour, const std::string &where)
{
    const Rgb c = shot.at(x, y);
    const double shade = expectedShade(x + 0.5, y + 0.5, shot.width, shot.height);
    EXPECT_NEAR(c.r, shade * colour.r, 6) << where;
    EXPECT_NEAR(c.g, shade * colour.g, 6) << where;
    EXPECT_NEAR(c.b, shade * colour.b, 6) << where;
}

class SceneTest : public ViewerTest
{
protected:
    void SetUp() override
    {
        writePicture(encodeBmp(Picture(64, 64, {255, 255, 255})));
        start();
    }

    // The sphere fills the middle of a width x height window at the size the projection gives.
    void expectSphereFits(const Screenshot &shot, int width, int height)
    {
        ASSERT_EQ(shot.width, width);
        ASSERT_EQ(shot.height, height);
        const Disc disc = measureDisc(shot);
        const double radius = expectedRadius(height);
        EXPECT_NEAR(disc.centreX, width / 2.0, 1.0);
        EXPECT_NEAR(disc.centreY, height / 2.0, 1.0);
        EXPECT_NEAR(disc.radiusX, radius, 1.5);
        EXPECT_NEAR(disc.radiusY, radius, 1.5);
    }
};

TEST_F(SceneTest, WindowHasItsSizeAndTitle)
{
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(E2eSetup::display(), window_, &attributes));
    EXPECT_EQ(attributes.width, 640);
    EXPECT_EQ(attributes.height, 480);
    EXPECT_EQ(windowTitle(E2eSetup::display(), window_), "Framework");
}

TEST_F(SceneTest, SphereIsCentredAndSizedByTheFieldOfView) { expectSphereFits(stableFrame(), 640, 480); }

TEST_F(SceneTest, BackgroundIsBlackAroundTheSphere)
{
    const Screenshot shot = stableFrame();
    const double radius = expectedRadius(480) + 2;
    int stray = 0;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x) {
            const double dx = x + 0.5 - 320, dy = y + 0.5 - 240;
            const Rgb &c = shot.at(x, y);
            if (dx * dx + dy * dy > radius * radius && (c.r || c.g || c.b))
                ++stray;
        }
    EXPECT_EQ(stray, 0);
}

TEST_F(SceneTest, DefaultLightShadesTheWhitePictureByTheAngleOfTheSurface)
{
    const Screenshot shot = stableFrame();
    // 0.84 where the surface faces the eye, falling off towards the outline.
    EXPECT_NEAR(expectedShade(320, 240, 640, 480), 0.84, 1e-9);
    const double radius = expectedRadius(480);
    for (double f : {0.0, 0.3, 0.6, 0.85, 0.97})
        expectLit(shot, 320 + static_cast<int>(f * radius), 240, {255, 255, 255},
                  "at " + std::to_string(f) + " of the radius");
}

TEST_F(SceneTest, WideWindowKeepsTheSphereRoundAndSizedByHeight)
{
    stableFrame();
    resize(960, 320);
    expectSphereFits(stableFrame(), 960, 320);
}

TEST_F(SceneTest, WindowOnePixelHighDoesNotStopTheViewer)
{
    stableFrame();
    resize(640, 1);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_TRUE(viewer_->running());
    resize(640, 480);
    expectSphereFits(stableFrame(), 640, 480);
}

TEST_F(SceneTest, ClosingTheWindowEndsTheViewerWithStatusZero)
{
    stableFrame();
    requestClose(E2eSetup::display(), window_);
    EXPECT_EQ(viewer_->wait(30), 0);
}

// A driver whose proxy says yes to the picture's size but whose memory holds only texturePixels
// pixels, and what the green cap and the red and blue halves of the picture then look like.
struct UploadCase
{
    const char *name;
    int width;
    int height;
    long texturePixels;
    Rgb cap, left, right;
};

std::vector<std::string> shortOfMemory(long texturePixels)
{
    return {"LD_PRELOAD=" ORBELLE_FAILING_UPLOAD_DRIVER,
            "ORBELLE_TEXTURE_PIXELS=" + std::to_string(texturePixels)};
}

class UploadTest : public ViewerTest, public ::testing::WithParamInterface<UploadCase>
{};

TEST_P(UploadTest, HalvesThePictureUntilTheDriverTakesIt)
{
    const UploadCase &c = GetParam();
    writePicture(encodeBmp(capAndHalves(c.width, c.height)));
    start(shortOfMemory(c.texturePixels));
    const Screenshot shot = stableFrame();
    const Disc disc = measureDisc(shot);
    const int cx = static_cast<int>(disc.centreX), cy = static_cast<int>(disc.centreY);
    // Off the pole itself, where the repeating texture blends the top row with the bottom one.
    const int nearPole = static_cast<int>(disc.radiusX * 0.15);
    const int off = static_cast<int>(disc.radiusX * 0.8);
    expectLit(shot, cx, cy + nearPole, c.cap, "cap");
    expectLit(shot, cx - off, cy, c.left, "left");
    expectLit(shot, cx + off, cy, c.right, "right");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Upload, UploadTest, ::testing::Values(
    // 1002 x 600 and 501 x 600 are refused, 501 x 300 (rows of 1503 bytes and a pad) is taken.
    UploadCase{"HalvedTwice", 1002, 600, 1L << 18, {0, 255, 0}, {255, 0, 0}, {0, 0, 255}},
    // 4 x 2, 2 x 2 and 1 x 2 are refused: one pixel, the average, is all that shows.
    UploadCase{"DownToOnePixel", 4, 2, 1, {64, 128, 64}, {64, 128, 64}, {64, 128, 64}}),
    [](const ::testing::TestParamInfo<UploadCase> &info) { return std::string(info.param.name); });
// clang-format on

class NoTextureMemoryTest : public ViewerTest
{};

TEST_F(NoTextureMemoryTest, GivesAMessageAndFailureStatus)
{
    writePicture(encodeBmp(capAndHalves(4, 2)));
    launch(shortOfMemory(0));
    EXPECT_EQ(exitStatus(), 1);
    const std::string out = viewer_->output();
    const std::string message = "Not enough texture memory for the picture\n";
    EXPECT_EQ(out.substr(out.size() - std::min(out.size(), message.size())), message) << out;
}

// The picture as the loader lays it out: bottom row first, red, green, blue, rows padded to 4.
std::vector<unsigned char> blockOf(const Picture &p)
{
    const auto stride = static_cast<std::size_t>(orbelle::paddedRowBytes(std::size_t(p.width)));
    std::vector<unsigned char> block(stride * p.height);
    for (int row = 0; row < p.height; ++row)
        for (int x = 0; x < p.width; ++x) {
            const Rgb &c = p.at(x, p.height - 1 - row);
            unsigned char *out = &block[row * stride + std::size_t{3} * x];
            out[0] = c.r;
            out[1] = c.g;
            out[2] = c.b;
        }
    return block;
}

Picture noise(int width, int height)
{
    Picture p(width, height);
    std::uint32_t state = 12345;
    for (Rgb &c : p.pixels) {
        state = state * 1664525u + 1013904223u;
        c = {std::uint8_t(state >> 24), std::uint8_t(state >> 16), std::uint8_t(state >> 8)};
    }
    return p;
}

struct ExactUploadCase
{
    const char *name;
    Picture picture;
    long texturePixels;
    int width, height; // what the driver takes
};

class ExactUploadTest : public ViewerTest, public ::testing::WithParamInterface<ExactUploadCase>
{};

// Each smaller picture the driver is offered is read again from the file: the one it takes is
// the exact average of the picture, not of a picture already rounded once.
TEST_P(ExactUploadTest, TheTextureTakenIsTheExactAverageOfThePicture)
{
    const ExactUploadCase &c = GetParam();
    writePicture(encodeBmp(c.picture));
    const std::string dumped = workdir_ + "/upload";
    std::vector<std::string> env = shortOfMemory(c.texturePixels);
    env.push_back("ORBELLE_UPLOAD_DUMP=" + dumped);
    start(env);
    stableFrame();
    std::ifstream in(dumped, std::ios::binary);
    int w = 0, h = 0;
    in >> w >> h;
    in.get();
    ASSERT_EQ(w, c.width);
    ASSERT_EQ(h, c.height);
    const std::vector<unsigned char> got{std::istreambuf_iterator<char>(in), {}};
    const std::vector<unsigned char> source = blockOf(c.picture);
    const auto stride = static_cast<std::size_t>(orbelle::paddedRowBytes(std::size_t(w)));
    ASSERT_EQ(got.size(), stride * h);
    int wrong = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            unsigned want[3];
            orbelle::exactAverage(source.data(), c.picture.width, c.picture.height, w, h, x, y, want);
            for (int k = 0; k < 3; ++k)
                wrong += got[y * stride + std::size_t{3} * x + k] != want[k];
        }
    EXPECT_EQ(wrong, 0) << "bytes off the exact average, of " << 3 * w * h;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Upload, ExactUploadTest, ::testing::Values(
    // 200.25 is 200: halving twice would round 200.5 up on the way, to 201.
    ExactUploadCase{"QuarterRoundsDown", [] { Picture p(4, 1, {200, 200, 200}); p.at(1, 0) = {201, 201, 201}; return p; }(), 1, 1, 1},
    // 300 x 200, 150 x 200 and 150 x 100 are refused; 75 x 100 is taken.
    ExactUploadCase{"NoiseHalvedThrice", noise(300, 200), 12000, 75, 100}),
    [](const ::testing::TestParamInfo<ExactUploadCase> &info) { return std::string(info.param.name); });
// clang-format on

class UploadErrorTest : public ViewerTest
{};

// Any other error would leave a bare sphere: the viewer says which and fails.
TEST_F(UploadErrorTest, EndsWithTheErrorNamedAndFailureStatus)
{
    writePicture(encodeBmp(capAndHalves(4, 2)));
    launch({"LD_PRELOAD=" ORBELLE_FAILING_UPLOAD_DRIVER, "ORBELLE_UPLOAD_ERROR=0x0501"});
    EXPECT_EQ(exitStatus(), 1);
    const std::string out = viewer_->output();
    const std::string message = "The graphics driver refused the picture: GL_INVALID_VALUE\n";
    EXPECT_EQ(out.substr(out.size() - std::min(out.size(), message.size())), message) << out;
}

} // namespace
