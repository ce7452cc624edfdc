#!/usr/bin/env python3
"""Journey 5, two computers: a user has the program on two computers (each
with its own screen, library and settings), both signed in to the same
account. A sheet written on the first shows on the second within the sync
interval, without a hand on it. Then the sheet is edited on both before
either has synced: both texts survive, the sheet with one and a conflict
copy with the other, on both computers and in the cloud."""

from journey import SAVE_DELAY_S, SLACK_S, SYNC_INTERVAL_S, centre, has_words, run

TITLE = "Shared trip list"
FIRST = "Written on the first computer."
ON_FIRST = "Added on the first computer."
ON_SECOND = "Added on the second computer."
# The longest wait of a computer that knows another one is online before it
# pulls the library's changes.
PULL_INTERVAL_S = 12.0
# How long a sheet edited on one computer may take to show on the other: the
# idle wait of the uploading computer, the pull wait of the other, and room
# for a busy machine, which slows the typing, the transfers and the looks.
ARRIVAL_S = SYNC_INTERVAL_S + PULL_INTERVAL_S + 4 * SLACK_S


def journey(w):
    other = w.second_computer()
    base = TITLE + "\n" + FIRST

    def texts(rows):
        return sorted(r["content"] for r in rows)

    def both_texts(rows):
        """Whether rows (the live sheets of the title) are the sheet with one
        edit and its conflict copy with the other: a comment line, an empty
        line and the whole text kept."""
        found = texts(rows)
        if len(found) != 2:
            return False
        copy = [t for t in found if t.startswith("%% ")]
        sheet = [t for t in found if not t.startswith("%% ")]
        if len(copy) != 1 or len(sheet) != 1:
            return False
        kept = copy[0].split("\n\n", 1)[1] if "\n\n" in copy[0] else None
        return sorted((kept, sheet[0])) == sorted((base + "\n" + ON_FIRST, base + "\n" + ON_SECOND))

    def live_sheets(computer):
        return computer.sheets("folder = '0' AND content LIKE '%%%s%%'" % TITLE)

    def cloud_sheets():
        dump = w.cloud_dump()
        return [{"guid": guid, "content": text} for guid, text in dump.get("texts", {}).items()
                if TITLE in text and dump["sheets"].get(guid, {}).get("directory_local_id") == "0"]

    w.step("start the program on the first computer and sign in with the demo account")
    w.start_program()
    w.sign_in()
    lay = w.layout()

    w.step("start it on the second computer, sign in with the same account and click its Inbox")
    other.start_program()
    other.sign_in()
    olay = other.layout()
    other.click(*olay.tree_row("inbox"))

    w.step("on the first computer, click the Inbox, press Ctrl+N and write a sheet")
    w.click(*lay.tree_row("inbox"))
    sheet = w.write_new_sheet(base)

    w.step("the sheet shows on the second computer's Inbox within the sync interval, untouched")
    other.wait_for("the sheet's text in the second computer's library",
                   lambda: other.sheets("guid = '%s'" % sheet["guid"]),
                   until=lambda rows: rows and rows[0]["content"] == base, bound=ARRIVAL_S)
    card = other.wait_for("the sheet's card on the second computer", lambda: other.card_showing(TITLE),
                          until=lambda i: i is not None, bound=5 + SLACK_S)

    w.step("open the sheet on the second computer; each computer adds a line of its own before either syncs")
    other.click(*centre(olay.card(card)))
    other.editor_shows(FIRST)
    other.click(*olay.editor())
    other.wait_for_caret()
    w.click(*lay.editor())
    w.wait_for_caret()
    w.key("ctrl+End")
    other.key("ctrl+End")
    w.type("\n" + ON_FIRST)
    other.type("\n" + ON_SECOND)
    for computer, line in ((w, ON_FIRST), (other, ON_SECOND)):
        computer.wait_for("the line in the computer's library", lambda: texts(live_sheets(computer)),
                          until=lambda found: any(line in t for t in found), bound=SAVE_DELAY_S + SLACK_S)

    w.step("the cloud keeps both texts: the sheet with one line and a conflict copy with the other")
    w.wait_for("the sheet and its conflict copy in the cloud", cloud_sheets, until=both_texts, bound=2 * ARRIVAL_S)

    w.step("the second computer, untouched, shows both: the sheet and its copy on its Inbox")
    other.wait_for("the sheet and its copy in the second computer's library", lambda: live_sheets(other),
                   until=both_texts, bound=ARRIVAL_S)
    other.wait_for("two cards of the sheet on the second computer",
                   lambda: [t for t in other.cards_text(4) if has_words(t, TITLE)],
                   until=lambda cards: len(cards) == 2, bound=5 + SLACK_S)

    # The first computer signed in alone: until the cloud tells it that another
    # one is online, it pulls changes every three minutes, or when the user
    # picks a folder.
    w.step("on the first computer, click the guide folder and the Inbox again: it shows both")
    w.click(*lay.tree_row("guide"))
    w.wait_for("the guide's cards", lambda: w.card_showing(TITLE), until=lambda i: i is None, bound=10 + SLACK_S)
    w.click(*lay.tree_row("inbox"))
    # The pull at the next tick, the copy's text after it.
    w.wait_for("the sheet and its copy in the first computer's library", lambda: live_sheets(w),
               until=both_texts, bound=PULL_INTERVAL_S + 4 * SLACK_S)
    w.wait_for("two cards of the sheet on the first computer",
               lambda: [t for t in w.cards_text(4) if has_words(t, TITLE)],
               until=lambda cards: len(cards) == 2, bound=5 + SLACK_S)


# Two sign-ins and up to three sync rounds.
run(journey, bound_s=420)
