"""The X calls the application's tests need, through libX11 and libXtst with ctypes (no packages
beyond the standard library): find a top-level window by its title, where it is, click into it,
ask it to close as a window manager's close button does, read its icon, and tell whether the
screen shows anything; and wait for any of these."""

import ctypes
import ctypes.util
import os
import time

_x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
_xtst = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")

_Window = ctypes.c_ulong
_Atom = ctypes.c_ulong

_x11.XOpenDisplay.restype = ctypes.c_void_p
_x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
_x11.XDefaultRootWindow.restype = _Window
_x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
_x11.XQueryTree.argtypes = [ctypes.c_void_p, _Window, ctypes.POINTER(_Window), ctypes.POINTER(_Window),
                            ctypes.POINTER(ctypes.POINTER(_Window)), ctypes.POINTER(ctypes.c_uint)]


class _TextProperty(ctypes.Structure):
    _fields_ = [("value", ctypes.c_void_p), ("encoding", ctypes.c_ulong), ("format", ctypes.c_int),
                ("nitems", ctypes.c_ulong)]


_x11.XGetWindowProperty.argtypes = [ctypes.c_void_p, _Window, _Atom, ctypes.c_long, ctypes.c_long, ctypes.c_int, _Atom,
                                    ctypes.POINTER(_Atom), ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
                                    ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
_x11.XGetWMName.argtypes = [ctypes.c_void_p, _Window, ctypes.POINTER(_TextProperty)]
_x11.XFree.argtypes = [ctypes.c_void_p]
_x11.XInternAtom.restype = _Atom
_x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
_x11.XSendEvent.argtypes = [ctypes.c_void_p, _Window, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
_x11.XFlush.argtypes = [ctypes.c_void_p]
_x11.XGetImage.restype = ctypes.c_void_p
_x11.XGetImage.argtypes = [ctypes.c_void_p, _Window, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                           ctypes.c_ulong, ctypes.c_int]
_x11.XGetPixel.restype = ctypes.c_ulong
_x11.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
_x11.XGetGeometry.argtypes = [ctypes.c_void_p, _Window, ctypes.POINTER(_Window)] + \
    [ctypes.POINTER(ctypes.c_int)] * 2 + [ctypes.POINTER(ctypes.c_uint)] * 4
_x11.XTranslateCoordinates.argtypes = [ctypes.c_void_p, _Window, _Window, ctypes.c_int, ctypes.c_int,
                                       ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
                                       ctypes.POINTER(_Window)]
_xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
_xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
_x11.XDestroyImage.argtypes = [ctypes.c_void_p]


class _WindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", _Window), ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


_x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, _Window, ctypes.POINTER(_WindowAttributes)]
_x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
_ErrorHandler = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
_x11.XSetErrorHandler.argtypes = [_ErrorHandler]
_x11.XSetErrorHandler.restype = ctypes.c_void_p


# A window can be gone by the time it is asked about (a program may make and destroy windows of
# the same title as it starts). Xlib's own handler would end this process on that error; this
# one lets the call fail, and each call below reports that as "nothing there".
@_ErrorHandler
def _ignore_error(_display, _event):
    return 0


_x11.XSetErrorHandler(_ignore_error)
_IS_VIEWABLE = 2


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", _Window), ("message_type", _Atom),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("client", _ClientMessage), ("pad", ctypes.c_long * 24)]


_CLIENT_MESSAGE = 33
_CARDINAL = 6
_Z_PIXMAP = 2
_ALL_PLANES = 0xFFFFFFFF


class Display:
    def __init__(self):
        self._display = _x11.XOpenDisplay(None)
        if not self._display:
            raise RuntimeError("cannot open the X display named by DISPLAY")
        # JUCE looks these up when it starts only if they exist, as they do once a window manager
        # runs; on a bare X server nobody has made them yet, so they are made here, before the
        # application starts, or it would not know the close request.
        for name in (b"WM_PROTOCOLS", b"WM_DELETE_WINDOW"):
            _x11.XInternAtom(self._display, name, 0)
        _x11.XFlush(self._display)

    def close(self):
        if self._display:
            _x11.XCloseDisplay(self._display)
            self._display = None

    def _children(self, window):
        root, parent = _Window(), _Window()
        children = ctypes.POINTER(_Window)()
        count = ctypes.c_uint()
        if not _x11.XQueryTree(self._display, window, ctypes.byref(root), ctypes.byref(parent),
                               ctypes.byref(children), ctypes.byref(count)):
            return []
        found = [children[i] for i in range(count.value)]
        if children:
            _x11.XFree(children)
        return found

    def window_titles(self):
        """The titles of the top-level windows, by window."""
        titles = {}
        for window in self._children(_x11.XDefaultRootWindow(self._display)):
            # WM_NAME in whatever encoding the window set it (JUCE: UTF8_STRING).
            name = _TextProperty()
            if _x11.XGetWMName(self._display, window, ctypes.byref(name)) and name.value:
                titles[window] = ctypes.string_at(name.value, name.nitems).decode("utf-8", "replace")
                _x11.XFree(name.value)
        return titles

    def process_id(self, window):
        """The process that made the window, as it says in _NET_WM_PID (JUCE sets it), or None."""
        actual_type, actual_format = _Atom(), ctypes.c_int()
        count, remaining, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
        status = _x11.XGetWindowProperty(self._display, window, _x11.XInternAtom(self._display, b"_NET_WM_PID", 0), 0, 1,
                                         0, _CARDINAL, ctypes.byref(actual_type), ctypes.byref(actual_format),
                                         ctypes.byref(count), ctypes.byref(remaining), ctypes.byref(data))
        if status != 0 or not data.value:
            return None
        try:
            return ctypes.c_ulong.from_address(data.value).value if count.value == 1 else None
        finally:
            _x11.XFree(data)

    def icons(self, window):
        """The pictures of _NET_WM_ICON (the window's icon as taskbars show it), each as width, height
        and its pixels, row by row, as 0xAARRGGBB numbers; none when the window has no icon."""
        actual_type, actual_format = _Atom(), ctypes.c_int()
        count, remaining, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
        status = _x11.XGetWindowProperty(self._display, window, _x11.XInternAtom(self._display, b"_NET_WM_ICON", 0), 0,
                                         1 << 20, 0, _CARDINAL, ctypes.byref(actual_type), ctypes.byref(actual_format),
                                         ctypes.byref(count), ctypes.byref(remaining), ctypes.byref(data))
        if status != 0 or not data.value:
            return []
        try:
            # Format 32 arrives as C longs, whatever their width.
            values = list((ctypes.c_ulong * count.value).from_address(data.value))
        finally:
            _x11.XFree(data)
        pictures = []
        while len(values) >= 2:
            width, height = values[0], values[1]
            if width * height > len(values) - 2:
                break
            pictures.append((width, height, [value & 0xFFFFFFFF for value in values[2:2 + width * height]]))
            values = values[2 + width * height:]
        return pictures

    def find_window(self, title, process_id=None):
        """A top-level window with that title, of that process when one is given (other programs
        on the same display may show windows of the same title)."""
        return next((w for w, t in self.window_titles().items()
                     if t == title and (process_id is None or self.process_id(w) == process_id)), None)

    def geometry(self, window):
        """The window's place on the screen and its size: x, y, width, height; None when it is gone."""
        root = _Window()
        x, y = ctypes.c_int(), ctypes.c_int()
        width, height, border, depth = ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint()
        if not _x11.XGetGeometry(self._display, window, ctypes.byref(root), ctypes.byref(x), ctypes.byref(y),
                                 ctypes.byref(width), ctypes.byref(height), ctypes.byref(border), ctypes.byref(depth)):
            return None
        child = _Window()
        if not _x11.XTranslateCoordinates(self._display, window, root, 0, 0, ctypes.byref(x), ctypes.byref(y),
                                          ctypes.byref(child)):
            return None
        return x.value, y.value, width.value, height.value

    def is_viewable(self, window):
        """Whether the window is on the screen: mapped, and its parents too."""
        attributes = _WindowAttributes()
        return bool(_x11.XGetWindowAttributes(self._display, window, ctypes.byref(attributes))) \
            and attributes.map_state == _IS_VIEWABLE

    def click(self, x, y, button=1, held_ms=50):
        """A click at that place on the screen, as the mouse gives it: button 1 the left, 3 the
        right. A menu that opens on the press opens under the mouse and takes a release it sees
        a while after it opened for a choice of the item there; held_ms=0 releases at once."""
        self.move_to(x, y)
        _xtst.XTestFakeButtonEvent(self._display, button, 1, 0)
        _xtst.XTestFakeButtonEvent(self._display, button, 0, held_ms)
        _x11.XFlush(self._display)

    def move_to(self, x, y):
        """The mouse moved to that place on the screen."""
        _xtst.XTestFakeMotionEvent(self._display, -1, x, y, 0)
        _x11.XFlush(self._display)

    def request_close(self, window):
        """Sends WM_DELETE_WINDOW, as a window manager does when its close button is pressed."""
        event = _Event()
        event.client.type = _CLIENT_MESSAGE
        event.client.window = window
        event.client.message_type = _x11.XInternAtom(self._display, b"WM_PROTOCOLS", 0)
        event.client.format = 32
        event.client.data[0] = _x11.XInternAtom(self._display, b"WM_DELETE_WINDOW", 0)
        _x11.XSendEvent(self._display, window, 0, 0, ctypes.byref(event))
        _x11.XFlush(self._display)

    def distinct_colours(self, x, y, width, height, step=4):
        """The number of distinct pixel values in a grid over that part of the screen."""
        image = _x11.XGetImage(self._display, _x11.XDefaultRootWindow(self._display), x, y, width, height,
                               _ALL_PLANES, _Z_PIXMAP)
        if not image:
            raise RuntimeError("cannot read the screen")
        try:
            return len({_x11.XGetPixel(image, i, j) for j in range(0, height, step) for i in range(0, width, step)})
        finally:
            _x11.XDestroyImage(image)


# A cross build's program under qemu runs several times slower than the machine's own.
PACE = 4 if os.environ.get("KELMSFOLD_EMULATOR") else 1


def wait_for(condition, seconds, what):
    """condition's first true value, asked for every tenth of a second; a program starts, paints
    and closes at its own pace, so the tests wait for what they need to see rather than a while."""
    seconds *= PACE
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.1)
    raise AssertionError(f"{what} did not happen within {seconds} s")


def wait_for_painting(display, window, least_colours, seconds):
    """The window's place and size, and the number of colours it shows, once it shows more than
    least_colours. A program may still move and size its window after it first shows (JUCE does,
    slowly on a busy machine), so each look reads where the window is now."""
    def painted():
        placing = display.geometry(window)
        if not placing or placing[2] <= 1 or placing[3] <= 1:
            return None
        colours = display.distinct_colours(*placing)
        return (placing, colours) if colours > least_colours else None

    return wait_for(painted, seconds, "the window's painting")
