// Turns rows of blue-green-red pixels, as BMP files store them, into red-green-blue in place.
#pragma once

#include <cstddef>

// Exchanges the first and third byte of each of the width 3-byte pixels at row.
void swapRedBlue(unsigned char *row, std::size_t width);
