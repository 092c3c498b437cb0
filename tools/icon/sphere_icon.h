// The program's icon: a small sphere lit from the upper left, as the viewer draws it.
#pragma once

#include <cstdint>
#include <vector>

// The sizes the icon file holds, in pixels a side.
inline constexpr int kIconSizes[] = {16, 32, 48};

// One square image, rows from the top down, 4 bytes per pixel: red, green, blue, alpha.
std::vector<std::uint8_t> drawSphere(int size);

// A Windows .ico file holding the sphere at every size of kIconSizes, 32 bits per pixel.
std::vector<std::uint8_t> encodeSphereIcon();
