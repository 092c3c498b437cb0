// Finds top-level X windows by title and reads back what they show.
#pragma once

#include "bmp_writer.h"

#include <X11/Xlib.h>
#include <string>

// The pixels of a window, top row first.
using Screenshot = Picture;

// The viewable window titled title, or None.
Window findWindowByTitle(Display *display, const std::string &title);
// Polls for the window titled title for up to seconds; None if it never appears.
Window waitForWindowByTitle(Display *display, const std::string &title, double seconds);
std::string windowTitle(Display *display, Window window);
// Moves the window to the screen's corner when part of it lies off the screen, as a window
// manager would place it; only what is on the screen can be read back.
void placeOnScreen(Display *display, Window window);
// The window's contents as they are on the screen.
Screenshot grabWindow(Display *display, Window window);
// Asks the window to close, as a window manager's close button does.
void requestClose(Display *display, Window window);
// Writes the screenshot as a PNG file.
bool writePng(const std::string &path, const Screenshot &shot);
