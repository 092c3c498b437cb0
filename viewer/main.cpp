// Entry point: opens the window, hooks up the callbacks, loads the picture, runs the event loop.
#include "viewer.h"

#include <cstdio>
#ifdef __APPLE__
#include <cstdlib>
#include <unistd.h>
#endif

static int window_id;

int main(int argc, char **argv)
{
    // The header lines reach a pipe or a log as they are printed, not when the viewer ends.
    // Windows' C library has no line buffering, so output is not buffered at all.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
#ifdef __APPLE__
    // The Mac's GLUT may move into the application's Resources folder while it starts; the
    // picture is read from the directory the viewer was started in.
    char *startDirectory = getcwd(nullptr, 0);
#endif
    glutInit(&argc, argv);
#ifdef __APPLE__
    if (startDirectory != nullptr && chdir(startDirectory) != 0)
        std::perror(startDirectory);
    std::free(startDirectory);
#endif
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
