#!/usr/bin/env python3
"""Journey: keys and clicks land where the writer meant, typed at a quick
typist's pace straight after each action, some on a slow machine (the
program held to a part of one core). A card clicked after the idea page
opens; keys typed at once after Shift+Ctrl+W go into the new sheet window
at the caret, and after a click on its top bar too, and the two views of the sheet, typed in by turns, keep one
text and make no conflict copy; F5 and
Return at once insert the date; a key typed on after a click on a misspelt
word goes into the word, and after a click in the blank page below a
misspelt last word keys go on at the end; after a search hit, Ctrl+End and typing go on into
its sheet. Every outcome is read from the library."""

from journey import LIBRARY_WIDTH, SAVE_DELAY_S, SLACK_S, centre, has_words, run

TITLE = "Harbour notes"
TEXT = TITLE + "\nThe tide turns at noon."
WRONG = "Helo"
# The red of the spelling's wavy line.
SPELLING_RED = (0xE0, 0x20, 0x20)


def journey(w):
    def stored(what, expected):
        w.text_is(sheet, what, expected)
        return expected

    def no_conflict_copy():
        rows = w.sheets()
        w.check(len(rows) == count, "%d sheets where %d were: %r" % (
            len(rows), count, [r["content"][:40] for r in rows if r["guid"] not in guids]))

    w.step("start the program, sign in, click the Inbox and write a sheet")
    lay = w.start_signed_in()
    w.click(*lay.tree_row("inbox"))
    sheet = w.write_new_sheet(TEXT)
    guids = {s["guid"] for s in w.sheets()}
    count = len(guids)

    w.step("click Tavlo; on a slow machine, click the sheet's card at once, press Ctrl+End and type at once: "
           "every key goes into the sheet")
    w.click(*lay.tree_row("tavlo"))
    w.wait_for("the idea page", w.tavlo_controls, bound=10 + SLACK_S)
    card = centre(lay.card(w.card_of(TITLE)))
    w.slow_down()
    w.click(*card)
    w.key("ctrl+End")
    w.type("\nAfter the idea page.")
    text = stored("the line typed after the idea page", TEXT + "\nAfter the idea page.")

    w.step("on a slow machine, press Ctrl+End, Shift+Ctrl+W and type on at once: the words go into the sheet window "
           "after the caret")
    w.key("ctrl+End", "shift+ctrl+w")
    w.type(" Typed into the window at once.")
    window = w.wait_for("the sheet window", lambda: [x for x in w.windows() if x[1] != "Nivra" and x[4] > 400],
                        until=lambda found: len(found) == 1, bound=10 + SLACK_S)[0]
    text = stored("the words typed into the sheet window", text + " Typed into the window at once.")
    w.full_speed()

    w.step("click the sheet window's top bar and type on at once: the window stays where it is and the words go in")
    placed = w.now(window) or window
    w.click(placed[2] + placed[4] // 2, placed[3] + 15)
    w.type(" After a click on the bar.")
    text = stored("the words typed after a click on the top bar", text + " After a click on the bar.")
    w.move_mouse(placed[2] + placed[4] // 2 + 120, placed[3] + 140)
    after = w.now(window) or window
    w.check(after[2:4] == placed[2:4], "the window followed the pointer: %r, then %r" % (placed, after))

    w.step("click into the main window's editor, press Ctrl+End and type at once; Shift+Ctrl+W, Ctrl+End and type "
           "at once: the window's words and the main window's stay in one sheet, no conflict copy")
    box = lay.editor_box()
    placed = w.now(window) or window
    covered = lambda x, y: placed[2] <= x < placed[2] + placed[4] and placed[3] <= y < placed[3] + placed[5]
    spot = next(((x, y) for x in (box[0] + 40, box[0] + box[2] - 40) for y in (box[1] + box[3] - 60, box[1] + 80)
                 if not covered(x, y)), None)
    w.check(spot is not None, "the sheet window covers the main window's editor: %r" % (placed,))
    w.click(*spot)
    w.key("ctrl+End")
    w.type(" Then in the main window.")
    text = stored("the words typed in the main window", text + " Then in the main window.")
    # The window is behind the main window now: Shift+Ctrl+W brings it up.
    w.key("shift+ctrl+w", "ctrl+End")
    w.type(" Then in the window again.")
    text = stored("the words typed in the window again", text + " Then in the window again.")
    no_conflict_copy()
    w.key("alt+F4")
    w.wait_for("the sheet window to close", lambda: w.window_titled(window[1]), until=lambda f: f is None,
               bound=5 + SLACK_S)
    w.editor_shows("Typed into the window")
    no_conflict_copy()

    w.step("click into the sheet, press Ctrl+End, Return, F5 and Return at once: the date goes in")
    w.click(*lay.editor())
    w.wait_for_caret()
    w.key("ctrl+End", "Return", "F5", "Return")
    dated = w.wait_for("a date on the new line", lambda: w.sheet_text(sheet),
                       until=lambda t: t.startswith(text + "\n") and any(ch.isdigit() for ch in t[len(text):]),
                       bound=SAVE_DELAY_S + SLACK_S)
    w.check("\n" not in dated[len(text) + 1:], "the Return after F5 went into the sheet: %r" % dated[len(text):])
    text = dated

    w.step("write a misspelt word, turn on Edit > Check Spelling, click into the word and type a letter at once")
    w.type("\n%s there" % WRONG)
    text = stored("the misspelt word", text + "\n%s there" % WRONG)
    w.choose("alt+e", "Check Spelling")
    box = lay.editor_box()
    word = w.wait_for("the misspelt word on the screen", lambda: w.find_phrase(box, WRONG), bound=5 + SLACK_S)
    w.wait_for("the wavy line under %r" % WRONG, lambda: w.screen().find(
        SPELLING_RED, (word[0], word[1] + word[3] - 2, word[2], 10), tolerance=60), bound=5 + SLACK_S)
    w.click(word[0] + word[2] // 2, word[1] + word[3] // 2)
    w.type("x")
    typed = w.wait_for("the letter in the library", lambda: w.sheet_text(sheet), until=lambda t: t != text,
                       bound=SAVE_DELAY_S + SLACK_S)
    line = typed.rsplit("\n", 1)[-1]
    w.check(line.replace("x", "", 1) == "%s there" % WRONG and line.index("x") in range(1, len(WRONG)),
            "the letter went to %r, not into the word" % line)
    text = typed

    w.step("end the sheet with a misspelt word, click the blank page below it and type Return and words at once: "
           "they go in after the word, which stays as it is")
    w.key("ctrl+End")
    w.type(" xyzq")
    text = stored("the misspelt last word", text + " xyzq")
    w.click(box[0] + box[2] // 2, box[1] + box[3] - 40)
    w.type("\nBelow the word.")
    text = stored("the line typed after a click below the text", text + "\nBelow the word.")
    w.choose("alt+e", "Check Spelling")

    w.step("click the guide folder; press Shift+Ctrl+F, type a word, Down and Return, then Ctrl+End and type at once")
    w.click(*lay.tree_row("guide"))
    w.wait_for("the editor leaves the sheet", lambda: w.text_in(box),
               until=lambda shown: not has_words(shown, "tide turns"), bound=5 + SLACK_S)
    w.key("shift+ctrl+f")
    pane = (lay.x, lay.y, LIBRARY_WIDTH, lay.height)
    w.wait_for("the search page over the library pane", lambda: w.text_in((lay.x, lay.y, LIBRARY_WIDTH, 100)),
               until=lambda shown: not has_words(shown, "New Sheet"), bound=5 + SLACK_S)
    w.type("tide")
    w.wait_for("the hit on the search page", lambda: w.find_words("tide turns", pane), bound=10 + SLACK_S)
    w.key("Down", "Return", "ctrl+End")
    w.type("\nFound and typed on.")
    stored("the line typed after the search hit", text + "\nFound and typed on.")
    no_conflict_copy()


# One sheet, a sheet window, the spelling and the search; about 120 s while
# other journeys run beside it.
run(journey, bound_s=200)
