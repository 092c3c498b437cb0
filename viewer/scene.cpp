// The scene: a lit, textured sphere of radius 3, ten units in front of the eye.
#include "viewer.h"

void display()
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // OpenGL's default light 0 and material do the shading.
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);

    glLoadIdentity();
    glTranslatef(0.0f, 0.0f, -10.0f);

    GLUquadric *pObj = gluNewQuadric();
    gluQuadricTexture(pObj, GL_TRUE);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, nTexture);
    gluSphere(pObj, 3.0, 50, 50);
    glDisable(GL_TEXTURE_2D);
    gluDeleteQuadric(pObj);

    glutSwapBuffers();
}

void reshape(int w, int h)
{
    // A window with no height still gets a one-pixel viewport and a finite ratio.
    if (h == 0)
        h = 1;
    glViewport(0, 0, w, h);
    GLfloat fAspect = (GLfloat)w / (GLfloat)h;

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(45.0, fAspect, 1.0, 25.0);

    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}
