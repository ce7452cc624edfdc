#!/usr/bin/env python3
"""Two computers, one writer's words: the user writes on the first computer
while, on the second, the same sheet goes to the Trash and the Trash is
emptied. Whether the second computer empties it at once or only after the
line reached the cloud, the line is kept."""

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

    def kept(computer, line):
        """The live sheets of the computer's library that hold line."""
        return computer.sheets("need_sync >= 0 AND content LIKE '%%%s%%'" % line.replace("'", "''"))

    def make_sheet(title):
        w.step("on the first computer, write the sheet \"%s\"; it reaches the second computer" % title)
        w.click(*lay.tree_row("inbox"))
        sheet = w.write_new_sheet(title + "\nFirst line.")
        other.wait_for("the sheet in the second computer's library",
                       lambda: other.sheets("guid = '%s'" % sheet["guid"]),
                       until=lambda rows: rows and rows[0]["content"] == title + "\nFirst line.", bound=ARRIVAL_S)
        return sheet

    def open_on(computer, clay, title):
        computer.click(*clay.tree_row("inbox"))
        card = computer.wait_for("the sheet's card", lambda: computer.card_showing(title),
                                 until=lambda i: i is not None, bound=10 + SLACK_S)
        computer.click(*centre(clay.card(card)))
        computer.editor_shows(title)
        computer.click(*clay.editor())
        computer.wait_for_caret()
        computer.key("ctrl+End")

    def trash_open_sheet(computer, sheet):
        computer.key("ctrl+Delete")
        computer.wait_for("the sheet in the second computer's Trash",
                          lambda: computer.sheets("guid = '%s'" % sheet["guid"]),
                          until=lambda rows: rows and rows[0]["folder"] == TRASH, bound=5 + SLACK_S)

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
        w.wait_for("the line in the cloud", cloud_texts,
                   until=lambda texts: any(line in t for t in texts), bound=2 * ARRIVAL_S, every=2)
        for computer, name in ((w, "first"), (other, "second")):
            computer.wait_for("the line in a live sheet of the %s computer" % name, lambda: kept(computer, line),
                              until=bool, bound=2 * ARRIVAL_S)

    w.step("start the program on both computers and sign in with the demo account on each")
    w.start_program()
    w.sign_in()
    lay = w.layout()
    other.start_program()
    other.sign_in()
    olay = other.layout()

    # (a) The Trash emptied at once, while the line may still be on its way.
    first = make_sheet("Erased at once")
    line = "C1 writes into a sheet C2 is erasing."
    w.step("open it on both; the first types a line while the second trashes it and empties the Trash at once")
    open_on(other, olay, "Erased at once")
    open_on(w, lay, "Erased at once")
    w.type("\n" + line)
    trash_open_sheet(other, first)
    empty_trash(other, olay)
    w.step("the line is kept: in the cloud and in a live sheet on both computers")
    line_kept_everywhere(line)

    # (b) The Trash emptied only once the line is in the cloud.
    second = make_sheet("Erased later")
    line = "C1 writes before C2 empties the Trash."
    w.step("open it on both; the first types a line, the second trashes the sheet at once")
    open_on(other, olay, "Erased later")
    open_on(w, lay, "Erased later")
    w.type("\n" + line)
    trash_open_sheet(other, second)
    w.step("once the cloud has the line, the second computer empties its Trash")
    w.wait_for("the line in the cloud", cloud_texts, until=lambda texts: any(line in t for t in texts),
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
