"""Steps of the journeys with two computers on one demo cloud, on top of
journey.py: both signed in, a sheet written on the first and arrived on the
second, a sheet opened for typing, and the texts the cloud holds."""

from journey import SLACK_S, SYNC_INTERVAL_S, centre

TRASH = "1"
# The longest wait of a computer that knows another one is online before it
# pulls the library's changes.
PULL_INTERVAL_S = 12.0
# How long a change on one computer may take to show on the other: the idle
# wait of the uploading computer, the pull wait of the other, and room for
# a busy machine.
ARRIVAL_S = SYNC_INTERVAL_S + PULL_INTERVAL_S + 4 * SLACK_S


def start_both(w):
    """Starts the program on this computer and on a second one, signs both
    in; answers the second computer and both layouts."""
    other = w.second_computer()
    w.step("start the program on both computers and sign in with the demo account on each")
    w.start_program()
    w.sign_in()
    lay = w.layout()
    other.start_program()
    other.sign_in()
    return other, lay, other.layout()


def cloud_texts(w):
    """The texts of the sheets the demo cloud holds."""
    dump = w.cloud_dump()
    return [text for guid, text in dump.get("texts", {}).items() if guid in dump.get("sheets", {})]


def make_sheet(w, lay, other, title):
    """Writes a sheet of a title and a line in the first computer's Inbox and
    waits until the second computer has it; answers its row."""
    w.step("on the first computer, write the sheet \"%s\"; it reaches the second computer" % title)
    w.click(*lay.tree_row("inbox"))
    text = title + "\nFirst line."
    sheet = w.write_new_sheet(text)
    other.wait_for("the sheet in the second computer's library", lambda: other.sheets("guid = '%s'" % sheet["guid"]),
                   until=lambda rows: rows and rows[0]["content"] == text, bound=ARRIVAL_S)
    return sheet


def open_for_typing(computer, clay, title):
    """Opens the sheet of the title from the computer's Inbox and puts the
    caret at its end."""
    computer.click(*clay.tree_row("inbox"))
    card = computer.wait_for("the sheet's card", lambda: computer.card_showing(title),
                             until=lambda i: i is not None, bound=10 + SLACK_S)
    computer.click(*centre(clay.card(card)))
    computer.editor_shows(title)
    computer.click(*clay.editor())
    computer.wait_for_caret()
    computer.key("ctrl+End")


def trash_open_sheet(computer, sheet):
    """Ctrl+Del in the open sheet; waits until the library has it in the
    Trash."""
    computer.key("ctrl+Delete")
    computer.wait_for("the sheet in the Trash", lambda: computer.sheets("guid = '%s'" % sheet["guid"]),
                      until=lambda rows: rows and rows[0]["folder"] == TRASH, bound=5 + SLACK_S)
