#!/usr/bin/env python3
"""Journey other programs: a signed-in user adds a folder of
Markdown files from the disk and opens one of its sheets; another program
appends a line to the file and the editor shows it without being asked.
Another program rewrites the file in place while the user types a sentence:
the file holds exactly that program's bytes and the whole sentence is in the
copy beside it, where the notice says the typing goes on. The shell then
renames the open file (the sheet follows, nothing comes back under the old
name) and deletes it while the user types (the text is written to it again,
with a notice each time). Then a Latin-1 text file comes in through File >
Import > from TXT with every accented letter stored."""

import os

from journey import SAVE_DELAY_S, SLACK_S, centre, has_words, run

TIDES = "# Tides\n\nThe tide turns at noon.\n"
FIRST_OUTSIDE = "The harbour master rang the bell."
SECOND_OUTSIDE = "Gulls circle the old pier."
TYPED = " Fishermen wait for the boats at the harbour wall."
MORE = " Nets dry."
RENAMED = " Ropes coil."
DELETED = " falls softly."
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

    def raw(path):
        with open(path, "rb") as f:
            return f.read()

    def append_outside(line):
        with open(tides, "a", encoding="utf-8") as f:
            f.write("\n" + line + "\n")

    def sed_in_place(old, new):
        # As sed -i does: a new file renamed over the old one.
        data = raw(tides).replace(old.encode(), new.encode())
        made = os.path.join(notes, "sedX1b2c3")
        with open(made, "wb") as f:
            f.write(data)
        os.rename(made, tides)
        return data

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

    w.step("the shell rewrites the file in place while the user types a sentence: it lands whole in the copy")
    w.click(*lay.editor())
    w.wait_for_caret()
    w.key("ctrl+End")
    words = TYPED.split(" ")[1:]
    w.type(" " + words[0])
    theirs = sed_in_place("turns at noon", "turns at one")
    for word in words[1:]:
        w.type(" " + word)

    def kept():
        names = copies()
        if len(names) != 1:
            return None
        copy = read(os.path.join(notes, names[0]))
        return (names[0], copy) if TYPED in copy else None

    name, copy = w.wait_for("the sentence whole in the copy beside the file", kept, bound=WRITE_BACK_S + 5 + SLACK_S)
    w.screenshot("sentence-in-the-copy")
    w.check(raw(tides) == theirs, "the other program's file was changed: %r" % raw(tides))
    w.check("The tide turns at noon." in copy and "turns at one" not in copy,
            "the copy holds %r, not the writer's text" % copy)
    w.wait_for("the notice naming the file and its copy",
               lambda: w.text_in((lay.x, lay.y, lay.width, lay.height // 3)),
               until=lambda shown: has_words(shown, "Another program changed") and "tides" in shown,
               bound=5 + SLACK_S)
    w.type(MORE)
    w.wait_for("the next words in the copy too", lambda: read(os.path.join(notes, name)),
               until=lambda text: TYPED + MORE in text, bound=WRITE_BACK_S + 5 + SLACK_S)
    w.check(raw(tides) == theirs, "the other program's file was changed: %r" % raw(tides))

    w.step("the shell renames the open file: the sheet follows it, nothing comes back under the old name")
    mine = os.path.join(notes, "mine.md")
    os.rename(os.path.join(notes, name), mine)
    w.wait_for("the notice naming the new name",
               lambda: w.text_in((lay.x, lay.y, lay.width, lay.height // 3)),
               until=lambda shown: has_words(shown, "renamed") and "mine" in shown,
               bound=5 + SLACK_S)
    w.type(RENAMED)
    w.wait_for("the words in the renamed file", lambda: read(mine),
               until=lambda text: TYPED + MORE + RENAMED in text, bound=WRITE_BACK_S + 5 + SLACK_S)
    w.check(copies() == [], "the old name came back: %r" % copies())
    w.check(raw(tides) == theirs, "the other program's file was changed: %r" % raw(tides))

    w.step("the shell deletes the open file while the user types: the text is written to it again, told")
    w.type(" Rain")
    os.remove(mine)
    w.type(DELETED)
    w.wait_for("the notice that the file was deleted",
               lambda: w.text_in((lay.x, lay.y, lay.width, lay.height // 3)),
               until=lambda shown: has_words(shown, "deleted"), bound=5 + SLACK_S)
    w.wait_for("every word in the file written again", lambda: read(mine) if os.path.exists(mine) else "",
               until=lambda text: TYPED + MORE + RENAMED + " Rain" + DELETED in text,
               bound=WRITE_BACK_S + 5 + SLACK_S)
    w.screenshot("deleted-written-again")
    umask = os.umask(0)
    os.umask(umask)
    w.check(os.stat(mine).st_mode & 0o777 == 0o666 & ~umask,
            "the file written again has the mode %o" % (os.stat(mine).st_mode & 0o777))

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
