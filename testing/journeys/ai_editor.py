#!/usr/bin/env python3
"""AI journey 2, the editor: on an empty line of a guide sheet the slash opens
the palette, whose Generate Summary puts the demo model's answer into the
sheet as an AI block (after the consent dialog of a first AI use); Keep turns
it into text. Then the selected title line is translated from the context menu:
the answer follows the selection, and one undo takes it back. Translated again,
Ctrl+Alt+Enter opens the inline prompt on the answer, and the instruction
typed there is answered below it."""

from ai_steps import (ANSWER_S, agree_to_ai, choose_from_context_menu, find_keep_button, floating_window,
                      open_guide_sheet, sheet_text)
from journey import SAVE_DELAY_S, SLACK_S, run

TITLE = "Writing in a sheet"


def journey(w):
    w.step("start the program, sign in and open the guide sheet Writing in a sheet")
    w.start_program()
    w.sign_in()
    lay = w.layout()
    sheet = open_guide_sheet(w, lay, TITLE)
    guid = sheet["guid"]

    def text():
        return sheet_text(w, guid)

    def text_becomes(what, check, bound=SAVE_DELAY_S + SLACK_S):
        return w.wait_for(what, text, until=check, bound=bound)

    w.step("press Ctrl+End and Enter, type a slash: the palette opens")
    w.click(*lay.editor())
    w.wait_for_caret()
    w.key("ctrl+End", "Return")
    before = text_becomes("the empty line in the library", lambda t: t.endswith("\n"))
    w.type("/")
    w.wait_for("the palette", lambda: floating_window(w, max_height=600), bound=5 + SLACK_S)

    w.step("choose Nivra AI, then Generate Summary: the consent dialog asks first")
    # Nivra AI opens its whole list below text: Ask AI, Polish & Refine,
    # Change Tone, Adjust Length, Generate Outline, Generate Summary.
    w.key("Return")
    w.key(*["Down"] * 5)
    w.key("Return")
    agree_to_ai(w)

    w.step("the answer arrives in the sheet as an AI block with its bar")
    block = text_becomes("the demo summary as an AI block",
                         lambda t: "Demo summary:" in t and "![aic:" in t and "![ait:" not in t,
                         bound=ANSWER_S + SLACK_S)
    w.check(block.startswith(before.rstrip("\n")), "the sheet's text before the block changed")
    w.check("/" not in block[len(before.rstrip("\n")):].split("Demo summary:")[0],
            "the slash stayed in the sheet")

    w.step("press Keep: the answer stays as text")
    keep = w.wait_for("the Keep button", lambda: find_keep_button(w, lay), bound=5 + SLACK_S)
    w.click(keep[0] + keep[2] // 2, keep[1] + keep[3] // 2)
    kept = text_becomes("the summary kept as text", lambda t: "Demo summary:" in t and "![aic:" not in t)

    w.step("select the title line, open the context menu with the Menu key, choose Translate > French")
    w.key("ctrl+Home", "shift+End")
    choose_from_context_menu(w, "Nivra AI", "Translate", "French")
    translated = text_becomes("the translation following the title line",
                              lambda t: "[French]" in t and "![aic:" in t, bound=ANSWER_S + SLACK_S)
    lines = translated.split("\n")
    w.check(lines[0] == kept.split("\n")[0], "the title line changed: %r" % lines[0])
    w.check("Demo translation into French" in lines[1] and TITLE in translated.split("[French]", 1)[1].split("\n")[0],
            "the translation does not follow the title: %r" % lines[:5])

    w.step("press Ctrl+Z once: the translation is gone")
    w.key("ctrl+z")
    text_becomes("the sheet as it was before the translation", lambda t: t == kept)

    w.step("translate the line again, click into the answer and press Ctrl+Alt+Enter: the inline prompt opens")
    w.key("ctrl+Home", "shift+End")
    choose_from_context_menu(w, "Nivra AI", "Translate", "French")
    text_becomes("the translation again", lambda t: "[French] " in t and "![aic:" in t, bound=ANSWER_S + SLACK_S)
    keep = w.wait_for("the Keep button", lambda: find_keep_button(w, lay), bound=5 + SLACK_S)
    # The answer's last line is right above its bar.
    w.click(lay.x + 440 + 100, keep[1] - 30)
    w.wait_for_caret((lay.x + 440, keep[1] - 60, 520, 60))
    w.key("ctrl+alt+Return")
    prompt = w.wait_for("the inline prompt", lambda: floating_window(w, max_height=120), bound=5 + SLACK_S)
    w.check(prompt[4] > 300, "the prompt is %d wide, not the editor's width" % prompt[4])

    w.step("type an instruction and press Enter: its answer follows the block")
    w.type("Make it shorter\n")
    w.wait_for("the prompt to close", lambda: floating_window(w, max_height=120), until=lambda f: f is None,
               bound=5 + SLACK_S)
    text_becomes("the answer to the instruction", lambda t: 'Demo answer** to "Make it shorter"' in t,
                 bound=ANSWER_S + SLACK_S)


run(journey, bound_s=180)
