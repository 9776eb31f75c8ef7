/*
 * Moves and clicks the X server's pointer over a display connection of its own, and reads back the
 * windows it finds there. The constructor opens that connection and looks up two XTEST calls at
 * run time, so the program starts without libXtst too. Ask isAvailable() first: the methods that
 * follow use the display and the looked-up calls without checking them. Moves and clicks end in
 * XSync, so the server has handled them on return, though the window under the pointer may not
 * have answered yet.
 */
#include "tests/support/XServerPointer.h"

#include <X11/Xlib.h>

#include <dlfcn.h>

struct XServerPointer::Connection
{
    using Motion = int (*) (Display*, int, int, int, unsigned long);
    using Button = int (*) (Display*, unsigned int, Bool, unsigned long);

    Connection() :
        display (XOpenDisplay (nullptr)),
        xtst (dlopen ("libXtst.so.6", RTLD_LAZY | RTLD_LOCAL))
    {
        if (xtst != nullptr)
        {
            motion = reinterpret_cast<Motion> (dlsym (xtst, "XTestFakeMotionEvent"));
            button = reinterpret_cast<Button> (dlsym (xtst, "XTestFakeButtonEvent"));
        }
    }

    ~Connection()
    {
        if (display != nullptr)
            XCloseDisplay (display);

        // The two function pointers lead into this library, so it is closed last, with nothing
        // left to call them.
        if (xtst != nullptr)
            dlclose (xtst);
    }

    Connection (const Connection&) = delete;
    Connection& operator= (const Connection&) = delete;

    void pressOrRelease (Bool down) const
    {
        button (display, Button1, down, 0);
        XSync (display, False);
    }

    Display* display;
    void* xtst;
    Motion motion = nullptr;
    Button button = nullptr;
};

XServerPointer::XServerPointer() :
    connection (std::make_unique<Connection>())
{
}

XServerPointer::~XServerPointer() = default;

bool XServerPointer::isAvailable() const
{
    return connection->display != nullptr && connection->motion != nullptr && connection->button != nullptr;
}

void XServerPointer::moveTo (WindowId window, int x, int y)
{
    auto* display = connection->display;
    int rootX = 0;
    int rootY = 0;
    Window child = 0;
    // XTEST takes screen positions, so the window's own point is first translated to the root
    // window's: (10, 20) in a window at (100, 50) becomes (110, 70).
    XTranslateCoordinates (display, window, DefaultRootWindow (display), x, y, &rootX, &rootY, &child);
    // Screen -1 is the one the pointer is on; the last 0 asks for no delay.
    connection->motion (display, -1, rootX, rootY, 0);
    XSync (display, False);
}

void XServerPointer::press() { connection->pressOrRelease (True); }

void XServerPointer::release() { connection->pressOrRelease (False); }

std::vector<XServerPointer::WindowId> XServerPointer::childrenOf (WindowId window) const
{
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    std::vector<WindowId> found;

    if (XQueryTree (connection->display, window, &root, &parent, &children, &count) != 0 && children != nullptr)
    {
        found.assign (children, children + count);
        // Xlib allocated the list, so it is freed here once its IDs are copied.
        XFree (children);
    }

    return found;
}

std::optional<XServerPointer::Geometry> XServerPointer::geometryOf (WindowId window) const
{
    XWindowAttributes attributes {};

    if (window == 0 || XGetWindowAttributes (connection->display, window, &attributes) == 0)
        return std::nullopt;

    return Geometry { attributes.width, attributes.height, attributes.map_state == IsViewable };
}
