// orbelle-snapshot TITLE FILE.png: waits for the window titled TITLE, lets it draw, saves a PNG.
#include "x_window.h"

#include <chrono>
#include <cstdio>
#include <thread>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s TITLE FILE.png\n", argv[0]);
        return 2;
    }
    Display *display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "%s: cannot open the X display\n", argv[0]);
        return 1;
    }
    const Window window = waitForWindowByTitle(display, argv[1], 30.0);
    if (window == None) {
        std::fprintf(stderr, "%s: no window titled \"%s\" appeared\n", argv[0], argv[1]);
        return 1;
    }
    placeOnScreen(display, window);
    // The first frames follow the map at once; a second is plenty for a software renderer.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    if (!writePng(argv[2], grabWindow(display, window))) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
        return 1;
    }
    XCloseDisplay(display);
    return 0;
}
