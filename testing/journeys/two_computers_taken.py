#!/usr/bin/env python3
"""Two computers, one open sheet: the user types in a sheet on the second
computer while, on the first, that sheet goes to the Trash. The second
computer keeps the sheet open and every key typed is stored in it. (The
second computer, signed in after the first, knows another one is online
and pulls every few seconds.)"""

from journey import SAVE_DELAY_S, SLACK_S, run
from two_computer_steps import ARRIVAL_S, TRASH, cloud_texts, make_sheet, open_for_typing, start_both, trash_open_sheet


def journey(w):
    other, lay, olay = start_both(w)
    sheet = make_sheet(w, lay, other, "Taken while typed")

    w.step("open it on both; the second types word by word while the first moves it to the Trash")
    open_for_typing(w, lay, "Taken while typed")
    open_for_typing(other, olay, "Taken while typed")
    other.type("\n")
    trash_open_sheet(w, sheet)

    def in_trash_here():
        rows = other.sheets("guid = '%s'" % sheet["guid"])
        return bool(rows) and rows[0]["folder"] == TRASH

    # Words go on until the move has reached the second computer, and a few
    # more after it.
    typed = []
    after = 0
    while after < 8:
        word = "w%d" % len(typed)
        other.type(" " + word if typed else word)
        typed.append(word)
        if after or in_trash_here():
            after += 1
        other.check(len(typed) < 400, "the move reaching the second computer while it types")
    text = " ".join(typed)

    w.step("every word typed is stored, in the sheet the second computer keeps open in its Trash")
    other.wait_for("every word in the sheet in the second computer's Trash",
                   lambda: other.sheets("guid = '%s'" % sheet["guid"]),
                   until=lambda rows: rows and rows[0]["folder"] == TRASH and text in rows[0]["content"],
                   bound=SAVE_DELAY_S + SLACK_S)
    w.wait_for("every word in the cloud", lambda: cloud_texts(w), until=lambda texts: any(text in t for t in texts),
               bound=2 * ARRIVAL_S, every=2)


# Two sign-ins and two sync rounds.
run(journey, bound_s=420)
