#!/usr/bin/env python3
"""Two computers, one writer's words: the user writes on the second computer
while, on the first, the same sheet goes to the Trash and the Trash is
emptied. Whether the first computer empties it at once or only after the
line reached the cloud, the line is kept; so is what the user types into a
sheet of a folder the first computer moves to the Trash and empties a few
seconds later. (The second computer, signed in
after the first, knows another one is online and pulls every few seconds.)"""

from journey import LIBRARY_WIDTH, SAVE_DELAY_S, SHEET_LIST_WIDTH, SLACK_S, TREE_HEADER, centre, run
from two_computer_steps import (ARRIVAL_S, TRASH, cloud_texts, make_sheet, open_for_typing, start_both,
                                trash_open_sheet)


def journey(w):
    other, lay, olay = start_both(w)

    def kept(computer, line):
        """The live sheets of the computer's library that hold line."""
        return computer.sheets("need_sync >= 0 AND content LIKE '%%%s%%'" % line.replace("'", "''"))

    def confirm(computer, title):
        """Presses the button of the box titled title that bears its title."""
        box = computer.wait_for("the %s box" % title, lambda: computer.window_titled(title), bound=5 + SLACK_S)
        button = computer.wait_for("the box's %s button" % title, lambda: computer.find_phrase(
            (box[2], box[3] + box[5] - 70, box[4], 70), title, computer.window_screen()),
            bound=5 + SLACK_S)
        computer.click(*centre(button))
        computer.wait_for("the box to close", lambda: computer.window_titled(title),
                          until=lambda found: found is None, bound=5 + SLACK_S)

    def empty_trash(computer, clay):
        computer.context_menu(clay.tree_row("trash"), "Empty Trash")
        confirm(computer, "Empty Trash")

    def line_kept(line):
        w.wait_for("the line in the cloud", lambda: cloud_texts(w),
                   until=lambda texts: any(line in t for t in texts), bound=2 * ARRIVAL_S, every=2)
        other.wait_for("the line in a live sheet of the second computer", lambda: kept(other, line),
                       until=bool, bound=2 * ARRIVAL_S)
        # And back on the first, before its next new sheet: a copy arriving
        # then would be one more new sheet than the one it writes.
        w.wait_for("the line in a live sheet of the first computer", lambda: kept(w, line), until=bool,
                   bound=2 * ARRIVAL_S)

    # (a) The Trash emptied at once, while the line may still be on its way.
    first = make_sheet(w, lay, other, "Erased at once")
    line = "C1 writes into a sheet C2 is erasing."
    w.step("open it on both; the second types a line while the first trashes it and empties the Trash at once")
    open_for_typing(w, lay, "Erased at once")
    open_for_typing(other, olay, "Erased at once")
    other.type("\n" + line)
    trash_open_sheet(w, first)
    empty_trash(w, lay)
    w.step("the line is kept: in the cloud and in a live sheet of each computer")
    line_kept(line)

    # (b) The Trash emptied only once the line is in the cloud.
    second = make_sheet(w, lay, other, "Erased later")
    line = "C1 writes before C2 empties the Trash."
    w.step("open it on both; the second types a line, the first trashes the sheet at once")
    open_for_typing(w, lay, "Erased later")
    open_for_typing(other, olay, "Erased later")
    other.type("\n" + line)
    trash_open_sheet(w, second)
    w.step("once the cloud has the line, the first computer empties its Trash")
    w.wait_for("the line in the cloud", lambda: cloud_texts(w), until=lambda texts: any(line in t for t in texts),
               bound=SAVE_DELAY_S + ARRIVAL_S, every=2)
    empty_trash(w, lay)
    w.step("the line is kept: the sheet is back in the Inbox of both computers, with the line")
    line_kept(line)
    for computer, name in ((w, "first"), (other, "second")):
        computer.wait_for("the sheet back in the %s computer's Inbox with the line" % name,
                          lambda: computer.sheets("guid = '%s'" % second["guid"]),
                          until=lambda rows: rows and rows[0]["folder"] == "0" and line in rows[0]["content"],
                          bound=2 * ARRIVAL_S)

    # (c) Folders: the first computer moves one to the Trash while the second
    # types into a sheet of it, and empties the Trash while the second still
    # types, about 2 s after the move; then another, about 10 s after it.
    # What the second typed since each move is kept, and its next keys
    # follow it.
    def folder_row(computer, clay, name):
        """Centre of the folder tree's row that reads name."""
        tree = (clay.x, clay.y + TREE_HEADER, LIBRARY_WIDTH - SHEET_LIST_WIDTH, clay.height - TREE_HEADER - 40)
        return centre(computer.wait_for("the folder %s in the tree" % name,
                                        lambda: computer.find_phrase(tree, name), bound=ARRIVAL_S))

    hands = (("Quick hand", 2), ("Slow hand", 9))
    w.step("on the first computer, make the folders %s with a sheet each; they reach the second"
           % " and ".join(name for name, _ in hands))
    sheets = {}
    for name, _ in hands:
        # With the Inbox selected a new folder goes to the top level, not
        # into the folder selected before.
        w.click(*lay.tree_row("inbox"))
        w.new_folder(name)
        w.click(*folder_row(w, lay, name))
        sheets[name] = w.write_new_sheet(name + " sheet\nFirst line.")
    for name, sheet in sheets.items():
        other.wait_for("the sheet of %s in the second computer's library" % name,
                       lambda: other.sheets("guid = '%s'" % sheet["guid"]),
                       until=lambda rows: rows and rows[0]["content"] == name + " sheet\nFirst line.",
                       bound=ARRIVAL_S)
    lines = []
    for name, times in hands:
        w.step("the second types into the sheet of %s; the first moves the folder to the Trash, and empties the "
               "Trash while the second types on" % name)
        other.click(*folder_row(other, olay, name))
        card = other.wait_for("the sheet's card", lambda: other.card_showing(name + " sheet"),
                              until=lambda i: i is not None, bound=10 + SLACK_S)
        other.click(*centre(olay.card(card)))
        other.editor_shows(name + " sheet")
        other.click(*olay.editor())
        other.wait_for_caret()
        other.key("ctrl+End")
        other.type("\nTyped before the move.")
        w.context_menu(folder_row(w, lay, name), "Move to Trash")
        confirm(w, "Move to Trash")
        guid = sheets[name]["folder"]
        w.wait_for("the folder in the Trash", lambda: [f for f in w.folders_in_library() if f["guid"] == guid],
                   until=lambda rows: rows and rows[0]["parent"] == TRASH, bound=5 + SLACK_S)
        line = " ".join("%s %d of %d, typed while its folder lies in the Trash." % (name, i + 1, times)
                        for i in range(times))
        other.type("\n" + line)
        empty_trash(w, lay)
        lines.append(line)
    w.step("what the second typed since each move is kept on both, and its next keys follow the last line")
    for line in lines:
        line_kept(line)
    other.type(" Then on.")
    other.wait_for("the next keys after the line in a live sheet of the second computer",
                   lambda: kept(other, lines[-1] + " Then on."), until=bool, bound=SAVE_DELAY_S + SLACK_S)

# Two sign-ins and several sync rounds.
run(journey, bound_s=600)
