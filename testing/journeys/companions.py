#!/usr/bin/env python3
"""Journey 8b, companions: a signed-in user writes a sheet with a misspelt
word, turns on Check Spelling and sees the word's wavy line, and takes the
context menu's suggestion; the statistics window counts the sheet; after a
longer passage is written, the revision history takes the sheet back to its
older version; a word added after that is kept as a version when the older
version is restored again, and the history gives it back. After each step
the sheet's text in the library is exactly the expected text."""

from journey import SAVE_DELAY_S, SLACK_S, has_words, reading_time, run

TITLE = "Counting words"
WRONG, RIGHT = "sentense", "sentence"
LINE = "The %s has one misspelt word."
# A passage long enough that the sheet keeps its text before it as a
# version of its history.
PASSAGE = "\nA second paragraph, written later, that the history will take back again."
# A word too small a change for the history to keep by itself.
ADDED = " Yes"
# The red of the spelling's wavy line.
SPELLING_RED = (0xE0, 0x20, 0x20)


def journey(w):
    def text_is(what, expected):
        w.text_is(sheet, what, expected)

    w.step("start the program and sign in with the demo account")
    lay = w.start_signed_in()

    w.step("press Ctrl+N, click into the sheet and type a title line and a sentence with a misspelt word")
    text = TITLE + "\n" + LINE % WRONG
    sheet = w.write_new_sheet(text)
    box = lay.editor_box()

    w.step("Edit > Check Spelling: the misspelt word gets its wavy line")
    w.choose("alt+e", "Check Spelling")
    top = (box[0], box[1], box[2], box[3] // 3)
    word = w.wait_for("the misspelt word on the screen", lambda: w.find_phrase(top, WRONG), bound=5 + SLACK_S)

    def wavy():
        screen = w.screen()
        band = (word[0], word[1] + word[3] - 2, word[2], 10)
        return screen.find(SPELLING_RED, band, tolerance=60)
    w.wait_for("the wavy line under %r" % WRONG, wavy, bound=5 + SLACK_S)

    w.step("right-click the word and take the context menu's suggestion: the wavy line goes")
    point = (word[0] + word[2] // 2, word[1] + word[3] // 2)
    before = {m[0] for m in w.windows()}
    w.click(*point, button=3)
    # Read off the menu's own picture: on the screen's, the word's line above
    # it reads into the menu's first item.
    menu = w.wait_for("the context menu", lambda: [m for m in w.windows() if m[0] not in before],
                      bound=5 + SLACK_S)[0]
    w.click_phrase(None, RIGHT, window=menu)
    text = TITLE + "\n" + LINE % RIGHT
    text_is("the corrected word", text)
    w.wait_for("the wavy line gone", wavy, until=lambda found: found is None, bound=5 + SLACK_S)

    w.step("View > Statistics: the window counts the sheet's words and characters")
    w.wait_for_caret()
    w.key("ctrl+6")
    words = len((TITLE + " " + LINE % RIGHT).split())
    characters = len(TITLE) + len(LINE % RIGHT)
    reading = reading_time(words)
    window, _ = w.wait_for("the statistics window with the sheet's counts", w.statistics_window,
                           until=lambda found: found and {str(words), str(characters), reading} <= set(found[1]),
                           bound=10 + SLACK_S)
    w.window_screenshot("statistics", window[0])

    w.step("close the statistics window with Ctrl+6, write a longer passage below: the sheet keeps its text "
           "before it as a version")
    w.key("ctrl+6")
    w.wait_for("the statistics window to close", w.statistics_window, until=lambda found: found is None,
               bound=5 + SLACK_S)
    w.click(*lay.editor())
    w.wait_for_caret()
    w.key("ctrl+End")
    w.type(PASSAGE)
    older = text
    text += PASSAGE
    text_is("the passage", text)
    w.wait_for("the older text among the sheet's versions",
               lambda: w.sql_json("SELECT json_group_array(content) FROM sheets_history WHERE sheet_guid = '%s'"
                                  % sheet["guid"]) or [],
               until=lambda versions: older in versions, bound=SAVE_DELAY_S + SLACK_S)

    w.step("File > Revision History: pick the older version, restore it to the sheet and confirm twice: "
           "the editor shows it")
    w.key("shift+ctrl+h")
    history = w.wait_for("the Revision History dialog", lambda: w.window_titled("Revision History"),
                         bound=10 + SLACK_S)
    # Below Current Version the versions, newest first, each with its words.
    count = "%d Words" % len(older.split())
    w.wait_for("the versions listed", lambda: w.find_phrase_in(history, count), bound=5 + SLACK_S)
    w.window_screenshot("revision-history", history[0])
    w.click_phrase(None, count, window=history)
    w.click_phrase(None, "Restore to Current Sheet", window=history)
    w.answer_box("Restore to Current Sheet")
    w.wait_for("the dialog to close", lambda: w.window_titled("Revision History"),
               until=lambda found: found is None, bound=5 + SLACK_S)
    text_is("the older version", older)
    w.answer_box("Restore to Current Sheet")
    w.wait_for("the editor showing the older version", lambda: w.text_in(lay.editor_box()),
               until=lambda shown: has_words(shown, LINE % RIGHT) and not has_words(shown, PASSAGE),
               bound=10 + SLACK_S)

    def restore(words, expected):
        w.key("shift+ctrl+h")
        history = w.wait_for("the Revision History dialog", lambda: w.window_titled("Revision History"),
                             bound=10 + SLACK_S)
        count = "%d Words" % words
        w.wait_for("the version of %s" % count, lambda: w.find_phrase_in(history, count), bound=5 + SLACK_S)
        w.window_screenshot("revision-history-%d" % words, history[0])
        w.click_phrase(None, count, window=history)
        w.click_phrase(None, "Restore to Current Sheet", window=history)
        w.answer_box("Restore to Current Sheet")
        w.wait_for("the dialog to close", lambda: w.window_titled("Revision History"),
                   until=lambda found: found is None, bound=5 + SLACK_S)
        text_is("the restored version", expected)
        w.answer_box("Restore to Current Sheet")

    w.step("add a word, restore the older version again: the text with the word is kept as a version")
    w.click(*lay.editor())
    w.wait_for_caret()
    w.key("ctrl+End")
    w.type(ADDED)
    with_word = older + ADDED
    text_is("the added word", with_word)
    restore(len(older.split()), older)
    w.check(with_word in (w.sql_json("SELECT json_group_array(content) FROM sheets_history WHERE sheet_guid = '%s'"
                                     % sheet["guid"]) or []),
            "the text replaced by the restore is not among the sheet's versions")

    w.step("restore that version: the word is back")
    restore(len(with_word.split()), with_word)


run(journey, bound_s=240)
