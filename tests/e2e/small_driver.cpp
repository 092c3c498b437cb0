// Preloaded into a viewer, plays a driver that has memory for textures of at most 2^20 pixels,
// well below its largest size: it says no to larger proxies and drops larger uploads, which
// leaves the texture without an image, as a refusing driver does.
#include <GL/gl.h>
#include <dlfcn.h>

namespace {

bool tooLarge(GLsizei width, GLsizei height) { return static_cast<long>(width) * height > (1L << 20); }

bool proxyRefused = false;

} // namespace

extern "C" void glTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                             GLint border, GLenum format, GLenum type, const void *pixels)
{
    using Function = void (*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void *);
    static const auto real = reinterpret_cast<Function>(dlsym(RTLD_NEXT, "glTexImage2D"));
    if (target == GL_PROXY_TEXTURE_2D)
        proxyRefused = tooLarge(width, height);
    if (!tooLarge(width, height))
        real(target, level, internalFormat, width, height, border, format, type, pixels);
}

extern "C" void glGetTexLevelParameteriv(GLenum target, GLint level, GLenum pname, GLint *params)
{
    using Function = void (*)(GLenum, GLint, GLenum, GLint *);
    static const auto real = reinterpret_cast<Function>(dlsym(RTLD_NEXT, "glGetTexLevelParameteriv"));
    real(target, level, pname, params);
    if (target == GL_PROXY_TEXTURE_2D && proxyRefused)
        *params = 0;
}
