#!/usr/bin/env python3
"""Journey: a quick typist. Straight after Ctrl+N the user types on at a
typist's pace, never waiting for the new sheet to show: every key lands in
the new sheet, in order, and the sheet open before keeps its text. Three
times in a row; after clicking a card; and with Ctrl+Del pressed after the
typing, which puts the new sheet, not the one before, into the Trash. The
table dialog's cells typed at once, Tab between them, each land in their
cell. Keys typed straight after the settings key go to the settings, not
into the sheet."""

import re

from journey import MAIN_BUTTON, SAVE_DELAY_S, SLACK_S, centre, footnote_markup, link_markup, run, table_cells

BASE = "Base sheet"
TRASH = "1"
LINK = ("harbour map", "https://example.org/harbour", "The old harbour")
FOOTNOTE = "Counted at dusk."
# Typed straight after the settings key: letters, which no setting keeps.
SETTINGS_KEYS = "zqx"
# A new table's three by three cells as typed, Tab between them.
TABLE = [["Ship", "Crew", ""], ["Ada", "12", ""], ["", "", ""]]


def journey(w):
    def guids():
        return {s["guid"] for s in w.sheets()}

    def new_rows(before):
        return [s for s in w.sheets() if s["guid"] not in before]

    def base_kept(base):
        row = w.sheets("guid = '%s'" % base["guid"])[0]
        w.check(row["content"] == BASE, "the sheet open before now holds %r" % row["content"])
        w.check(row["folder"] != TRASH, "the sheet open before went to the Trash")

    def typed_into_new_sheets(before, texts):
        """Waits until the sheets made since before hold exactly texts."""
        return w.wait_for("%d new sheet(s) holding %r" % (len(texts), texts),
                          lambda: sorted(new_rows(before), key=lambda r: r["content"]),
                          until=lambda rows: sorted(r["content"] for r in rows) == sorted(texts),
                          bound=SAVE_DELAY_S + SLACK_S)

    w.step("start the program and sign in with the demo account")
    lay = w.start_signed_in()

    w.step("press Ctrl+N, click into the sheet and type a line")
    base = w.write_new_sheet(BASE)

    w.step("press Ctrl+N and type at once, three times in a row: each text in a new sheet of its own")
    before = guids()
    texts = ["quickbrownfox", "jumps over", "the lazy dog"]
    for text in texts:
        w.key("ctrl+n")
        w.type(text)
    typed_into_new_sheets(before, texts)
    base_kept(base)

    w.step("click the card of the sheet written first, then press Ctrl+N and type a phrase at once")
    index = w.card_of(BASE)
    before = guids()
    w.click(*centre(lay.card(index)))
    w.key("ctrl+n")
    w.type("a whole phrase typed on")
    phrase = typed_into_new_sheets(before, ["a whole phrase typed on"])[0]
    base_kept(base)

    w.step("press Ctrl+T and, once the dialog shows, fill in the cells at once with Tab between them; click OK")
    w.key("ctrl+t")
    dialog = w.wait_for("the table dialog", lambda: w.window_titled("Table"), bound=10 + SLACK_S)
    w.type("\t".join("\t".join(row) for row in TABLE[:2]))
    # As a person does: OK once the last cell shows what was typed.
    w.wait_for("the page showing the typed cells", lambda: w.find_phrase_in(dialog, "Ada"), bound=10 + SLACK_S)
    _, _, _, _, width, height = dialog
    w.click_button((0, height - 120, width, 120), "OK", MAIN_BUTTON, window=dialog)

    def table_in(text):
        found = re.search(r"!\[tbl:([^\]]*)\]", text)
        return table_cells(found.group(1)) if found else None
    w.wait_for("the library holds the table with the typed cells", lambda: table_in(w.sheet_text(phrase)),
               until=lambda cells: cells == TABLE, bound=SAVE_DELAY_S + SLACK_S)

    w.step("press Ctrl+K and, once the dialog shows, type the link's text, URL and title at once, Enter after each")
    w.wait_for("the table dialog to close", lambda: w.window_titled("Table"), until=lambda found: found is None,
               bound=10 + SLACK_S)
    w.key("ctrl+k")
    w.wait_for("the link dialog", lambda: w.window_titled("Link"), bound=10 + SLACK_S)
    w.type("".join(part + "\n" for part in LINK))
    w.wait_for("the library holds the link", lambda: w.sheet_text(phrase),
               until=lambda text: link_markup(*LINK) in text, bound=SAVE_DELAY_S + SLACK_S)

    w.step("press Shift+Ctrl+Alt+F and, once the dialog shows, type the footnote at once and click OK")
    w.key("shift+ctrl+alt+f")
    dialog = w.wait_for("the footnote dialog", lambda: w.window_titled("Footnote"), bound=10 + SLACK_S)
    w.type(FOOTNOTE)
    w.wait_for("the dialog showing the footnote", lambda: w.find_phrase_in(dialog, "dusk"), bound=10 + SLACK_S)
    _, _, _, _, width, height = dialog
    w.click_button((0, height - 120, width, 120), "OK", MAIN_BUTTON, window=dialog)
    w.wait_for("the library holds the footnote", lambda: w.sheet_text(phrase),
               until=lambda text: footnote_markup(FOOTNOTE) in text, bound=SAVE_DELAY_S + SLACK_S)

    w.step("press Ctrl+Alt+, and type at once: the keys go to the settings, not the sheet; Escape closes them")
    w.key("ctrl+alt+comma")
    w.type(SETTINGS_KEYS)
    w.wait_for("the settings window", lambda: w.window_titled("Preferences"), bound=10 + SLACK_S)
    w.key("Escape")
    w.wait_for("the settings to close", lambda: w.window_titled("Preferences"), until=lambda found: found is None,
               bound=5 + SLACK_S)
    # A key typed into the sheet afterwards shows that what came before it is stored.
    w.click(*lay.editor())
    w.wait_for_caret()
    w.type("!")
    text = w.wait_for("the library holds the key typed after", lambda: w.sheet_text(phrase),
                      until=lambda text: "!" in text, bound=SAVE_DELAY_S + SLACK_S)
    w.check(SETTINGS_KEYS not in text, "the keys typed for the settings went into the sheet: %r" % text)

    w.step("press Ctrl+N, type and press Ctrl+Del at once: the new sheet goes to the Trash with its text")
    before = guids()
    w.key("ctrl+n")
    w.type("thrown away")
    w.key("ctrl+Delete")
    rows = typed_into_new_sheets(before, ["thrown away"])
    w.wait_for("the new sheet in the Trash", lambda: w.sheets("guid = '%s'" % rows[0]["guid"])[0]["folder"],
               until=lambda folder: folder == TRASH, bound=5 + SLACK_S)
    base_kept(base)


# Five new sheets typed into and a table; about 60 s while other journeys run beside it.
run(journey, bound_s=150)
