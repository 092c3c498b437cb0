#include "x_window.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <chrono>
#include <thread>

#include <stb/stb_image_write.h>

namespace {

bool viewable(Display *display, Window window)
{
    XWindowAttributes attributes;
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

Window search(Display *display, Window window, const std::string &title)
{
    if (windowTitle(display, window) == title && viewable(display, window))
        return window;
    Window root = None;
    Window parent = None;
    Window *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count))
        return None;
    Window found = None;
    for (unsigned i = 0; i < count && found == None; ++i)
        found = search(display, children[i], title);
    if (children != nullptr)
        XFree(children);
    return found;
}

// Where a channel's mask sits, to turn a pixel value into 8 bits.
std::uint8_t channel(unsigned long pixel, unsigned long mask)
{
    if (mask == 0)
        return 0;
    unsigned shift = 0;
    while (!(mask >> shift & 1))
        ++shift;
    const unsigned long max = mask >> shift;
    return static_cast<std::uint8_t>(((pixel & mask) >> shift) * 255 / max);
}

} // namespace

std::string windowTitle(Display *display, Window window)
{
    XTextProperty property;
    if (!XGetWMName(display, window, &property) || property.value == nullptr)
        return {};
    std::string title(reinterpret_cast<const char *>(property.value), property.nitems);
    XFree(property.value);
    return title;
}

Window findWindowByTitle(Display *display, const std::string &title)
{
    return search(display, DefaultRootWindow(display), title);
}

Window waitForWindowByTitle(Display *display, const std::string &title, double seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        XSync(display, False);
        const Window window = findWindowByTitle(display, title);
        if (window != None || std::chrono::steady_clock::now() > deadline)
            return window;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void placeOnScreen(Display *display, Window window)
{
    XWindowAttributes attributes;
    Window child = None;
    int x = 0;
    int y = 0;
    if (!XGetWindowAttributes(display, window, &attributes) ||
        !XTranslateCoordinates(display, window, attributes.root, 0, 0, &x, &y, &child))
        return;
    if (x < 0 || y < 0) {
        XMoveWindow(display, window, 0, 0);
        XSync(display, False);
    }
}

Screenshot grabWindow(Display *display, Window window)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes))
        return Screenshot(0, 0);
    XImage *image = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (image == nullptr)
        return Screenshot(0, 0);
    Screenshot shot(attributes.width, attributes.height);
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            shot.at(x, y) = {channel(pixel, image->red_mask), channel(pixel, image->green_mask),
                             channel(pixel, image->blue_mask)};
        }
    XDestroyImage(image);
    return shot;
}

void requestClose(Display *display, Window window)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

bool writePng(const std::string &path, const Screenshot &shot)
{
    return stbi_write_png(path.c_str(), shot.width, shot.height, 3, shot.pixels.data(), shot.width * 3) != 0;
}
