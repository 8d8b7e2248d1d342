#!/usr/bin/python3
"""Where a new program's main window goes so that it hides no other program
on the X display: prints "X Y" right of (else left of) the main windows of
the Brivora programs that show there, or nothing when none shows or neither
place fits the screen.

Each program runs in a Wine prefix of its own, and a program cannot see the
windows of another prefix: only the display knows both. Read through libX11
directly, so that no X utility has to be installed.

  beside_other_program.py WIDTH    the new window's expected width
"""
import ctypes
import ctypes.util
import sys

GAP = 8  # pixels between the two windows
IS_VIEWABLE = 2


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("class", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int),
                ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong),
                ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


def shown_main_windows(x11, display, window):
    """(x, y, width, height) of every viewable window below window whose
    name is a Brivora main window's ("Brivora - user", "Brivora 1.0 ...")."""
    found = []
    root, parent, children, count = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.POINTER(ctypes.c_ulong)(), \
        ctypes.c_uint()
    if not x11.XQueryTree(display, window, ctypes.byref(root), ctypes.byref(parent), ctypes.byref(children),
                          ctypes.byref(count)):
        return found
    for i in range(count.value):
        child = children[i]
        name = ctypes.c_char_p()
        titled = x11.XFetchName(display, child, ctypes.byref(name)) and name.value
        title = name.value.decode("latin-1") if titled else ""
        if titled:
            x11.XFree(name)
        attributes = XWindowAttributes()
        if x11.XGetWindowAttributes(display, child, ctypes.byref(attributes)) and \
                attributes.map_state == IS_VIEWABLE:
            if title.startswith("Brivora") and not title.startswith("Brivora - Exit"):
                x, y = ctypes.c_int(), ctypes.c_int()
                # a managed window sits in its frame: its place on the screen
                x11.XTranslateCoordinates(display, child, root, 0, 0, ctypes.byref(x), ctypes.byref(y),
                                          ctypes.byref(ctypes.c_ulong()))
                found.append((x.value, y.value, attributes.width, attributes.height))
            else:
                found.extend(shown_main_windows(x11, display, child))
    if children:
        x11.XFree(children)
    return found


def main(width):
    library = ctypes.util.find_library("X11")
    if not library:
        return
    x11 = ctypes.CDLL(library)
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_void_p] * 4
    x11.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p]
    x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p]
    x11.XTranslateCoordinates.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                          ctypes.c_int] + [ctypes.c_void_p] * 3
    x11.XFree.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x11.XDefaultScreen.argtypes = [ctypes.c_void_p]
    x11.XDisplayWidth.argtypes = [ctypes.c_void_p, ctypes.c_int]
    display = x11.XOpenDisplay(None)
    if not display:
        return
    try:
        screen_width = x11.XDisplayWidth(display, x11.XDefaultScreen(display))
        others = shown_main_windows(x11, display, x11.XDefaultRootWindow(display))
    finally:
        x11.XCloseDisplay(display)
    if not others:
        return
    # right of them all, else left of them all: between two it would cover one
    right = max(others, key=lambda o: o[0] + o[2])
    left = min(others)
    if right[0] + right[2] + GAP + width <= screen_width:
        print(right[0] + right[2] + GAP, right[1])
    elif left[0] - GAP - width >= 0:
        print(left[0] - GAP - width, left[1])


if __name__ == "__main__":
    main(int(sys.argv[1]) if len(sys.argv) > 1 else 348)
