"""The steps journeys are written in: a world of its own for each journey (a
bare X server, a window manager, the demo cloud and the real program with
private folders), real input through XTEST, and outside judges
(the library through db_shell, the demo cloud's dump, the screen).

A journey file is a list of steps as a person would say them:

    from journey import run

    def journey(w):
        w.step("start the program: the sign-in page shows")
        w.start_program()
        w.wait_for("the sign-in page", w.sign_in_page_shown)
        ...

    run(journey)

Every step ends with a screenshot under build/journeys/<journey>/; every
wait has a bound; the whole journey has one too. When a step fails, the
journey says which and what it saw, and keeps the screenshots and the
program's output. Everything the journey started ends with it.

Python 3 standard library only; the outside tools are Xvfb, openbox,
xclip and tesseract (scripts/install-deps.sh installs them); the screen is
read and the input sent through Xlib and its XTEST library, the text on
the screen read through tesseract's library, loaded into the driver once.
"""

import atexit
import base64
import copy
import functools
import gzip
import ctypes
import hashlib
import json
import os
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import traceback
import zlib

SOURCE_DIR = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD_DIR = os.path.abspath(os.environ.get("NIVRA_BUILD_DIR", os.path.join(SOURCE_DIR, "build")))

# The screen every world has: fixed, so that layouts and clicks repeat.
SCREEN_WIDTH, SCREEN_HEIGHT = 1600, 1000
# A whole journey: its steps share this bound (run() takes another).
JOURNEY_BOUND_S = 120.0
# How many times slower than a plain build the program under test runs: the
# sanitizers' builds set it (scripts/sanitizers/asan.env). It stretches the
# slack and the journeys' bounds below, never the program's own delays.
SLOWDOWN = max(1.0, float(os.environ.get("NIVRA_JOURNEY_SLOWDOWN") or 1))
# What a busy machine adds to any wait for the program: events queue up
# behind other processes. Bounds below are the program's own delay plus this.
SLACK_S = 10.0 * SLOWDOWN
# The same for a whole journey: its own bound is what it takes on a quiet
# machine with room to spare; a busy one may stretch it this much.
JOURNEY_STRETCH = 1.5 * SLOWDOWN
# A new window seen in one place this long is where the window manager
# placed it.
PLACED_S = 0.3
# The program saves a sheet this long after the last edit.
SAVE_DELAY_S = 0.6
# A submenu whose item the pointer rests on this long without it opening is
# pointed at again.
REHOVER_S = 2.0
# The longest idle wait of the sync scheduler before it looks for edits.
SYNC_INTERVAL_S = 62.0
# After a click or a wheel notch, the driver waits this long, as xdotool
# did; between the moves of a drag, about what a process started for each
# move took.
CLICK_PAUSE_S = 0.1
DRAG_STEP_S = 0.05
# A slow machine: the program held to this share of one core, in percent,
# by cpulimit, which stops and continues it as a busy or slow computer
# would; the program itself does not know. Not cpulimit's --monitor-forks:
# it starts a cpulimit of its own every second, without end.
SLOW_PERCENT = 30

_libc = ctypes.CDLL(None, use_errno=True)
_PR_SET_PDEATHSIG = 1


def _die_with_parent():
    # Runs in the child between fork and exec: nothing the journey started
    # outlives it, even when it is killed without a chance to clean up.
    _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGKILL)


class StepFailed(Exception):
    pass


_CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def _own_cpu_s():
    """The CPU seconds of this driver and of the children it waited for."""
    t = os.times()
    return t.user + t.system + t.children_user + t.children_system


def _children_cpu_s():
    t = os.times()
    return t.children_user + t.children_system


class _Process(subprocess.Popen):
    """A process the journey started that knows, once waited for, the CPU
    seconds it and the children it waited for used (cpu_s), so that the
    costs can tell the program's runs from the driver's own helpers."""

    cpu_s = None

    def _reaping(self, wait, *args):
        if self.returncode is not None:
            return wait(*args)
        before = _children_cpu_s()
        try:
            return wait(*args)
        finally:
            if self.returncode is not None and self.cpu_s is None:
                self.cpu_s = _children_cpu_s() - before

    def poll(self):
        return self._reaping(super().poll)

    def wait(self, timeout=None):
        return self._reaping(super().wait, timeout)


def _tree_cpu_s(pids):
    """The CPU seconds this driver and the processes pids (with the
    children they waited for) have used so far."""
    total = _own_cpu_s()
    for pid in pids:
        try:
            with open("/proc/%d/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except (OSError, IndexError):
            continue
        total += sum(int(v) for v in fields[11:15]) / _CLOCK_TICKS
    return total


class _Costs:
    """Where a journey's time goes, step by step: wall and CPU seconds
    (the driver and everything it started), and what the driver's own
    looks cost (tesseract, screen grabs, X tools, db_shell), in steps.log."""

    def __init__(self, path):
        self._path = path
        self._open = None
        self._counts = {}
        with open(path, "w") as f:
            f.write("step\twall_s\tcpu_s\tlooks (count/wall s/cpu s)\tname\n")

    def count(self, kind, seconds, cpu, pixels=0):
        n, s, c, p = self._counts.get(kind, (0, 0.0, 0.0, 0))
        self._counts[kind] = (n + 1, s + seconds, c + cpu, p + pixels)

    def begin(self, number, name, pids):
        self.end(pids)
        self._open = (number, name, time.monotonic(), _tree_cpu_s(pids))

    def end(self, pids):
        if self._open is None:
            return
        number, name, wall, cpu = self._open
        looks = " ".join("%s=%d/%.1f/%.1f%s" % (k, n, s, c, "/%.1fMpx" % (p / 1e6) if p else "")
                         for k, (n, s, c, p) in sorted(self._counts.items()))
        with open(self._path, "a") as f:
            f.write("%s\t%.1f\t%.1f\t%s\t%s\n" % (number, time.monotonic() - wall, _tree_cpu_s(pids) - cpu,
                                                   looks, name))
        self._open = None
        self._counts = {}

    def processes(self, pids, ended_programs, ended_others):
        """Notes the CPU seconds of the journey's long-lived processes by
        name (the program, its web engine, the X server...), read before
        they end, and of those that ended before: the program's runs (a
        restart is what some journeys are about) apart from the rest (a
        db_shell opened anew, a helper)."""
        by_name = {}
        for pid in pids:
            try:
                with open("/proc/%d/stat" % pid) as f:
                    head, tail = f.read().rsplit(")", 1)
            except OSError:
                continue
            name = head.split("(", 1)[1]
            by_name[name] = by_name.get(name, 0.0) + sum(int(v) for v in tail.split()[11:15]) / _CLOCK_TICKS
        self._processes = by_name
        self._ended = ended_programs, ended_others

    def total(self, wall, reaped):
        """The last line: the CPU seconds of the driver and of everything it
        waited for, once every process the journey started has ended, and
        their parts. reaped: what the processes the journey started (and
        waited for) used; the rest of the driver's children's time went to
        short-lived tools (xclip, the outside judges of a journey's files).
        The processes running at the end are read by name before they end;
        a helper the program leaves behind is among them though its time
        never reaches the driver."""
        t = os.times()
        own = t.user + t.system
        cpu = _own_cpu_s()
        named = getattr(self, "_processes", {})
        programs, others = getattr(self, "_ended", ([], []))
        tools = t.children_user + t.children_system - reaped
        parts = " ".join("%s=%.1f" % (k, v) for k, v in sorted(named.items(), key=lambda kv: -kv[1]) if v >= 0.1)
        with open(self._path, "a") as f:
            f.write("all\t%.1f\t%.1f\tthe driver (its reading included)=%.1f, short-lived tools=%.1f, "
                    "the program's ended runs (%d)=%.1f, other ended processes (%d)=%.1f, running at the end: %s\n"
                    % (wall, cpu, own, tools, len(programs), sum(programs), len(others), sum(others), parts))


def _timed(kind):
    """Counts a World method's calls and time under kind in steps.log."""
    def wrap(method):
        def timed(self, *args, **kwargs):
            started, cpu = time.monotonic(), _own_cpu_s()
            try:
                return method(self, *args, **kwargs)
            finally:
                self._costs.count(kind, time.monotonic() - started, _own_cpu_s() - cpu)
        timed.__doc__ = method.__doc__
        return timed
    return wrap


def _program_pass_phrase():
    # The key the program derives its library's key from, read from the
    # program's source so that there is one place that names it.
    with open(os.path.join(SOURCE_DIR, "library", "database.cpp"), encoding="utf-8") as f:
        m = re.search(r'kDefaultPassPhrase\[\]\s*=\s*"([^"]+)"', f.read())
    if not m:
        raise RuntimeError("the program's default pass phrase is not in library/database.cpp")
    return m.group(1)


# ---- screenshots -------------------------------------------------------------


@functools.lru_cache(maxsize=64)
def _near_tables(colour, tolerance):
    # Per channel: each value mapped to 1 when within tolerance of colour's.
    return [bytes(1 if abs(v - c) <= tolerance else 0 for v in range(256)) for c in colour]


class Screen:
    """One picture of the screen (or of a box of it, or of a window):
    pixels to look at, and a PNG to keep. Made by XConnection from the
    pixels the X server hands over."""

    def __init__(self, width, height, bytes_per_line, bits_per_pixel, byte_order, data):
        if bits_per_pixel not in (24, 32):
            raise RuntimeError("the screen has %d bits per pixel" % bits_per_pixel)
        self.width, self.height, self._stride = width, height, bytes_per_line
        self._bpp = bits_per_pixel // 8
        self._data = data
        # 0xRRGGBB pixels: B, G, R in memory when least significant first.
        self._r, self._b = (2, 0) if byte_order == 0 else (self._bpp - 3, self._bpp - 1)
        self._g = 1 if byte_order == 0 else self._bpp - 2

    def pixel(self, x, y):
        i = y * self._stride + x * self._bpp
        d = self._data
        return (d[i + self._r], d[i + self._g], d[i + self._b])

    def row_pixels(self, y=0):
        """The pixels of row y, left to right."""
        return [self.pixel(x, y) for x in range(self.width)]

    def rgb_rows(self, left=0, top=0, width=None, height=None):
        width = self.width - left if width is None else width
        height = self.height - top if height is None else height
        n = self._bpp
        rows = []
        for y in range(top, top + height):
            row = self._data[y * self._stride + left * n:y * self._stride + (left + width) * n]
            out = bytearray(width * 3)
            out[0::3] = row[self._r::n]
            out[1::3] = row[self._g::n]
            out[2::3] = row[self._b::n]
            rows.append(bytes(out))
        return rows

    def rgb_image(self, box=None, scale=1, invert=False):
        """The box (the whole screen by default) as (width, height, rows of
        RGB bytes), each pixel scale times in both directions (and its
        colours inverted, when asked)."""
        left, top, width, height = box or (0, 0, self.width, self.height)
        rows = self.rgb_rows(left, top, width, height)
        if invert:
            flip = bytes(range(255, -1, -1))
            rows = [r.translate(flip) for r in rows]
        if scale > 1:
            wide = []
            for r in rows:
                out = bytearray(len(r) * scale)
                for k in range(scale):
                    for c in range(3):
                        out[3 * k + c::3 * scale] = r[c::3]
                wide.extend([bytes(out)] * scale)
            rows, width, height = wide, width * scale, height * scale
        return width, height, rows

    def save_png(self, path, box=None):
        """Writes the box (the whole screen by default) as a PNG."""
        width, height, rows = self.rgb_image(box)
        raw = b"".join(b"\x00" + r for r in rows)

        def chunk(kind, body):
            return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

        png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
               chunk(b"IDAT", zlib.compress(raw, 1)) + chunk(b"IEND", b""))
        with open(path, "wb") as f:
            f.write(png)

    def paste(self, other, x, y):
        """Draws other (a picture of one window) with its top-left corner at
        x, y, clipped to this picture."""
        if not isinstance(self._data, bytearray):
            self._data = bytearray(self._data)
        left, right = max(0, -x), min(other.width, self.width - x)
        if left >= right:
            return
        n = self._bpp
        for row in range(max(0, -y), min(other.height, self.height - y)):
            # Windows of 32-bit visuals come with another pixel layout.
            rgb = other.rgb_rows(left, row, right - left, 1)[0]
            dst = (y + row) * self._stride + (x + left) * n
            line = self._data[dst:dst + (right - left) * n]
            line[self._r::n] = rgb[0::3]
            line[self._g::n] = rgb[1::3]
            line[self._b::n] = rgb[2::3]
            self._data[dst:dst + (right - left) * n] = line

    def _near_mask(self, colour, tolerance, y, left, right, step=1):
        """Row y's pixels from left to right (every step-th) as bytes, 1
        where the pixel is within tolerance of colour in every channel, 0
        elsewhere: the whole row at once, not pixel by pixel."""
        n, start = self._bpp, y * self._stride + left * self._bpp
        stop = y * self._stride + right * self._bpp
        mask = -1
        for offset, near in zip((self._r, self._g, self._b), _near_tables(tuple(colour), tolerance)):
            mask &= int.from_bytes(self._data[start + offset:stop:n * step].translate(near), "big")
        return mask.to_bytes(len(range(left, right, step)), "big")

    def find(self, colour, box=None, tolerance=8, step=1):
        """The bounding box (left, top, width, height) of the pixels of about
        this colour inside box (every step-th pixel looked at); None when
        there are none."""
        left, top, width, height = box or (0, 0, self.width, self.height)
        right, bottom = min(left + width, self.width), min(top + height, self.height)
        xs, ys = [], []
        for y in range(top, bottom, step):
            mask = self._near_mask(colour, tolerance, y, left, right, step)
            first = mask.find(1)
            if first >= 0:
                xs += [left + first * step, left + mask.rfind(1) * step]
                ys.append(y)
        if not xs:
            return None
        return (min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1)

    def find_block(self, colour, box, min_width, tolerance=2):
        """The box of the topmost block of this colour inside box: the first
        row with at least min_width such pixels side by side (text, whose
        smoothed edges take every shade, never has that many), down to the
        last row where the run's middle still has the colour. None when
        there is none."""
        left, top, width, height = box
        right, bottom = min(left + width, self.width), min(top + height, self.height)
        if right - left < min_width:
            return None
        run = b"\x01" * min_width
        for y in range(top, bottom):
            mask = self._near_mask(colour, tolerance, y, left, right)
            first = mask.find(run)
            if first < 0:
                continue
            last = mask.find(0, first)
            last = len(mask) - 1 if last < 0 else last - 1
            middle = left + (first + last) // 2
            end = y
            while end + 1 < bottom and all(abs(p - c) <= tolerance
                                           for p, c in zip(self.pixel(middle, end + 1), colour)):
                end += 1
            return (left + first, y, last - first + 1, end - y + 1)
        return None


class _XImage(ctypes.Structure):
    # The leading fields of Xlib's XImage, as far as a reader needs them.
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
                ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong)]


class _ModifierKeymap(ctypes.Structure):
    # Xlib's XModifierKeymap.
    _fields_ = [("max_keypermod", ctypes.c_int), ("modifiermap", ctypes.POINTER(ctypes.c_ubyte))]


class _WindowAttributes(ctypes.Structure):
    # Xlib's XWindowAttributes.
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


_xlib = None
_xtst = None


def _xtest():
    global _xtst
    if _xtst is None:
        lib = ctypes.CDLL("libXtst.so.6")
        lib.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        lib.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        _xtst = lib
    return _xtst


# The names the journeys give modifiers in keys ("ctrl+n"), as xdotool
# takes them.
_KEY_ALIASES = {"alt": "Alt_L", "ctrl": "Control_L", "control": "Control_L", "meta": "Meta_L", "super": "Super_L",
                "shift": "Shift_L"}
_SHIFT_MASK = 1
_XK_TAB = 0xFF09


def _x11():
    global _xlib
    if _xlib is None:
        lib = ctypes.CDLL("libX11.so.6")
        window, atom, dpy = ctypes.c_ulong, ctypes.c_ulong, ctypes.c_void_p
        lib.XOpenDisplay.restype = dpy
        lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        lib.XDefaultRootWindow.restype = window
        lib.XDefaultRootWindow.argtypes = [dpy]
        lib.XGetImage.restype = ctypes.POINTER(_XImage)
        lib.XGetImage.argtypes = [dpy, window, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                  ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        lib.XDestroyImage.argtypes = [ctypes.POINTER(_XImage)]
        lib.XCloseDisplay.argtypes = [dpy]
        lib.XInternAtom.restype = atom
        lib.XInternAtom.argtypes = [dpy, ctypes.c_char_p, ctypes.c_int]
        lib.XQueryTree.argtypes = [dpy, window, ctypes.POINTER(window), ctypes.POINTER(window),
                                   ctypes.POINTER(ctypes.POINTER(window)), ctypes.POINTER(ctypes.c_uint)]
        lib.XFree.argtypes = [ctypes.c_void_p]
        lib.XGetWindowAttributes.argtypes = [dpy, window, ctypes.POINTER(_WindowAttributes)]
        lib.XGetWindowProperty.argtypes = [dpy, window, atom, ctypes.c_long, ctypes.c_long, ctypes.c_int, atom,
                                           ctypes.POINTER(atom), ctypes.POINTER(ctypes.c_int),
                                           ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                                           ctypes.POINTER(ctypes.c_void_p)]
        lib.XTranslateCoordinates.argtypes = [dpy, window, window, ctypes.c_int, ctypes.c_int,
                                              ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
                                              ctypes.POINTER(window)]
        lib.XDisplayKeycodes.argtypes = [dpy, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int)]
        lib.XGetKeyboardMapping.restype = ctypes.POINTER(ctypes.c_ulong)
        lib.XGetKeyboardMapping.argtypes = [dpy, ctypes.c_ubyte, ctypes.c_int, ctypes.POINTER(ctypes.c_int)]
        lib.XGetModifierMapping.restype = ctypes.POINTER(_ModifierKeymap)
        lib.XGetModifierMapping.argtypes = [dpy]
        lib.XFreeModifiermap.argtypes = [ctypes.POINTER(_ModifierKeymap)]
        lib.XStringToKeysym.restype = ctypes.c_ulong
        lib.XStringToKeysym.argtypes = [ctypes.c_char_p]
        lib.XWarpPointer.argtypes = [dpy, window, window, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                                     ctypes.c_int, ctypes.c_int]
        lib.XQueryPointer.argtypes = [dpy, window, ctypes.POINTER(window), ctypes.POINTER(window),
                                      ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
                                      ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
                                      ctypes.POINTER(ctypes.c_uint)]
        lib.XSync.argtypes = [dpy, ctypes.c_int]
        lib.XFlush.argtypes = [dpy]
        # An X error (a box off the screen, a window that went while it was
        # looked at) fails the one look: Xlib's own handler would end the
        # driver.
        handler = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda dpy, event: 0)
        lib.XSetErrorHandler.argtypes = [ctypes.c_void_p]
        lib.XSetErrorHandler(handler)
        lib._keep_handler = handler
        _xlib = lib
    return _xlib


class LookFailed(RuntimeError):
    """A look at the screen or a window that the X server refused (a window
    that went while it was looked at)."""


class XConnection:
    """One connection to a world's X server for the driver's looks (the
    screen's pixels and the program's windows) and its input. A program
    started for each look or input (xdotool) cost more than the look.
    A window's own picture comes from the window itself (window_image),
    which shows windows of other visuals as the screen does not."""

    _IS_VIEWABLE = 2
    _ANY_TYPE = 0

    def __init__(self, display):
        self._lib = _x11()
        self._dpy = self._lib.XOpenDisplay((":%d" % display).encode())
        if not self._dpy:
            raise LookFailed("cannot open display :%d" % display)
        self.root = self._lib.XDefaultRootWindow(self._dpy)
        self._atoms = {}

    def close(self):
        if self._dpy:
            self._lib.XCloseDisplay(self._dpy)
            self._dpy = None

    def _atom(self, name):
        if name not in self._atoms:
            self._atoms[name] = self._lib.XInternAtom(self._dpy, name.encode(), 0)
        return self._atoms[name]

    def image(self, drawable, left, top, width, height):
        """The pixels of the box of drawable (the root window: the screen) as
        a Screen of that size."""
        all_planes, z_pixmap = 0xFFFFFFFF, 2
        image = self._lib.XGetImage(self._dpy, drawable, left, top, width, height, all_planes, z_pixmap)
        if not image:
            raise LookFailed("GetImage of %d, %d, %d x %d failed" % (left, top, width, height))
        try:
            im = image.contents
            if (im.red_mask, im.green_mask, im.blue_mask) != (0xFF0000, 0xFF00, 0xFF):
                raise LookFailed("the pixels are not 8-bit RGB")
            data = ctypes.string_at(im.data, im.bytes_per_line * im.height)
            return Screen(im.width, im.height, im.bytes_per_line, im.bits_per_pixel, im.byte_order, data)
        finally:
            self._lib.XDestroyImage(image)

    def window_image(self, window):
        """A window's own picture with its border, cut to the part on the
        screen, as the X server keeps it: a window of a 32-bit visual too,
        which the screen's picture shows black without a compositor (the
        picture xwd took of it)."""
        attrs = self._attributes(window)
        at = self._on_root(window)
        if attrs is None or at is None:
            raise LookFailed("the window %#x went" % window)
        border = attrs.border_width
        # The box around the border, on the screen, cut to it.
        x, y = at[0] - border, at[1] - border
        right = min(x + attrs.width + 2 * border, SCREEN_WIDTH)
        bottom = min(y + attrs.height + 2 * border, SCREEN_HEIGHT)
        x, y = max(x, 0), max(y, 0)
        if right <= x or bottom <= y:
            raise LookFailed("the window %#x is off the screen" % window)
        return self.image(window, x - at[0], y - at[1], right - x, bottom - y)

    def _property(self, window, name):
        """(format, value) of a window's property: bytes for 8-bit ones, a
        list of numbers for 32-bit ones; None when it has none."""
        kind, fmt = ctypes.c_ulong(), ctypes.c_int()
        count, after, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
        if self._lib.XGetWindowProperty(self._dpy, window, self._atom(name), 0, 1 << 16, 0, self._ANY_TYPE,
                                        ctypes.byref(kind), ctypes.byref(fmt), ctypes.byref(count),
                                        ctypes.byref(after), ctypes.byref(data)) != 0:
            return None
        try:
            if not kind.value or not data.value:
                return None
            if fmt.value == 8:
                return ctypes.string_at(data.value, count.value)
            if fmt.value == 32:
                # Xlib hands 32-bit values over as longs.
                return list((ctypes.c_ulong * count.value).from_address(data.value))
            return None
        finally:
            if data.value:
                self._lib.XFree(data)

    def _children(self, window):
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not self._lib.XQueryTree(self._dpy, window, ctypes.byref(root), ctypes.byref(parent),
                                    ctypes.byref(children), ctypes.byref(count)):
            return []
        try:
            return children[:count.value]
        finally:
            if children:
                self._lib.XFree(children)

    def _attributes(self, window):
        attrs = _WindowAttributes()
        if not self._lib.XGetWindowAttributes(self._dpy, window, ctypes.byref(attrs)):
            return None
        return attrs

    def _on_root(self, window):
        """Where the window's inside begins on the screen."""
        x, y, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
        if not self._lib.XTranslateCoordinates(self._dpy, window, self.root, 0, 0, ctypes.byref(x),
                                               ctypes.byref(y), ctypes.byref(child)):
            return None
        return x.value, y.value

    def window_name(self, window):
        name = self._property(window, "_NET_WM_NAME")
        if not isinstance(name, bytes):
            name = self._property(window, "WM_NAME")
        return name.decode(errors="replace").strip() if isinstance(name, bytes) else ""

    def windows_of(self, pid, menus=False):
        """The shown windows of process pid that name a class, at any depth
        of the tree, each level's before the next one's:
        [(id, title, x, y, width, height)], x and y on the screen. With
        menus, only those the window manager leaves alone (menus and
        tooltips)."""
        found = []

        def walk(parent):
            children = self._children(parent)
            for window in children:
                if self._property(window, "_NET_WM_PID") != [pid]:
                    continue
                # Its class: the second of the two names WM_CLASS holds.
                wm_class = self._property(window, "WM_CLASS")
                names = wm_class.split(b"\0") if isinstance(wm_class, bytes) else []
                if len(names) < 2 or not names[1]:
                    continue
                attrs = self._attributes(window)
                if attrs is None or attrs.map_state != self._IS_VIEWABLE:
                    continue
                if menus and not attrs.override_redirect:
                    continue
                if parent == self.root:
                    x, y = attrs.x, attrs.y
                else:
                    at = self._on_root(window)
                    if at is None:
                        continue
                    x, y = at
                found.append((int(window), self.window_name(window), x, y, attrs.width, attrs.height))
            for window in children:
                walk(window)

        walk(self.root)
        return found

    def window_manager_runs(self):
        """Whether a window manager announced itself on the root window."""
        return bool(self._property(self.root, "_NET_SUPPORTING_WM_CHECK"))

    def active_window(self):
        """The window the window manager names active; None when none is."""
        active = self._property(self.root, "_NET_ACTIVE_WINDOW")
        return active[0] if isinstance(active, list) and active and active[0] else None

    # -- input: XTEST events on this connection, event for event and pause
    # for pause what xdotool sends (keys, typing, clicks) and XWarpPointer
    # for moves, as xdotool moves; a process started for each input cost
    # more than the input.

    def _keyboard(self):
        """(keysym -> (keycode, mask), modifier bit -> keycode): each keysym
        on its first key, looked for key by key over the first group's two
        levels (the second with Shift), a modifier key's mask holding its
        own modifier too; and the first key of each modifier bit."""
        if getattr(self, "_keys", None) is None:
            low, high, per = ctypes.c_int(), ctypes.c_int(), ctypes.c_int()
            self._lib.XDisplayKeycodes(self._dpy, ctypes.byref(low), ctypes.byref(high))
            syms = self._lib.XGetKeyboardMapping(self._dpy, low.value, high.value - low.value + 1, ctypes.byref(per))
            modmap = self._lib.XGetModifierMapping(self._dpy)
            own_bit, first_key = {}, {}
            try:
                width = modmap.contents.max_keypermod
                for bit in range(8):
                    for j in range(width):
                        code = modmap.contents.modifiermap[bit * width + j]
                        if code:
                            own_bit.setdefault(code, 1 << bit)
                            first_key.setdefault(1 << bit, code)
                keys = {}
                for code in range(low.value, high.value + 1):
                    for level, mask in ((0, 0), (1, _SHIFT_MASK)):
                        sym = syms[(code - low.value) * per.value + level]
                        if sym and sym not in keys:
                            keys[sym] = (code, mask | own_bit.get(code, 0))
            finally:
                self._lib.XFree(syms)
                self._lib.XFreeModifiermap(modmap)
            self._keys = (keys, first_key)
        return self._keys

    def _key_of(self, sym, what):
        found = self._keyboard()[0].get(sym)
        if found is None:
            raise LookFailed("no key of the keyboard gives %r" % what)
        return found

    def _send_keys(self, keys, press, held, pause):
        """Presses (or lets go of) keys [(keycode, mask)] one after the
        other, each after the modifier keys of what is held with it and of
        its own mask, and pauses after each; returns what is held then."""
        xtest = _xtest()
        for code, mask in keys:
            mods = held | mask
            for bit in range(8):
                modifier = self._keyboard()[1].get(1 << bit)
                if mods & (1 << bit) and modifier:
                    xtest.XTestFakeKeyEvent(self._dpy, modifier, press, 0)
                    self._lib.XSync(self._dpy, 0)
            xtest.XTestFakeKeyEvent(self._dpy, code, press, 0)
            self._lib.XSync(self._dpy, 0)
            if pause:
                time.sleep(pause)
            held = held | mask if press else held & ~mask
        return held

    def press_keys(self, combos, delay=0.04):
        """Presses each of combos ('ctrl+n', 'Return') as xdotool's key
        does: its keys down one after the other, then up in the same
        order, delay apart in all."""
        for combo in combos:
            keys = []
            for name in combo.split("+"):
                name = _KEY_ALIASES.get(name.lower(), name)
                sym = self._lib.XStringToKeysym(name.encode())
                if not sym:
                    raise LookFailed("no key is named %r" % name)
                keys.append(self._key_of(sym, name))
            held = self._send_keys(keys, True, 0, delay / 2)
            self._send_keys(keys, False, held, delay / 2)

    def type_text(self, text, delay=0.025):
        """Types text key by key as xdotool's type does: each character's
        key (with Shift where it needs it) down and up, delay apart."""
        for char in text:
            point = ord(char)
            if char == "\t":
                sym = _XK_TAB
            elif 0x20 <= point <= 0x7E or 0xA0 <= point <= 0xFF:
                sym = point
            else:
                raise LookFailed("no key of the keyboard types %r" % char)
            code, mask = self._key_of(sym, char)
            if "A" <= char <= "Z":
                mask = _SHIFT_MASK
            self._send_keys([(code, mask)], True, 0, delay / 4)
            self._send_keys([(code, mask)], False, 0, delay / 4)

    def pointer(self):
        """Where the pointer is on the screen."""
        root, child = ctypes.c_ulong(), ctypes.c_ulong()
        x, y, wx, wy, mask = ctypes.c_int(), ctypes.c_int(), ctypes.c_int(), ctypes.c_int(), ctypes.c_uint()
        self._lib.XQueryPointer(self._dpy, self.root, ctypes.byref(root), ctypes.byref(child), ctypes.byref(x),
                                ctypes.byref(y), ctypes.byref(wx), ctypes.byref(wy), ctypes.byref(mask))
        return x.value, y.value

    def move_pointer(self, x, y):
        """Moves the pointer to x, y and returns once the server has it
        there."""
        self._lib.XWarpPointer(self._dpy, 0, self.root, 0, 0, 0, 0, x, y)
        self._lib.XSync(self._dpy, 0)
        if self.pointer() != (x, y):
            raise LookFailed("the pointer did not go to %d, %d" % (x, y))

    def buttons(self, *events):
        """Presses and lets go of mouse buttons: events [(button, pressed)],
        sent together."""
        for button, pressed in events:
            _xtest().XTestFakeButtonEvent(self._dpy, button, pressed, 0)
        self._lib.XFlush(self._dpy)


_tess = None


def _tesseract():
    """tesseract's library with its English model, loaded once per driver:
    the same reader as the tesseract program, without its start-up (the
    model loaded again) on every look."""
    global _tess
    if _tess is None:
        # One thread, as each reader beside the journeys gets; the thread
        # runtime reads this once, when the library loads it.
        limit = os.environ.get("OMP_THREAD_LIMIT")
        os.environ["OMP_THREAD_LIMIT"] = "1"
        try:
            lib = ctypes.CDLL("libtesseract.so.5")
        finally:
            if limit is None:
                del os.environ["OMP_THREAD_LIMIT"]
            else:
                os.environ["OMP_THREAD_LIMIT"] = limit
        lib.TessBaseAPICreate.restype = ctypes.c_void_p
        lib.TessBaseAPIInit3.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_char_p]
        lib.TessBaseAPISetVariable.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_char_p]
        lib.TessBaseAPISetPageSegMode.argtypes = [ctypes.c_void_p, ctypes.c_int]
        lib.TessBaseAPISetImage.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int, ctypes.c_int,
                                            ctypes.c_int, ctypes.c_int]
        lib.TessBaseAPIGetUTF8Text.argtypes = [ctypes.c_void_p]
        lib.TessBaseAPIGetUTF8Text.restype = ctypes.c_void_p
        lib.TessBaseAPIGetTsvText.argtypes = [ctypes.c_void_p, ctypes.c_int]
        lib.TessBaseAPIGetTsvText.restype = ctypes.c_void_p
        lib.TessDeleteText.argtypes = [ctypes.c_void_p]
        lib.TessBaseAPIClear.argtypes = [ctypes.c_void_p]
        lib.TessBaseAPIEnd.argtypes = [ctypes.c_void_p]
        lib.TessBaseAPIDelete.argtypes = [ctypes.c_void_p]
        api = lib.TessBaseAPICreate()
        if lib.TessBaseAPIInit3(api, None, b"eng") != 0:
            raise RuntimeError("tesseract's English model does not load")
        # Its notes on each picture ("Estimating resolution as...") would
        # fill the journey's output.
        lib.TessBaseAPISetVariable(api, b"debug_file", b"/dev/null")

        def unload():
            lib.TessBaseAPIEnd(api)
            lib.TessBaseAPIDelete(api)
        atexit.register(unload)
        _tess = (lib, api)
    return _tess


def read_text(width, height, rgb, psm, tsv=False):
    """What tesseract reads in a picture (rows of RGB bytes joined), in its
    page segmentation mode psm: the text, or with tsv its words with their
    boxes, a row each, as the tesseract program's "tsv" output without the
    header; None when it fails."""
    if len(rgb) != width * height * 3:
        return None  # a box partly off the screen
    lib, api = _tesseract()
    lib.TessBaseAPISetPageSegMode(api, int(psm))
    lib.TessBaseAPISetImage(api, rgb, width, height, 3, width * 3)
    try:
        text = lib.TessBaseAPIGetTsvText(api, 0) if tsv else lib.TessBaseAPIGetUTF8Text(api)
        if not text:
            return None
        try:
            return ctypes.string_at(text).decode(errors="replace")
        finally:
            lib.TessDeleteText(text)
    finally:
        lib.TessBaseAPIClear(api)


class DbShell:
    """db_shell --serve on a library file: one process and one connection
    answering every look of a journey (a process started for each look
    cost more than the look). StepFailed when it fails or does not answer
    within 30 s; the engine's errors come back as StepFailed too."""

    def __init__(self, path, log_path):
        with open(log_path, "ab") as log:
            self.process = _Process([os.path.join(BUILD_DIR, "testing", "db_shell"), "--serve", path],
                                    stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=log,
                                    preexec_fn=_die_with_parent)
        self._pending = b""

    def running(self):
        return self.process.poll() is None

    def ask(self, statement, bound=30.0):
        """The rows a statement gives, as db_shell prints them."""
        sql = (statement.rstrip().rstrip(";") + ";\n").encode()
        deadline = time.monotonic() + bound
        try:
            self.process.stdin.write(b"%d\n" % len(sql) + sql)
            self.process.stdin.flush()
            head = self._read_line(deadline).split()
            status, length = int(head[0]), int(head[1])
            body = self._read(length, deadline).decode(errors="replace")
        except (OSError, ValueError, IndexError) as e:
            raise StepFailed("db_shell: %s" % (e or "no answer"))
        if status != 0:
            raise StepFailed("db_shell: %s" % body.strip())
        return body

    def _fill(self, deadline):
        fd = self.process.stdout.fileno()
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            raise OSError("no answer within the bound")
        got = os.read(fd, 1 << 16)
        if not got:
            raise OSError("it ended (%s)" % self.process.poll())
        self._pending += got

    def _read_line(self, deadline):
        while b"\n" not in self._pending:
            self._fill(deadline)
        line, self._pending = self._pending.split(b"\n", 1)
        return line

    def _read(self, n, deadline):
        while len(self._pending) < n:
            self._fill(deadline)
        data, self._pending = self._pending[:n], self._pending[n:]
        return data

    def close(self):
        """Ends the shell: closing its input ends it, and with it the
        connection."""
        try:
            self.process.stdin.close()
            self.process.wait(10)
        except (OSError, subprocess.TimeoutExpired):
            self.process.kill()
            self.process.wait()
        self.process.stdout.close()


# ---- the world ---------------------------------------------------------------


class World:
    """One journey's world. Steps are its methods."""

    def __init__(self, name, out_dir, bound_s):
        self.name = name
        self.out = out_dir
        self._procs = []
        self._step_no = 0
        self._step_name = None
        self._deadline = time.monotonic() + bound_s
        self._program = None
        self._slower = None
        self._program_starts = 0
        # Every run of the program (of every computer of the world).
        self._program_runs = []
        self._key_cache = None
        self.last_screen = None
        # Short: the program's sockets live below the runtime folder.
        self.private = tempfile.mkdtemp(prefix="nivra-journey-")
        # The library, settings and the cloud's dumps stay for a look after
        # the journey (world/ is laid out as the demo's folder); sockets and
        # temporary files go with it.
        self._make_folders()
        self.display = None
        self._words_read = []
        # Further computers of this world (second_computer).
        self._others = []
        # Where the time goes: steps.log in the journey's folder.
        self._costs = _Costs(os.path.join(out_dir, "steps.log"))
        self._ocr_cache = {}
        # When each window was first seen in its place, and the windows
        # windows() reported last.
        self._first_seen = {}
        self._placed = set()
        # The driver's own connection to the display, and one db_shell on
        # the library file: the looks of a whole journey share them.
        self._xconn = None
        self._db_shell = None

    def _make_folders(self):
        self.folders = {}
        for sub in ("data", "config", "home", "cache", "cloud", "cwd"):
            self.folders[sub] = os.path.join(self.out, "world", sub)
        for sub in ("run", "tmp"):
            self.folders[sub] = os.path.join(self.private, sub)
        for path in self.folders.values():
            os.makedirs(path, exist_ok=True)
            os.chmod(path, 0o700)

    def second_computer(self):
        """Another computer in this world: an X display and window manager,
        data, config and runtime folders and a program of its own, against
        the same demo cloud. Its steps are its methods (start_program,
        sign_in, key, sheets...); its screenshots and logs go to second/, a
        screenshot of it ends each step of the journey, and it ends with
        this world."""
        other = copy.copy(self)
        other.out = os.path.join(self.out, "second")
        other.private = os.path.join(self.private, "second")
        other._program = None
        other._program_starts = 0
        other._key_cache = None
        other._others = []
        other._xconn = None
        other._db_shell = None
        other._first_seen = {}
        other._placed = set()
        os.makedirs(os.path.join(other.out, "world"))
        os.symlink(self.folders["cloud"], os.path.join(other.out, "world", "cloud"))
        other._make_folders()
        other.start_display()
        self._others.append(other)
        return other

    # -- processes

    def _spawn(self, argv, log_name, env=None, pass_fds=(), cwd=None):
        log = open(os.path.join(self.out, log_name), "ab")
        p = _Process(argv, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT, env=env,
                     pass_fds=pass_fds, preexec_fn=_die_with_parent, cwd=cwd or self.folders["cwd"])
        log.close()
        self._procs.append(p)
        return p

    def start_client(self, argv, log_name):
        """Starts an outside program the journey talks to through its
        standard input and output, in text lines (a client of the program's
        own interfaces); what it says on standard error goes to log_name.
        It ends with the world."""
        log = open(os.path.join(self.out, log_name), "ab")
        p = _Process(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=log, text=True,
                     env=self._base_env(), preexec_fn=_die_with_parent, cwd=self.folders["cwd"])
        log.close()
        self._procs.append(p)
        return p

    def _base_env(self):
        env = {k: v for k, v in os.environ.items()
               if k not in ("WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "QT_QPA_PLATFORM",
                            "SESSION_MANAGER", "XAUTHORITY", "DESKTOP_SESSION", "XDG_CURRENT_DESKTOP")}
        env.update({
            "DISPLAY": ":%d" % self.display,
            "HOME": self.folders["home"],
            "XDG_CONFIG_HOME": self.folders["config"],
            "XDG_DATA_HOME": self.folders["home"],
            "XDG_CACHE_HOME": self.folders["cache"],
            "XDG_RUNTIME_DIR": self.folders["run"],
            "TMPDIR": self.folders["tmp"],
            "LC_ALL": "C.UTF-8",
        })
        return env

    def start_display(self):
        """A bare X server on a display no one uses, with openbox on it:
        Xvfb, or with NIVRA_JOURNEY_SERVER=Xephyr a window on the desktop
        to watch the journey in."""
        read_end, write_end = os.pipe()
        if os.environ.get("NIVRA_JOURNEY_SERVER") == "Xephyr":
            screen = ["-screen", "%dx%d" % (SCREEN_WIDTH, SCREEN_HEIGHT)]
        else:
            screen = ["-screen", "0", "%dx%dx24" % (SCREEN_WIDTH, SCREEN_HEIGHT)]
        xvfb = self._spawn([os.environ.get("NIVRA_JOURNEY_SERVER", "Xvfb"), "-displayfd", str(write_end)] + screen +
                           # A key the driver holds down longer than it means to,
                           # behind other work on a busy machine, must not
                           # repeat: a person's keys do not.
                           ["-dpi", "96", "-nolisten", "tcp", "-noreset", "-ardelay", "10000"], "xvfb.log",
                           pass_fds=(write_end,))
        os.close(write_end)
        number = b""
        # Xvfb tries the displays in use one after the other before it
        # answers; on a busy machine that takes a while.
        deadline = time.monotonic() + 60
        os.set_blocking(read_end, False)
        while not number.endswith(b"\n"):
            if time.monotonic() > deadline or xvfb.poll() is not None:
                raise StepFailed("Xvfb did not start (see xvfb.log)")
            try:
                got = os.read(read_end, 16)
            except BlockingIOError:
                time.sleep(0.02)
                continue
            if not got:
                raise StepFailed("Xvfb closed its display pipe (see xvfb.log)")
            number += got
        os.close(read_end)
        self.display = int(number)
        env = self._base_env()
        self._spawn(["openbox", "--sm-disable", "--config-file",
                     os.path.join(os.path.dirname(__file__), "openbox-rc.xml")], "openbox.log", env=env)
        self.wait_for("the window manager runs", lambda: self._xc().window_manager_runs(), bound=20)

    def start_cloud(self):
        """The demo cloud with the demo account, as `make run` starts it; on
        a state folder it served from before, it goes on from its state."""
        state = self.folders["cloud"]
        env_file = os.path.join(state, "cloud.env")
        # The cloud writes it anew once it serves.
        if os.path.exists(env_file):
            os.remove(env_file)
        self._cloud = self._spawn([os.path.join(BUILD_DIR, "testing", "demo_cloud"), state], "demo_cloud.log")
        # A program that ended before is no failure of the cloud's start.
        program, self._program = self._program, None
        try:
            self.wait_for("the demo cloud serves",
                          lambda: os.path.exists(env_file) and os.path.getsize(env_file) > 0, bound=20)
        finally:
            self._program = program
        with open(os.path.join(self.out, "demo_cloud.log"), encoding="utf-8", errors="replace") as f:
            log = f.read()
        self.demo_email = re.search(r"e-mail:\s+(\S+)", log).group(1)
        self.demo_password = re.search(r"password:\s+(\S+)", log).group(1)

    def start_program(self, args=(), program=None, cwd=None):
        """Starts build/bin/nivra (or program, as a desktop shortcut names it)
        as `make run` does (scripts/demo-env.sh gives it the demo's
        environment), in cwd when given, and waits for its window."""
        self._program_starts += 1
        with open(os.path.join(self.out, "program.log"), "ab") as log:
            log.write(b"==== start %d\n" % self._program_starts)
        self._program = self._spawn(["bash", os.path.join(SOURCE_DIR, "scripts", "demo-env.sh"),
                                     os.path.join(self.out, "world"),
                                     program or os.path.join(BUILD_DIR, "bin", "nivra")] +
                                    list(args), "program.log", env=self._base_env(), cwd=cwd)
        self._program_runs.append(self._program)
        window = self.wait_for("the program's window shows", self.main_window, bound=30 + SLACK_S)
        # A slow start lists the window before it paints it: its place shows
        # the black screen below, and the next step's bound would run while
        # the program cannot take a click yet.
        across = _on_screen((window[2], window[3] + window[5] // 2, window[4], 1))
        self.wait_for("the program's window drawn", lambda: self.grab(across).row_pixels(),
                      until=lambda row: any(p != (0, 0, 0) for p in row), bound=30 + SLACK_S)

    def slow_down(self, percent=SLOW_PERCENT):
        """Holds the running program to percent of one core from now until
        it ends: keys and clicks then arrive while it is still busy with the
        last ones."""
        if shutil.which("cpulimit") is None:
            raise StepFailed("cpulimit is missing (scripts/install-deps.sh installs it)")
        self.full_speed()
        # The same slow machine for a slower build: its share grows with it.
        percent = min(100, round(percent * SLOWDOWN))
        self._slower = self.start_helper(["cpulimit", "--quiet", "--lazy", "--limit=%d" % percent,
                                          "--pid=%d" % self._program.pid], "slow_machine.log")

    def slowed(self):
        """Whether the program is held to a part of a core now."""
        return self._slower is not None

    def full_speed(self):
        """Lets the program run at the machine's speed again."""
        slower, self._slower = self._slower, None
        if slower is not None and slower.poll() is None:
            # cpulimit lets the program go on (SIGCONT) as it ends.
            slower.terminate()
            slower.wait(10)

    def start_demo(self):
        """Runs scripts/run-demo.sh as `make run` does, on this world's
        folder (laid out as the demo's): it starts the demo cloud, then the
        program, and stops the cloud when the program ends. The program's
        steps then work on the program it started; waits for its window."""
        self._program_starts += 1
        with open(os.path.join(self.out, "program.log"), "ab") as log:
            log.write(b"==== start %d (run-demo.sh)\n" % self._program_starts)
        # The last run's end is no failure of this one's waits.
        self._program = None
        env = self._base_env()
        env["NIVRA_DEMO_DIR"] = os.path.join(self.out, "world")
        script = self._spawn(["bash", os.path.join(SOURCE_DIR, "scripts", "run-demo.sh"), BUILD_DIR], "program.log",
                             env=env)

        def started():
            if script.poll() is not None:
                raise StepFailed("run-demo.sh ended with %d (see program.log)" % script.returncode)
            found = {}
            for pid in _descendants(script.pid):
                try:
                    name = os.path.basename(os.readlink("/proc/%d/exe" % pid))
                except OSError:
                    continue
                # nivra becomes the program itself (the same process).
                found["nivra" if name in ("nivra", "nivra-app") else name] = pid
            return found if "nivra" in found and "demo_cloud" in found else None
        found = self.wait_for("run-demo.sh starts the demo cloud and the program", started, bound=30 + SLACK_S)
        with open(os.path.join(self.out, "program.log"), encoding="utf-8", errors="replace") as f:
            log = f.read()
        self.demo_email = re.findall(r"e-mail:\s+(\S+)", log)[-1]
        self.demo_password = re.findall(r"password:\s+(\S+)", log)[-1]
        self._cloud = _Started(found["demo_cloud"])
        self._program = _ScriptRun(script, found["nivra"])
        self._program_runs.append(self._program)
        self.wait_for("the program's window shows", self.main_window, bound=30 + SLACK_S)

    def start_helper(self, argv, log_name, cwd=None):
        """Starts a helper of the journey (a fake peer, a second program), in
        cwd when given; it ends with the world at the latest, and its output
        goes to log_name."""
        return self._spawn(argv, log_name, env=self._base_env(), cwd=cwd)

    def demo_command(self, argv):
        """argv run with the demo's environment, as the program gets it."""
        return ["bash", os.path.join(SOURCE_DIR, "scripts", "demo-env.sh"), os.path.join(self.out, "world")] + argv

    def program_running(self):
        return self._program is not None and self._program.poll() is None

    def program_end(self):
        """How the last program ended, in words."""
        code = self._program.poll()
        if code is None:
            return "still runs"
        if code < 0:
            return "was killed by %s" % signal.Signals(-code).name
        return "ended with exit code %d" % code

    def close_program(self, how="alt+F4", confirm_uploads=False):
        """Closes the main window as a person does, and waits for the end.
        With confirm_uploads, a box asking about sheets not yet uploaded
        (made since the last sync) is answered with OK."""
        self.key(how)
        self.wait_for_program_end(confirm_uploads)

    def wait_for_program_end(self, confirm_uploads=False):
        """Waits for the end of a program asked to close, and for exit code
        0; with confirm_uploads, a box asking about uploads is answered with
        OK."""
        asked = self.wait_for("the program to end" + (" or to ask about its uploads" if confirm_uploads else ""),
                              lambda: not self.program_running()
                              or (confirm_uploads and self.window_titled("Uploads in Progress")),
                              bound=30 + SLACK_S)
        if asked is not True:
            # OK is the button before Cancel, which has the focus.
            self.key("shift+Tab", "Return")
            self.wait_for("the program ends", lambda: not self.program_running(), bound=30 + SLACK_S)
        if self._program.returncode != 0:
            raise StepFailed("the program %s" % self.program_end())

    def kill_program(self):
        """Kills the program with SIGKILL, as a crash or a power cut ends
        it: nothing of it runs its shut-down. Waits for its end and for its
        helpers (the web engine's), which end when they lose it."""
        helpers = _descendants(self._program.pid)
        self._program.send_signal(signal.SIGKILL)
        self.wait_for("the program ends", lambda: not self.program_running(), bound=10)
        deadline = time.monotonic() + 10 + SLACK_S
        while [p for p in helpers if os.path.exists("/proc/%d" % p)]:
            if time.monotonic() > deadline:
                raise StepFailed("the program's helpers outlive it: %s" % sorted(helpers))
            time.sleep(0.1)

    def close_program_by_button(self, reveal_x=None):
        """Closes the main window with the close button of its menu bar,
        which shows when the pointer nears the window's top edge, and waits
        for the end. reveal_x: where (from the window's left) the pointer
        first comes to the top edge, to bring the bar out there."""
        lay = self.layout()
        point = (lay.x + lay.width - MENU_BAR_BUTTON_W // 2, lay.y + MENU_BAR_H // 2)
        before = self.rows((point[0] - 8, point[1] - 8, 16, 16))
        self.move_mouse(*((lay.x + reveal_x, lay.y + 5) if reveal_x is not None else point))
        # Shown, and still: the bar slides in.
        seen = [before]

        def probe():
            seen.append(self.rows((point[0] - 8, point[1] - 8, 16, 16)))
            return seen[-1] != before and seen[-1] == seen[-2]
        self.wait_for("the menu bar's close button", probe, bound=5 + SLACK_S, every=0.1)
        self.click(*point)
        self.wait_for("the program ends", lambda: not self.program_running(), bound=30 + SLACK_S)
        if self._program.returncode != 0:
            raise StepFailed("the program %s" % self.program_end())

    def end(self):
        # The driver's looks end before what they look at: Xlib ends a
        # process whose display went away.
        for world in [self] + self._others:
            world._end_looks()
        # Whatever the started processes started in turn (the web engine's
        # helpers) ends with them.
        offspring = set()
        for p in self._procs:
            offspring |= _descendants(p.pid)
        # The programs first, gently: they save and stop their sync in order.
        for world in [self] + self._others:
            if world.program_running():
                world._program.terminate()
        for world in [self] + self._others:
            if world._program is None:
                continue
            try:
                world._program.wait(20)
            except subprocess.TimeoutExpired:
                pass
        for p in reversed(self._procs):
            if p.poll() is None:
                p.terminate()
        for p in reversed(self._procs):
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        deadline = time.monotonic() + 10
        while offspring and time.monotonic() < deadline:
            offspring = {pid for pid in offspring if os.path.exists("/proc/%d" % pid)}
            for pid in offspring:
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            time.sleep(0.05)
        shutil.rmtree(self.private, ignore_errors=True)

    def _end_looks(self):
        if self._xconn is not None:
            self._xconn.close()
            self._xconn = None
        self._end_db_shell()

    # -- waiting

    def wait_for(self, what, probe, until=bool, bound=10.0, every=0.3):
        """Polls probe until until(result) holds; returns the result. Fails
        after bound seconds (or at the journey's bound) with what it saw
        last."""
        started = time.monotonic()
        deadline = min(started + bound, self._deadline)
        seen = None
        while True:
            # Fails only on a look that began after the deadline: on a busy
            # machine one look can take most of the bound, and what it saw
            # is what the screen held when it began.
            looked_at = time.monotonic()
            # Ended before this look: the look saw what the end left (a
            # program that ends while it is looked at may be what the probe
            # waits for).
            ended = self._program is not None and self._program.poll() is not None
            try:
                seen = probe()
            except StepFailed:
                raise
            except Exception as e:  # a probe that cannot look yet
                seen = "%s: %s" % (type(e).__name__, e)
            else:
                if until(seen):
                    return seen
            if ended and what != "the program ends":
                raise StepFailed("%s: the program %s while waiting; last saw %s"
                                 % (what, self.program_end(), _short(seen)))
            if looked_at > deadline:
                journey_end = self._deadline <= looked_at
                raise StepFailed("%s: not within %.1f s%s; last saw %s"
                                 % (what, bound, " (the journey's bound ran out)" if journey_end else "",
                                    _short(seen)))
            # A long wait looks less often: each look costs the machine that
            # the program shares with the journeys beside it.
            waited = time.monotonic() - started
            time.sleep(every if waited < 5 else max(every, min(2.0, waited / 10)))

    def check(self, ok, what):
        """A judgement that needs no waiting: fails the step with what when
        ok is false."""
        if not ok:
            raise StepFailed(what)

    # -- X

    @_timed("tool")
    def _tool(self, argv, check=True):
        r = subprocess.run(argv, env=self._base_env(), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           timeout=20)
        if check and r.returncode != 0:
            raise StepFailed("%s failed: %s" % (" ".join(argv), r.stderr.decode(errors="replace").strip()))
        return r.stdout.decode(errors="replace")

    def _xc(self):
        if self._xconn is None:
            self._xconn = XConnection(self.display)
        return self._xconn

    @_timed("list")
    def windows(self):
        """The program's visible top-level windows: [(id, title, x, y, w, h)].
        A window shows once two looks at least PLACED_S apart saw it in the
        same place: the window manager shows a new window at the screen's
        corner for a moment before it places it."""
        if not self.program_running():
            return []
        now = time.monotonic()
        found = self._xc().windows_of(self._program.pid)
        seen, self._first_seen = self._first_seen, {}
        placed = []
        for window in found:
            first = seen.get(window[0])
            if first is None or first[0] != window[2:6]:
                first = (window[2:6], now)
            self._first_seen[window[0]] = first
            if now - first[1] >= PLACED_S:
                placed.append(window)
            elif window[0] in self._placed:
                # Moved after it was placed: it shows where it is.
                placed.append(window)
        self._placed = {window[0] for window in placed}
        return placed

    @_timed("list")
    def menus(self):
        """The program's shown menus (and tooltips), as windows()."""
        if not self.program_running():
            return []
        return self._xc().windows_of(self._program.pid, menus=True)

    def main_window(self):
        for w in self.windows():
            if w[1] == "Nivra" and w[4] > 400:
                return w
        return None

    def popup_showing(self, *words):
        """The program's small window (a menu, wherever it opened: a busy
        window manager can leave the program believing its dialog is
        elsewhere) whose picture shows every one of words; None while none
        does."""
        for found in self.windows():
            if found[4] > 600 or found[5] > 600:
                continue
            try:
                shown = self.text_in((0, 0, found[4], found[5]), self.window_picture(found)).lower()
            except LookFailed:  # it closed while looked at
                continue
            if all(word.lower() in shown for word in words):
                return found
        return None

    def window_titled(self, title):
        for w in self.windows():
            if w[1] == title:
                return w
        return None

    def now(self, window):
        """window (one of windows()) where it is now, None once it is gone:
        a window can move after it first shows (a dialog seen at the
        screen's corner while the window manager places it)."""
        for w in self.windows():
            if w[0] == window[0]:
                return w
        return None

    def active_window(self):
        """The id of the window the window manager made active; None when
        there is none."""
        return self._xc().active_window()

    def active_window_title(self):
        active = self.active_window()
        return self._xc().window_name(active) if active else ""

    @_timed("input")
    def _input(self, send):
        """send(the X connection): input through the driver's own
        connection; a refusal of the server fails the step."""
        try:
            send(self._xc())
        except LookFailed as e:
            raise StepFailed("input: %s" % e)

    def key(self, *keys):
        """Presses keys as a person does: 'ctrl+n', 'Return', 'alt+F4'."""
        self._input(lambda xc: xc.press_keys(keys))

    def type(self, text):
        """Types text key by key; '\\n' presses Enter."""
        for i, line in enumerate(text.split("\n")):
            if i:
                self.key("Return")
            if line:
                self._input(lambda xc: xc.type_text(line))

    def click(self, x, y, button=1):
        def send(xc):
            xc.move_pointer(x, y)
            xc.buttons((button, True), (button, False))
        self._input(send)
        # xdotool's pause after a click: what follows comes as late as it
        # did.
        time.sleep(CLICK_PAUSE_S)

    def scroll(self, clicks):
        """Turns the mouse wheel where the pointer is: clicks notches down
        (up when negative)."""
        button = 5 if clicks > 0 else 4
        for _ in range(abs(clicks)):
            self._input(lambda xc: xc.buttons((button, True), (button, False)))
            time.sleep(CLICK_PAUSE_S)

    def move_mouse(self, x, y):
        self._input(lambda xc: xc.move_pointer(x, y))

    def double_click(self, x, y):
        """Two clicks the X server takes at once. It stamps each press with
        the time it reads it: clicks sent apart are split into two single
        clicks when the driver or the server stalls between them on a busy
        machine (a hand's presses carry their own times)."""
        def send(xc):
            xc.move_pointer(x, y)
            xc.buttons((1, True), (1, False), (1, True), (1, False))
        self._input(send)

    def drag(self, start, end, steps=10):
        """Presses the left button at start, moves to end in steps and lets
        go, as a hand drags: a step at a time, not all at once."""
        def press(xc):
            xc.move_pointer(*start)
            xc.buttons((1, True))
        self._input(press)
        for k in range(1, steps + 1):
            time.sleep(DRAG_STEP_S)
            self.move_mouse(start[0] + (end[0] - start[0]) * k // steps, start[1] + (end[1] - start[1]) * k // steps)
        time.sleep(DRAG_STEP_S)
        self._input(lambda xc: xc.buttons((1, False)))

    @_timed("grab")
    def screen(self):
        """The screen as the server shows it: one GetImage of the root
        window. (A window's own picture is another look: window_picture.)"""
        self.last_screen = self._xc().image(self._xc().root, 0, 0, SCREEN_WIDTH, SCREEN_HEIGHT)
        return self.last_screen

    @_timed("grab")
    def grab(self, box):
        """A picture of box (inside the screen) by itself, its pixels from
        0, 0: a smaller look than the whole screen's, for probes that
        poll."""
        return self._xc().image(self._xc().root, *box)

    def pixel(self, x, y):
        """The colour of one point of the screen."""
        return self.grab((x, y, 1, 1)).pixel(0, 0)

    def rows(self, box):
        """The RGB rows of box (inside the screen), grabbed by themselves."""
        return self.grab(box).rgb_rows()

    def window_screen(self):
        """The screen with every window of the program drawn from the
        window's own picture, largest first: the picture of the whole
        screen alone shows some windows of this bare X server (menus,
        dialogs) as black boxes."""
        screen = self.screen()
        shots = []
        # The screen's picture shows the main window as it is; the others
        # come from their own pictures.
        windows = self.windows()
        named = [w for w in windows if w[1] == "Nivra"]
        main = max(named, key=lambda w: w[4] * w[5]) if named else None
        for window in [w for w in windows if w is not main]:
            try:
                shot = self._xc().window_image(window[0])
            except LookFailed:  # it went while looked at
                continue
            shots.append((shot.width * shot.height, shot, max(window[2], 0), max(window[3], 0)))
        for _, shot, x, y in sorted(shots, key=lambda s: -s[0]):
            screen.paste(shot, x, y)
        self.last_screen = screen
        return screen

    @_timed("shot")
    def screenshot(self, label):
        path = os.path.join(self.out, "%02d-%s.png" % (self._step_no, label))
        self.window_screen().save_png(path)
        return path

    # -- steps

    def step(self, name):
        """Ends the step before (its screenshot) and begins this one."""
        self._end_step()
        self._step_no += 1
        self._step_name = name
        self._costs.begin(self._step_no, name, self._tree_pids())
        print("step %d: %s" % (self._step_no, name), flush=True)

    def _tree_pids(self):
        pids = set()
        for p in self._procs:
            pids.add(p.pid)
            pids |= _descendants(p.pid)
        return pids

    def _end_step(self, failed=False):
        if self._step_name is not None and self.display is not None:
            try:
                self.screenshot(_slug(self._step_name) + ("-FAILED" if failed else ""))
            except Exception as e:  # the screen itself may be gone
                print("  (no screenshot: %s)" % e, flush=True)
            for other in self._others:
                other._step_no = self._step_no
                try:
                    other.screenshot(_slug(self._step_name) + ("-FAILED" if failed else ""))
                except Exception as e:
                    print("  (no screenshot of the second computer: %s)" % e, flush=True)
        self._step_name = None

    # -- what the screen shows

    def layout(self):
        # A window that closes while the driver walks the windows (a menu that
        # just went) makes one look come back empty.
        for _ in range(3):
            w = self.main_window()
            if w is not None:
                return Layout(*w[2:6])
            time.sleep(0.1)
        if self._program is not None and self._program.poll() is not None:
            raise StepFailed("the main window is not shown: the program %s" % self.program_end())
        raise StepFailed("the main window is not shown")

    def text_in(self, box, screen=None):
        """The text the screen shows in box, read by tesseract (an outside
        reader of the pixels) from a picture twice the size."""
        if screen is None:
            box = _on_screen(box)
            return self._ocr(self.grab(box), (0, 0, box[2], box[3]), "6")
        return self._ocr(screen, box, "6")

    def _ocr(self, screen, box, psm, scale=2, tsv=False, invert=False):
        """What tesseract reads in box of screen, in its page mode psm, from
        a picture scale times the size. The same pixels read the same: a
        picture read before is not read again."""
        rows = screen.rgb_rows(*box)
        key = hashlib.sha1(b"".join(rows) + repr((box[2], psm, scale, tsv, invert)).encode()).digest()
        if key in self._ocr_cache:
            return self._ocr_cache[key]
        started, cpu = time.monotonic(), _own_cpu_s()
        width, height, rows = screen.rgb_image(box, scale=scale, invert=invert)
        read = read_text(width, height, b"".join(rows), psm, tsv)
        self._costs.count("ocr", time.monotonic() - started, _own_cpu_s() - cpu, width * height)
        if read is None:
            return ""
        if len(self._ocr_cache) > 200:
            self._ocr_cache.clear()
        self._ocr_cache[key] = read
        return read

    def word_boxes(self, box, screen=None):
        """The words the screen shows in box, read by tesseract as sparse
        text (controls here and there, as windows show them), each with its
        box on the screen: [(word, (left, top, width, height), line)], line
        telling the reader's lines apart."""
        if screen is None:
            box = _on_screen(box)
            screen, read = self.grab(box), (0, 0, box[2], box[3])
        else:
            read = box
        left, top = box[0], box[1]
        found = []
        self._words_read = []
        for row in self._ocr(screen, read, "11", tsv=True).splitlines():
            cols = row.split("\t")
            if len(cols) < 12 or not cols[11].strip():
                continue
            x, y, width, height = (int(v) for v in cols[6:10])
            found.append((cols[11].strip(), (left + x // 2, top + y // 2, (width + 1) // 2, (height + 1) // 2),
                          tuple(cols[2:5])))
            self._words_read.append(cols[11].strip())
        return found

    def find_phrase(self, box, text, screen=None):
        """The box on the screen of the first run of words in box that
        reads as text (compared as has_words compares), on one line of the
        reader; None when the screen does not show it. The reader glues a
        check box or an icon to the word beside it, so the first word may
        end a longer one and the last may begin one."""
        wanted = _words(text).split()
        lines = {}
        for word, wbox, line in self.word_boxes(box, screen):
            for part in _words(word).split():
                lines.setdefault(line, []).append((part, wbox))
        for parts in lines.values():
            for i in range(len(parts) - len(wanted) + 1):
                run = [p for p, _ in parts[i:i + len(wanted)]]
                last = len(wanted) - 1
                if all(run[k] == wanted[k] or (k == 0 and run[k].endswith(wanted[k])) or
                       (k == last and run[k].startswith(wanted[k])) for k in range(len(wanted))):
                    boxes = [b for _, b in parts[i:i + len(wanted)]]
                    x0, y0 = min(b[0] for b in boxes), min(b[1] for b in boxes)
                    x1 = max(b[0] + b[2] for b in boxes)
                    y1 = max(b[1] + b[3] for b in boxes)
                    return (x0, y0, x1 - x0, y1 - y0)
        return None

    def find_button(self, box, caption, colour, screen=None):
        """The box of a button inside box that is filled with colour (a run
        of at least 40 such pixels side by side) and shows caption; None
        when there is none. The reader misses captions on a filled button
        in the whole screen's picture, so each button's caption is read by
        itself (inverted when it is lighter than the fill)."""
        screen = screen or self.screen()
        invert = sum(colour) / 3 < 160

        def near(p):
            return all(abs(p[k] - colour[k]) <= 12 for k in range(3))

        self._words_read = []
        searches = [box]
        while searches:
            left, top, width, height = searches.pop(0)
            right, bottom = min(left + width, screen.width), min(top + height, screen.height)
            if right - left < 40 or bottom <= top:
                continue
            block = screen.find_block(colour, (left, top, right - left, bottom - top), 40, tolerance=12)
            if block is None:
                continue
            # Its height down the left edge, where no caption is.
            x, end = block[0] + 2, block[1]
            while end + 1 < bottom and near(screen.pixel(x, end + 1)):
                end += 1
            button = (block[0], block[1], block[2], end - block[1] + 1)
            # A band lower than a line of text (a rule, a progress bar) has
            # no caption: the reader spends seconds on such a strip.
            if button[3] >= MIN_CAPTION_H:
                read = self._ocr(screen, button, "7", scale=3, invert=invert).strip()
                self._words_read.append(read)
                if has_words(read, caption):
                    return button
            # On: right of it in its band, then below the band.
            searches.insert(0, (button[0] + button[2], button[1], right - button[0] - button[2], button[3]))
            searches.insert(1, (left, end + 1, right - left, bottom - end - 1))
        return None

    def click_button(self, box, caption, colour, window=None, bound=5 + SLACK_S):
        """Waits for the button of that colour and caption in box (or in
        window's own picture) and clicks its middle; returns its box. The
        pointer leaves for a corner first: a button under it changes its
        fill."""
        self.move_mouse(5, SCREEN_HEIGHT - 5)

        def probe():
            if window is None:
                return self.find_button(box, caption, colour)
            placed = self.now(window)
            if placed is None:
                return None
            found = self.find_button((0, 0, placed[4], placed[5]), caption, colour, self.window_picture(placed))
            return found and (found[0] + placed[2], found[1] + placed[3], found[2], found[3])
        found = self.wait_for("the button %r" % caption, lambda: probe() or " ".join(self._words_read),
                              until=lambda seen: isinstance(seen, tuple), bound=bound)
        self.click(*centre(found))
        return found

    @_timed("window")
    def window_picture(self, window):
        """A picture of one window (one of windows()) by itself: the
        screen's picture shows the program's message boxes, drawn with an
        alpha channel and no compositor, as black boxes. LookFailed when
        the window went."""
        return self._xc().window_image(window[0])

    def find_phrase_in(self, window, text):
        """find_phrase over a window's own picture; the box is on the
        screen."""
        window = self.now(window) or window
        found = self.find_phrase((0, 0, window[4], window[5]), text, self.window_picture(window))
        return found and (found[0] + window[2], found[1] + window[3], found[2], found[3])

    def click_phrase(self, box, text, window=None, bound=5 + SLACK_S):
        """Waits until the screen shows text in box (or window shows it)
        and clicks its middle (a button's caption, a check box's or a row's
        label); returns the text's box."""
        if window is None:
            probe = lambda: self.find_phrase(box, text)
        else:
            probe = lambda: self.find_phrase_in(window, text)
        # What the reader saw goes into the failure.
        found = self.wait_for("%r on the screen" % text, lambda: probe() or " ".join(self._words_read),
                              until=lambda seen: isinstance(seen, tuple), bound=bound)
        self.click(*centre(found))
        return found

    def clipboard(self):
        """What the clipboard holds as text, read by xclip as another
        program reads it."""
        return self._tool(["xclip", "-o", "-selection", "clipboard"], check=False)

    def new_folder(self, name):
        """Shift+Ctrl+N makes a folder and opens its name for editing;
        typing names it. Returns the folder's row in the library."""
        count = len(self.folders_in_library())
        self.key("shift+ctrl+n")
        self.wait_for("a new folder in the library", lambda: len(self.folders_in_library()),
                      until=lambda n: n == count + 1, bound=5 + SLACK_S)
        self.wait_for("the folder's name open for editing", lambda: [x for x in self.windows() if x[1] != "Nivra"],
                      bound=5 + SLACK_S)
        self.key("ctrl+a")
        self.type(name + "\n")
        self.wait_for("the folder's name editor to close", lambda: [x for x in self.windows() if x[1] != "Nivra"],
                      until=lambda others: not others, bound=5 + SLACK_S)
        folder = self.wait_for("the folder's name in the library",
                               lambda: [f for f in self.folders_in_library() if f["title"] == name],
                               bound=5 + SLACK_S)[0]
        # Named, the folder moves to its place among the others, and the
        # tree takes no click while its rows move.
        lay = self.layout()
        self.wait_still((lay.x, lay.y + TREE_HEADER, LIBRARY_WIDTH - SHEET_LIST_WIDTH, lay.height - TREE_HEADER - 40),
                        "the folder tree to stop moving")
        return folder

    def again_until(self, act, what, probe, until=bool):
        """Acts and waits for what it should show; acts again when nothing
        came, as a person does: a double-click on a busy machine may come
        apart into two clicks."""
        for attempt in range(3):
            act()
            try:
                return self.wait_for(what, probe, until=until, bound=3 if attempt < 2 else 5 + SLACK_S)
            except StepFailed:
                if attempt == 2:
                    raise

    def wait_still(self, box, what):
        """Waits until two looks at box a moment apart show the same."""
        last = [self.rows(box)]

        def same():
            was = last[0]
            last[0] = self.rows(box)
            return last[0] == was

        self.wait_for(what, same, bound=5 + SLACK_S, every=0.3)


    def start_signed_in(self):
        """Starts the program, signs in with the demo account and waits for
        the idea page; returns the window's layout."""
        self.start_program()
        self.sign_in()
        lay = self.layout()
        self.wait_for("the idea page", self.tavlo_controls, bound=10 + SLACK_S)
        return lay

    def look_elsewhere(self):
        """Switches to another program and back, as a person does who looks
        at something else for a moment: leaving, the program sends what was
        written; coming back, it asks the cloud for news."""
        elsewhere = self.start_helper(["xlogo"], "elsewhere.log")
        self.wait_for("another program's window in front", self.active_window_title,
                      until=lambda title: title == "xlogo", bound=10 + SLACK_S)
        elsewhere.terminate()
        elsewhere.wait(10)
        self.wait_for("the program's window in front again", self.active_window_title,
                      until=lambda title: title == "Nivra", bound=10 + SLACK_S)

    def sheet_text(self, sheet):
        """The text the library holds for sheet (a row of sheets())."""
        return self.sheets("guid = '%s'" % sheet["guid"])[0]["content"]

    def text_is(self, sheet, what, expected):
        """Waits until the library holds expected as the text of sheet,
        within the save delay."""
        self.wait_for("the library holds %s" % what, lambda: self.sheet_text(sheet),
                      until=lambda content: content == expected, bound=SAVE_DELAY_S + SLACK_S)

    def card_of(self, title):
        """The index of the sheet list's card that shows title, once it
        shows; the pointer leaves the list first (a card under it grows)."""
        lay = self.layout()
        self.move_mouse(lay.x + 5, lay.y + lay.height - 5)
        return self.wait_for("the card of %r in the list" % title, lambda: self.card_showing(title),
                             until=lambda index: index is not None, bound=5 + SLACK_S)

    def choose_on_card(self, title, *items):
        """Right-clicks the card that shows title and goes through its
        menu's items."""
        box = self.layout().card(self.card_of(title))
        self.context_menu((box[0] + 40, box[1] + 30), *items)

    def open_tag_dialog(self, title):
        """Opens the tag dialog through the menu of the card that shows
        title (Add Tag, Manage Tags); returns its window."""
        self.choose_on_card(title, "Add Tag", "Manage Tags")
        return self.wait_for("the tag dialog", lambda: self.window_titled("Manage Tags"), bound=5 + SLACK_S)

    def add_tag(self, dialog, title):
        """Adds the tag title in the tag dialog with its + button, and
        waits for it in the library."""
        dialog = self.now(dialog) or dialog
        self.click(dialog[2] + dialog[4] - TAG_ADD_X, dialog[3] + TAG_DIALOG_BAND + TAG_ADD_Y)
        self.wait_for("the new tag's name field and its Cancel button",
                      lambda: self.find_phrase_in(dialog, "Cancel"), bound=5 + SLACK_S)
        self.wait_for_caret(window=dialog)
        self.type(title + "\n")
        self.wait_for("the tag %r in the library" % title,
                      lambda: self.sql_json("SELECT json_group_array(title) FROM tags") or [],
                      until=lambda titles: title in titles, bound=5 + SLACK_S)

    def close_by_button(self, window):
        """Closes a dialog with the close button at the right end of its
        title band, and waits until it is gone."""
        window = self.now(window) or window
        self.click(window[2] + window[4] - 22, window[3] + 13)
        self.wait_for("the %r window to close" % window[1], lambda: [x for x in self.windows() if x[0] == window[0]],
                      until=lambda left: not left, bound=5 + SLACK_S)

    def cards_text(self, count=None):
        """The texts the sheet list's cards show, from the top (the cards the
        window has room for, or count)."""
        lay = self.layout()
        screen = self.screen()
        n = count or (lay.height - CARD_TOP) // CARD_ROW
        return [self.text_in(lay.card(i), screen) for i in range(n)]

    def wait_for_card(self, title, bound=5 + SLACK_S):
        """Waits for a card of the sheet list that shows title, the pointer
        out of the way (a card under it grows); its index."""
        lay = self.layout()
        self.move_mouse(lay.x + 5, lay.y + lay.height - 5)
        return self.wait_for("the card of %r in the list" % title, lambda: self.card_showing(title),
                             until=lambda index: index is not None, bound=bound)

    def card_showing(self, text):
        """The index of the first card of the sheet list that shows text;
        None when none does. The gaps between words aside: the reader
        joins a card title's bold one-letter word to the next ("Asmall")."""
        lay = self.layout()
        screen = self.screen()
        for i in range((lay.height - CARD_TOP) // CARD_ROW):
            if _words(text).replace(" ", "") in _words(self.text_in(lay.card(i), screen)).replace(" ", ""):
                return i
        return None

    def write_new_sheet(self, text):
        """Presses Ctrl+N, clicks into the new sheet once the library holds
        it, types text once the caret shows and waits until the library
        holds the text; returns the sheet's row."""
        lay = self.layout()
        before = {s["guid"] for s in self.sheets()}
        self.key("ctrl+n")
        made = self.wait_for("a new empty sheet in the library",
                             lambda: [s for s in self.sheets() if s["guid"] not in before],
                             until=lambda rows: len(rows) == 1 and rows[0]["content"] == "", bound=5 + SLACK_S)[0]
        # Made on the idea page, the sheet is in the library before the page
        # gives way to it: a click there would hit a topic card.
        self.idea_page_gone()
        self.click(*lay.editor())
        box = lay.editor_box()
        self.wait_for_caret((box[0], box[1], box[2], box[3] // 3))
        self.type(text)
        return self.wait_for("the text in the library", lambda: self.sheets("guid = '%s'" % made["guid"])[0],
                             until=lambda row: row["content"] == text, bound=SAVE_DELAY_S + SLACK_S)

    def perform(self, typing):
        """Types the pieces of marked_paragraphs (or a list like it)."""
        for kind, value in typing:
            if kind == "type":
                self.type(value)
            else:
                self.key(value)

    def sign_in(self):
        """Signs in with the demo account by typing, as a new user does, and
        waits for the library's first sync."""
        lay = self.layout()
        self.click(*lay.sign_in_row(0))
        self.type(self.demo_email)
        self.click(*lay.sign_in_row(1))
        self.wait_for("the password field", lambda: self.pixel(*lay.sign_in_button_probe(2)),
                      until=lambda p: p == SIGN_IN_BUTTON_DISABLED, bound=10 + SLACK_S)
        self.wait_for_password_field(lay)
        self.type(self.demo_password)
        self.wait_for("the sign-in button to take the password",
                      lambda: self.pixel(*lay.sign_in_button_probe(2)),
                      until=lambda p: p == SIGN_IN_BUTTON, bound=SLACK_S)
        self.click(*lay.sign_in_row(2))
        # The first sync: several calls to the cloud, each behind the other
        # programs of a busy machine.
        self.wait_for("the guide's sheets in the library", self.guide_sheets,
                      until=lambda rows: len(rows) >= 4, bound=30 + SLACK_S)

    def wait_for_password_field(self, lay):
        """The password field slides in and takes the keys once it shows its
        focus frame, as a person waits to see it."""
        cx, cy = lay.sign_in_row(1)
        self.wait_for("the password field's focus frame",
                      lambda: self.grab((cx - 160, cy, 20, 1)).row_pixels(),
                      until=lambda row: SIGN_IN_BUTTON in row, bound=5 + SLACK_S)

    def open_account_page(self):
        """Opens the settings with their shortcut and clicks their Account
        page; returns the settings window."""
        self.key("ctrl+alt+comma")
        dialog = self.wait_for("the settings window", lambda: self.window_titled(SETTINGS_TITLE),
                               bound=10 + SLACK_S)
        _, _, dx, dy, dw, dh = dialog
        self.click(dx + SETTINGS_PAGE_X, dy + SETTINGS_PAGE_TOP + SETTINGS_PAGE_H * SETTINGS_ACCOUNT_PAGE +
                   SETTINGS_PAGE_H // 2)
        self.wait_for("the Account page", lambda: self.text_in((dx + 200, dy + 30, dw - 200, 60)),
                      until=lambda shown: "account" in shown.lower(), bound=5 + SLACK_S)
        return dialog

    def sign_out(self, box_shot=None):
        """Signs out as a user does: the Account page's Sign Out, then the
        Sign Out of the box that warns of what is not uploaded yet (hold
        the cloud first, so that something is not: the box always asks).
        Returns right after the last click; box_shot names a screenshot of
        the box."""
        dialog = self.open_account_page()
        self.move_mouse(5, 5)
        self.click_phrase(None, "Sign Out", window=dialog)
        asked = self.wait_for("the Sign Out box", lambda: self.window_titled("Sign Out"), bound=5 + SLACK_S)
        if box_shot:
            self.window_screenshot(box_shot, asked[0])
        # Cancel is its default button: the other one is clicked.
        button = self.wait_for("the box's Sign Out button", lambda: self.find_phrase(
            (asked[2], asked[3] + asked[5] - 70, asked[4], 70), "Sign Out", self.window_screen()), bound=5 + SLACK_S)
        self.click(*centre(button))

    def guide_sheets(self):
        return self.sheets("folder = '2'")

    def tavlo_controls(self):
        """The idea page's "New Sheet" button and its first topic card, as
        (button box, card box), found by their colours; None while the
        editor view shows no idea page."""
        lay = self.layout()
        left, top, width, height = lay.editor_box()
        screen = self.screen()
        button = screen.find_block(TAVLO_ACCENT, (left, top, width, height // 2), 40)
        if button is None:
            return None
        # The cards line up with the input box, whose right edge is the
        # button's plus its margin; further right is the page's scroll bar.
        below = button[1] + button[3] + 20
        card = screen.find_block(TAVLO_CARD, (left, below, button[0] + button[2] + 14 - left, 260), 150)
        return button, card

    def point_at_topic_card(self):
        """Moves the pointer onto the idea page's first topic card and waits
        until the page answers (the card takes its hover colour), so that a
        click reaches a page that is loaded and live; returns the point."""
        _, card = self.wait_for("the idea page's topic cards", self.tavlo_controls,
                                until=lambda found: found and found[1], bound=10 + SLACK_S)
        point = (card[0] + 40, card[1] + 25)
        self.move_mouse(*point)
        self.wait_for("the topic card under the pointer to light up", lambda: self.pixel(*point),
                      until=lambda p: p == TAVLO_CARD_HOVER, bound=5 + SLACK_S)
        return point

    def type_into_idea_input(self, text):
        """Clicks into the idea page's input box and types text; returns
        the box of the page's "New Sheet" button."""
        button, _ = self.wait_for("the idea page", self.tavlo_controls, bound=10 + SLACK_S)
        # The box spans from 425 left of the button to its right edge; its
        # text area lies above the button.
        field = (button[0] - 425, button[1] - 90, 425 + button[2], 88)
        self.type_into_page_field((button[0] - 100, button[1] - 30), field, text)
        return button

    def type_into_page_field(self, point, box, text, tries=3):
        """Clicks a text field of a web page at point and types text, as a
        person does who watches the first key land: a page that is still
        wiring up its fields drops the click and the key, so both are given
        again. The field's placeholder giving way to the key (box: inside
        the field's frame) is the sign; the page's caret is not, it was
        seen not to blink at all at times."""
        def changed_columns(before):
            rows = self.rows(box)
            return len({i // 3 for a, b in zip(rows, before) if a != b
                        for i in range(0, len(a), 3) if a[i:i + 3] != b[i:i + 3]})
        for attempt in range(tries):
            self.click(*point)
            before = self.rows(box)
            self.type(text[0])
            try:
                # More than a caret's width: the placeholder is gone.
                self.wait_for("the first key in the field", lambda: changed_columns(before),
                              until=lambda n: n > 6, bound=10 if attempt + 1 < tries else 10 + SLACK_S)
                break
            except StepFailed:
                if attempt + 1 == tries:
                    raise
        self.type(text[1:])

    def idea_page_gone(self):
        """Waits until the editor view no longer shows the idea page (a sheet
        it made replaces it)."""
        self.wait_for("the idea page to give way to the sheet", self.tavlo_controls,
                      until=lambda found: found is None, bound=5 + SLACK_S)

    def caret(self, box=None):
        """The box of the blinking caret in box (the editor view by
        default): the one thin upright strip that comes and goes between
        pictures taken a blink apart; None while there is none (the editor
        has no focus, or it still loads)."""
        left, top, width, height = _on_screen(box or self.layout().editor_box())
        first = self.rows((left, top, width, height))
        deadline = time.monotonic() + 1.5
        while time.monotonic() < deadline:
            time.sleep(0.1)
            rows = self.rows((left, top, width, height))
            changed = [y for y in range(height) if rows[y] != first[y]]
            if not changed:
                continue
            xs = set()
            for y in changed:
                a, b = rows[y], first[y]
                xs.update(i // 3 for i in range(0, len(a), 3) if a[i:i + 3] != b[i:i + 3])
            tall = changed[-1] - changed[0] + 1
            if max(xs) - min(xs) < 4 and 8 <= tall <= 60 and len(changed) == tall:
                return (left + min(xs), top + changed[0], max(xs) - min(xs) + 1, tall)
            return None
        return None

    def wait_for_caret(self, box=None, window=None):
        """Waits until the editor (or the field in box, or window, looked at
        where it is at each look) shows its blinking caret, as a person
        waits before typing; returns its box."""
        def probe():
            if window is None:
                return self.caret(box)
            placed = self.now(window)
            return placed and self.caret(tuple(placed[2:6]))
        return self.wait_for("the editor's caret", probe, bound=10 + SLACK_S, every=0.1)

    def statistics_window(self):
        """The statistics window (a panel without a title) and the lines it
        shows, read off its own picture, thousands separators left out:
        (window, [lines]); None while it is not shown."""
        for window in self.windows():
            if window[1] == "Nivra" and window[4] > 400:
                continue
            shown = self.text_in((0, 0, window[4], window[5]), self.window_picture(window))
            if "Words" in shown or "Word" in shown.split():
                return window, [line.strip().replace(",", "") for line in shown.splitlines() if line.strip()]
        return None

    def editor_shows(self, text, bound=10 + SLACK_S):
        """Waits until the editor view shows text (read off the screen)."""
        lay = self.layout()
        return self.wait_for("the editor shows %r" % text, lambda: self.text_in(lay.editor_box()),
                             until=lambda shown: has_words(shown, text), bound=bound)

    # -- the library, through db_shell

    def library_file(self):
        return os.path.join(self.folders["data"], "nivra.db")

    def _raw_key(self):
        # The key as the engine derives it from the pass phrase and the
        # file's salt: db_shell then skips the derivation on every look.
        with open(self.library_file(), "rb") as f:
            salt = f.read(16)
        if len(salt) < 16:
            raise StepFailed("the library file is not written yet")
        if self._key_cache is None or self._key_cache[0] != salt:
            key = hashlib.pbkdf2_hmac("sha512", _program_pass_phrase().encode(), salt, 256000, 32)
            self._key_cache = (salt, key.hex())
        return self._key_cache[1]

    def _library_shell(self):
        """The db_shell that answers the looks into the library file (one
        for the journey, started on the first look): started again when the
        file is another one (made anew, with another salt) or the shell
        ended."""
        try:
            stat = os.stat(self.library_file())
        except FileNotFoundError:
            self._end_db_shell()
            raise StepFailed("there is no library file yet")
        key = self._raw_key()
        which = (stat.st_dev, stat.st_ino, key)
        if self._db_shell is not None and (self._db_shell.which != which or not self._db_shell.running()):
            self._end_db_shell()
        if self._db_shell is None:
            shell = DbShell(self.library_file(), os.path.join(self.out, "db_shell.log"))
            shell.which = which
            self._procs.append(shell.process)
            self._db_shell = shell
            self._ask_library("PRAGMA key = \"x'%s'\"" % key)
        return self._db_shell

    def _ask_library(self, statement):
        try:
            return self._db_shell.ask(statement)
        except StepFailed:
            self._end_db_shell()
            raise

    def _end_db_shell(self):
        if self._db_shell is not None:
            self._db_shell.close()
            self._db_shell = None

    @_timed("db")
    def sql(self, statement):
        """Rows of a statement on the program's library, each a list of
        columns (use json functions for texts with line breaks)."""
        self._library_shell()
        lines = self._ask_library(statement).splitlines()
        return [line.split("|") for line in lines]

    def sql_json(self, statement):
        """One JSON value a statement returns (json_group_array and the like)."""
        rows = self.sql(statement)
        return json.loads(rows[0][0]) if rows and rows[0] and rows[0][0] else None

    def sheets(self, where="1"):
        """The library's sheets as dictionaries, newest first."""
        return self.sql_json(
            "SELECT json_group_array(json_object('guid', guid, 'folder', folder, 'content', content, "
            "'need_sync', need_sync, 'need_sync_content', need_sync_content, 'create_time', create_time)) "
            "FROM (SELECT * FROM sheets WHERE %s ORDER BY create_time DESC, id DESC)" % where) or []

    def folders_in_library(self):
        return self.sql_json(
            "SELECT json_group_array(json_object('guid', guid, 'title', title, 'parent', parent_folder)) "
            "FROM groups") or []

    def info(self, key):
        rows = self.sql("SELECT value FROM info WHERE key = '%s'" % key.replace("'", "''"))
        return rows[0][0] if rows else None

    # -- the demo cloud

    def hold_cloud(self):
        """The demo cloud stops answering, as on a network that stalls:
        what the program sends waits until release_cloud."""
        self._cloud.send_signal(signal.SIGSTOP)

    def release_cloud(self):
        self._cloud.send_signal(signal.SIGCONT)

    def cloud_dump(self):
        """What the demo cloud holds of the demo library now: its library
        and every sheet's text."""
        path = os.path.join(self.folders["cloud"], "library.json")
        if os.path.exists(path):
            os.remove(path)
        self._cloud.send_signal(signal.SIGUSR1)
        self.wait_for("the demo cloud's dump", lambda: os.path.exists(path), bound=10)
        with open(path, encoding="utf-8") as f:
            return json.load(f)


    # -- words on the screen, menus and file dialogs

    def words_in(self, box, screen=None):
        """The lines of words tesseract reads in box: [(words, x, y)], words
        as has_words compares them, x and y the screen point of the line's
        first word's middle."""
        lines = {}
        for row in self._ocr(screen or self.window_screen(), box, "12", tsv=True).splitlines():
            f = row.split("\t")
            if len(f) < 12 or not f[11].strip() or float(f[10]) < 30:
                continue
            key = (f[2], f[3], f[4])
            x, y = box[0] + int(f[6]) // 2, box[1] + (int(f[7]) + int(f[9]) // 2) // 2
            word = _words(f[11])
            if not word:
                continue
            if key in lines:
                lines[key][0].append(word)
            else:
                lines[key] = ([word], x, y)
        return [(" ".join(w), x, y) for w, x, y in lines.values()]

    def find_words(self, text, box, screen=None):
        """The point of the line in box that begins with the words of text
        (after at most one stray word, which an icon before the text reads
        as); an exact line first. None when the screen shows none."""
        want = _words(text).split()
        found = []
        for words, x, y in self.words_in(box, screen):
            got = words.split()
            for skip in (0, 1):
                if got[skip:skip + len(want)] == want:
                    found.append((len(got) - len(want), y, x))
                    break
        if not found:
            return None
        found.sort()
        return found[0][2] + 4, found[0][1]

    def menu_picture(self, menu):
        """A picture of a menu (one of menus()) by itself. LookFailed when
        it closed while looked at."""
        return self.window_picture(menu)

    def menu_item(self, item, besides=(), looks=None):
        """(menu, point): the line of a shown menu (not one of the window ids
        besides) that begins with the words of item, read off the menu's
        own picture, and its point on the screen; otherwise what the menus
        showed, in words. A menu is read once it is drawn: two looks alike
        in a row (looks keeps the last look at each menu between calls). A
        program that maps its menu before it paints it, or paints it in
        parts, is slow to do so on a busy machine."""
        looks = {} if looks is None else looks
        seen = []
        for menu in self.menus():
            if menu[0] in besides:
                continue
            try:
                picture = self.menu_picture(menu)
            except LookFailed:  # it closed while looked at
                continue
            box = (0, 0, menu[4], menu[5])
            drawn = hashlib.sha1(b"".join(picture.rgb_rows())).digest()
            before, looks[menu[0]] = looks.get(menu[0]), (menu[2:6], drawn)
            if before != (menu[2:6], drawn):
                seen.append("a menu at %r still drawing" % (menu[2:6],))
                continue
            point = self.find_words(item, box, picture)
            if point:
                return menu, (menu[2] + point[0], menu[3] + point[1])
            seen.append("a menu at %r: %s" % (menu[2:6], " | ".join(w for w, _, _ in self.words_in(box, picture))))
        return seen or "no menu shown besides those passed"

    def choose(self, open_keys, *items):
        """Opens a menu with keys (alt+f, Menu; None: it is open already) and
        goes through its items by their text, as a person does with the
        pointer: each item of a submenu is pointed at, the last one clicked;
        then waits for the menus to close. Items are read off the menus' own
        pictures: the screen can still show a window that has just closed,
        where the program has not painted its place again (the title of the
        box before, "Export", read as the menu's item). A submenu that does
        not open (the program was too busy to see the pointer arrive) is
        pointed at again, a little aside, every REHOVER_S."""
        if open_keys:
            self.key(open_keys)
        passed, looks = (), {}
        # The item whose submenu is awaited: its point, and when and where
        # the pointer last went onto it.
        hover = None

        def probe():
            found = self.menu_item(item, passed, looks)
            if not isinstance(found, tuple) and hover and time.monotonic() - hover["at"] >= REHOVER_S:
                hover["aside"] = 40 if hover["aside"] == 30 else 30
                self.move_mouse(hover["point"][0] + hover["aside"], hover["point"][1])
                hover["at"] = time.monotonic()
            return found

        for i, item in enumerate(items):
            menu, point = self.wait_for("the menu item %r" % item, probe, until=lambda seen: isinstance(seen, tuple),
                                        bound=5 + SLACK_S, every=0.1)
            if i + 1 < len(items):
                passed += (menu[0],)
                # Its submenu shows a moment after the pointer rests on the
                # item: the next item is read in a menu not passed yet.
                self.move_mouse(point[0] + 30, point[1])
                hover = {"point": point, "aside": 30, "at": time.monotonic()}
            else:
                self.click(point[0] + 10, point[1])
                passed += (menu[0],)
        # The next look at the screen must not find a menu of this choice.
        self.wait_for("the menus to close after the click on %r" % items[-1],
                      lambda: [m[2:6] for m in self.menus() if m[0] in passed],
                      until=lambda left: not left, bound=5 + SLACK_S)

    def context_menu(self, point, *items):
        """Right-clicks point and goes through the context menu's items by
        their text, as choose does."""
        self.click(*point, button=3)
        self.choose(None, *items)

    def add_local_folder(self, folder, keys, screenshot=None):
        """Adds folder through the folder tree's Add Local Folder as a user
        does (the notice acknowledged and agreed to, the folder picked) and
        waits for the library to hold the folder keys."""
        lay = self.layout()
        self.context_menu((lay.x + 70, lay.y + lay.height // 2), "Add Local Folder")
        notice = self.wait_for("the local-folder notice", lambda: self.window_titled("Add Local Folder"),
                               bound=5 + SLACK_S)
        if screenshot:
            self.window_screenshot(screenshot, notice[0])
        self.click_phrase(None, "I Have Acknowledged", window=notice)
        self.click_button(None, "I Agree", MAIN_BUTTON, window=notice)
        self.file_dialog("Add Local Folder", folder, besides=(notice[0],))
        self.wait_for("the local folder in the library", lambda: self.sql("SELECT folder_key FROM external_folders"),
                      until=lambda rows: sorted(r[0] for r in rows) == sorted(keys), bound=5 + SLACK_S)

    def file_dialog(self, title, path, besides=()):
        """Waits for the file dialog with the title (a window not among the
        ids besides), types path into its name field as a person does and
        presses Enter; waits for it to close."""
        def dialog():
            return [w for w in self.windows() if w[1] == title and w[0] not in besides]
        found = self.wait_for("the %r dialog" % title, dialog, bound=10 + SLACK_S)[0]
        # Keys reach the name field once it shows its caret.
        try:
            self.wait_for_caret(window=found)
        except StepFailed as failed:
            raise StepFailed("%s (the active window: %r)" % (failed, self.active_window_title())) from None
        self.key("ctrl+a")
        self.type(path)
        self.key("Return")
        self.wait_for("the %r dialog to close" % title, lambda: [w for w in dialog() if w[0] == found[0]],
                      until=lambda left: not left, bound=10 + SLACK_S)

    def answer_box(self, title, key="Return"):
        """Waits for the message box with the title and presses key (its
        default button); returns its window."""
        box = self.wait_for("the %r box" % title, lambda: self.window_titled(title), bound=30 + SLACK_S)
        self.window_screenshot(_slug(title), box[0])
        # The key reaches the box once the window system made it the active
        # window.
        self.wait_for("the %r box to take the keys" % title, self.active_window_title,
                      until=lambda active: active == title, bound=5 + SLACK_S)
        self.key(key)
        # This box: the next one may have the same title.
        self.wait_for("the %r box to close" % title, lambda: [w for w in self.windows() if w[0] == box[0]],
                      until=lambda found: not found, bound=5 + SLACK_S)
        return box

    def window_screenshot(self, label, window_id):
        """A picture of one window by itself (a screenshot of the whole screen
        shows some dialogs of this bare X server as black boxes)."""
        path = os.path.join(self.out, "%02d-%s-window.png" % (self._step_no, label))
        try:
            self._xc().window_image(window_id).save_png(path)
        except LookFailed:  # it went while looked at
            pass
        return path


# ---- what the screen shows: the program's known layout ------------------------
#
# Positions come from the window's geometry (the window system's) and the
# program's own layout rules at 96 dots per inch, which every world has: the
# sign-in page's rows, the library pane (440 wide by default, the sheet list
# its right 261), the folder tree's rows (30 apart under an 80 high header),
# the sheet list's cards (122 high, 132 apart). The idea page is a web page:
# its controls are found by their colours.

SIGN_IN_LOGO, SIGN_IN_FIELD_H, SIGN_IN_GAP = 90, 46, 20
# The height of the sign-in page's 11 pt texts.
SIGN_IN_TEXT_H = 21
# Below the sign-in button: the forgotten-password link's height, the
# other ways' hint and buttons, and at the page's foot the row of links and
# the copyright line (the texts' heights in the page's 11 pt font).
SIGN_IN_FORGOT_H, SIGN_IN_HINT_H, SIGN_IN_OTHER_H = 30, SIGN_IN_TEXT_H, 44
SIGN_IN_LINKS_H, SIGN_IN_COPYRIGHT_H = SIGN_IN_TEXT_H, SIGN_IN_TEXT_H
LIBRARY_WIDTH, SHEET_LIST_WIDTH = 440, 261
TREE_HEADER, TREE_ROW, TREE_ROW_H, TREE_SECTION_GAP = 80, 30, 28, 20
# The folder tree's first section, in order, with the default options (no
# tags).
TREE_ROWS = ["search", "all", "tavlo", "tags", "favorites", "guide", "trash"]
CARD_W, CARD_H, CARD_ROW, CARD_TOP = 243, 122, 132, 7
TAVLO_ACCENT = (0x2F, 0x7B, 0xF6)
# The frame of the New Sheet button an empty folder's editor shows (Light).
NEW_SHEET_BUTTON_FRAME = (0xCD, 0xCD, 0xCD)
TAVLO_CARD = (0xF2, 0xF2, 0xF2)
# The background of the editor's search marks (Light).
EDITOR_MARKED = (0xFC, 0xF6, 0x94)
TAVLO_CARD_HOVER = (0xE8, 0xE8, 0xE8)
SIGN_IN_BUTTON = (0x37, 0x7B, 0xFF)
SIGN_IN_BUTTON_DISABLED = (0xB6, 0xD6, 0xFD)
# The fill of the settings' and dialogs' main buttons and of their other
# buttons (Light).
MAIN_BUTTON = SIGN_IN_BUTTON
PLAIN_BUTTON = (0xCD, 0xCD, 0xCD)
# The lowest band of a button's fill that can hold a caption.
MIN_CAPTION_H = 12
# The main window's menu bar, shown when the pointer nears its top edge: its
# height and the width of its caption buttons (close at the right end).
MENU_BAR_H, MENU_BAR_BUTTON_W = 25, 40
# The tag dialog's own title band; inside it the add button is 30 wide, 20
# from the right, 16 down.
TAG_DIALOG_BAND = 25
TAG_ADD_X, TAG_ADD_Y = 35, 31
# The settings window and its page strip: buttons 49 high from 70 down; the
# Account page is the eighth.
SETTINGS_TITLE = "Preferences"
SETTINGS_PAGE_X, SETTINGS_PAGE_TOP, SETTINGS_PAGE_H, SETTINGS_ACCOUNT_PAGE = 80, 70, 49, 7


class Layout:
    """Points and boxes on the screen, from the main window's geometry."""

    def __init__(self, x, y, width, height):
        self.x, self.y, self.width, self.height = x, y, width, height

    # the sign-in page

    def sign_in_row(self, row):
        """Centre of the sign-in page's row 0 (the e-mail field), 1, 2...:
        fields and the main button follow each other 20 apart."""
        logo_top = max(20, int((self.height - SIGN_IN_LOGO) * 0.23))
        logo_up, gap_in = self.sign_in_lift(logo_top)
        top = logo_top - logo_up + SIGN_IN_LOGO + 70 - gap_in + row * (SIGN_IN_FIELD_H + SIGN_IN_GAP)
        return self.x + self.width // 2, self.y + top + SIGN_IN_FIELD_H // 2

    def sign_in_lift(self, logo_top):
        """In a window too low for the sign-in column's first step, the logo
        moves up to 10 from the top, then the fields close in up to 24 below
        it, making room for the password row too: by how much each."""
        button_top = logo_top + SIGN_IN_LOGO + 70 + SIGN_IN_FIELD_H + SIGN_IN_GAP
        line = button_top + SIGN_IN_FIELD_H + 60 + SIGN_IN_FORGOT_H
        other_bottom = line - SIGN_IN_HINT_H // 2 - 1 + SIGN_IN_HINT_H + 20 + SIGN_IN_OTHER_H
        lacking = other_bottom + 10 - (self.height - SIGN_IN_COPYRIGHT_H - 20 - SIGN_IN_LINKS_H)
        if lacking <= 0:
            return 0, 0
        lacking += SIGN_IN_FIELD_H + SIGN_IN_GAP
        logo_up = min(max(logo_top - 10, 0), lacking)
        return logo_up, min(70 - 24, lacking - logo_up)

    def sign_in_button_probe(self, row):
        """A point inside the main button on that row, clear of its text."""
        cx, cy = self.sign_in_row(row)
        return cx - 140, cy - 15

    # the library pane

    def tree_row(self, name):
        """Centre of a folder tree row: "new sheet", one of TREE_ROWS,
        "inbox", or ("folder", n) for the n-th folder of the user's own."""
        if name == "new sheet":
            top = 30
        elif name in TREE_ROWS:
            top = TREE_HEADER + TREE_ROW * TREE_ROWS.index(name)
        else:
            n = 0 if name == "inbox" else name[1] + 1
            top = TREE_HEADER + TREE_ROW * len(TREE_ROWS) + TREE_SECTION_GAP + TREE_ROW * n
        return self.x + 70, self.y + top + TREE_ROW_H // 2

    def tree_header(self):
        """The folder tree's New Sheet button band."""
        return (self.x, self.y, LIBRARY_WIDTH - SHEET_LIST_WIDTH, TREE_HEADER)

    def sheet_list(self):
        """The sheet list's box."""
        return (self.x + LIBRARY_WIDTH - SHEET_LIST_WIDTH, self.y, SHEET_LIST_WIDTH, self.height)

    def card(self, n):
        """The box of the n-th card of the sheet list (the placeholder of an
        empty folder is card 0, 10 from the top)."""
        left = self.x + LIBRARY_WIDTH - SHEET_LIST_WIDTH + (SHEET_LIST_WIDTH - CARD_W) // 2
        return (left, self.y + CARD_TOP + 2 + n * CARD_ROW, CARD_W, CARD_H)

    def editor(self):
        """The middle of the editor view, below any text of a short sheet."""
        return self.x + LIBRARY_WIDTH + 200, self.y + self.height * 2 // 3

    def editor_box(self):
        return (self.x + LIBRARY_WIDTH + 1, self.y, self.width // 2 - 100, self.height)


def _on_screen(box):
    """The part of box that lies on the screen."""
    left, top = max(0, box[0]), max(0, box[1])
    right, bottom = min(SCREEN_WIDTH, box[0] + box[2]), min(SCREEN_HEIGHT, box[1] + box[3])
    return (left, top, max(1, right - left), max(1, bottom - top))


# The tag a footnote's text starts with in its markup.
FOOTNOTE_TAG = "7EA53FB3C51004753CE1DAB6A1DC0761:"


def b64(text):
    return base64.b64encode(text.encode("utf-8")).decode("ascii")


def link_markup(text, url, title):
    return "![lnk:%s?%s?%s]" % (b64(text), b64(url), b64(title))


def footnote_markup(text):
    return "![fnt:%s]" % b64(FOOTNOTE_TAG + text)


def table_cells(payload):
    """The cell texts of a table markup's payload: the JSON document inside
    Base64 of a packed text (gzip, Base64)."""
    doc = json.loads(gzip.decompress(base64.b64decode(base64.b64decode(payload))).decode("utf-8"))
    table = [n for n in doc["content"] if n.get("type") == "table"][0]

    def text(cell):
        return "\n".join("".join(t.get("text", "") for t in p.get("content", []))
                         for p in cell.get("content", []) if p.get("type") == "paragraph")
    return [[text(cell) for cell in row["content"]] for row in table["content"]]


def centre(box):
    return box[0] + box[2] // 2, box[1] + box[3] // 2


# The typed text that every new sheet of the journeys gets: a title line, and
# paragraphs with marks typed as a writer types them (the editor closes a
# bold mark by itself; Right steps over it; Enter on an empty list item ends
# the list). Each piece is ("type", text) or ("key", name).
def marked_paragraphs(title=None):
    """(typing, text): what to type, and the sheet text it makes; without a
    title only the paragraphs."""
    typing = [("type", "Some **bold"), ("key", "Right"), ("type", " words.\n"),
              ("type", "- first item\nsecond item\n\n"),
              ("type", "## A heading\n"),
              ("type", "Closing line.")]
    text = "Some **bold** words.\n- first item\n- second item\n## A heading\nClosing line."
    if title is not None:
        typing.insert(0, ("type", title + "\n"))
        text = title + "\n" + text
    return typing, text


def png(path, width, height, rgb):
    """Writes a picture file of one colour, as a user's picture to insert or
    import."""
    row = b"\x00" + bytes(rgb) * width

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(row * height)) + chunk(b"IEND", b""))


def reading_time(words, words_a_minute=284):
    """The reading time the statistics window shows for words, at the
    default reading speed: minutes and seconds, halves rounded to even."""
    seconds = round(words / (words_a_minute / 60))
    return "%02d:%02d" % (seconds // 60, seconds % 60)


class _Started:
    """A process a script of the world started (not a child of the driver):
    its pid, and signals to it."""

    def __init__(self, pid):
        self.pid = pid

    def send_signal(self, signum):
        os.kill(self.pid, signum)

    def running(self):
        try:
            with open("/proc/%d/stat" % self.pid) as f:
                return f.read().rsplit(")", 1)[1].split()[0] != "Z"
        except OSError:
            return False


class _ScriptRun(_Started):
    """The program as run-demo.sh runs it: its windows and signals are the
    program's; it has ended when the script has (the program, then the
    demo cloud the script stops), with the script's exit code, which is the
    program's."""

    def __init__(self, script, pid):
        super().__init__(pid)
        self._script = script
        self.cpu_s = None

    @property
    def returncode(self):
        return self._script.returncode

    def poll(self):
        return self._script.poll()

    def wait(self, timeout=None):
        return self._script.wait(timeout)

    def terminate(self):
        if self.running():
            self.send_signal(signal.SIGTERM)


def _descendants(pid):
    """The processes below pid, from /proc."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    parent = int(f.read().rsplit(")", 1)[1].split()[1])
            except (OSError, IndexError, ValueError):
                continue
            children.setdefault(parent, []).append(int(entry))
    found, todo = set(), [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            if child not in found:
                found.add(child)
                todo.append(child)
    return found


def _short(value, limit=600):
    text = repr(value)
    return text if len(text) <= limit else text[:limit] + "..."


def _words(text):
    # Glyphs a reader of screen text confuses count as one: I, l, | and 1.
    text = re.sub(r"[|l1]", "i", text.lower().replace("0", "o"))
    return " ".join(re.findall(r"[a-z0-9]+", text))


def has_words(shown, text):
    """Whether the text read off the screen holds text: letters and digits
    compared, case, marks and line breaks aside."""
    return _words(text) in _words(shown)


def _slug(text):
    return re.sub(r"[^a-z0-9]+", "-", text.lower()).strip("-")[:60]


def run(journey, bound_s=JOURNEY_BOUND_S, with_cloud=True):
    """Runs a journey function in a world of its own, within bound_s
    seconds (stretched for a busy machine); exits 0 when every step
    passed. Without with_cloud the journey starts the demo cloud itself
    (start_demo does, as `make run` does)."""
    name = os.path.splitext(os.path.basename(sys.argv[0]))[0]
    out = os.path.join(os.environ.get("NIVRA_JOURNEY_OUT", os.path.join(BUILD_DIR, "journeys")), name)
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    started = time.monotonic()
    world = World(name, out, bound_s * JOURNEY_STRETCH)

    def on_term(signum, frame):
        raise StepFailed("stopped by signal %d" % signum)

    signal.signal(signal.SIGTERM, on_term)
    signal.signal(signal.SIGINT, on_term)
    code = 1
    try:
        world.start_display()
        if with_cloud:
            world.start_cloud()
        journey(world)
        world._end_step()
        code = 0
    except StepFailed as e:
        print("FAILED at step %d (%s): %s" % (world._step_no, world._step_name, e), flush=True)
        world._end_step(failed=True)
    except Exception:
        print("FAILED at step %d (%s):" % (world._step_no, world._step_name), flush=True)
        traceback.print_exc()
        world._end_step(failed=True)
    finally:
        pids = world._tree_pids()
        world._costs.end(pids)
        programs = set(world._program_runs)
        ended = [p for p in world._procs if p.poll() is not None and p.cpu_s is not None]
        world._costs.processes(pids, [p.cpu_s for p in ended if p in programs],
                               [p.cpu_s for p in ended if p not in programs])
        world.end()
    took = time.monotonic() - started
    world._costs.total(took, sum(p.cpu_s for p in world._procs if p.cpu_s is not None))
    print("journey %s %s in %.1f s; screenshots and logs in %s"
          % (name, "passed" if code == 0 else "failed", took, out), flush=True)
    if code != 0:
        with open(os.path.join(out, "program.log"), "rb") as f:
            tail = f.read()[-4000:].decode(errors="replace")
        print("---- the program's output (last lines):\n" + tail, flush=True)
    sys.exit(code)
