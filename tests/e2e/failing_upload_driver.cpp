// Preloaded into a viewer, plays a driver whose proxy says yes to every size but whose upload
// fails. Its memory holds textures of at most ORBELLE_TEXTURE_PIXELS pixels (0: none at all): a
// larger upload leaves the texture as it was and records GL_OUT_OF_MEMORY for glGetError. With
// ORBELLE_UPLOAD_ERROR set (a number), every upload records that error instead. The upload it
// takes is written to ORBELLE_UPLOAD_DUMP, when set: "width height\n", then the rows as given.
#include <GL/gl.h>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

namespace {

GLenum pending = GL_NO_ERROR;

long fromEnvironment(const char *name, long otherwise)
{
    const char *value = std::getenv(name);
    return value != nullptr ? std::strtol(value, nullptr, 0) : otherwise;
}

// Rows of RGB bytes, each padded to 4 bytes as the initial unpack alignment has them.
void dump(GLsizei width, GLsizei height, const void *pixels)
{
    const char *path = std::getenv("ORBELLE_UPLOAD_DUMP");
    FILE *f = path != nullptr ? std::fopen(path, "wb") : nullptr;
    if (f == nullptr)
        return;
    const std::size_t stride = (3 * static_cast<std::size_t>(width) + 3) / 4 * 4;
    std::fprintf(f, "%d %d\n", width, height);
    std::fwrite(pixels, 1, stride * static_cast<std::size_t>(height), f);
    std::fclose(f);
}

} // namespace

extern "C" void glTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                             GLint border, GLenum format, GLenum type, const void *pixels)
{
    using Function = void (*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void *);
    static const auto real = reinterpret_cast<Function>(dlsym(RTLD_NEXT, "glTexImage2D"));
    if (target != GL_TEXTURE_2D) {
        real(target, level, internalFormat, width, height, border, format, type, pixels);
        return;
    }
    pending = static_cast<GLenum>(fromEnvironment("ORBELLE_UPLOAD_ERROR", GL_NO_ERROR));
    if (pending == GL_NO_ERROR &&
        static_cast<long>(width) * height > fromEnvironment("ORBELLE_TEXTURE_PIXELS", 0))
        pending = GL_OUT_OF_MEMORY;
    if (pending != GL_NO_ERROR)
        return;
    real(target, level, internalFormat, width, height, border, format, type, pixels);
    dump(width, height, pixels);
}

extern "C" GLenum glGetError()
{
    using Function = GLenum (*)();
    static const auto real = reinterpret_cast<Function>(dlsym(RTLD_NEXT, "glGetError"));
    const GLenum error = pending;
    pending = GL_NO_ERROR;
    return error != GL_NO_ERROR ? error : real();
}
