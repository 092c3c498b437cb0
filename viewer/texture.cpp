// Texture set-up: the picture becomes the level-0 image of the program's one texture object.
#include "viewer.h"

#include "bmp_loader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

GLuint nTexture = 0;

// Whether the space-separated extension list names the extension. By hand, because the GLU 1.2
// that mingw ships has no gluCheckExtension.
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

// Halves the longer side, so that a power of two stays a power of two.
static void halveLonger(int *w, int *h)
{
    if (*w >= *h)
        *w /= 2;
    else
        *h /= 2;
}

// Whether this GL says it can hold an RGB texture of w x h, memory included.
static bool takesSize(int w, int h)
{
    glTexImage2D(GL_PROXY_TEXTURE_2D, 0, GL_RGB, w, h, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
    GLint width = 0;
    glGetTexLevelParameteriv(GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    return width != 0;
}

// The loader's fit rule: the size, at most w x h, that this GL takes, so that the picture shows
// rather than a bare sphere.
static void fitToGL(int w, int h, int *fw, int *fh)
{
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    if (maxSize < 1)
        return;
    const bool anySize = takesAnySize();
    *fw = fitSide(w, maxSize, anySize);
    *fh = fitSide(h, maxSize, anySize);
    // A driver may refuse a size below its maximum for want of memory.
    while (!takesSize(*fw, *fh) && (*fw > 1 || *fh > 1))
        halveLonger(fw, fh);
}

// What an error of glTexImage2D is called.
static const char *errorName(GLenum error)
{
    switch (error) {
    case GL_INVALID_ENUM: return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE: return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION: return "GL_INVALID_OPERATION";
    case GL_STACK_OVERFLOW: return "GL_STACK_OVERFLOW";
    case GL_STACK_UNDERFLOW: return "GL_STACK_UNDERFLOW";
    default: return "an unknown error";
    }
}

// Makes the w x h picture in pix the bound texture's image; pix is released. A driver may run
// out of memory in the upload itself after its proxy said yes: the picture is then read again
// from the file at half the size, as the fit rule halves, until it fits, for a smaller picture
// beats a bare sphere. Any other error would leave a bare sphere too, so it ends the program.
static void upload(ShownPicture *picture, unsigned char *pix, int w, int h)
{
    // Errors left from the proxy queries would hide this upload's own.
    while (glGetError() != GL_NO_ERROR) {
    }
    for (;;) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, w, h, 0, GL_RGB, GL_UNSIGNED_BYTE, pix);
        std::free(pix);
        const GLenum error = glGetError();
        if (error == GL_NO_ERROR)
            return;
        if (error != GL_OUT_OF_MEMORY) {
            std::printf("The graphics driver refused the picture: %s\n", errorName(error));
            std::exit(EXIT_FAILURE);
        }
        if (w == 1 && h == 1)
            break;
        halveLonger(&w, &h);
        pix = ReloadBmp(picture, w, h);
    }
    std::printf("Not enough texture memory for the picture\n");
    std::exit(EXIT_FAILURE);
}

void Init()
{
    int w = 0;
    int h = 0;
    glEnable(GL_TEXTURE_2D);
    // Open until the upload is done, in case it must read the picture again smaller.
    ShownPicture picture;
    unsigned char *pix = LoadBmp(&picture, "picture.bmp", fitToGL, &w, &h);

    glGenTextures(1, &nTexture);
    glBindTexture(GL_TEXTURE_2D, nTexture);
    upload(&picture, pix, w, h);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glDisable(GL_TEXTURE_2D);
}
