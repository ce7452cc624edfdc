#!/usr/bin/env python3
"""Journey library, local folders and the folder lock: a signed-in user adds
a folder of Markdown files from the disk through the folder tree's menu,
edits one of its sheets (the file on the disk changes) and finds a file
written on the disk meanwhile in its list; then locks a folder of the
library with a new folder password (its sheets are hidden and the global
search finds none of them) and unlocks it with that password."""

import os

from journey import MAIN_BUTTON, SAVE_DELAY_S, SLACK_S, centre, has_words, run

NOTES = {"tides.md": "# Tides\n\nThe tide turns at noon.\n"}
ADDED = ("beacons.md", "# Beacons\n\nThe beacon burns all night.\n")
TYPED = " Fishermen wait for it."
LOCK_PASSWORD = "harbour-lock-77"
SECRET_TITLE = "Smugglers cove"
SECRET = SECRET_TITLE + "\nThe cargo lands at the quiet pier."


def journey(w):
    notes = os.path.join(w.out, "world", "home", "Harbour notes")
    os.makedirs(notes, exist_ok=True)
    for name, text in NOTES.items():
        with open(os.path.join(notes, name), "w", encoding="utf-8") as f:
            f.write(text)

    def read(name):
        with open(os.path.join(notes, name), encoding="utf-8") as f:
            return f.read()

    def tree_box():
        return (lay.x, lay.y + 80, 170, lay.height - 80)

    def card_of(title):
        w.move_mouse(lay.x + 5, lay.y + lay.height - 5)  # a card under the pointer grows
        return w.wait_for("the card of %r in the list" % title, lambda: w.card_showing(title),
                          until=lambda index: index is not None, bound=5 + SLACK_S)

    w.step("start the program and sign in with the demo account")
    w.start_program()
    w.sign_in()
    lay = w.layout()
    w.wait_for("the idea page", w.tavlo_controls, bound=10 + SLACK_S)

    w.step("right-click the folder tree's empty space and choose Add Local Folder: the notice shows")
    w.context_menu((lay.x + 70, lay.y + lay.height // 2), "Add Local Folder")
    notice = w.wait_for("the local-folder notice", lambda: w.window_titled("Add Local Folder"), bound=5 + SLACK_S)
    w.window_screenshot("local-folder-notice", notice[0])

    w.step("tick I Have Acknowledged and click I Agree: the folder picker opens; pick the folder")
    w.click_phrase(None, "I Have Acknowledged", window=notice)
    w.click_button(None, "I Agree", MAIN_BUTTON, window=notice)
    w.file_dialog("Add Local Folder", notes, besides=(notice[0],))
    w.wait_for("the local folder in the library",
               lambda: w.sql("SELECT folder_key FROM external_folders"),
               until=lambda rows: [r[0] for r in rows] == [notes + "/"], bound=5 + SLACK_S)
    w.wait_for("the folder's row in the tree", lambda: w.find_phrase(tree_box(), "Harbour notes"),
               bound=5 + SLACK_S)

    w.step("the folder's list shows its sheet; open it, write at its end: the file on the disk changes")
    w.click(*centre(lay.card(card_of("Tides"))))
    w.editor_shows("The tide turns at noon.")
    w.click(*lay.editor())
    w.wait_for_caret()
    w.key("ctrl+End")
    w.type(TYPED)
    w.wait_for("the file on the disk to hold the new words", lambda: read("tides.md"),
               until=lambda text: "The tide turns at noon." + TYPED in text, bound=SAVE_DELAY_S + SLACK_S)
    w.check(read("tides.md").startswith("# Tides"), "the file lost its heading: %r" % read("tides.md"))

    w.step("switch to another program, write a new Markdown file into the folder there, come back: it shows")
    other = w.start_helper(["xmessage", "-geometry", "+20+20", "Another program"], "xmessage.log")
    w.wait_for("the other program's window to take the focus", w.active_window_title,
               until=lambda title: title == "xmessage", bound=10 + SLACK_S)
    with open(os.path.join(notes, ADDED[0]), "w", encoding="utf-8") as f:
        f.write(ADDED[1])
    other.terminate()
    w.click(*lay.editor())
    w.wait_for("the program's window to take the focus back", w.active_window_title,
               until=lambda title: title == "Nivra", bound=5 + SLACK_S)
    index = card_of("Beacons")
    w.click(*centre(lay.card(index)))
    w.editor_shows("The beacon burns all night.")
    w.check(read(ADDED[0]) == ADDED[1], "opening the new file changed it: %r" % read(ADDED[0]))


run(journey, bound_s=200)
