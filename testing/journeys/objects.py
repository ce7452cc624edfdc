#!/usr/bin/env python3
"""Journey 8a, objects: a signed-in user writes a new sheet and puts objects
into it with the keys of the Edit menu's Insert items: a link and a footnote
through their dialogs, a picture from a file, and a table filled in the table
dialog's page; then changes the link and the table through the same
dialogs, opened by a double click. After each step the sheet's text in the
library is exactly the text before it with the object's markup."""

import os

from journey import (MAIN_BUTTON, SAVE_DELAY_S, SLACK_S, centre, footnote_markup, link_markup, png, reading_time, run,
                     table_cells)

TITLE = "Objects of a sheet"
LINK = ("harbour map", "https://example.org/harbour", "The old harbour")
FOOTNOTE = "Counted at dusk."
PICTURE = ("quay.png", 120, 80)
# The size a new picture is shown at, by default.
SHOW_IMAGE_SIZE = "small"
# Where the table dialog's page shows a new table's cells: the first one's
# left and top edges in the dialog, the columns' width and the rows' height.
TABLE_PAGE_LEFT, TABLE_PAGE_TOP, TABLE_PAGE_COLUMN, TABLE_PAGE_ROW = 14, 77, 192, 33
# The page's background (Light).
TABLE_PAGE_BACKGROUND = (0xFF, 0xFF, 0xFF)
# The table the user fills in, row by row, in a new table's three by three
# cells.
TABLE = [["Ship", "Crew", ""], ["Ada", "12", ""], ["", "", ""]]


def journey(w):
    def text_is(what, expected):
        w.text_is(sheet, what, expected)

    def dialog(title):
        found = w.wait_for("the %r dialog" % title, lambda: w.window_titled(title), bound=10 + SLACK_S)
        return found

    def dialog_closed(title):
        w.wait_for("the %r dialog to close" % title, lambda: w.window_titled(title),
                   until=lambda found: found is None, bound=10 + SLACK_S)

    def caret_in(window, below=None):
        """Waits for the caret of the field that has the focus in a dialog
        (below the caret box given: the focus moved on to the next field)."""
        _, _, x, y, width, height = window
        if below is None:
            return w.wait_for_caret((x, y, width, height))
        top = below[1] + below[3]
        return w.wait_for_caret((x, top, width, y + height - top))

    def type_into_cell(window, row, col, text):
        """Clicks into a cell of the table dialog's page, right of its text,
        and types text once the first key lands there."""
        _, _, x, y, _, _ = window
        left = x + TABLE_PAGE_LEFT + col * TABLE_PAGE_COLUMN
        top = y + TABLE_PAGE_TOP + row * TABLE_PAGE_ROW
        # The page shows itself a moment after the dialog, white where the
        # dialog is grey.
        w.wait_for("the table on the dialog's page",
                   lambda: w.window_picture(window).pixel(left - x + 6, top - y + TABLE_PAGE_ROW // 2),
                   until=lambda p: p == TABLE_PAGE_BACKGROUND, bound=10 + SLACK_S)
        w.type_into_page_field((left + TABLE_PAGE_COLUMN * 3 // 4, top + TABLE_PAGE_ROW // 2),
                               (left + 6, top + 4, TABLE_PAGE_COLUMN - 12, TABLE_PAGE_ROW - 8), text)

    inputs = os.path.join(w.out, "inputs")
    os.makedirs(inputs)
    picture_file = os.path.join(inputs, PICTURE[0])
    png(picture_file, PICTURE[1], PICTURE[2], (0x33, 0x66, 0xCC))

    w.step("start the program and sign in with the demo account")
    lay = w.start_signed_in()

    w.step("press Ctrl+N, click into the sheet and type a title line and the start of a sentence")
    text = TITLE + "\nSee the "
    sheet = w.write_new_sheet(text)
    box = lay.editor_box()

    w.step("press Ctrl+K, fill in the link dialog's text, URL and title, Enter after each")
    w.key("ctrl+k")
    link_dialog = dialog("Link")
    field = None
    for i, part in enumerate(LINK):
        field = caret_in(link_dialog, field)
        if i + 1 == len(LINK):
            w.window_screenshot("link-dialog", link_dialog[0])
        w.type(part + "\n")
    dialog_closed("Link")
    text += link_markup(*LINK)
    text_is("the link", text)

    w.step("type on, press Shift+Ctrl+Alt+F, write the footnote and click OK")
    w.wait_for_caret()
    w.type(" and its quays.")
    text += " and its quays."
    w.key("shift+ctrl+alt+f")
    footnote_dialog = dialog("Footnote")
    caret_in(footnote_dialog)
    w.type(FOOTNOTE)
    w.window_screenshot("footnote-dialog", footnote_dialog[0])
    _, _, dx, dy, dw, dh = footnote_dialog
    w.click_button((0, dh - 120, dw, 120), "OK", MAIN_BUTTON, window=footnote_dialog)
    dialog_closed("Footnote")
    text += footnote_markup(FOOTNOTE)
    text_is("the footnote", text)

    w.step("press Enter, press Ctrl+M and open the picture file")
    w.wait_for_caret()
    w.key("Return")
    w.key("ctrl+m")
    w.file_dialog("Image", picture_file)
    key = w.wait_for("the picture among the attachments",
                     lambda: w.sql("SELECT key FROM attachments WHERE original_filename = '%s'" % PICTURE[0]),
                     until=lambda rows: len(rows) == 1, bound=10 + SLACK_S)[0][0]
    text += "\n![img:%s?%s?%dx%d?%s]" % (key, PICTURE[0], PICTURE[1], PICTURE[2], SHOW_IMAGE_SIZE)
    text_is("the picture", text)

    w.step("press Ctrl+T, fill in the new table's cells with Tab between them and click OK")
    w.key("ctrl+t")
    table_dialog = dialog("Table")
    cells = [cell for row in TABLE[:2] for cell in row]
    for i, cell in enumerate(cells):
        if i == 0:
            type_into_cell(table_dialog, 0, 0, cell)
        elif cell:
            w.type(cell)
        if i + 1 < len(cells):
            w.key("Tab")
    w.window_screenshot("table-dialog", table_dialog[0])
    _, _, dx, dy, dw, dh = table_dialog
    w.click_button((0, dh - 120, dw, 120), "OK", MAIN_BUTTON, window=table_dialog)
    dialog_closed("Table")

    def table_added(now):
        """The table's markup on a line of its own after the picture's line;
        the new line the picture's line was broken at stays after it."""
        head, tail = text + "\n![tbl:", "]\n"
        if not now.startswith(head) or not now.endswith(tail):
            return False
        payload = now[len(head):-len(tail)]
        return "]" not in payload and table_cells(payload) == TABLE
    table = w.wait_for("the library holds the table", lambda: w.sheet_text(sheet), until=table_added,
                       bound=SAVE_DELAY_S + SLACK_S)

    w.step("click below the table and type a closing line: it goes on the line after the table")
    w.click(*lay.editor())
    w.wait_for_caret()
    w.type("Closing line.")
    text_is("the closing line", table + "Closing line.")

    w.step("press Ctrl+6 and click the link: the statistics window counts the link's text")
    w.key("ctrl+6")
    top = (box[0], box[1], box[2], box[3] // 3)
    shown = w.wait_for("the link on the screen", lambda: w.find_phrase(top, LINK[0]), bound=5 + SLACK_S)
    w.click(*centre(shown))
    counts = {str(len(LINK[0].split())), str(len(LINK[0])), reading_time(len(LINK[0].split()))}
    window, _ = w.wait_for("the statistics window with the link's counts", w.statistics_window,
                           until=lambda found: found and counts <= set(found[1]), bound=10 + SLACK_S)
    w.window_screenshot("statistics", window[0])
    w.key("ctrl+6")
    w.wait_for("the statistics window to close", w.statistics_window, until=lambda found: found is None,
               bound=5 + SLACK_S)

    w.step("double-click the link, change its title in the link dialog and press Enter")
    w.double_click(*centre(shown))
    link_dialog = dialog("Link")
    field = None
    for i in range(2):
        field = caret_in(link_dialog, field)
        w.key("Return")
    caret_in(link_dialog, field)
    w.type("Harbour chart\n")
    dialog_closed("Link")
    now = table + "Closing line."
    now = now.replace(link_markup(*LINK), link_markup(LINK[0], LINK[1], "Harbour chart"))
    text_is("the link's new title", now)

    w.step("double-click the cell Ada, click the empty cell of its row in the table dialog, type and click OK")
    cell = w.wait_for("the cell on the screen", lambda: w.find_phrase(lay.editor_box(), "Ada"), bound=5 + SLACK_S)
    w.double_click(*centre(cell))
    table_dialog = dialog("Table")
    type_into_cell(table_dialog, 1, 2, "Captain")
    _, _, dx, dy, dw, dh = table_dialog
    w.click_button((0, dh - 120, dw, 120), "OK", MAIN_BUTTON, window=table_dialog)
    dialog_closed("Table")
    edited = [row[:] for row in TABLE]
    edited[1][2] = "Captain"
    start = now.index("![tbl:")
    end = now.index("]", start)

    def table_edited(later):
        if not later.startswith(now[:start] + "![tbl:") or not later.endswith(now[end:]):
            return False
        payload = later[start + len("![tbl:"):len(later) - len(now[end:])]
        return "]" not in payload and table_cells(payload) == edited
    w.wait_for("the library holds the edited table", lambda: w.sheet_text(sheet), until=table_edited,
               bound=SAVE_DELAY_S + SLACK_S)


# About 70 s alone; 260 s beside five other journeys on a busy machine.
run(journey, bound_s=300)
