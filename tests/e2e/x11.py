"""Small X11 queries and actions for the end-to-end tests (xdotool, xprop,
xwininfo, and a ctypes call for the EWMH close request)."""

import ctypes
import re
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "fixtures"))
from service import DEADLINE  # noqa: E402


def run(*args):
    return subprocess.run(args, capture_output=True, text=True).stdout


def wait_until(predicate, timeout=None, what="a state"):
    """Polls predicate until it gives a truthy value and returns that value;
    raises AssertionError naming |what| once |timeout| seconds (by default
    the tests' common DEADLINE) have passed. Wait for a state this way
    rather than sleeping: a deadline only bounds a failure."""
    deadline = time.monotonic() + (DEADLINE if timeout is None else timeout)
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.05)


def client_windows():
    """Every top-level client window the window manager lists."""
    return re.findall(r"0x[0-9a-f]+", run("xprop", "-root", "_NET_CLIENT_LIST"))


def windows_of(pid):
    """Visible top-level client windows of a process, from the WM's list."""
    result = []
    for wid in client_windows():
        props = run("xprop", "-id", wid, "_NET_WM_PID")
        m = re.search(r"= (\d+)", props)
        if m and int(m.group(1)) == pid:
            result.append(wid)
    return result


def title(wid):
    m = re.search(r'= "(.*)"', run("xprop", "-id", wid, "_NET_WM_NAME"))
    return m.group(1).encode("latin-1", "replace").decode("unicode_escape") if m else ""


def geometry(wid):
    """Inner geometry: absolute x, y, width and height of the client area."""
    out = run("xwininfo", "-id", wid)
    get = lambda key: int(re.search(key + r":\s+(-?\d+)", out).group(1))
    return (get("Absolute upper-left X"), get("Absolute upper-left Y"), get("Width"),
            get("Height"))


def prop(wid, name):
    return run("xprop", "-id", wid, name)


def active_window():
    """The window the window manager has in front (_NET_ACTIVE_WINDOW), or None."""
    m = re.search(r"window id # (0x[0-9a-f]+)", run("xprop", "-root", "_NET_ACTIVE_WINDOW"))
    return m.group(1) if m and int(m.group(1), 16) else None


def viewable(wid):
    """Mapped, and so neither hidden nor minimised."""
    return "IsViewable" in run("xwininfo", "-id", wid)


def minimise(wid):
    subprocess.run(["xdotool", "windowminimize", wid], check=True)


def screen_size():
    out = run("xwininfo", "-root")
    return (int(re.search(r"Width:\s+(\d+)", out).group(1)),
            int(re.search(r"Height:\s+(\d+)", out).group(1)))


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("xclient", _ClientMessage), ("pad", ctypes.c_long * 24)]


def request_close(wid):
    """Asks the window manager to close the window, as its close button does."""
    x = ctypes.CDLL("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                             ctypes.POINTER(_Event)]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x.XOpenDisplay(None)
    event = _Event()
    event.xclient.type = 33  # ClientMessage
    event.xclient.send_event = 1
    event.xclient.window = int(wid, 16)
    event.xclient.message_type = x.XInternAtom(display, b"_NET_CLOSE_WINDOW", 0)
    event.xclient.format = 32
    event.xclient.data[0] = 0
    event.xclient.data[1] = 2  # source: pager / direct user action
    mask = (1 << 20) | (1 << 19)  # SubstructureRedirect | SubstructureNotify
    x.XSendEvent(display, x.XDefaultRootWindow(display), 0, mask, ctypes.byref(event))
    x.XFlush(display)
    x.XCloseDisplay(display)


def screenshot(path):
    subprocess.run(["import", "-window", "root", str(path)], check=True)


def pixels(path, x, y, width, height):
    """The (r, g, b) pixels of a rectangle of an image file, row by row."""
    out = run("convert", str(path), "-crop", "%dx%d+%d+%d" % (width, height, x, y), "+repage",
              "-depth", "8", "txt:-")
    return [tuple(int(m.group(i), 16) for i in (1, 2, 3))
            for m in re.finditer(r"#([0-9A-Fa-f]{2})([0-9A-Fa-f]{2})([0-9A-Fa-f]{2})", out)]


def css_rgb(text):
    """(r, g, b) of a CSS colour as getComputedStyle writes it: rgb(r, g, b)."""
    return tuple(int(v) for v in re.findall(r"\d+", text)[:3])
