#!/usr/bin/env python3
"""Journey: a new user on a 2400 x 1600 screen drawn at twice the size
(QT_SCALE_FACTOR=2: 1200 x 800 logical pixels). The first window, the
settings and the File menu fit on the screen, the menu in one column, and
the window grown for the library stays on it; the
editor keeps most of the window when it first shows and after the window is
made 640 x 480 (logical) by dragging its corner: the side panes give way.
Seen in Light and, after the settings switch to Dark, in Dark. Dragged out
to the screen's corner, in one move and in steps, the window brings both
panes back and the first Ctrl+1 hides the library."""

import os

import journey
from journey import SIGN_IN_BUTTON, SIGN_IN_BUTTON_DISABLED, SLACK_S, Layout, run

SCALE = 2
journey.SCREEN_WIDTH, journey.SCREEN_HEIGHT = 2400, 1600
os.environ["QT_SCALE_FACTOR"] = str(SCALE)

SETTINGS_TITLE = "Preferences"
# The settings' page strip (logical): buttons 49 high from 70 down; Themes
# is the third, Advanced the second; its appearance box ends 45 left of the page's right edge.
PAGE_STRIP_X, PAGE_TOP, PAGE_BUTTON_H, ADVANCED_PAGE, THEMES_PAGE = 80, 70, 49, 1, 2
APPEARANCE_RIGHT, APPEARANCE_ROW_Y = 45, 118
# The side panes' background, Light and Dark.
PANES_LIGHT, PANES_DARK = (0xCC, 0xCC, 0xCC), (0x48, 0x48, 0x48)
# The window 640 x 480 logical: the smallest a person would work in.
SMALL_W, SMALL_H = 640 * SCALE, 480 * SCALE


def px(*values):
    """Logical pixels as the screen's."""
    return tuple(v * SCALE for v in values)


def on_screen(window):
    _, _, x, y, width, height = window
    return x >= 0 and y >= 0 and x + width <= journey.SCREEN_WIDTH and y + height <= journey.SCREEN_HEIGHT


def journey_steps(w):
    def logical_layout():
        lay = w.layout()
        return Layout(lay.x // SCALE, lay.y // SCALE, lay.width // SCALE, lay.height // SCALE)

    def main_window_fits():
        window = w.main_window()
        w.check(window is not None and on_screen(window), "the main window lies off the screen: %r" % (window,))
        return window

    def pane_pixels(colour):
        """How many pixels of a row near the window's bottom show the side
        panes' background, and the window's width."""
        lay = w.layout()
        row = w.grab((lay.x, lay.y + lay.height - px(30)[0], lay.width, 1)).row_pixels()
        return sum(1 for pixel in row if pixel == colour), lay.width

    def editor_keeps_most(colour):
        return w.wait_for("the side panes take at most half the window's width", lambda: pane_pixels(colour),
                          until=lambda seen: seen[0] * 2 <= seen[1], bound=10 + SLACK_S)

    def window_corner():
        lay = w.layout()
        return lay.x + lay.width - 3, lay.y + lay.height - 3

    def drag_corner_to(corner, steps=10, near=0):
        """Drags the window's corner to corner (within near pixels). The
        window manager drops a move that comes while the window is still
        drawing the one before, and may let go short of the mark: the hand
        pulls again from where the corner is, once the window's size has
        held for a second."""
        for _ in range(6):
            if all(abs(a - b) <= near for a, b in zip(window_corner(), corner)):
                return
            w.drag(window_corner(), corner, steps=steps)
            last = [None]

            def size_settled():
                was, last[0] = last[0], w.main_window()[4:6]
                return was == last[0]

            # A slow program takes a while to follow each move of the frame.
            w.wait_for("the window's size to settle", size_settled, bound=5 + SLACK_S, every=1.0)
            steps = 1

    def make_small(colour):
        """Drags the window's corner to make it 640 x 480: the editor keeps most of it."""
        lay = w.layout()
        drag_corner_to((lay.x + SMALL_W - 3, lay.y + SMALL_H - 3), near=px(4)[0])
        w.wait_for("the window at 640 x 480", lambda: w.main_window()[4:6],
                   until=lambda size: abs(size[0] - SMALL_W) <= px(4)[0] and abs(size[1] - SMALL_H) <= px(4)[0],
                   bound=10 + SLACK_S)
        editor_keeps_most(colour)

    def file_menu_in_one_column():
        shown = {window[0] for window in w.windows()}
        w.key("alt+f")
        menu = w.wait_for("the File menu", lambda: [m for m in w.windows() if m[0] not in shown],
                          until=lambda found: len(found) == 1, bound=5 + SLACK_S, every=0.1)[0]
        w.check(on_screen(menu), "the File menu lies off the screen: %r" % (menu,))
        # One column of items: as narrow as one item is wide (about 330
        # logical pixels); two columns are twice that.
        w.check(menu[4] <= px(450)[0], "the File menu is %d wide: more than one column" % menu[4])
        return menu

    def close_menu(menu):
        w.key("Escape")
        w.wait_for("the File menu to close", lambda: [m for m in w.windows() if m[0] == menu[0]],
                   until=lambda found: not found, bound=5 + SLACK_S)

    w.step("start the program at twice the size: the sign-in window fits on the screen")
    w.start_program()
    main_window_fits()

    w.step("sign in with the demo account")
    lay = logical_layout()
    w.click(*px(*lay.sign_in_row(0)))
    w.type(w.demo_email)
    w.click(*px(*lay.sign_in_row(1)))
    w.wait_for("the password field", lambda: w.pixel(*px(*lay.sign_in_button_probe(2))),
               until=lambda p: p == SIGN_IN_BUTTON_DISABLED, bound=10 + SLACK_S)
    cx, cy = px(*lay.sign_in_row(1))
    w.wait_for("the password field's focus frame", lambda: w.grab((cx - px(160)[0], cy, px(20)[0], 1)).row_pixels(),
               until=lambda row: SIGN_IN_BUTTON in row, bound=5 + SLACK_S)
    w.type(w.demo_password)
    w.wait_for("the sign-in button to take the password", lambda: w.pixel(*px(*lay.sign_in_button_probe(2))),
               until=lambda p: p == SIGN_IN_BUTTON, bound=SLACK_S)
    w.click(*px(*lay.sign_in_row(2)))
    w.wait_for("the guide's sheets in the library", w.guide_sheets, until=lambda rows: len(rows) >= 4,
               bound=30 + SLACK_S)

    w.step("the main window fits on the screen and the editor keeps most of it")
    main_window_fits()
    editor_keeps_most(PANES_LIGHT)

    def library_shown(colour=PANES_LIGHT):
        """The library's background along the window's left edge."""
        lay = w.layout()
        row = w.grab((lay.x + px(2)[0], lay.y + lay.height - px(30)[0], px(100)[0], 1)).row_pixels()
        return sum(1 for pixel in row if pixel == colour) > px(50)[0]

    w.step("press Ctrl+1 until the library shows: the window grows for it, still wholly on the screen")
    if library_shown():
        w.key("ctrl+1")
        w.wait_for("the library hidden", library_shown, until=lambda shown: not shown, bound=5 + SLACK_S)
    w.key("ctrl+1")
    w.wait_for("the library shown", library_shown, bound=5 + SLACK_S)
    main_window_fits()

    w.step("press Alt+F: the File menu shows in one column on the screen")
    menu = file_menu_in_one_column()

    w.step("press Escape and drag the window's corner to make it 640 x 480: the editor keeps most of it")
    close_menu(menu)
    make_small(PANES_LIGHT)

    w.step("press Ctrl+Alt+,: the settings fit on the screen")
    w.key("ctrl+alt+comma")
    dialog = w.wait_for("the settings window", lambda: w.window_titled(SETTINGS_TITLE), bound=10 + SLACK_S)
    w.check(on_screen(dialog), "the settings lie off the screen: %r" % (dialog,))

    w.step("click Advanced and turn the wheel down: its last row shows above the dialog's bottom")
    _, _, dx, dy, dw, dh = dialog
    w.click(dx + px(PAGE_STRIP_X)[0], dy + px(PAGE_TOP + PAGE_BUTTON_H * ADVANCED_PAGE + PAGE_BUTTON_H // 2)[0])
    w.move_mouse(dx + dw // 2, dy + dh // 2)
    bottom = (dx + px(200)[0], dy + dh - px(60)[0], dw - px(200)[0], px(50)[0])
    before = w.grab(bottom).rgb_rows()
    w.scroll(5)
    w.wait_for("the page scrolled", lambda: w.grab(bottom).rgb_rows(), until=lambda rows: rows != before,
               bound=5 + SLACK_S)

    w.step("choose Dark on the Themes page")
    w.click(dx + px(PAGE_STRIP_X)[0], dy + px(PAGE_TOP + PAGE_BUTTON_H * THEMES_PAGE + PAGE_BUTTON_H // 2)[0])
    # The title, read at twice its size, loses its first letter at times.
    w.wait_for("the Themes page", lambda: w.text_in((dx + px(200)[0], dy + px(30)[0], dw - px(200)[0], px(60)[0])),
               until=lambda shown: "emes" in shown.lower(), bound=5 + SLACK_S)
    # The page is narrower by its scroll bar (about 16) on this short screen.
    w.click(dx + dw - px(APPEARANCE_RIGHT + 16 + 40)[0], dy + px(APPEARANCE_ROW_Y)[0])
    w.wait_for("the appearance menu", lambda: w.popup_showing("light", "dark"), bound=5 + SLACK_S)
    w.key("Down", "Down", "Down", "Return")
    w.wait_for("the Dark mode stored in the library", lambda: w.info("theme_mode"), until=lambda v: v == "2",
               bound=5 + SLACK_S)
    # Pure black is the bare screen where no window is drawn.
    w.wait_for("the settings turn dark", lambda: w.pixel(dx + dw - px(60)[0], dy + px(60)[0]),
               until=lambda p: 0 < sum(p) / 3 < 90, bound=5 + SLACK_S)

    w.step("press Escape: the small window in Dark, the editor still keeping most of it")
    w.key("Escape")
    w.wait_for("the settings window to close", lambda: w.window_titled(SETTINGS_TITLE),
               until=lambda found: found is None, bound=5 + SLACK_S)
    main_window_fits()
    editor_keeps_most(PANES_DARK)

    w.step("press Alt+F in Dark: the File menu in one column on the screen")
    menu = file_menu_in_one_column()

    def chat_shown(colour):
        """The chat's background along the window's right edge."""
        lay = w.layout()
        row = w.grab((lay.x + lay.width - px(102)[0], lay.y + lay.height - px(30)[0], px(100)[0], 1)).row_pixels()
        return sum(1 for pixel in row if pixel == colour) > px(50)[0]

    def widen_to_the_corner(steps):
        corner = (journey.SCREEN_WIDTH - 3, journey.SCREEN_HEIGHT - 3)
        drag_corner_to(corner, steps)
        w.check(window_corner() == corner, "the window's corner is at %r, not the screen's" % (window_corner(),))
        # Ctrl+1 as soon as the library is seen coming: its slide may not
        # have ended yet.
        w.wait_for("the library and the chat back",
                   lambda: (library_shown(PANES_DARK), chat_shown(PANES_DARK)),
                   until=lambda shown: all(shown), bound=10 + SLACK_S, every=0.05)
        w.key("ctrl+1")
        w.wait_for("the library hidden at the first Ctrl+1", lambda: library_shown(PANES_DARK),
                   until=lambda shown: not shown, bound=5 + SLACK_S)
        w.key("ctrl+1")
        w.wait_for("the library shown again", lambda: library_shown(PANES_DARK), bound=5 + SLACK_S)
        window = main_window_fits()
        w.wait_still(tuple(window[2:6]), "the library's slide to end")

    w.step("press Escape and drag the window's corner to the screen's corner in one move: the library and the "
           "chat come back, and the first Ctrl+1 hides the library")
    close_menu(menu)
    widen_to_the_corner(1)

    w.step("drag the corner back to 640 x 480, then out to the screen's corner in steps: both panes come back, "
           "and the first Ctrl+1 hides the library")
    make_small(PANES_DARK)
    widen_to_the_corner(10)


run(journey_steps)
