#!/usr/bin/env python3
"""Journey 4, stay safe: a user writes a new sheet and the program is
killed (SIGKILL, no chance to save) two seconds after the last key. The
next start shows everything typed: in the library, and in the editor."""

import signal
import time

from journey import SLACK_S, has_words, marked_paragraphs, run


def journey(w):
    w.step("start the program and sign in with the demo account: the idea page shows")
    w.start_program()
    w.sign_in()
    w.wait_for("the idea page", w.tavlo_controls, bound=10 + SLACK_S)

    w.step("press Ctrl+N and type a title line and paragraphs with marks, once the caret shows")
    before = {s["guid"] for s in w.sheets()}
    w.key("ctrl+n")
    sheet = w.wait_for("a new sheet in the library", lambda: [s for s in w.sheets() if s["guid"] not in before],
                       until=lambda rows: len(rows) == 1, bound=5 + SLACK_S)[0]
    w.wait_for_caret()
    typing, text = marked_paragraphs("Written before the kill")
    w.perform(typing)
    last_key = time.monotonic()

    w.step("two seconds after the last key the program is killed")
    time.sleep(max(0.0, last_key + 2 - time.monotonic()))
    w.kill_program()

    w.step("the library holds everything typed")
    content = w.sheets("guid = '%s'" % sheet["guid"])[0]["content"]
    w.check(content == text, "the library holds %r, not %r" % (content, text))

    w.step("start the program again: the Inbox and the sheet show, with everything typed")
    w.start_program()
    lay = w.layout()
    lines = ("Written before the kill", "Some bold words.", "first item", "second item", "A heading",
             "Closing line.")
    w.wait_for("the sheet's card in the Inbox", lambda: w.text_in(lay.card(0)),
               until=lambda shown: has_words(shown, "Written before the kill"), bound=10 + SLACK_S)
    w.wait_for("the editor shows every line typed", lambda: w.text_in(lay.editor_box()),
               until=lambda shown: all(has_words(shown, line) for line in lines), bound=10 + SLACK_S)
    content = w.sheets("guid = '%s'" % sheet["guid"])[0]["content"]
    w.check(content == text, "after the start the library holds %r, not %r" % (content, text))


run(journey)
