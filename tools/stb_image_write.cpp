// stb_image_write's implementation, compiled once here. It is not the project's code, so the
// lint run leaves this file out.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
