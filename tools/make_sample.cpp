// orbelle_make_sample FILE: writes the sample picture, a latitude/longitude grid over four coloured
// quadrants, so that which way round the picture lies on the sphere can be seen at a glance.
#include "bmp_writer.h"

#include <cstdio>
#include <exception>

static Rgb quadrantColour(int x, int y, int width, int height)
{
    const bool top = y < height / 2;
    const bool left = x < width / 2;
    if (top)
        return left ? Rgb{220, 60, 40} : Rgb{60, 180, 70};
    return left ? Rgb{50, 90, 220} : Rgb{235, 200, 40};
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    const int width = 512;
    const int height = 256;
    const int cell = 32; // 22.5 degrees of longitude, 22.5 of latitude
    Picture picture(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool axis = y / 2 == height / 4 || x / 2 == width / 4; // equator, meridian
            const bool line = x % cell == 0 || y % cell == 0;
            picture.at(x, y) = axis   ? Rgb{255, 255, 255}
                               : line ? Rgb{30, 30, 30}
                                      : quadrantColour(x, y, width, height);
        }
    try {
        writeFile(argv[1], encodeBmp(picture));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
    return 0;
}
