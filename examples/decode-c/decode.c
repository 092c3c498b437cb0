/* Decodes the BMP file named on its command line with Orbelle's C interface, as red, green, blue
 * and alpha bytes, top row first, rows packed tight, into a block the decoder allocates; reports
 * on standard error the picture's size, or why it cannot be read. */
#include <orbelle/bmp.h>

#include <stdio.h>

int main(int argc, char **argv)
{
    orbelle_bmp_reader *reader;
    orbelle_bmp_info info;
    orbelle_bmp_layout layout;
    orbelle_bmp_error error;
    unsigned char *pixels = NULL;
    size_t size = 0;

    if (argc != 2) {
        fprintf(stderr, "usage: %s PICTURE.bmp\n", argv[0]);
        return 2;
    }
    reader = orbelle_bmp_create();
    if (reader == NULL) {
        fprintf(stderr, "%s: %s\n", argv[1], orbelle_bmp_describe(ORBELLE_BMP_NO_MEMORY));
        return 1;
    }
    error = orbelle_bmp_open_path(reader, argv[1]);
    if (error == ORBELLE_BMP_OK)
        error = orbelle_bmp_get_info(reader, &info);
    if (error == ORBELLE_BMP_OK) {
        layout.width = info.width;
        layout.height = info.height;
        layout.format = ORBELLE_BMP_RGBA;
        layout.order = ORBELLE_BMP_TOP_DOWN;
        layout.stride = ORBELLE_BMP_STRIDE_TIGHT;
        error = orbelle_bmp_read_alloc(reader, &layout, &pixels, &size);
    }
    orbelle_bmp_destroy(reader);
    if (error != ORBELLE_BMP_OK) {
        fprintf(stderr, "%s: %s\n", argv[1], orbelle_bmp_describe(error));
        return 1;
    }
    fprintf(stderr, "%s: %d x %d, %u bits a pixel\n", argv[1], info.width, info.height, info.bits_per_pixel);
    orbelle_bmp_free(pixels);
    return 0;
}
