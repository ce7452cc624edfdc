#!/usr/bin/env python3
"""Journey 3, settings: a signed-in user opens the settings with Ctrl+Alt+,
from an open sheet and with File > Preferences, switches to Dark, and closes
them with the close button and with Escape. The program keeps running, the
theme is Dark, also after a restart, and the key typed no "," into the
sheet."""

from journey import SAVE_DELAY_S, SLACK_S, marked_paragraphs, run

SETTINGS_TITLE = "Preferences"
# The settings' page strip: buttons 49 high from 70 down; Themes is the
# third.
PAGE_STRIP_X, PAGE_TOP, PAGE_BUTTON_H, THEMES_PAGE = 80, 70, 49, 2
# The Themes page's appearance box ends 45 left of the page's right edge, on
# the first row under the page's title.
APPEARANCE_RIGHT, APPEARANCE_ROW_Y = 45, 118


def dark(pixel):
    # Pure black is the bare screen where no window is drawn yet.
    return 0 < sum(pixel) / 3 < 90


def journey(w):
    w.step("start the program and sign in with the demo account")
    w.start_program()
    w.sign_in()
    lay = w.layout()

    def window_is_dark():
        """Samples of the library pane, the sheet list and the editor."""
        screen = w.screen()
        points = [(lay.x + 60, lay.y + lay.height - 40), (lay.x + 300, lay.y + lay.height - 40),
                  (lay.x + 700, lay.y + lay.height - 40)]
        return [screen.pixel(x, y) for x, y in points]

    w.wait_for("the window in the Light theme", window_is_dark,
               until=lambda pixels: not any(dark(p) for p in pixels), bound=SLACK_S)

    w.step("type a line into the idea page's input box, press Enter, click below it and write on")
    before = {s["guid"] for s in w.sheets()}
    w.type_into_idea_input("Settings journey\n")
    sheet = w.wait_for("a new sheet in the library", lambda: [s for s in w.sheets() if s["guid"] not in before],
                       until=lambda rows: len(rows) == 1 and rows[0]["content"], bound=5 + SLACK_S)[0]
    w.idea_page_gone()
    w.click(*lay.editor())
    w.wait_for_caret()
    typing, body = marked_paragraphs()
    w.perform(typing)
    text = sheet["content"] + body
    w.wait_for("the text in the library", lambda: w.sheets("guid = '%s'" % sheet["guid"])[0]["content"],
               until=lambda content: content == text, bound=SAVE_DELAY_S + SLACK_S)

    w.step("press Ctrl+Alt+, in the sheet: the settings open")
    w.key("ctrl+alt+comma")
    dialog = w.wait_for("the settings window", lambda: w.window_titled(SETTINGS_TITLE), bound=10 + SLACK_S)

    w.step("click Themes")
    _, _, dx, dy, dw, dh = dialog
    w.click(dx + PAGE_STRIP_X, dy + PAGE_TOP + PAGE_BUTTON_H * THEMES_PAGE + PAGE_BUTTON_H // 2)
    w.wait_for("the Themes page", lambda: w.text_in((dx + 200, dy + 30, dw - 200, 60)),
               until=lambda shown: "themes" in shown.lower(), bound=5 + SLACK_S)

    w.step("open the Appearance box and choose Dark")
    w.click(dx + dw - APPEARANCE_RIGHT - 15, dy + APPEARANCE_ROW_Y)
    w.wait_for("the appearance menu", lambda: w.popup_showing("light", "dark"), bound=5 + SLACK_S)
    w.key("Down", "Down", "Down", "Return")
    w.wait_for("the Dark mode stored in the library", lambda: w.info("theme_mode"), until=lambda v: v == "2",
               bound=5 + SLACK_S)
    w.wait_for("the settings turn dark", lambda: w.pixel(dx + dw - 30, dy + dh - 30),
               until=dark, bound=5 + SLACK_S)

    w.step("close the settings with their close button: the program keeps running in Dark")
    w.click(dx + dw - 20, dy + 12)
    w.wait_for("the settings window to close", lambda: w.window_titled(SETTINGS_TITLE),
               until=lambda found: found is None, bound=5 + SLACK_S)
    w.wait_for("the main window in the Dark theme", window_is_dark, until=lambda pixels: all(dark(p) for p in pixels),
               bound=5 + SLACK_S)

    w.step("open File > Preferences with Alt+F, P")
    shown = {window[0] for window in w.windows()}
    w.key("alt+f")
    # The menu opens a moment after the key; a key pressed before it shows
    # reaches the sheet.
    w.wait_for("the File menu", lambda: [window for window in w.windows() if window[0] not in shown],
               bound=5 + SLACK_S, every=0.1)
    w.key("p")
    w.wait_for("the settings window", lambda: w.window_titled(SETTINGS_TITLE), bound=10 + SLACK_S)

    w.step("press Escape: the settings close and the program keeps running")
    w.key("Escape")
    w.wait_for("the settings window to close", lambda: w.window_titled(SETTINGS_TITLE),
               until=lambda found: found is None, bound=5 + SLACK_S)
    w.wait_for("the main window, still Dark", window_is_dark, until=lambda pixels: all(dark(p) for p in pixels),
               bound=5 + SLACK_S)
    w.check(w.program_running(), "the program ended")

    w.step("the sheet holds no comma from Ctrl+Alt+,")
    w.click(*lay.editor())
    w.key("ctrl+End")
    w.type(" End.")
    w.wait_for("the sheet's text, with nothing typed but what was typed",
               lambda: w.sheets("guid = '%s'" % sheet["guid"])[0]["content"],
               until=lambda content: content == text + " End.", bound=SAVE_DELAY_S + SLACK_S)

    w.step("close the program (asked about the new sheet's upload, OK) and start it again: still Dark")
    w.close_program(confirm_uploads=True)
    w.start_program()
    lay = w.layout()
    w.wait_for("the main window in the Dark theme", window_is_dark, until=lambda pixels: all(dark(p) for p in pixels),
               bound=10 + SLACK_S)
    w.check(w.info("theme_mode") == "2", "the library holds theme mode %r" % w.info("theme_mode"))


run(journey)
