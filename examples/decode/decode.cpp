// Decodes the BMP file named on its command line with Orbelle's decoder and reports on standard
// error: the picture's size, or why it cannot be read. Standard output is left to the decoder,
// which writes nothing there.
#include <orbelle/bmp.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PICTURE.bmp\n", argv[0]);
        return 2;
    }
    orbelle::BmpReader reader;
    orbelle::BmpPixels pixels{};
    orbelle::BmpError error = reader.open(argv[1]);
    if (error == orbelle::BmpError::none)
        error = reader.readPixels(&pixels);
    if (error != orbelle::BmpError::none) {
        std::fprintf(stderr, "%s: %s\n", argv[1], orbelle::describe(error));
        return 1;
    }
    std::fprintf(stderr, "%s: %d x %d, %u bits a pixel\n", argv[1], pixels.width, pixels.height,
                 reader.header().bitsPerPixel);
    std::free(pixels.rgb);
    return 0;
}
