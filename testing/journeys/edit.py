#!/usr/bin/env python3
"""Journey 5, edit: a user opens a guide sheet and edits it: types a line,
undoes and redoes it by the keys the Edit menu shows, makes a selected word
bold with Ctrl+B, finds a word (Ctrl+F) and replaces another (Ctrl+H), and
closes the bar with Escape from its Replace field.
After each step the library holds exactly the expected text."""

from journey import PLAIN_BUTTON, SCREEN_HEIGHT, SLACK_S, _words, centre, has_words, run

TYPED = "Plain words to edit"
# The driver's names (xdotool's) of the keys a menu writes.
KEY_NAMES = {"ctri": "ctrl", "ctrl": "ctrl", "shift": "shift", "alt": "alt"}


def journey(w):
    def text_is(what, expected):
        w.text_is(sheet, what, expected)

    def menu_keys(item):
        """The keys the open menu shows on the row of item, as the driver
        names them."""
        box = (lay.x, lay.y, 640, lay.height)

        def probe():
            words = w.word_boxes(box, w.window_screen())
            rows = [b for word, b, _ in words if _words(word) == item]
            if not rows:
                return None
            y = rows[0][1] + rows[0][3] // 2
            # The keys are one word (Ctrl+Shift+Z), the row's next one.
            keys = sorted((b[0], word) for word, b, _ in words
                          if abs(b[1] + b[3] // 2 - y) <= 6 and b[0] > rows[0][0] + 60)
            if not keys:
                return None
            names = [KEY_NAMES.get(_words(k), k.lower()) for k in keys[0][1].split("+") if k]
            return "+".join(names) if names and names[-1] not in KEY_NAMES.values() else None
        return w.wait_for("the keys on the row of %r in the Edit menu" % item, probe, bound=5 + SLACK_S)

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
    original = sheet["content"]

    w.step("click into the editor, go to the end and type a line")
    w.click(*lay.editor())
    w.wait_for_caret()
    w.key("ctrl+End")
    w.type(TYPED)
    typed = original + TYPED
    text_is("the typed line", typed)

    w.step("open the Edit menu, read the keys of Undo, close it and press them: the typed line is gone")
    w.key("alt+e")
    undo = menu_keys("undo")
    w.key("Escape")
    w.check(undo == "ctrl+z", "the Edit menu shows %r for Undo" % undo)
    w.wait_for_caret()
    w.key(undo)
    text_is("the text before the typing", original)

    w.step("open the Edit menu, read the keys of Redo, close it and press them: the typed line is back")
    w.key("alt+e")
    redo = menu_keys("redo")
    w.key("Escape")
    w.check(redo == "ctrl+shift+z", "the Edit menu shows %r for Redo" % redo)
    w.wait_for_caret()
    w.key(redo)
    text_is("the typed line again", typed)

    w.step("select the last word and press Ctrl+B: it is bold")
    w.key("ctrl+shift+Left", "ctrl+b")
    typed = original + "Plain words to **edit**"
    text_is("the word in bold", typed)

    w.step("press Ctrl+F, find 'Plain', close the bar and type over the word found")
    w.key("ctrl+f")
    w.wait_for_caret((lay.x + 440, lay.y, lay.width - 440, 120))
    w.type("Plain\n")
    w.key("Escape")
    w.wait_for_caret()
    w.type("Simple")
    typed = original + "Simple words to **edit**"
    text_is("the word found typed over", typed)

    w.step("press Ctrl+H, find 'words', replace it with 'marks'")
    w.key("ctrl+h")
    w.wait_for_caret((lay.x + 440, lay.y, lay.width - 440, 120))
    w.type("words")
    w.key("Tab")
    w.type("marks")
    editor = lay.editor_box()
    w.click_button((editor[0], editor[1], editor[2], 150), "Replace", PLAIN_BUTTON)
    typed = original + "Simple marks to **edit**"
    text_is("the word replaced", typed)

    w.step("click into the Replace field and press Escape: the bar closes")
    bar = (editor[0], editor[1], editor[2], 150)
    # The pointer still rests on the Replace button, which it fills: it
    # leaves for a corner first. The focus stays in the Replace field.
    w.move_mouse(5, SCREEN_HEIGHT - 5)
    button = w.wait_for("the bar to stay open after a replace", lambda: w.find_button(bar, "Replace", PLAIN_BUTTON),
                        bound=5 + SLACK_S)
    # The click and the key reach the program in this order: no wait between.
    w.click(button[0] - 60, button[1] + button[3] // 2)
    w.key("End", "Escape")
    w.wait_for("the bar to close", lambda: w.find_button(bar, "Replace", PLAIN_BUTTON) is None)
    text_is("the text as it was", typed)


run(journey, bound_s=180)
