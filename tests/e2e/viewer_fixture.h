// Runs the viewer in the shared Xvfb on a picture of the test's making and reads its window back.
#pragma once

// GoogleTest first: X11 defines None as a macro, which GoogleTest uses as a name.
#include <gtest/gtest.h>

#include "bmp_writer.h"
#include "viewer_process.h"
#include "x_window.h"

#include <memory>
#include <string>
#include <vector>

// The X server and the command that starts the viewer, shared by every test of the run.
struct E2eSetup
{
    static Display *display();
    static const std::string &displayName();
    static const std::vector<std::string> &command();
};

// Where the outline of the sphere (radius 3 at distance 10) lies, in a window h pixels high.
double expectedRadius(int windowHeight);

// The share of a surface's colour that OpenGL's default light and material give at pixel (x, y)
// of a width x height window, or -1 where the eye ray misses the sphere.
double expectedShade(double x, double y, int width, int height);

// The lit disc: the bounding box of every pixel that is not black.
struct Disc
{
    double centreX = 0, centreY = 0, radiusX = 0, radiusY = 0;
    int litPixels = 0;
};
Disc measureDisc(const Screenshot &shot);

class ViewerTest : public ::testing::Test
{
protected:
    ViewerTest();
    ~ViewerTest() override;

    void writePicture(const std::vector<std::uint8_t> &bytes);
    void launch(const std::vector<std::string> &env = {});
    // Starts the viewer and waits for its window; fails the test if none appears.
    void start(const std::vector<std::string> &env = {});
    // The window's contents once two grabs in a row agree and something is drawn, within seconds.
    Screenshot stableFrame(double seconds = 30);
    void resize(int width, int height);
    // Waits for the viewer to end after it meets a picture it refuses.
    int exitStatus();

    std::string workdir_;
    std::unique_ptr<ViewerProcess> viewer_;
    Window window_ = None;
    Screenshot lastFrame_{0, 0};
};
