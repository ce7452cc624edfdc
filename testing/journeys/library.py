#!/usr/bin/env python3
"""Journey library, local folders and the folder lock: a signed-in user adds
a folder of Markdown files from the disk through the folder tree's menu,
edits one of its sheets (the file on the disk changes, and pandoc reads the
link typed there and the picture the file had as they were meant) and finds
a file written on the disk meanwhile in its list; then locks a folder of the
library with a new folder password (its sheets are hidden and the global
search finds none of them) and unlocks it with that password."""

import os
import subprocess

from journey import LIBRARY_WIDTH, SAVE_DELAY_S, SLACK_S, centre, has_words, png, run

NOTES = {"tides.md": "# Tides\n\n![tide chart](img/chart.png)\n\nThe tide turns at noon.\n"}
# Typed as a person types it: the editor pairs the brackets as they come.
LINK = " Read [the tables](http://example.com/tides)."
ADDED = ("beacons.md", "# Beacons\n\nThe beacon burns all night.\n")
TYPED = " Fishermen wait for it."
# Folder passwords are letters and digits.
LOCK_PASSWORD = "harbour77"
SECRET_TITLE = "Smugglers cove"
SECRET = SECRET_TITLE + "\nThe cargo lands at the quiet pier."
OPEN_TITLE = "Ferry times"
OPEN = OPEN_TITLE + "\nThe ferry leaves from the busy pier."
WORD = "pier"
# The editor view of a locked folder (Light).
LOCKED_EDITOR = (0xE8, 0xE8, 0xE8)


def journey(w):
    notes = os.path.join(w.out, "world", "home", "Harbour notes")
    os.makedirs(notes, exist_ok=True)
    for name, text in NOTES.items():
        with open(os.path.join(notes, name), "w", encoding="utf-8") as f:
            f.write(text)
    os.makedirs(os.path.join(notes, "img"), exist_ok=True)
    png(os.path.join(notes, "img", "chart.png"), 40, 30, (0x30, 0x60, 0xA0))

    def pandoc_html(name):
        r = subprocess.run(["pandoc", "-f", "markdown", "-t", "html", "--wrap=none", os.path.join(notes, name)],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        w.check(r.returncode == 0, "pandoc cannot read %s: %s" % (name, r.stderr.decode(errors="replace")))
        return r.stdout.decode()

    def read(name):
        with open(os.path.join(notes, name), encoding="utf-8") as f:
            return f.read()

    def tree_box():
        return (lay.x, lay.y + 80, 170, lay.height - 80)

    w.step("start the program and sign in with the demo account")
    w.start_program()
    w.sign_in()
    lay = w.layout()
    w.wait_for("the idea page", w.tavlo_controls, bound=10 + SLACK_S)

    w.step("right-click the folder tree's empty space, choose Add Local Folder, tick I Have Acknowledged, "
           "click I Agree and pick the folder")
    w.add_local_folder(notes, [notes + "/", notes + "/img/"], screenshot="local-folder-notice")
    w.wait_for("the folder's row in the tree", lambda: w.find_phrase(tree_box(), "Harbour notes"),
               bound=5 + SLACK_S)

    w.step("the folder's list shows its sheet; open it, write at its end: the file on the disk changes")
    w.click(*centre(lay.card(w.wait_for_card("Tides"))))
    w.editor_shows("The tide turns at noon.")
    w.click(*lay.editor())
    w.wait_for_caret()
    w.key("ctrl+End")
    w.type(TYPED)
    w.wait_for("the file on the disk to hold the new words", lambda: read("tides.md"),
               until=lambda text: "The tide turns at noon." + TYPED in text, bound=SAVE_DELAY_S + SLACK_S)
    w.check(read("tides.md").startswith("# Tides"), "the file lost its heading: %r" % read("tides.md"))

    w.step("type a Markdown link at the end: pandoc reads the file's link and its picture with its words")
    w.type(LINK)
    w.wait_for("the file on the disk to hold the link", lambda: read("tides.md"),
               until=lambda text: "(http://example.com/tides)" in text, bound=SAVE_DELAY_S + SLACK_S)
    html = pandoc_html("tides.md")
    w.check('<a href="http://example.com/tides">the tables</a>.</p>' in html,
            "pandoc reads no link %r in the file: %r" % (LINK, read("tides.md")))
    w.check('src="img/chart.png"' in html and 'alt="tide chart"' in html,
            "the picture lost its place or its words: %r" % read("tides.md"))
    w.check("noon." + TYPED + " Read " in html, "the typed words are not as typed: %r" % read("tides.md"))

    w.step("switch to another program, write a new Markdown file into the folder there, come back: it shows")
    other = w.start_helper(["xmessage", "-geometry", "+20+20", "Another program"], "xmessage.log")
    w.wait_for("the other program's window to take the focus", w.active_window_title,
               until=lambda title: title == "xmessage", bound=10 + SLACK_S)
    # The program has seen it lose the focus when its caret stops blinking.
    w.wait_for("the editor's caret to stop", lambda: w.caret(lay.editor_box()), until=lambda found: found is None,
               bound=5 + SLACK_S)
    with open(os.path.join(notes, ADDED[0]), "w", encoding="utf-8") as f:
        f.write(ADDED[1])
    other.terminate()
    w.click(*lay.editor())
    w.wait_for("the program's window to take the focus back", w.active_window_title,
               until=lambda title: title == "Nivra", bound=5 + SLACK_S)
    index = w.wait_for_card("Beacons")
    w.click(*centre(lay.card(index)))
    w.editor_shows("The beacon burns all night.")
    w.check(read(ADDED[0]) == ADDED[1], "opening the new file changed it: %r" % read(ADDED[0]))

    def locked():
        return w.sql("SELECT locked FROM groups WHERE guid = '%s'" % cove["guid"])[0][0]

    w.step("click the Inbox, make the folder Cove and write a sheet in it, and one in the Inbox")
    w.click(*lay.tree_row("inbox"))
    cove = w.new_folder("Cove")
    row = lay.tree_row(("folder", 0))
    w.click(*row)
    secret = w.write_new_sheet(SECRET)["guid"]
    w.click(*lay.tree_row("inbox"))
    w.write_new_sheet(OPEN)

    w.step("lock the folder through its menu: set a folder password first")
    w.context_menu(row, "Lock")
    dialog = w.wait_for("the Set Password dialog", lambda: w.window_titled("Set Password"), bound=5 + SLACK_S)
    w.wait_for_caret(window=dialog)
    w.type(LOCK_PASSWORD)
    w.key("Tab")
    w.type(LOCK_PASSWORD)
    w.window_screenshot("set-password", dialog[0])
    w.key("Return")
    w.answer_box("Lock Folder")
    w.wait_for("the folder locked in the library", locked, until=lambda v: v in (1, "1", True), bound=5 + SLACK_S)
    w.check(w.cloud_dump()["folders"].get(cove["guid"], {}).get("is_locked") == "1",
            "the demo cloud does not hold the folder's lock")

    w.step("click the folder: the editor shows its lock and its list none of its sheets")
    w.click(*row)
    w.wait_for("the locked folder's grey editor", lambda: w.pixel(
        lay.x + LIBRARY_WIDTH + 100, lay.y + lay.height * 3 // 4), until=lambda p: p == LOCKED_EDITOR,
        bound=5 + SLACK_S)
    w.wait_for("the list without the folder's sheet", lambda: w.text_in(lay.sheet_list()),
               until=lambda text: not has_words(text, SECRET_TITLE), bound=5 + SLACK_S)
    w.check(not has_words(w.text_in(lay.editor_box()), "quiet pier"), "the editor shows the locked sheet")

    w.step("search for a word of both sheets with Shift+Ctrl+F: only the open sheet is found")
    w.click(*lay.tree_row("inbox"))
    w.key("shift+ctrl+f")
    pane = (lay.x, lay.y, LIBRARY_WIDTH, lay.height)
    w.wait_for_caret((lay.x, lay.y, LIBRARY_WIDTH, 100))
    w.type(WORD)
    w.wait_for("the open sheet's hit", lambda: w.find_words("The ferry leaves", pane), bound=10 + SLACK_S)
    shown = w.text_in(pane)
    w.check(not has_words(shown, "quiet pier") and not has_words(shown, SECRET_TITLE),
            "the search shows the locked sheet: %r" % shown)
    w.click(lay.x + 27, lay.y + 45)  # the page's back arrow
    w.wait_for("the folder tree back", lambda: w.find_phrase(tree_box(), "Inbox"), bound=5 + SLACK_S)

    w.step("unlock the folder through its menu with the password: its sheet shows")
    w.context_menu(row, "Unlock")
    dialog = w.wait_for("the Unlock Folder dialog", lambda: w.window_titled("Unlock Folder"), bound=5 + SLACK_S)
    w.wait_for_caret(window=dialog)
    w.type(LOCK_PASSWORD + "\n")
    w.wait_for("the dialog to close", lambda: w.window_titled("Unlock Folder"), until=lambda found: found is None,
               bound=5 + SLACK_S)
    w.click(*row)
    w.click(*centre(lay.card(w.wait_for_card(SECRET_TITLE))))
    w.editor_shows("The cargo lands at the quiet pier.")
    w.check(w.sheets("guid = '%s'" % secret)[0]["content"] == SECRET, "the locked sheet's text changed")

    w.step("the demo cloud holds the folder still locked and nothing of the local folder")
    dump = w.cloud_dump()
    w.check(dump["folders"].get(cove["guid"], {}).get("is_locked") == "1", "unlocking reached the demo cloud")
    sent = [text for text in dump["texts"].values() if "tide turns" in text or "beacon burns" in text]
    w.check(not sent, "the local folder's sheets reached the demo cloud: %r" % sent)


run(journey, bound_s=300)
