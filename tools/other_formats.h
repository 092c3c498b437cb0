// Files of other kinds that people name picture.bmp.
#pragma once

#include <cstdint>
#include <vector>

// A whole PNG file of one red pixel.
std::vector<std::uint8_t> onePixelPng();
// The start of a JPEG file as cameras and editors write it (JFIF), long enough to pass for a header.
std::vector<std::uint8_t> jfifStart();
// A line of text.
std::vector<std::uint8_t> textLine();
