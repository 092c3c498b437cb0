#include "viewer_fixture.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>

double expectedRadius(int windowHeight)
{
    const double pi = std::acos(-1.0);
    const double halfFov = 45.0 / 2 * pi / 180;
    // The eye sees the sphere inside a cone of half-angle asin(radius / distance).
    const double halfCone = std::asin(3.0 / 10.0);
    return windowHeight / 2.0 * std::tan(halfCone) / std::tan(halfFov);
}

double expectedShade(double x, double y, int width, int height)
{
    const double pi = std::acos(-1.0);
    const double t = std::tan(45.0 / 2 * pi / 180);
    // The eye ray through the pixel, in eye space, and where it meets the sphere.
    const double dx = (2 * x / width - 1) * t * width / height;
    const double dy = (1 - 2 * y / height) * t;
    const double dz = -1;
    const double cz = -10, r = 3;
    const double a = dx * dx + dy * dy + dz * dz, b = -2 * dz * cz, c = cz * cz - r * r;
    const double disc = b * b - 4 * a * c;
    if (disc < 0)
        return -1;
    const double k = (-b - std::sqrt(disc)) / (2 * a);
    const double normalZ = (k * dz - cz) / r;
    // Global ambient 0.2 times material ambient 0.2, plus material diffuse 0.8 times light 0's
    // diffuse 1 for a light shining along the eye's axis.
    return 0.2 * 0.2 + 0.8 * std::max(0.0, normalZ);
}

Disc measureDisc(const Screenshot &shot)
{
    int minX = shot.width, maxX = -1, minY = shot.height, maxY = -1;
    Disc disc;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x) {
            const Rgb &c = shot.at(x, y);
            if (c.r == 0 && c.g == 0 && c.b == 0)
                continue;
            ++disc.litPixels;
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
        }
    if (disc.litPixels == 0)
        return disc;
    disc.centreX = (minX + maxX + 1) / 2.0;
    disc.centreY = (minY + maxY + 1) / 2.0;
    disc.radiusX = (maxX - minX + 1) / 2.0;
    disc.radiusY = (maxY - minY + 1) / 2.0;
    return disc;
}

ViewerTest::ViewerTest()
{
    char pattern[] = "/tmp/orbelle-e2e-XXXXXX";
    workdir_ = mkdtemp(pattern);
}

ViewerTest::~ViewerTest()
{
    // A failed test leaves what the window showed last, to look at.
    if (HasFailure() && lastFrame_.width > 0) {
        const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(test->test_suite_name()) + "." + test->name();
        std::replace(name.begin(), name.end(), '/', '_');
        const std::string path = std::filesystem::temp_directory_path() / (name + ".png");
        if (writePng(path, lastFrame_))
            std::fprintf(stderr, "last frame: %s\n", path.c_str());
    }
    viewer_.reset();
    // The next test must not find this one's window while the X server has yet to drop it.
    for (int i = 0; i < 100 && findWindowByTitle(E2eSetup::display(), "Framework") != None; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::filesystem::remove_all(workdir_);
}

void ViewerTest::writePicture(const std::vector<std::uint8_t> &bytes)
{
    writeFile(workdir_ + "/picture.bmp", bytes);
}

void ViewerTest::launch(const std::vector<std::string> &env)
{
    viewer_ = std::make_unique<ViewerProcess>(E2eSetup::command(), workdir_, E2eSetup::displayName(), env);
}

void ViewerTest::start(const std::vector<std::string> &env)
{
    launch(env);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (window_ == None && viewer_->running() && std::chrono::steady_clock::now() < deadline)
        window_ = waitForWindowByTitle(E2eSetup::display(), "Framework", 0.2);
    ASSERT_NE(window_, None) << "no window titled Framework appeared; output:\n" << viewer_->output();
    placeOnScreen(E2eSetup::display(), window_);
}

Screenshot ViewerTest::stableFrame(double seconds)
{
    Screenshot last(0, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        Screenshot shot = grabWindow(E2eSetup::display(), window_);
        if (shot.width > 0 && shot.pixels == last.pixels && measureDisc(shot).litPixels > 0) {
            lastFrame_ = shot;
            return shot;
        }
        last = std::move(shot);
    }
    ADD_FAILURE() << "the window never showed a steady, lit frame";
    lastFrame_ = last;
    return last;
}

void ViewerTest::resize(int width, int height)
{
    XResizeWindow(E2eSetup::display(), window_, width, height);
    XSync(E2eSetup::display(), False);
}

int ViewerTest::exitStatus() { return viewer_->wait(60.0); }
