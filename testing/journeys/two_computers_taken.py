#!/usr/bin/env python3
"""Two computers, one open sheet: the user types in a sheet on the first
computer while, on the second, that sheet goes to the Trash. The first
computer keeps the sheet open and every key typed is stored in it."""

from journey import SAVE_DELAY_S, SLACK_S, SYNC_INTERVAL_S, centre, run

TRASH = "1"
# The longest wait of a computer that knows another one is online before it
# pulls the library's changes (as in two_computers.py).
PULL_INTERVAL_S = 12.0
ARRIVAL_S = SYNC_INTERVAL_S + PULL_INTERVAL_S + 4 * SLACK_S


def journey(w):
    other = w.second_computer()

    def cloud_texts():
        dump = w.cloud_dump()
        return [text for guid, text in dump.get("texts", {}).items()
                if guid in dump.get("sheets", {})]

    def open_on(computer, clay, title):
        computer.click(*clay.tree_row("inbox"))
        card = computer.wait_for("the sheet's card", lambda: computer.card_showing(title),
                                 until=lambda i: i is not None, bound=10 + SLACK_S)
        computer.click(*centre(clay.card(card)))
        computer.editor_shows(title)
        computer.click(*clay.editor())
        computer.wait_for_caret()
        computer.key("ctrl+End")

    w.step("start the program on both computers and sign in with the demo account on each")
    w.start_program()
    w.sign_in()
    lay = w.layout()
    other.start_program()
    other.sign_in()
    olay = other.layout()

    w.step("on the first computer, write the sheet \"Taken while typed\"; it reaches the second computer")
    w.click(*lay.tree_row("inbox"))
    third = w.write_new_sheet("Taken while typed\nFirst line.")
    other.wait_for("the sheet in the second computer's library",
                   lambda: other.sheets("guid = '%s'" % third["guid"]),
                   until=lambda rows: rows and rows[0]["content"] == third["content"], bound=ARRIVAL_S)

    w.step("open it on both; the first types word by word while the second moves it to the Trash")
    open_on(other, olay, "Taken while typed")
    open_on(w, lay, "Taken while typed")
    w.type("\n")
    other.key("ctrl+Delete")
    other.wait_for("the sheet in the second computer's Trash",
                   lambda: other.sheets("guid = '%s'" % third["guid"]),
                   until=lambda rows: rows and rows[0]["folder"] == TRASH, bound=5 + SLACK_S)
    typed = []

    def in_trash_here():
        rows = w.sheets("guid = '%s'" % third["guid"])
        return bool(rows) and rows[0]["folder"] == TRASH

    # Words go on until the move has reached the first computer, and a few
    # more after it.
    after = 0
    while after < 8:
        word = "w%d" % len(typed)
        w.type(" " + word if typed else word)
        typed.append(word)
        if after or in_trash_here():
            after += 1
        w.check(len(typed) < 400, "the move reaching the first computer while it types")
    text = " ".join(typed)
    w.step("every word typed is stored, in the sheet the first computer keeps open in its Trash")
    w.wait_for("every word in the sheet in the first computer's Trash",
               lambda: w.sheets("guid = '%s'" % third["guid"]),
               until=lambda rows: rows and rows[0]["folder"] == TRASH and text in rows[0]["content"],
               bound=SAVE_DELAY_S + SLACK_S)
    w.wait_for("every word in the cloud", cloud_texts, until=lambda texts: any(text in t for t in texts),
               bound=2 * ARRIVAL_S, every=2)


# Two sign-ins and two sync rounds.
run(journey, bound_s=420)
