// The viewer's shared state and the routines that the window toolkit calls.
#pragma once

#include "opengl.h"

// The one texture object; 0 (no picture) until Init has run.
extern GLuint nTexture;

// Loads "picture.bmp" into nTexture; needs the window's rendering context to be current.
void Init();
// Draws one whole frame: the textured, lit sphere against black.
void display();
// Fits the viewport and the perspective projection to a window of w by h pixels.
void reshape(int w, int h);
