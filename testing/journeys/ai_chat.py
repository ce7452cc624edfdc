#!/usr/bin/env python3
"""AI journey 1, the chat: a new user opens a guide sheet, asks the AI chat a
question with Ask AI (Ctrl+Alt+/) and meets the consent dialog first. Agreeing
is recorded with the cloud and in the library; the demo model's answer to the
question shows in the chat pane, and Send to Sheet puts it into the sheet."""

from ai_steps import (agree_to_ai, ask_in_chat, chat, chat_box, floating_window, open_guide_sheet, requests,
                      sheet_text, wait_for_chat_answer)
from journey import SAVE_DELAY_S, SLACK_S, has_words, run

QUESTION = "How do I keep a sheet tidy?"


def journey(w):
    w.step("start the program, sign in and open the guide sheet Welcome to Nivra")
    w.start_program()
    w.sign_in()
    lay = w.layout()
    sheet = open_guide_sheet(w, lay, "Welcome to Nivra")
    original = sheet["content"]

    w.step("press Ctrl+Alt+/ (Ask AI), type a question and press Enter: the consent dialog asks first")
    ask_in_chat(w, QUESTION)

    w.step("tick the agreement and press I Agree: the cloud and the library record it")
    agree_to_ai(w)

    w.step("the question goes out and the demo model's answer shows in the chat pane")
    # The request's row lives only until its answer is stored: on a busy
    # machine the answer may be there before the first look.
    w.wait_for("the chat request in the library, or its answer", lambda: (
        [r["type"] for r in requests(w)], [m.get("role") for m in chat(w, sheet["guid"])[0]]),
        until=lambda seen: "chat" in seen[0] or "assistant" in seen[1], bound=5 + SLACK_S)
    answer = wait_for_chat_answer(w, sheet["guid"], QUESTION)
    w.check("Demo answer" in answer and QUESTION in answer, "the answer %r does not quote the question" % answer)
    box = chat_box(lay)
    w.wait_for("the answer in the chat pane", lambda: w.text_in(box),
               until=lambda shown: has_words(shown, "Demo answer") and has_words(shown, "Your question has"),
               bound=5 + SLACK_S)

    w.step("click into the sheet, press Ctrl+End, point at the answer and press Send to Sheet")
    w.click(*lay.editor())
    w.wait_for_caret()
    w.key("ctrl+End")
    # The answer's bubble follows the question's, near the pane's top.
    w.move_mouse(box[0] + box[2] // 2, box[1] + 130)
    menu = w.wait_for("the Copy / Send to Sheet menu", lambda: floating_window(w), bound=5 + SLACK_S)
    _, _, mx, my, mw, mh = menu
    w.click(mx + mw - 50, my + mh // 2)
    text = w.wait_for("the answer at the sheet's end", lambda: sheet_text(w, sheet["guid"]),
                      until=lambda content: content != original and "Demo answer" in content,
                      bound=SAVE_DELAY_S + SLACK_S)
    w.check(text.startswith(original.rstrip("\n")), "the sheet's own text changed: %r" % text[:300])
    w.check(QUESTION in text[len(original.rstrip()):], "the question is not quoted in what was sent")
    messages, waiting = chat(w, sheet["guid"])
    w.check([m["role"] for m in messages] == ["user", "assistant"] and not waiting,
            "the chat holds %r, waiting for %r" % (messages, waiting))


run(journey)
