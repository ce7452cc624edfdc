#!/usr/bin/env python3
"""Journey other programs: a signed-in user adds a folder of
Markdown files from the disk and opens one of its sheets; another program
appends a line to the file and the editor shows it without being asked.
Another program appends again while the user types at a typist's pace:
both texts are kept, the other program's line in the file and every typed
key in the file or, with the notice naming both files, in the copy beside
it. Then a Latin-1 text file comes in through File > Import > from TXT with
every accented letter stored."""

import os

from journey import SAVE_DELAY_S, SLACK_S, centre, has_words, run

TIDES = "# Tides\n\nThe tide turns at noon.\n"
FIRST_OUTSIDE = "The harbour master rang the bell."
SECOND_OUTSIDE = "Gulls circle the old pier."
TYPED = " Fishermen wait for the boats."
# The write-back follows the save by a second.
WRITE_BACK_S = SAVE_DELAY_S + 1.0
LATIN1 = "Café crème brûlée à l'hôtel, naïve façade, déjà vu à Noël; Ægir, Øre, Straße, señor."


def journey(w):
    notes = os.path.join(w.out, "world", "home", "Harbour notes")
    os.makedirs(notes, exist_ok=True)
    tides = os.path.join(notes, "tides.md")
    with open(tides, "w", encoding="utf-8") as f:
        f.write(TIDES)
    latin1 = os.path.join(w.out, "world", "home", "menu.txt")
    with open(latin1, "wb") as f:
        f.write((LATIN1 + "\n").encode("latin-1"))

    def read(path):
        with open(path, encoding="utf-8") as f:
            return f.read()

    def append_outside(line):
        with open(tides, "a", encoding="utf-8") as f:
            f.write("\n" + line + "\n")

    def copies():
        return sorted(n for n in os.listdir(notes) if n.startswith("tides (edited in Nivra "))

    w.step("start the program and sign in with the demo account")
    w.start_program()
    w.sign_in()
    lay = w.layout()
    w.wait_for("the idea page", w.tavlo_controls, bound=10 + SLACK_S)

    w.step("add the folder through the folder tree's Add Local Folder and open its sheet")
    w.add_local_folder(notes, [notes + "/"])
    w.click(*centre(lay.card(w.wait_for_card("Tides"))))
    w.editor_shows("The tide turns at noon.")

    w.step("another program appends a line to the open file: the editor shows it, the file stays theirs")
    append_outside(FIRST_OUTSIDE)
    written = read(tides)
    w.editor_shows(FIRST_OUTSIDE, bound=5 + SLACK_S)
    w.screenshot("outside-line-shown")
    w.check(read(tides) == written, "showing the outside line rewrote the file: %r" % read(tides))

    w.step("another program appends again while the user types at the end: both texts are kept")
    w.click(*lay.editor())
    w.wait_for_caret()
    w.key("ctrl+End")
    append_outside(SECOND_OUTSIDE)
    w.type(TYPED)

    def kept():
        text = read(tides)
        copy = "".join(read(os.path.join(notes, n)) for n in copies())
        if SECOND_OUTSIDE not in text or FIRST_OUTSIDE not in text:
            return None
        # The keys typed before the change was seen are in the copy, the
        # rest in the file, in order.
        for k in range(len(TYPED) + 1):
            head, tail = TYPED[:k].strip(), TYPED[k:].strip()
            if (not head or head in copy) and (not tail or tail in text):
                return (k, text, copy)
        return None

    k, text, copy = w.wait_for("the file with the other program's line and the typed words kept",
                               kept, bound=WRITE_BACK_S + 5 + SLACK_S)
    w.screenshot("both-texts-kept")
    if copies():
        w.check("The tide turns at noon." in copy and SECOND_OUTSIDE not in copy,
                "the copy beside the file holds %r" % copy)
        w.wait_for("the notice naming the file and its copy",
                   lambda: w.text_in((lay.x, lay.y, lay.width, lay.height // 3)),
                   until=lambda shown: has_words(shown, "Another program changed") and "tides" in shown,
                   bound=5 + SLACK_S)
    else:
        w.check(k == 0, "typed keys are missing: file %r" % text)

    w.step("click the Inbox and import a Latin-1 text file through File > Import > from TXT")
    w.click(*lay.tree_row("inbox"))
    before = {s["guid"] for s in w.sheets("folder = '0'")}
    w.choose("alt+f", "Import", "from TXT...")
    w.file_dialog("Open", latin1)
    sheet = w.wait_for("the imported sheet", lambda: [s for s in w.sheets("folder = '0'") if s["guid"] not in before],
                       until=lambda rows: len(rows) == 1, bound=10 + SLACK_S)[0]
    w.check(sheet["content"] == LATIN1, "the stored text is %r, not %r" % (sheet["content"], LATIN1))


if __name__ == "__main__":
    run(journey)
