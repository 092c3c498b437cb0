// A private X server (Xvfb, Mesa's software renderer) on a display number it picks itself.
#pragma once

#include <X11/Xlib.h>
#include <string>
#include <sys/types.h>

class XvfbServer
{
public:
    XvfbServer();
    ~XvfbServer();
    XvfbServer(const XvfbServer &) = delete;
    XvfbServer &operator=(const XvfbServer &) = delete;

    const std::string &name() const { return name_; } // ":N"
    Display *display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string name_;
    Display *display_ = nullptr;
};
