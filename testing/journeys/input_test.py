"""The driver's input: keys, typing, clicks and the wheel sent through its
own X connection must reach a window as the events a person's keyboard and
mouse make, in the order and with the modifier state xdotool gave them
(the sequences below were recorded from xdotool on the journeys' X
server): a wrong keycode, a missing Shift or a modifier let go in another
order is another key for the program."""

import ctypes
import os
import select
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from journey import StepFailed, World, _x11  # noqa: E402

KEY_PRESS, KEY_RELEASE, BUTTON_PRESS, BUTTON_RELEASE = 2, 3, 4, 5
SHIFT, CONTROL, ALT = 0x1, 0x4, 0x8
BUTTON1 = 0x100


class _InputEvent(ctypes.Structure):
    # Xlib's XKeyEvent; XButtonEvent has the button where this has keycode.
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("root", ctypes.c_ulong),
                ("subwindow", ctypes.c_ulong), ("time", ctypes.c_ulong), ("x", ctypes.c_int), ("y", ctypes.c_int),
                ("x_root", ctypes.c_int), ("y_root", ctypes.c_int), ("state", ctypes.c_uint),
                ("detail", ctypes.c_uint), ("same_screen", ctypes.c_int)]


class _SetWindowAttributes(ctypes.Structure):
    _fields_ = [("background_pixmap", ctypes.c_ulong), ("background_pixel", ctypes.c_ulong),
                ("border_pixmap", ctypes.c_ulong), ("border_pixel", ctypes.c_ulong), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("event_mask", ctypes.c_long),
                ("do_not_propagate_mask", ctypes.c_long), ("override_redirect", ctypes.c_int),
                ("colormap", ctypes.c_ulong), ("cursor", ctypes.c_ulong)]


class Listener:
    """A window of its own connection over the whole screen that has the
    keyboard's focus and notes the key and button events it gets."""

    def __init__(self, display):
        x = self.x = _x11()
        x.XCreateWindow.restype = ctypes.c_ulong
        x.XCreateWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                    ctypes.c_uint, ctypes.c_uint, ctypes.c_int, ctypes.c_uint, ctypes.c_void_p,
                                    ctypes.c_ulong, ctypes.POINTER(_SetWindowAttributes)]
        x.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
        x.XPending.argtypes = [ctypes.c_void_p]
        x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        x.XConnectionNumber.argtypes = [ctypes.c_void_p]
        self.dpy = x.XOpenDisplay((":%d" % display).encode())
        attrs = _SetWindowAttributes()
        # Keys and buttons; override-redirect: the window manager leaves it
        # where it is.
        attrs.event_mask = (1 << 0) | (1 << 1) | (1 << 2) | (1 << 3)
        attrs.override_redirect = 1
        cw_override_redirect, cw_event_mask = 1 << 9, 1 << 11
        self.window = x.XCreateWindow(self.dpy, x.XDefaultRootWindow(self.dpy), 0, 0, 1600, 1000, 0, 0, 1, None,
                                      cw_override_redirect | cw_event_mask, ctypes.byref(attrs))
        x.XMapWindow(self.dpy, self.window)
        x.XSync(self.dpy, 0)
        x.XSetInputFocus(self.dpy, self.window, 1, 0)
        x.XSync(self.dpy, 0)

    def events(self, quiet=0.5):
        """The events got since the last call, as (type, detail, state) and
        for buttons the point: read until none came for quiet seconds."""
        got = []
        buffer = (ctypes.c_long * 24)()
        fd = self.x.XConnectionNumber(self.dpy)
        while True:
            if not self.x.XPending(self.dpy):
                if not select.select([fd], [], [], quiet)[0]:
                    return got
                continue
            self.x.XNextEvent(self.dpy, buffer)
            e = _InputEvent.from_buffer(buffer)
            if e.type in (BUTTON_PRESS, BUTTON_RELEASE):
                got.append((e.type, e.detail, e.state, e.x_root, e.y_root))
            elif e.type in (KEY_PRESS, KEY_RELEASE):
                got.append((e.type, e.detail, e.state))

    def close(self):
        self.x.XCloseDisplay(self.dpy)


def down(code, state=0):
    return (KEY_PRESS, code, state)


def up(code, state=0):
    return (KEY_RELEASE, code, state)


class InputTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.out = tempfile.mkdtemp(prefix="journey-input-test-")
        cls.world = World("input_test", cls.out, 120)
        cls.world.start_display()
        cls.listener = Listener(cls.world.display)
        cls.listener.events()

    @classmethod
    def tearDownClass(cls):
        cls.listener.close()
        cls.world.end()
        shutil.rmtree(cls.out, ignore_errors=True)

    def test_keys(self):
        # Keycodes of the server's US keyboard: Control_L 37, Alt_L 64,
        # Shift_L 50, n 57, Tab 23, Return 36, comma 59, f 41.
        cases = [
            (["ctrl+n"], [down(37), down(57, CONTROL), up(37, CONTROL), up(57)]),
            # One key after the other; Shift is let go of before Tab.
            (["shift+Tab", "Return"], [down(50), down(23, SHIFT), up(50, SHIFT), up(23), down(36), up(36)]),
            # Every modifier held goes up with the first.
            (["ctrl+alt+comma"],
             [down(37), down(64, CONTROL), down(59, CONTROL | ALT), up(37, CONTROL | ALT), up(64, ALT), up(59)]),
            (["shift+ctrl+alt+f"],
             [down(50), down(37, SHIFT), down(64, SHIFT | CONTROL), down(41, SHIFT | CONTROL | ALT),
              up(50, SHIFT | CONTROL | ALT), up(37, CONTROL | ALT), up(64, ALT), up(41)]),
        ]
        for keys, expected in cases:
            with self.subTest(keys=keys):
                self.world.key(*keys)
                self.assertEqual(self.listener.events(), expected)

    def test_typing(self):
        # A capital and a character on a key's second level come with
        # Shift; a space is its own key.
        self.world.type("Ab*|~ x")
        self.assertEqual(self.listener.events(), [
            down(50), down(38, SHIFT), up(50, SHIFT), up(38),
            down(56), up(56),
            down(50), down(17, SHIFT), up(50, SHIFT), up(17),
            down(50), down(51, SHIFT), up(50, SHIFT), up(51),
            down(50), down(49, SHIFT), up(50, SHIFT), up(49),
            down(65), up(65),
            down(53), up(53),
        ])
        # A line break is Return.
        self.world.type("a\nb")
        self.assertEqual(self.listener.events(), [down(38), up(38), down(36), up(36), down(56), up(56)])

    def test_mouse(self):
        cases = [
            ("click", lambda: self.world.click(100, 200),
             [(BUTTON_PRESS, 1, 0, 100, 200), (BUTTON_RELEASE, 1, BUTTON1, 100, 200)]),
            ("right click", lambda: self.world.click(310, 320, button=3),
             [(BUTTON_PRESS, 3, 0, 310, 320), (BUTTON_RELEASE, 3, 0x400, 310, 320)]),
            ("double click", lambda: self.world.double_click(50, 60),
             [(BUTTON_PRESS, 1, 0, 50, 60), (BUTTON_RELEASE, 1, BUTTON1, 50, 60)] * 2),
            # The wheel turns where the pointer is.
            ("wheel", lambda: self.world.scroll(2),
             [(BUTTON_PRESS, 5, 0, 50, 60), (BUTTON_RELEASE, 5, 0x1000, 50, 60)] * 2),
            ("drag", lambda: self.world.drag((400, 400), (420, 410), steps=2),
             [(BUTTON_PRESS, 1, 0, 400, 400), (BUTTON_RELEASE, 1, BUTTON1, 420, 410)]),
        ]
        for name, act, expected in cases:
            with self.subTest(name):
                act()
                self.assertEqual(self.listener.events(), expected)

    def test_a_key_the_keyboard_lacks_fails_the_step_and_sends_nothing(self):
        for act in (lambda: self.world.key("NoSuchKey"), lambda: self.world.type("\u4e2d")):
            with self.assertRaises(StepFailed):
                act()
        self.assertEqual(self.listener.events(), [])


if __name__ == "__main__":
    unittest.main()
