#!/usr/bin/env python3
"""Journey desktop shortcut: a signed-in user imports a sheet and makes a
desktop shortcut for it with File > Create Desktop Shortcut. The launcher
file on the desktop names the program's picture as its icon and the
program's folder as its working folder; its Exec line hands the sheet to the
running program, and once the program is closed it starts the program with
the sheet."""

import os
import shlex

from journey import BUILD_DIR, SLACK_S, has_words, run


def exec_argv(value):
    """The arguments of a desktop entry's Exec value (its string escapes,
    then its quoting, then %% for %)."""
    unescaped = value.replace("\\s", " ").replace("\\n", "\n").replace("\\t", "\t").replace("\\r", "\r")
    unescaped = unescaped.replace("\\\\", "\\")
    return [a.replace("%%", "%") for a in shlex.split(unescaped)]


def journey(w):
    inputs = os.path.join(w.out, "inputs")
    os.makedirs(inputs)
    with open(os.path.join(inputs, "trip.md"), "w", encoding="utf-8") as f:
        f.write("# Trip notes\n\nA line to open later.\n")

    w.step("start the program, sign in and import a sheet through File > Import > from Markdown")
    w.start_program()
    w.sign_in()
    lay = w.layout()
    w.choose("alt+f", "Import", "from Markdown...")
    w.file_dialog("Open", os.path.join(inputs, "trip.md"))
    sheet = w.wait_for("the imported sheet", lambda: w.sheets("content LIKE '# Trip notes%'"),
                       until=lambda rows: len(rows) == 1, bound=10 + SLACK_S)[0]

    w.step("File > Create Desktop Shortcut: a launcher on the desktop with the program's picture and folder")
    card = w.wait_for("the sheet's card", lambda: w.card_showing("Trip notes"), until=lambda i: i is not None,
                      bound=5 + SLACK_S)
    left, top, width, height = lay.card(card)
    w.click(left + width // 2, top + height // 2)
    w.choose("alt+f", "Create Desktop Shortcut")
    desktop = os.path.join(w.folders["home"], "Desktop")
    entry_file = os.path.join(desktop, "Trip notes.desktop")
    w.wait_for("the launcher on the desktop", lambda: os.path.exists(entry_file), bound=5 + SLACK_S)
    entry = {}
    with open(entry_file, encoding="utf-8") as f:
        for line in f.read().splitlines():
            if "=" in line:
                k, v = line.split("=", 1)
                entry[k] = v
    argv = exec_argv(entry["Exec"])
    program_folder = os.path.dirname(argv[0])
    w.check(argv[1:] == ["open-sheet:" + sheet["guid"]], "the launcher runs %r" % argv)
    w.check(os.path.samefile(program_folder, os.path.join(BUILD_DIR, "bin")), "the launcher runs %r" % argv)
    w.check(entry.get("Path") == program_folder, "the launcher's folder is %r" % entry.get("Path"))
    w.check(entry.get("Icon") == os.path.join(program_folder, "nivra.png") and os.path.exists(entry["Icon"]),
            "the launcher's icon is %r" % entry.get("Icon"))

    def editor_shows(words):
        return has_words(w.text_in(lay.editor_box()), words)

    w.step("open a guide sheet, then run the launcher's Exec line: the running program shows the sheet")
    w.click(*lay.tree_row("guide"))
    first = lay.card(0)
    w.click(first[0] + first[2] // 2, first[1] + first[3] // 2)
    w.wait_for("the guide sheet", lambda: editor_shows("Trip notes"), until=lambda shown: not shown,
               bound=5 + SLACK_S)
    handing = w.start_helper(w.demo_command(argv), "launcher.log", cwd=entry["Path"])
    w.wait_for("the launcher's program to hand the sheet over and end", handing.poll,
               until=lambda code: code == 0, bound=20 + SLACK_S)
    w.wait_for("the sheet in the editor", lambda: editor_shows("Trip notes"), bound=10 + SLACK_S)

    w.step("close the program and run the Exec line: the program starts with the sheet")
    w.close_program()
    w.start_program(args=argv[1:], program=argv[0], cwd=entry["Path"])
    lay = w.layout()
    w.wait_for("the sheet in the editor", lambda: editor_shows("Trip notes"), bound=15 + SLACK_S)



run(journey, bound_s=150)
