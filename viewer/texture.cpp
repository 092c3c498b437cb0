// Texture set-up: the picture becomes the level-0 image of the program's one texture object.
#include "viewer.h"

#include "bmp_loader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

GLuint nTexture = 0;

// Whether the space-separated extension list names the extension.
static bool hasExtension(const char *list, const char *name)
{
    const std::size_t n = std::strlen(name);
    for (const char *p = list; p != nullptr && (p = std::strstr(p, name)) != nullptr; p += n)
        if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0'))
            return true;
    return false;
}

// Whether this GL takes textures whose sides are not powers of two.
static bool takesAnySize()
{
    int major = 0;
    int minor = 0;
    const char *version = reinterpret_cast<const char *>(glGetString(GL_VERSION));
    if (version != nullptr && std::sscanf(version, "%d.%d", &major, &minor) == 2 && major >= 2)
        return true;
    return hasExtension(reinterpret_cast<const char *>(glGetString(GL_EXTENSIONS)),
                        "GL_ARB_texture_non_power_of_two");
}

// The longest side, no longer than side, that this GL takes.
static int fitSide(int side, int maxSize, bool anySize)
{
    int fit = side < maxSize ? side : maxSize;
    if (!anySize) {
        int pot = 1;
        while (pot <= fit / 2)
            pot *= 2;
        fit = pot;
    }
    return fit;
}

// Scales the picture down to a size this GL takes, so that it shows rather than a bare sphere.
static unsigned char *fitToGL(unsigned char *pix, int *w, int *h)
{
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    if (maxSize < 1)
        return pix;
    const bool anySize = takesAnySize();
    const int fw = fitSide(*w, maxSize, anySize);
    const int fh = fitSide(*h, maxSize, anySize);
    if (fw == *w && fh == *h)
        return pix;

    // Rows padded to 4 bytes, as GL's default pack alignment writes them.
    const std::size_t stride = (static_cast<std::size_t>(fw) * 3 + 3) / 4 * 4;
    unsigned char *scaled = static_cast<unsigned char *>(std::malloc(stride * fh));
    if (scaled == nullptr ||
        gluScaleImage(GL_RGB, *w, *h, GL_UNSIGNED_BYTE, pix, fw, fh, GL_UNSIGNED_BYTE, scaled) != 0) {
        std::free(scaled);
        return pix;
    }
    std::free(pix);
    *w = fw;
    *h = fh;
    return scaled;
}

void Init()
{
    int w = 0;
    int h = 0;
    glEnable(GL_TEXTURE_2D);
    unsigned char *pix = LoadBmp("picture.bmp", &w, &h);
    pix = fitToGL(pix, &w, &h);

    glGenTextures(1, &nTexture);
    glBindTexture(GL_TEXTURE_2D, nTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, w, h, 0, GL_RGB, GL_UNSIGNED_BYTE, pix);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    std::free(pix);
    glDisable(GL_TEXTURE_2D);
}
