#!/usr/bin/env python3
"""Two computers, one writer's words: the user writes on the first computer
while, on the second, the same sheet goes to the Trash and the Trash is
emptied. Whether the second computer empties it at once or only after the
line reached the cloud, the line is kept."""

from journey import SAVE_DELAY_S, SLACK_S, centre, run
from two_computer_steps import ARRIVAL_S, cloud_texts, make_sheet, open_for_typing, start_both, trash_open_sheet


def journey(w):
    other, lay, olay = start_both(w)

    def kept(computer, line):
        """The live sheets of the computer's library that hold line."""
        return computer.sheets("need_sync >= 0 AND content LIKE '%%%s%%'" % line.replace("'", "''"))

    def empty_trash(computer, clay):
        computer.context_menu(clay.tree_row("trash"), "Empty Trash")
        box = computer.wait_for("the Empty Trash box", lambda: computer.window_titled("Empty Trash"),
                                bound=5 + SLACK_S)
        button = computer.wait_for("the box's Empty Trash button", lambda: computer.find_phrase(
            (box[2], box[3] + box[5] - 70, box[4], 70), "Empty Trash", computer.window_screen()),
            bound=5 + SLACK_S)
        computer.click(*centre(button))
        computer.wait_for("the box to close", lambda: computer.window_titled("Empty Trash"),
                          until=lambda found: found is None, bound=5 + SLACK_S)

    def line_kept_everywhere(line):
        w.wait_for("the line in the cloud", lambda: cloud_texts(w),
                   until=lambda texts: any(line in t for t in texts), bound=2 * ARRIVAL_S, every=2)
        for computer, name in ((w, "first"), (other, "second")):
            computer.wait_for("the line in a live sheet of the %s computer" % name, lambda: kept(computer, line),
                              until=bool, bound=2 * ARRIVAL_S)

    # (a) The Trash emptied at once, while the line may still be on its way.
    first = make_sheet(w, lay, other, "Erased at once")
    line = "C1 writes into a sheet C2 is erasing."
    w.step("open it on both; the first types a line while the second trashes it and empties the Trash at once")
    open_for_typing(other, olay, "Erased at once")
    open_for_typing(w, lay, "Erased at once")
    w.type("\n" + line)
    trash_open_sheet(other, first)
    empty_trash(other, olay)
    w.step("the line is kept: in the cloud and in a live sheet on both computers")
    line_kept_everywhere(line)

    # (b) The Trash emptied only once the line is in the cloud.
    second = make_sheet(w, lay, other, "Erased later")
    line = "C1 writes before C2 empties the Trash."
    w.step("open it on both; the first types a line, the second trashes the sheet at once")
    open_for_typing(other, olay, "Erased later")
    open_for_typing(w, lay, "Erased later")
    w.type("\n" + line)
    trash_open_sheet(other, second)
    w.step("once the cloud has the line, the second computer empties its Trash")
    w.wait_for("the line in the cloud", lambda: cloud_texts(w), until=lambda texts: any(line in t for t in texts),
               bound=SAVE_DELAY_S + ARRIVAL_S, every=2)
    empty_trash(other, olay)
    w.step("the line is kept: the sheet is back in the Inbox on both computers and in the cloud")
    line_kept_everywhere(line)
    other.wait_for("the sheet back in the second computer's Inbox",
                   lambda: other.sheets("guid = '%s'" % second["guid"]),
                   until=lambda rows: rows and rows[0]["folder"] == "0" and line in rows[0]["content"],
                   bound=2 * ARRIVAL_S)


# Two sign-ins and several sync rounds.
run(journey, bound_s=600)
