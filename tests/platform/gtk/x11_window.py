"""Asks an X window to close the way a window manager does when the user clicks its close
button: a WM_DELETE_WINDOW client message (libX11 through ctypes)."""

import ctypes
import ctypes.util
import subprocess


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("client", _ClientMessage), ("pad", ctypes.c_long * 24)]


_CLIENT_MESSAGE = 33
_NO_EVENT_MASK = 0


def visible_windows(pid, title="다온결"):
    """The viewable windows of the process `pid` with exactly this title."""
    found = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(pid),
                            "--name", f"^{title}$"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=30)
    return [int(line) for line in found.stdout.split()]


def request_close(window):
    x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(_Event)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    display = x11.XOpenDisplay(None)
    if not display:
        raise RuntimeError("cannot open the X display")
    try:
        event = _Event()
        event.client.type = _CLIENT_MESSAGE
        event.client.window = window
        event.client.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
        event.client.format = 32
        event.client.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        event.client.data[1] = 0  # CurrentTime
        if not x11.XSendEvent(display, window, 0, _NO_EVENT_MASK, ctypes.byref(event)):
            raise RuntimeError("XSendEvent failed")
        x11.XFlush(display)
    finally:
        x11.XCloseDisplay(display)


def press(*keys):
    """Real key presses (XTEST) into the focused window."""
    subprocess.run(["xdotool", "key", "--clearmodifiers", *keys], check=True, timeout=30)


def type_text(text):
    """Types ASCII text with real key presses into the focused window."""
    subprocess.run(["xdotool", "type", "--delay", "30", text], check=True, timeout=120)


def properties(window):
    """The window's properties as xprop prints them."""
    return subprocess.run(["xprop", "-id", str(window)], stdout=subprocess.PIPE, check=True,
                          timeout=30).stdout.decode(errors="replace")


def size(window):
    """The window's inner (width, height) in pixels."""
    info = subprocess.run(["xwininfo", "-id", str(window)], stdout=subprocess.PIPE, check=True,
                          timeout=30).stdout.decode(errors="replace")
    fields = dict(line.strip().split(": ", 1) for line in info.splitlines() if ": " in line)
    return int(fields["Width"]), int(fields["Height"])


def colours(window, step=6):
    """The distinct pixel values on a grid `step` pixels apart over the window's inside: one for a
    window that shows nothing but its background, many once a page with text is painted."""
    x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XGetImage.restype = ctypes.c_void_p
    x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                              ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    x11.XGetPixel.restype = ctypes.c_ulong
    x11.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
    x11.XDestroyImage.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x11.XSetErrorHandler.argtypes = [ctypes.c_void_p]

    width, height = size(window)
    display = x11.XOpenDisplay(None)
    if not display:
        raise RuntimeError("cannot open the X display")
    # A window unmapped meanwhile makes XGetImage fail; that must not end the caller.
    x11.XSetErrorHandler(_IGNORE_ERRORS)
    try:
        all_planes, z_pixmap = 0xFFFFFFFF, 2
        image = x11.XGetImage(display, window, 0, 0, width, height, all_planes, z_pixmap)
        if not image:
            return set()
        try:
            return {x11.XGetPixel(image, x, y)
                    for y in range(0, height, step) for x in range(0, width, step)}
        finally:
            x11.XDestroyImage(image)
    finally:
        x11.XCloseDisplay(display)


_IGNORE_ERRORS = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(
    lambda display, event: 0)
