// The window and the scene as a person sees them: size, title, a round lit sphere on black.
#include "viewer_fixture.h"

#include <chrono>
#include <thread>

namespace {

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
    for (double f : {0.0, 0.3, 0.6, 0.85, 0.97}) {
        const int x = 320 + static_cast<int>(f * radius);
        const Rgb c = shot.at(x, 240);
        const double shade = expectedShade(x + 0.5, 240.5, 640, 480) * 255;
        EXPECT_NEAR(c.r, shade, 6) << "at " << f << " of the radius";
        EXPECT_NEAR(c.g, shade, 6) << "at " << f << " of the radius";
        EXPECT_NEAR(c.b, shade, 6) << "at " << f << " of the radius";
    }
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

} // namespace
