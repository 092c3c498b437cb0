// Entry point: opens the window, hooks up the callbacks, loads the picture, runs the event loop.
#include "viewer.h"

static int window_id;

int main(int argc, char **argv)
{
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
