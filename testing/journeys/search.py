#!/usr/bin/env python3
"""Journey 4, search: a signed-in user writes a sheet, goes to another
folder, and finds a word of it through the global search (Shift+Ctrl+F);
the hit's snippet reads as the sentence, and opening the hit shows the sheet
in the editor with the word marked."""

from journey import (EDITOR_MARKED, LIBRARY_WIDTH, SAVE_DELAY_S, SLACK_S, has_words, run)

TITLE = "Lighthouse log"
SENTENCE = "The keeper counts every **passing** schooner at dusk."
TEXT = TITLE + "\n" + SENTENCE
WORD = "schooner"


def journey(w):
    w.step("start the program and sign in with the demo account")
    w.start_program()
    w.sign_in()
    lay = w.layout()
    w.wait_for("the idea page", w.tavlo_controls, bound=10 + SLACK_S)

    w.step("click the Inbox, press Ctrl+N, click into the sheet and write a title and a sentence")
    w.click(*lay.tree_row("inbox"))
    before = {s["guid"] for s in w.sheets()}
    w.key("ctrl+n")
    made = w.wait_for("a new empty sheet in the library", lambda: [s for s in w.sheets() if s["guid"] not in before],
                      until=lambda rows: len(rows) == 1 and rows[0]["content"] == "", bound=5 + SLACK_S)[0]
    w.click(*lay.editor())
    box = lay.editor_box()
    w.wait_for_caret((box[0], box[1], box[2], box[3] // 3))
    # The editor closes a bold mark by itself: Right steps over it.
    w.type(TITLE + "\nThe keeper counts every **passing")
    w.key("Right")
    w.type(" schooner at dusk.")
    w.wait_for("the text in the library", lambda: w.sheets("guid = '%s'" % made["guid"])[0]["content"],
               until=lambda content: content == TEXT, bound=SAVE_DELAY_S + SLACK_S)

    w.step("click the guide folder: the editor shows another sheet")
    w.click(*lay.tree_row("guide"))
    editor_box = lay.editor_box()
    w.wait_for("the editor leaves the sheet", lambda: w.text_in(editor_box),
               until=lambda text: not has_words(text, "keeper counts"), bound=5 + SLACK_S)

    w.step("press Shift+Ctrl+F and type the word: the hit shows the sheet's title and the sentence")
    w.key("shift+ctrl+f")
    pane = (lay.x, lay.y, LIBRARY_WIDTH, lay.height)
    w.wait_for("the search page over the library pane", lambda: w.text_in((lay.x, lay.y, LIBRARY_WIDTH, 100)),
               until=lambda text: not has_words(text, "New Sheet"), bound=5 + SLACK_S)
    w.type(WORD)
    snippet = w.wait_for("the hit's sentence on the search page", lambda: w.find_words("The keeper counts", pane),
                         bound=10 + SLACK_S)
    shown = w.text_in(pane)
    w.check(has_words(shown, TITLE), "the search page shows no title %r: %r" % (TITLE, shown))

    w.step("click the hit: the editor shows the sheet with the word marked")
    w.click(*snippet)
    w.wait_for("the sheet in the editor", lambda: w.text_in(editor_box),
               until=lambda text: has_words(text, "keeper counts every"), bound=5 + SLACK_S)
    w.wait_for("the word marked in the editor", lambda: w.screen().find(EDITOR_MARKED, editor_box),
               bound=5 + SLACK_S)


run(journey)
