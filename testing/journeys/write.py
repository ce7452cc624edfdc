#!/usr/bin/env python3
"""Journey 2, write: a signed-in user makes new sheets in every way the
window offers and writes into each: a title line and paragraphs with marks.
Each text is in the library within the save delay, its card shows its title,
and once the user looks at another program it is in the demo cloud. An empty
sheet picked from the list after a restart takes typing too."""

from journey import (NEW_SHEET_BUTTON_FRAME, SAVE_DELAY_S, SLACK_S, SYNC_INTERVAL_S, centre, has_words,
                     marked_paragraphs, run)


def journey(w):
    written = {}  # guid -> the text it must hold

    def new_sheet_appears(before, text=None):
        """Waits for the one sheet that was not there before (holding text,
        when given) and returns its row."""
        def probe():
            return [s for s in w.sheets() if s["guid"] not in before]
        rows = w.wait_for("a new sheet in the library" + ("" if text is None else " holding %r" % text), probe,
                          until=lambda rows: len(rows) == 1 and (text is None or rows[0]["content"] == text),
                          bound=5 + SLACK_S)
        return rows[0]

    def guids():
        return {s["guid"] for s in w.sheets()}

    def text_saved_and_shown(sheet, text, title):
        w.wait_for("the text in the library within the save delay",
                   lambda: w.sheets("guid = '%s'" % sheet["guid"])[0]["content"],
                   until=lambda content: content == text, bound=SAVE_DELAY_S + SLACK_S)
        w.move_mouse(lay.x + 5, lay.y + lay.height - 5)  # a card under the pointer grows
        w.wait_for("a card of the sheet list shows the title", lambda: w.card_showing(title),
                   until=lambda index: index is not None, bound=SLACK_S)
        written[sheet["guid"]] = text

    def write_new_sheet(title, before):
        """Types into a new empty sheet, as the guide says: no click first,
        once the editor shows its caret."""
        sheet = new_sheet_appears(before, text="")
        box = lay.editor_box()
        w.wait_for_caret((box[0], box[1], box[2], box[3] // 3))
        w.step("type a title line and paragraphs with marks: saved, and the card shows the title")
        typing, text = marked_paragraphs(title)
        w.perform(typing)
        text_saved_and_shown(sheet, text, title)

    def write_below(sheet, title):
        """Clicks below a sheet's first lines and writes on."""
        w.step("click below the text and type paragraphs with marks: saved, and the card shows the title")
        w.click(*lay.editor())
        typing, body = marked_paragraphs(None)
        w.perform(typing)
        text_saved_and_shown(sheet, sheet["content"] + body, title)

    w.step("start the program and sign in with the demo account: the idea page shows")
    w.start_program()
    w.sign_in()
    lay = w.layout()
    w.wait_for("the idea page", w.tavlo_controls, bound=10 + SLACK_S)

    w.step("press Ctrl+N on the idea page")
    before = guids()
    w.key("ctrl+n")
    write_new_sheet("Sheet from the idea page", before)

    w.step("press Shift+Ctrl+N, name the new folder and click it: it is empty")
    folder = w.new_folder("Journey folder")
    w.click(*lay.tree_row(("folder", 0)))
    w.idea_page_gone()
    # The button's top edge: the one long run of its frame's colour.
    edge = w.wait_for("the empty folder's New Sheet button", lambda: w.screen().find_block(
        NEW_SHEET_BUTTON_FRAME, lay.editor_box(), 40), bound=5 + SLACK_S)

    w.step("click the New Sheet button of the empty folder")
    before = guids()
    w.click(edge[0] + edge[2] // 2, edge[1] + 12)
    write_new_sheet("Sheet from the empty folder", before)

    w.step("press Ctrl+N in the folder")
    before = guids()
    w.key("ctrl+n")
    write_new_sheet("Sheet from Ctrl+N in a folder", before)

    w.step("click New Sheet at the top of the side pane")
    before = guids()
    w.click(*lay.tree_row("new sheet"))
    write_new_sheet("Sheet from the side pane", before)
    in_folder = w.sheets("folder = '%s'" % folder["guid"])
    w.check(len(in_folder) == 3, "the folder holds %d sheets, not the 3 made in it" % len(in_folder))

    w.step("click Tavlo, click the idea page's input box, type a title line and press Enter")
    w.click(*lay.tree_row("tavlo"))
    before = guids()
    w.type_into_idea_input("Sheet from the input box\n")
    sheet = new_sheet_appears(before, text="Sheet from the input box\n\n")
    w.idea_page_gone()
    write_below(sheet, "Sheet from the input box")

    w.step("click Tavlo and click a topic card")
    w.click(*lay.tree_row("tavlo"))
    point = w.point_at_topic_card()
    before = guids()
    w.click(*point)
    sheet = new_sheet_appears(before)
    w.idea_page_gone()
    topic = sheet["content"][2:].split("\n", 1)[0]
    w.check(sheet["content"] == "# %s\n\n" % topic, "the topic's sheet holds %r" % sheet["content"])
    write_below(sheet, topic)

    w.step("switch to another program and back: every sheet's text reaches the demo cloud")
    w.look_elsewhere()
    w.wait_for("the texts in the demo cloud", lambda: {g: w.cloud_dump()["texts"].get(g) for g in written},
               until=lambda texts: texts == written, bound=SYNC_INTERVAL_S + SLACK_S, every=2)

    w.step("press Shift+Ctrl+N, name a second folder, click it, press Ctrl+N and leave the sheet empty")
    later = w.new_folder("Later")
    w.click(*lay.tree_row(("folder", 1)))
    before = guids()
    w.key("ctrl+n")
    empty = new_sheet_appears(before, text="")
    w.check(empty["folder"] == later["guid"], "the sheet went to folder %r, not to Later" % empty["folder"])

    w.step("close the program with Alt+F4; asked about what is not uploaded yet, answer OK")
    w.close_program(confirm_uploads=True)

    w.step("start the program again and click the folder Later")
    w.start_program()
    lay = w.layout()
    w.click(*lay.tree_row(("folder", 1)))
    w.wait_for("the sheet list shows the empty sheet's card", lambda: w.text_in(lay.card(0)),
               until=lambda shown: has_words(shown, "Empty Sheet"), bound=10 + SLACK_S)

    w.step("pick the empty sheet from the list, click into the editor and type")
    w.click(*centre(lay.card(0)))
    w.click(*lay.editor())
    w.wait_for_caret()
    typing, text = marked_paragraphs("Sheet picked after the restart")
    w.perform(typing)
    text_saved_and_shown(empty, text, "Sheet picked after the restart")


# Seven sheets, a wait for the cloud's sync interval and a restart; about
# 200 s while other journeys run beside it.
run(journey, bound_s=280)
