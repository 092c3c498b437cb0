// Entry point: opens the window, hooks up the callbacks, loads the picture, runs the event loop.
#include "viewer.h"

#include <cstdio>

static int window_id;

int main(int argc, char **argv)
{
    // The header lines reach a pipe or a log as they are printed, not when the viewer ends.
    // Windows' C library has no line buffering, so output is not buffered at all.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    glutInit(&argc, argv);
    glutInitWindowSize(640, 480);
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
    window_id = glutCreateWindow("Framework");
    glutSetWindow(window_id);
    glutDisplayFunc(display);
    // Redrawing whenever the loop is idle keeps frames coming without a timer.
    glutIdleFunc(display);
    glutReshapeFunc(reshape);
    Init();
    glutMainLoop();
    return 0;
}
