#pragma once

#include <memory>
#include <optional>
#include <vector>

// The X server's own pointer, moved and pressed through the XTEST extension (libXtst, loaded at
// run time): the server then sends the events to whichever window is under it, as it does a
// user's, so a plug-in's window, run by a framework of its own, gets them as from a user.
// Windows are X window IDs; Xlib's names stay out of the header (its macros clash with others').
class XServerPointer
{
public:
    using WindowId = unsigned long;

    XServerPointer();
    ~XServerPointer();

    XServerPointer (const XServerPointer&) = delete;
    XServerPointer& operator= (const XServerPointer&) = delete;

    bool isAvailable() const;

    // Moves to that point of a window (in its own pixels); presses or releases the left button.
    void moveTo (WindowId window, int x, int y);
    void press();
    void release();

    // The windows directly inside a window, in stacking order.
    std::vector<WindowId> childrenOf (WindowId window) const;

    struct Geometry
    {
        int width;
        int height;
        bool viewable;
    };

    // Nothing for a window that does not exist (any more).
    std::optional<Geometry> geometryOf (WindowId window) const;

private:
    struct Connection;
    std::unique_ptr<Connection> connection;
};
