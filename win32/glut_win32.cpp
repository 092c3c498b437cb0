// One GLUT window over Win32 and WGL: what the viewer asks of GLUT and nothing more.
#include "GL/glut.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Puts an OpenGL window on screen and turns its Windows messages into calls of the registered
// callbacks. The variables here are the state that the setters, the window procedure and the main
// loop share. Size and display mode are read when the window is created, so they must be set
// before that. Sizing messages just raise a flag; the reshape callback runs later, ahead of the
// next display or idle call.
int initialWidth = 300; // GLUT's own default size
int initialHeight = 300;
unsigned displayMode = GLUT_RGB;
HWND window = nullptr;
HDC deviceContext = nullptr;
void (*displayFunc)() = nullptr;
void (*idleFunc)() = nullptr;
void (*reshapeFunc)(int, int) = nullptr;
bool reshapePending = true; // as in GLUT, the first frame comes after a reshape

[[noreturn]] void fail(const char *what)
{
    // GetLastError is evaluated before fprintf runs, so the printing cannot overwrite the code.
    std::fprintf(stderr, "GLUT: %s failed (error %lu)\n", what, GetLastError());
    std::exit(EXIT_FAILURE);
}

void reshapeIfPending()
{
    if (!reshapePending)
        return;
    // Cleared before the callback, so that a resize arriving during it counts as a new one.
    reshapePending = false;
    RECT client;
    // A client rectangle starts at 0, 0, so right and bottom are the width and height.
    GetClientRect(window, &client);
    if (reshapeFunc != nullptr)
        reshapeFunc(client.right, client.bottom);
    else
        glViewport(0, 0, client.right, client.bottom);
}

void redraw()
{
    reshapeIfPending();
    if (displayFunc != nullptr)
        displayFunc();
}

LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SIZE: reshapePending = true; return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        // This pair marks the window as painted; without it Windows would keep sending WM_PAINT.
        BeginPaint(hwnd, &paint);
        EndPaint(hwnd, &paint);
        redraw();
        return 0;
    }
    case WM_ERASEBKGND: return 1; // GL paints every pixel; erasing first would only flicker
    case WM_DESTROY: PostQuitMessage(0); return 0;
    default: return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

void choosePixelFormat()
{
    PIXELFORMATDESCRIPTOR pfd = {};
    pfd.nSize = sizeof pfd;
    pfd.nVersion = 1;
    // GLUT_RGB is 0 and has no bit to test. A mode of 18 (2 + 16) gives two buffers and asks for
    // 24 depth bits.
    pfd.dwFlags =
        PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | ((displayMode & GLUT_DOUBLE) ? PFD_DOUBLEBUFFER : 0);
    pfd.iPixelType = PFD_TYPE_RGBA;
    pfd.cColorBits = 24;
    pfd.cDepthBits = (displayMode & GLUT_DEPTH) ? 24 : 0;
    pfd.iLayerType = PFD_MAIN_PLANE;
    const int format = ChoosePixelFormat(deviceContext, &pfd);
    if (format == 0)
        fail("ChoosePixelFormat");
    if (!SetPixelFormat(deviceContext, format, &pfd))
        fail("SetPixelFormat");
}

} // namespace

void glutInit(int *, char **) {}

void glutInitWindowSize(int width, int height)
{
    initialWidth = width;
    initialHeight = height;
}

void glutInitDisplayMode(unsigned int mode) { displayMode = mode; }

int glutCreateWindow(const char *title)
{
    const HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSA windowClass = {};
    windowClass.style = CS_OWNDC; // one device context for the life of the GL context
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
    windowClass.lpszClassName = "GLUT";
    if (!RegisterClassA(&windowClass))
        fail("RegisterClass");

    // The size asked for is the client area's; the frame comes on top.
    const DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
    RECT frame = {0, 0, initialWidth, initialHeight};
    // Moves the edges outward: with 8-pixel borders, 0 to 300 becomes -8 to 308, hence a width of
    // 316.
    AdjustWindowRect(&frame, style, FALSE);
    window = CreateWindowA("GLUT", title, style, CW_USEDEFAULT, CW_USEDEFAULT, frame.right - frame.left,
                           frame.bottom - frame.top, nullptr, nullptr, instance, nullptr);
    if (window == nullptr)
        fail("CreateWindow");
    deviceContext = GetDC(window);
    // WGL needs the pixel format set before it can create a context.
    choosePixelFormat();
    const HGLRC context = wglCreateContext(deviceContext);
    if (context == nullptr || !wglMakeCurrent(deviceContext, context))
        fail("wglCreateContext");
    return 1;
}

void glutSetWindow(int)
{
    // There is one window, and its context has been current since it was made.
}

void glutDisplayFunc(void (*func)(void)) { displayFunc = func; }

void glutIdleFunc(void (*func)(void)) { idleFunc = func; }

void glutReshapeFunc(void (*func)(int width, int height))
{
    reshapeFunc = func;
    reshapePending = true;
}

void glutMainLoop(void)
{
    ShowWindow(window, SW_SHOWNORMAL);
    // Sends any due WM_PAINT straight to windowProc, ahead of the loop.
    UpdateWindow(window);
    for (;;) {
        MSG message;
        // Empties the queue before each idle call, so a busy idle callback cannot hold up input.
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT)
                std::exit(0);
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        if (idleFunc != nullptr) {
            // The idle callback may draw without passing through redraw.
            reshapeIfPending();
            idleFunc();
        } else {
            // Sleeps until a message comes, rather than spinning.
            WaitMessage();
        }
    }
}

void glutSwapBuffers(void) { SwapBuffers(deviceContext); }
