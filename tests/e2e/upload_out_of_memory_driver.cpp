// Preloaded into a viewer, plays a driver whose proxy says yes to every size but whose memory
// holds textures of at most ORBELLE_TEXTURE_PIXELS pixels (0: none at all): a larger upload
// leaves the texture as it was and records GL_OUT_OF_MEMORY for glGetError to report.
#include <GL/gl.h>
#include <cstdlib>
#include <dlfcn.h>

namespace {

bool outOfMemory = false;

long texturePixels()
{
    static const char *limit = std::getenv("ORBELLE_TEXTURE_PIXELS");
    return limit != nullptr ? std::atol(limit) : 0;
}

} // namespace

extern "C" void glTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                             GLint border, GLenum format, GLenum type, const void *pixels)
{
    using Function = void (*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void *);
    static const auto real = reinterpret_cast<Function>(dlsym(RTLD_NEXT, "glTexImage2D"));
    if (target == GL_TEXTURE_2D && static_cast<long>(width) * height > texturePixels())
        outOfMemory = true;
    else
        real(target, level, internalFormat, width, height, border, format, type, pixels);
}

extern "C" GLenum glGetError()
{
    using Function = GLenum (*)();
    static const auto real = reinterpret_cast<Function>(dlsym(RTLD_NEXT, "glGetError"));
    if (outOfMemory) {
        outOfMemory = false;
        return GL_OUT_OF_MEMORY;
    }
    return real();
}
