// The part of the GLUT interface that the viewer uses, for Windows, where no GLUT is shipped.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <GL/gl.h>
#include <GL/glu.h>

#define GLUT_RGB 0
#define GLUT_DOUBLE 2
#define GLUT_DEPTH 16

void glutInit(int *argcp, char **argv);
void glutInitWindowSize(int width, int height);
void glutInitDisplayMode(unsigned int mode);
int glutCreateWindow(const char *title);
void glutSetWindow(int win);
void glutDisplayFunc(void (*func)(void));
void glutIdleFunc(void (*func)(void));
void glutReshapeFunc(void (*func)(int width, int height));
[[noreturn]] void glutMainLoop(void);
void glutSwapBuffers(void);
