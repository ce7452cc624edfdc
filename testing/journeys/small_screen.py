#!/usr/bin/env python3
"""Journey: a new user on a small 1024 x 600 screen. The main window, the
revision history, the settings, the picture export and the table dialog
lie on the screen with every button on it: a longer passage makes a
version that Restore to Current Sheet takes back, clicked where it shows;
the picture export shows its Export button and Escape closes it; the
settings' pages scroll with a bar that shows, and paging down with it
reaches Sign Out on the Account page. Seen in Light and, after the
settings switch to Dark, in Dark."""

import journey
from journey import SAVE_DELAY_S, SIGN_IN_BUTTON_DISABLED, SLACK_S, run

journey.SCREEN_WIDTH, journey.SCREEN_HEIGHT = 1024, 600

SETTINGS_TITLE = "Preferences"
HISTORY_TITLE = "Revision History"
# The settings' page strip: buttons 49 high from 70 down; Themes is the
# third, Account the eighth. The appearance box ends 45 left of the page's
# right edge, less the scroll bar's width (about 16) on this short screen.
PAGE_STRIP_X, PAGE_TOP, PAGE_BUTTON_H, THEMES_PAGE, ACCOUNT_PAGE = 80, 70, 49, 2, 7
APPEARANCE_RIGHT, APPEARANCE_ROW_Y, SCROLL_BAR_W = 45, 118, 16
EXPORT_TITLE = "Export to Image"
TABLE_TITLE = "Table"
# The picture export page's accent, Light and Dark: its Export button at
# the panel's foot.
PAGE_ACCENT = {"light": (0x3B, 0x82, 0xF6), "dark": (0x4C, 0x8D, 0xFF)}
TITLE = "Harbour log"
LINE = "The ferry left at nine."
PASSAGE = "\nA second paragraph, written later, that the history will take back again."


def journey_steps(w):
    def on_screen(window):
        _, _, x, y, width, height = window
        return x >= 0 and y >= 0 and x + width <= journey.SCREEN_WIDTH and y + height <= journey.SCREEN_HEIGHT

    def fits(window, what):
        w.check(window is not None and on_screen(window), "%s lies off the screen: %r" % (what, window))
        return window

    def page_button(dialog, index):
        _, _, dx, dy, _, _ = dialog
        return dx + PAGE_STRIP_X, dy + PAGE_TOP + PAGE_BUTTON_H * index + PAGE_BUTTON_H // 2

    def open_settings():
        w.key("ctrl+alt+comma")
        dialog = w.wait_for("the settings window", lambda: w.window_titled(SETTINGS_TITLE), bound=10 + SLACK_S)
        return fits(dialog, "the settings")

    def close_settings():
        w.key("Escape")
        w.wait_for("the settings window to close", lambda: w.window_titled(SETTINGS_TITLE),
                   until=lambda found: found is None, bound=5 + SLACK_S)

    def open_history(label):
        w.key("shift+ctrl+h")
        history = w.wait_for("the Revision History dialog", lambda: w.window_titled(HISTORY_TITLE),
                             bound=10 + SLACK_S)
        fits(history, "the revision history")
        w.wait_for("the older version listed", lambda: w.find_phrase_in(history, count), bound=5 + SLACK_S)
        # Both restore buttons on the screen, read off the screen itself: by
        # their last words, which the reader never glues to the small "as"
        # before them on a dimmed button.
        _, _, hx, hy, hw, hh = history
        for caption in ("Current Sheet", "New Sheet"):
            w.wait_for("%r on the screen" % caption,
                       lambda: w.find_phrase((hx, hy + hh // 2, hw, hh - hh // 2), caption), bound=5 + SLACK_S)
        w.window_screenshot(label, history[0])
        return history

    def gone(title):
        w.wait_for("the %s window to close" % title, lambda: w.window_titled(title),
                   until=lambda found: found is None, bound=5 + SLACK_S)

    def picture_export(theme):
        w.choose("alt+f", "Export", "to Image...")
        page = fits(w.wait_for("the picture export window", lambda: w.window_titled(EXPORT_TITLE),
                               bound=10 + SLACK_S), "the picture export")
        _, _, px, py, _, ph = page
        w.wait_for("its Export button on the screen",
                   lambda: w.screen().find_block(PAGE_ACCENT[theme], (px, py + ph - 120, 320, 120), 150),
                   bound=20 + SLACK_S)
        w.window_screenshot("picture-export-" + theme, page[0])
        w.key("Escape")
        gone(EXPORT_TITLE)

    def table_dialog(label):
        in_editor()
        w.key("ctrl+t")
        dialog = fits(w.wait_for("the table dialog", lambda: w.window_titled(TABLE_TITLE), bound=10 + SLACK_S),
                      "the table dialog")
        _, _, dx, dy, dw, dh = dialog
        w.wait_for("its Cancel button on the screen",
                   lambda: w.find_phrase((dx, dy + dh - 80, dw, 80), "Cancel"), bound=10 + SLACK_S)
        w.window_screenshot(label, dialog[0])
        w.key("Escape")
        gone(TABLE_TITLE)

    w.step("start the program on the small screen and sign in: the window fits on the screen")
    w.start_signed_in()
    fits(w.main_window(), "the main window")

    def in_editor():
        """The editor fills the narrow window: the side panes gave way."""
        window = w.main_window()
        _, _, x, y, width, height = window
        w.click(x + width // 2, y + height * 2 // 3)
        w.wait_for_caret((x, y, width, height // 3))

    w.step("press Ctrl+N and write a line, then a longer passage: the sheet keeps the line as a version")
    older = TITLE + "\n" + LINE
    before = {s["guid"] for s in w.sheets()}
    w.key("ctrl+n")
    sheet = w.wait_for("a new empty sheet in the library", lambda: [s for s in w.sheets() if s["guid"] not in before],
                       until=lambda rows: len(rows) == 1 and rows[0]["content"] == "", bound=5 + SLACK_S)[0]
    w.idea_page_gone()
    in_editor()
    w.type(older)
    w.text_is(sheet, "the line", older)
    in_editor()
    w.key("ctrl+End")
    w.type(PASSAGE)
    w.text_is(sheet, "the passage", older + PASSAGE)
    w.wait_for("the line among the sheet's versions",
               lambda: w.sql_json("SELECT json_group_array(content) FROM sheets_history WHERE sheet_guid = '%s'"
                                  % sheet["guid"]) or [],
               until=lambda versions: older in versions, bound=SAVE_DELAY_S + SLACK_S)
    count = "%d Words" % len(older.split())

    w.step("press Shift+Ctrl+H: the revision history fits, both restore buttons on the screen")
    history = open_history("revision-history-light")

    w.step("click the older version, then Restore to Current Sheet, and confirm: the sheet is the line again")
    w.click_phrase(None, count, window=history)
    w.click_phrase(None, "Restore to Current Sheet", window=history)
    w.answer_box("Restore to Current Sheet")
    w.wait_for("the dialog to close", lambda: w.window_titled(HISTORY_TITLE),
               until=lambda found: found is None, bound=5 + SLACK_S)
    w.text_is(sheet, "the older version", older)
    w.answer_box("Restore to Current Sheet")

    w.step("File > Export > to Image: the window fits with its Export button; Escape closes it")
    picture_export("light")

    w.step("press Ctrl+T: the table dialog fits with its buttons; Escape closes it")
    table_dialog("table-light")

    w.step("press Ctrl+Alt+,: the settings fit on the screen; choose Dark on the Themes page")
    dialog = open_settings()
    w.window_screenshot("settings-light", dialog[0])
    _, _, dx, dy, dw, dh = dialog
    w.click(*page_button(dialog, THEMES_PAGE))
    w.wait_for("the Themes page", lambda: w.text_in((dx + 200, dy + 30, dw - 200, 60)),
               until=lambda shown: "themes" in shown.lower(), bound=5 + SLACK_S)
    w.click(dx + dw - APPEARANCE_RIGHT - SCROLL_BAR_W - 40, dy + APPEARANCE_ROW_Y)
    w.wait_for("the appearance menu", lambda: w.popup_showing("light", "dark"), bound=5 + SLACK_S)
    w.key("Down", "Down", "Down", "Return")
    w.wait_for("the Dark mode stored in the library", lambda: w.info("theme_mode"), until=lambda v: v == "2",
               bound=5 + SLACK_S)
    w.wait_for("the settings turn dark", lambda: w.pixel(dx + dw - 60, dy + 60),
               until=lambda p: 0 < sum(p) / 3 < 90, bound=5 + SLACK_S)
    w.window_screenshot("settings-dark", dialog[0])
    close_settings()
    fits(w.main_window(), "the main window")

    w.step("press Shift+Ctrl+H in Dark: the revision history fits with its buttons; press Escape")
    history = open_history("revision-history-dark")
    w.key("Escape")
    w.wait_for("the dialog to close", lambda: w.window_titled(HISTORY_TITLE),
               until=lambda found: found is None, bound=5 + SLACK_S)

    w.step("in Dark, the picture export and the table dialog fit too")
    picture_export("dark")
    table_dialog("table-dark")

    w.step("open the Account page of the settings: Sign Out lies below the page's visible part")
    dialog = open_settings()
    _, _, dx, dy, dw, dh = dialog
    w.click(*page_button(dialog, ACCOUNT_PAGE))
    w.wait_for("the Account page", lambda: w.text_in((dx + 200, dy + 30, dw - 200, 60)),
               until=lambda shown: "account" in shown.lower(), bound=5 + SLACK_S)
    bottom = (dx + 200, dy + dh // 2, dw - 200 - SCROLL_BAR_W, dh // 2)

    w.step("click the scroll bar near the dialog's bottom until Sign Out shows; click it and confirm")
    w.move_mouse(5, 5)
    sign_out = w.again_until(lambda: w.click(dx + dw - 1 - SCROLL_BAR_W // 2, dy + dh - 20),
                             "Sign Out on the screen", lambda: w.find_phrase(bottom, "Sign Out"))
    w.window_screenshot("account-page-dark", dialog[0])
    w.click(sign_out[0] + sign_out[2] // 2, sign_out[1] + sign_out[3] // 2)
    asked = w.wait_for("the Sign Out box, or the settings to close",
                       lambda: w.window_titled("Sign Out") or (w.main_window() is not None
                                                              and not w.window_titled(SETTINGS_TITLE)),
                       bound=5 + SLACK_S)
    if asked is not True:
        fits(asked, "the Sign Out box")
        button = w.wait_for("the box's Sign Out button", lambda: w.find_phrase(
            (asked[2], asked[3] + asked[5] - 70, asked[4], 70), "Sign Out", w.window_screen()), bound=5 + SLACK_S)
        w.click(button[0] + button[2] // 2, button[1] + button[3] // 2)
    w.wait_for("the sign-in page", lambda: w.pixel(*w.layout().sign_in_button_probe(1)),
               until=lambda p: p == SIGN_IN_BUTTON_DISABLED, bound=10 + SLACK_S)
    fits(w.main_window(), "the sign-in window")


run(journey_steps)
