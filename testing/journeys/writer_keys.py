#!/usr/bin/env python3
"""Journey: a writer's keys on marked lines. In a guide sheet a quick typist
writes a list item, a numbered item, a heading and a quote and presses Home,
Shift+Home or Up on each before typing; presses Ctrl+B again to step out of
bold text, and once more before Return and an undo; types a bold italic
word and undoes empty marks with no pause between keys; pastes emoji that
Backspace takes away whole; and pastes a Hebrew line, which shows whole
from the right edge. After each step the library holds exactly the
expected text: no key lands in the line above, breaks a list, or leaves
stray marks or half an emoji behind."""

import os

from journey import SAVE_DELAY_S, SLACK_S, centre, has_words, run

HEBREW = "\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd \u05d5\u05db\u05dc \u05d9\u05d5\u05e9\u05d1\u05d9\u05d5"
EMOJI = "x\U0001F44D\U0001F3FD\U0001F1F3\U0001F1FF\u2764\uFE0F\U0001F468\u200D\U0001F469\u200D\U0001F467"


def journey(w):
    def text_is(what, expected):
        w.text_is(sheet, what, expected)

    def put_on_clipboard(name, content):
        path = os.path.join(w.out, name)
        with open(path, "w", encoding="utf-8") as f:
            f.write(content)
        w.start_helper(["xclip", "-i", "-selection", "clipboard", "-quiet", path], "xclip.log")
        w.wait_for("the clipboard holding " + name, w.clipboard, until=lambda held: held == content,
                   bound=5 + SLACK_S)

    def inked_columns(box):
        """The screen columns of box where anything is drawn on the
        editor's ground (the colour at the box's left end)."""
        rows = w.rows(box)
        ground = rows[len(rows) // 2][0:3]
        return sorted({i // 3 + box[0] for row in rows for i in range(0, len(row), 3) if row[i:i + 3] != ground})

    w.step("start the program and sign in with the demo account")
    w.start_program()
    w.sign_in()
    lay = w.layout()

    w.step("open the guide's first sheet")
    w.click(*lay.tree_row("guide"))
    w.wait_for("the guide's first card", lambda: w.text_in(lay.card(0)),
               until=lambda shown: has_words(shown, "Welcome to Nivra"), bound=10 + SLACK_S)
    w.click(*centre(lay.card(0)))
    w.editor_shows("Welcome to Nivra")
    guide = w.wait_for("the guide's sheets with their texts", w.guide_sheets,
                       until=lambda rows: rows and all(r["content"] for r in rows), bound=15 + SLACK_S)
    sheet = [s for s in guide if s["content"].startswith("# Welcome to Nivra\n")][0]
    text = sheet["content"]

    w.step("at the end, write a line and a list item, press Home and type: the letter starts the item")
    w.click(*lay.editor())
    w.wait_for_caret()
    w.key("ctrl+End")
    w.type("\nprev line\n- boots")
    w.key("Home")
    w.type("Z")
    text += "\nprev line\n- Zboots"
    text_is("the letter at the list item's start", text)

    w.step("end the list, write a numbered item, press Home and type: the number stays")
    w.key("End")
    w.type("\n\n2. drive")  # Return on the new empty item ends the list
    w.key("Home")
    w.type("Z")
    text += "\n2. Zdrive"
    text_is("the letter after the item's number", text)

    w.step("end the numbered list, write a heading, press Shift+Home and type over it")
    w.key("End")
    w.type("\n\n## Packing")
    w.key("shift+Home")
    w.type("Y")
    text += "\n## Y"
    text_is("the heading's words typed over", text)

    w.step("write a quote, press Home and type")
    w.key("End")
    w.type("\n> quote")
    w.key("Home")
    w.type("Z")
    text += "\n> Zquote"
    text_is("the letter at the quote's start", text)

    w.step("leave the quote, write a line, go up into the quote from its start and type")
    w.key("End")
    w.type("\n")
    w.key("BackSpace")
    w.type("next")
    w.key("Home", "Up")
    w.type("W")
    text = text[:-len("> Zquote")] + "> WZquote\nnext"
    text_is("the letter at the quote's start again", text)

    w.step("on a new line type, press Ctrl+B, type, press Ctrl+B again and type on: the bold ends")
    w.key("ctrl+End")
    w.type("\nu")
    w.key("ctrl+b")
    w.type("bold")
    w.key("ctrl+b")
    w.type(" after")
    text += "\nu**bold** after"
    text_is("the bold word and the plain words after it", text)

    w.step("press Ctrl+B, Return, type a letter and undo: no empty marks are left")
    w.key("ctrl+b", "Return")
    w.type("x")
    w.key("ctrl+z")
    text += "\n"
    text_is("the line without stray marks", text)

    w.step("with no pause: type, Ctrl+B Ctrl+I, a word, Ctrl+I Ctrl+B, words, Return, type, Ctrl+B Ctrl+I, "
           "Ctrl+Z twice, type: the word is bold and italic, the undone marks leave nothing")
    w.type("s1 ")
    w.key("ctrl+b", "ctrl+i")
    w.type("both")
    w.key("ctrl+i", "ctrl+b")
    w.type(" end\nt1 ")
    w.key("ctrl+b", "ctrl+i", "ctrl+z", "ctrl+z")
    w.type("after1")
    typed = w.wait_for("the library holding the last word", lambda: w.sheet_text(sheet),
                       until=lambda content: content.endswith("after1"), bound=SAVE_DELAY_S + SLACK_S)
    w.check(typed.startswith(text), "the text before the marks changed: %r" % typed[-80:])
    lines = typed[len(text):].split("\n")
    w.check(len(lines) == 2 and lines[1] == "t1 after1", "stray marks after the undo: %r" % lines)
    marked = lines[0]
    w.check(marked.replace("*", "").replace("_", "") == "s1 both end" and marked.startswith("s1 ")
            and marked.endswith(" end") and marked.count("*") + marked.count("_") == 6,
            "the bold italic word is not marked once around it: %r" % marked)
    text = typed

    w.step("paste emoji and press Backspace four times: each takes one emoji whole")
    put_on_clipboard("emoji.txt", EMOJI)
    w.key("ctrl+v")
    text_is("the pasted emoji", text + EMOJI)
    w.key("BackSpace", "BackSpace", "BackSpace", "BackSpace")
    text += "x"
    text_is("the letter before the emoji only", text)

    w.step("paste a Hebrew line on a line of its own: it shows whole, from the right edge")
    put_on_clipboard("hebrew.txt", HEBREW)
    w.key("Return", "ctrl+v")
    text += "\n" + HEBREW
    text_is("the Hebrew line", text)
    # The caret stands at the line's logical end: its left end.
    caret = w.wait_for_caret()
    left, top, width, height = lay.editor_box()
    band = (left + 1, caret[1] + 2, width - 2, max(4, caret[3] - 4))
    line_above = inked_columns((band[0], band[1] - caret[3], band[2], band[3]))
    inked = [x for x in inked_columns(band) if abs(x - caret[0]) > 3]
    w.check(line_above and inked, "the line above and the Hebrew line show ink")
    text_left = line_above[0]
    w.check(len(inked) > 80, "the Hebrew line shows its letters (%d columns of ink)" % len(inked))
    w.check(inked[0] >= caret[0] - 3 and inked[0] > text_left + 100,
            "the Hebrew line starts right of the text's left edge %d, at %d, by the caret at %d"
            % (text_left, inked[0], caret[0]))
    w.check(inked[-1] > left + width // 2,
            "the Hebrew line reaches the right half of the editor (its right end at %d)" % inked[-1])

run(journey, bound_s=150)
