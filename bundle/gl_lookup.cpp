// The bundle links against no GL library. Each GL, GLU and GLUT function it calls is defined here
// as a jump through a pointer that starts at a resolver: the first call looks the function up by
// name among what the process has loaded, stores it, and every later call goes straight to it.
#include "opengl.h"

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

namespace {

void *lookup(const char *name)
{
    void *function = dlsym(RTLD_DEFAULT, name);
    if (function == nullptr) {
        std::printf("Cannot find %s in this process\n", name);
        std::exit(EXIT_FAILURE);
    }
    return function;
}

} // namespace

#define ORBELLE_LOOKUP(ret, name, params, args)                                                              \
    namespace {                                                                                              \
    using type_##name = ret params;                                                                          \
    type_##name first_##name;                                                                                \
    type_##name *call_##name = first_##name;                                                                 \
    ret first_##name params                                                                                  \
    {                                                                                                        \
        call_##name = reinterpret_cast<type_##name *>(lookup(#name));                                        \
        return call_##name args;                                                                             \
    }                                                                                                        \
    }                                                                                                        \
    extern "C" ret name params { return call_##name args; }

// A table of declarations, which the formatter would read as arithmetic.
// clang-format off
ORBELLE_LOOKUP(void, glClear, (GLbitfield mask), (mask))
ORBELLE_LOOKUP(void, glEnable, (GLenum cap), (cap))
ORBELLE_LOOKUP(void, glDisable, (GLenum cap), (cap))
ORBELLE_LOOKUP(void, glLoadIdentity, (void), ())
ORBELLE_LOOKUP(void, glTranslatef, (GLfloat x, GLfloat y, GLfloat z), (x, y, z))
ORBELLE_LOOKUP(void, glMatrixMode, (GLenum mode), (mode))
ORBELLE_LOOKUP(void, glViewport, (GLint x, GLint y, GLsizei w, GLsizei h), (x, y, w, h))
ORBELLE_LOOKUP(void, glGenTextures, (GLsizei n, GLuint *textures), (n, textures))
ORBELLE_LOOKUP(void, glBindTexture, (GLenum target, GLuint texture), (target, texture))
ORBELLE_LOOKUP(void, glTexImage2D,
               (GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                GLint border, GLenum format, GLenum type, const GLvoid *pixels),
               (target, level, internalFormat, width, height, border, format, type, pixels))
ORBELLE_LOOKUP(void, glTexEnvf, (GLenum target, GLenum pname, GLfloat param), (target, pname, param))
ORBELLE_LOOKUP(void, glTexParameteri, (GLenum target, GLenum pname, GLint param), (target, pname, param))
ORBELLE_LOOKUP(void, glGetIntegerv, (GLenum pname, GLint *params), (pname, params))
ORBELLE_LOOKUP(const GLubyte *, glGetString, (GLenum name), (name))
ORBELLE_LOOKUP(void, glGetTexLevelParameteriv, (GLenum target, GLint level, GLenum pname, GLint *params),
               (target, level, pname, params))
ORBELLE_LOOKUP(GLenum, glGetError, (void), ())

ORBELLE_LOOKUP(GLUquadric *, gluNewQuadric, (void), ())
ORBELLE_LOOKUP(void, gluQuadricTexture, (GLUquadric *quad, GLboolean texture), (quad, texture))
ORBELLE_LOOKUP(void, gluSphere, (GLUquadric *quad, GLdouble radius, GLint slices, GLint stacks),
               (quad, radius, slices, stacks))
ORBELLE_LOOKUP(void, gluDeleteQuadric, (GLUquadric *quad), (quad))
ORBELLE_LOOKUP(void, gluPerspective, (GLdouble fovy, GLdouble aspect, GLdouble zNear, GLdouble zFar),
               (fovy, aspect, zNear, zFar))

ORBELLE_LOOKUP(void, glutInit, (int *pargc, char **argv), (pargc, argv))
ORBELLE_LOOKUP(void, glutInitWindowSize, (int width, int height), (width, height))
ORBELLE_LOOKUP(void, glutInitDisplayMode, (unsigned int mode), (mode))
ORBELLE_LOOKUP(int, glutCreateWindow, (const char *title), (title))
ORBELLE_LOOKUP(void, glutSetWindow, (int window), (window))
ORBELLE_LOOKUP(void, glutDisplayFunc, (void (*callback)()), (callback))
ORBELLE_LOOKUP(void, glutIdleFunc, (void (*callback)()), (callback))
ORBELLE_LOOKUP(void, glutReshapeFunc, (void (*callback)(int, int)), (callback))
ORBELLE_LOOKUP(void, glutMainLoop, (void), ())
ORBELLE_LOOKUP(void, glutSwapBuffers, (void), ())
// clang-format on
