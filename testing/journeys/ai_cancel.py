#!/usr/bin/env python3
"""AI journey 5, cancelling: a chat question and a translation marked
"demo-never" are taken by the demo cloud and never answered. The user gives
up on both: Clear Chat (the chat's context menu) ends the chat's wait and the
chat takes questions again; the thinking block in the sheet is clicked and
deleted. The sheet keeps all of its text."""

from ai_steps import (agree_to_ai, ask_in_chat, chat, chat_box, choose_from_context_menu,
                      floating_window, open_guide_sheet, requests, sheet_text, wait_for_chat_answer)
from journey import SAVE_DELAY_S, SLACK_S, centre, has_words, run

SHEET = "Welcome to Nivra"
NEVER = "Will it ever come? demo-never"
AGAIN = "What is a sheet?"


def journey(w):
    w.step("start the program, sign in and open the guide sheet Welcome to Nivra")
    w.start_program()
    w.sign_in()
    lay = w.layout()
    sheet = open_guide_sheet(w, lay, SHEET)
    guid = sheet["guid"]
    box = chat_box(lay)

    w.step("ask the chat a question marked demo-never and agree to AI: the cloud takes it and never answers")
    ask_in_chat(w, NEVER)
    agree_to_ai(w)
    pending = w.wait_for("the request sent", lambda: [r for r in requests(w) if r["type"] == "chat"],
                         until=lambda rows: rows and str(rows[0]["need_sync"]) == "1", bound=5 + SLACK_S)[0]
    w.check(pending["key"] in w.cloud_dump()["ai_queue"], "the demo cloud holds no task %s" % pending["key"])
    # "thinking" alone: the reader glues "AI is" into one word now and then.
    w.wait_for("AI is thinking in the chat pane", lambda: w.text_in(box),
               until=lambda shown: has_words(shown, "thinking"), bound=5 + SLACK_S)

    w.step("right-click the chat below the question and choose Clear Chat: the chat waits no more")
    w.click(box[0] + box[2] // 2, box[1] + box[3] // 2, button=3)
    menu = w.wait_for("the chat's context menu", lambda: floating_window(w), bound=5 + SLACK_S)
    menu_box = menu[2:6]
    w.wait_for("Clear Chat in the menu", lambda: w.text_in(menu_box, w.window_screen()),
               until=lambda shown: has_words(shown, "Clear Chat"), bound=5 + SLACK_S)
    w.click(*centre(menu_box))
    w.wait_for("the chat's wait ended", lambda: chat(w, guid), until=lambda c: c == ([], ""),
               bound=5 + SLACK_S)
    w.wait_for("the new-chat page in the pane", lambda: w.text_in(box),
               until=lambda shown: has_words(shown, "What can I do for you") and not has_words(shown, "thinking"),
               bound=5 + SLACK_S)
    w.check(sheet_text(w, guid) == sheet["content"], "the sheet's text changed")

    w.step("ask the chat another question: it is answered")
    ask_in_chat(w, AGAIN)
    wait_for_chat_answer(w, guid, AGAIN)

    w.step("mark the sheet's title demo-never, select it and choose Translate > French: a thinking block shows")
    w.click(*lay.editor())
    w.wait_for_caret()
    w.key("ctrl+Home", "End")
    w.type(" demo-never")
    marked = w.wait_for("the marked title in the library", lambda: sheet_text(w, guid),
                        until=lambda t: t.split("\n", 1)[0].endswith(SHEET + " demo-never"),
                        bound=SAVE_DELAY_S + SLACK_S)
    w.key("ctrl+Home", "shift+End")
    choose_from_context_menu(w, "Nivra AI", "Translate", "French")
    w.wait_for("the thinking block in the library", lambda: sheet_text(w, guid),
               until=lambda t: "![ait:" in t, bound=SAVE_DELAY_S + SLACK_S)
    editor_box = lay.editor_box()
    block = w.wait_for("AI is thinking in the sheet", lambda: w.find_phrase(editor_box, "thinking"),
                       bound=5 + SLACK_S)

    w.step("click the thinking block and press Delete, then BackSpace for its empty line: the sheet is as it was")
    w.click(block[0] + block[2] // 2, block[1] + block[3] // 2)
    w.key("Delete")
    w.wait_for("the thinking block gone", lambda: sheet_text(w, guid), until=lambda t: "![ait:" not in t,
               bound=SAVE_DELAY_S + SLACK_S)
    w.key("BackSpace")
    w.wait_for("the sheet as it was before the translation", lambda: sheet_text(w, guid),
               until=lambda t: t == marked, bound=SAVE_DELAY_S + SLACK_S)
    w.check(not has_words(w.text_in(editor_box), "thinking"), "the editor still shows AI is thinking")


run(journey, bound_s=240)
