#!/usr/bin/env python3
"""AI journey 4, a failure and a restart: a translation of a line marked
"demo-fail" fails in the demo cloud; the failure bar says so, the thinking
block goes and nothing of the sheet is lost, and asking again works. Then a
chat question marked "demo-slow" is still waiting in the cloud when the
program is closed; started again, the program polls the stored request and
the answer arrives in the chat."""

import time

from ai_steps import (ANSWER_S, agree_to_ai, ask_in_chat, chat, chat_box, choose_from_context_menu,
                      open_guide_sheet, requests, sheet_text, wait_for_chat_answer)
from journey import SAVE_DELAY_S, SLACK_S, has_words, run

TITLE = "Keys worth knowing"
CHAT_SHEET = "Welcome to Nivra"
QUESTION = "Plan my week demo-slow"
# The demo model keeps a "demo-slow" answer this long (testing/demo_ai_model.h).
SLOW_S = 20.0
# The least time between two AI requests, with room for the clocks' steps.
REQUEST_INTERVAL_S = 2.5
# The notification bar at the level "warn" (Light).
WARN_BAR = (0xE3, 0xA7, 0x3F)


def journey(w):
    w.step("start the program, sign in, open the guide sheet Keys worth knowing and mark its title demo-fail")
    w.start_program()
    w.sign_in()
    lay = w.layout()
    sheet = open_guide_sheet(w, lay, TITLE)
    guid = sheet["guid"]
    w.click(*lay.editor())
    w.wait_for_caret()
    w.key("ctrl+Home", "End")
    w.type(" demo-fail")
    marked = w.wait_for("the marked title in the library", lambda: sheet_text(w, guid),
                        until=lambda t: t.split("\n", 1)[0].endswith(TITLE + " demo-fail"),
                        bound=SAVE_DELAY_S + SLACK_S)

    def translate_title():
        w.key("ctrl+Home", "shift+End")
        choose_from_context_menu(w, "Nivra AI", "Translate", "French")

    band = (lay.x + 440, lay.y, lay.width - 440 - 300, 120)
    w.step("select the title line and choose Translate > French: the consent dialog asks first")
    translate_title()
    # The failure bar shows for a few seconds, and stays while the pointer
    # rests where it shows (below the menu bar's band at the window's top):
    # the answer may come before the next step looks.
    agree_to_ai(w, then_point_at=(band[0] + band[2] // 2, lay.y + 35))
    asked = time.monotonic()

    w.step("the cloud fails the request: the failure bar shows, and the sheet keeps all of its text")
    bar = w.wait_for("the failure bar", lambda: w.screen().find_block(WARN_BAR, band, 200, tolerance=6),
                     bound=ANSWER_S + SLACK_S, every=0.1)
    # Two lines of text in the bar (the run found is its top edge).
    shown = w.text_in((band[0], bar[1], band[2], 70))
    w.check(has_words(shown, "Failed to connect to Nivra AI") and has_words(shown, "then try again"),
            "the bar shows %r" % shown)
    w.wait_for("the thinking block gone and the text as it was", lambda: sheet_text(w, guid),
               until=lambda t: t == marked, bound=SAVE_DELAY_S + SLACK_S)
    w.check(not requests(w), "the failed request is still stored: %r" % requests(w))

    w.step("choose Translate > French again: this time the answer arrives")
    # The program takes one AI request in two seconds ("Too many attempts"
    # otherwise), and the failure may come back sooner than that.
    w.wait_for("two seconds since the first request", lambda: time.monotonic() - asked >= REQUEST_INTERVAL_S,
               bound=REQUEST_INTERVAL_S + SLACK_S, every=0.1)
    translate_title()
    w.wait_for("the translation below the title", lambda: sheet_text(w, guid),
               until=lambda t: t.startswith(marked.split("\n", 1)[0] + "\n") and "[French] " in t
               and "demo-fail" in t.split("[French] ", 1)[1] and "![aic:" in t, bound=ANSWER_S + SLACK_S)

    w.step("on a slow machine: open the guide sheet Welcome to Nivra, ask the chat a question marked demo-slow: "
           "it waits in the cloud")
    w.slow_down()
    # The chat sends the sheet along: one without the failing mark.
    guid = open_guide_sheet(w, lay, CHAT_SHEET)["guid"]
    ask_in_chat(w, QUESTION)
    pending = w.wait_for("the request sent", lambda: [r for r in requests(w) if r["type"] == "chat"],
                         until=lambda rows: rows and str(rows[0]["need_sync"]) == "1", bound=5 + SLACK_S)[0]
    w.check(pending["key"] in w.cloud_dump()["ai_queue"], "the demo cloud holds no task %s" % pending["key"])
    w.check(chat(w, guid)[1] == pending["key"], "the chat does not wait for the request")
    w.check(sheet_text(w, guid).split("\n", 1)[0].lstrip("# ").strip() == CHAT_SHEET,
            "the question went into the sheet: %r" % sheet_text(w, guid)[:80])
    w.full_speed()

    w.step("close the program with Alt+F4 while the answer is pending")
    w.close_program()
    w.check(chat(w, guid)[1] == pending["key"], "the chat forgot the request it waits for")

    w.step("start the program again and open the sheet: the stored request is polled and answered")
    w.start_program()
    lay = w.layout()
    open_guide_sheet(w, lay, CHAT_SHEET)
    answer = wait_for_chat_answer(w, guid, QUESTION, bound=SLOW_S + ANSWER_S + SLACK_S)
    w.check("Demo answer" in answer and QUESTION in answer, "the answer %r does not quote the question" % answer)
    w.wait_for("the answer in the chat pane", lambda: w.text_in(chat_box(lay)),
               until=lambda shown: has_words(shown, "Demo answer"), bound=5 + SLACK_S)


run(journey, bound_s=200)
