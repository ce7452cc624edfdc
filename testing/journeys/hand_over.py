#!/usr/bin/env python3
"""Journey 7, hand-over: a signed-in user writes a sheet and keeps it as a
sheet file. A second start of the program with that file hands it to the
running program, which imports it, and ends at once. The launcher with the
sheet's document link makes the running program show the sheet; the
launcher refuses an argument it does not know and does nothing, and the
launcher asked to quit ends the program with the last edit saved."""

import hashlib
import os
import zipfile

from journey import BUILD_DIR, MAIN_BUTTON, SAVE_DELAY_S, SLACK_S, centre, has_words, run

TITLE = "Harbour plan"
KEPT = "Kept in the file."
LATER = "Written after the file."
LAST = "Typed before the quit."


def journey(w):
    program = os.path.join(BUILD_DIR, "bin", "nivra")
    launcher = os.path.join(BUILD_DIR, "bin", "nivralauncher")
    sheet_file = os.path.join(w.out, "inputs", "harbour.nivra")
    os.makedirs(os.path.dirname(sheet_file))

    def content(guid):
        return w.sheets("guid = '%s'" % guid)[0]["content"]

    def run_helper(argv, log, what, bound=20 + SLACK_S, expected=0):
        """Runs argv with the demo's environment, as a person runs it beside
        the program, and waits for it to end with the expected exit code."""
        helper = w.start_helper(w.demo_command(argv), log)
        code = w.wait_for(what, helper.poll, until=lambda c: c is not None, bound=bound)
        w.check(code == expected, "%s: it ended with %r (see %s)" % (what, code, log))

    w.step("start the program, sign in, press Ctrl+N and write a sheet")
    w.start_program()
    w.sign_in()
    lay = w.layout()
    w.wait_for("the idea page", w.tavlo_controls, bound=10 + SLACK_S)
    sheet = w.write_new_sheet(TITLE + "\n" + KEPT)

    w.step("save it as a sheet file (Shift+Ctrl+S), said done in a box answered with its OK button; type one more line")
    w.key("shift+ctrl+s")
    w.file_dialog("Save As", sheet_file)
    box = w.wait_for("the Export box", lambda: w.window_titled("Export"), bound=30 + SLACK_S)
    w.wait_for("the box's OK button", lambda: w.find_button((0, 0, box[4], box[5]), "OK", MAIN_BUTTON,
                                                             w.window_picture(box)), bound=5 + SLACK_S)
    w.window_screenshot("export", box[0])
    w.click_button(None, "OK", MAIN_BUTTON, window=box)
    w.wait_for("the Export box to close", lambda: w.window_titled("Export"), until=lambda found: found is None,
               bound=5 + SLACK_S)
    w.check(os.path.exists(sheet_file), "the sheet file was not written")
    w.click(*lay.editor())
    w.wait_for_caret()
    w.key("ctrl+End")
    w.type("\n" + LATER)
    w.wait_for("the line in the library", lambda: content(sheet["guid"]),
               until=lambda text: text.endswith(LATER), bound=SAVE_DELAY_S + SLACK_S)

    w.step("start the program a second time with the sheet file: it hands the file over and ends with exit code 0")
    before = {s["guid"] for s in w.sheets()}
    run_helper([program, sheet_file], "second-start.log", "the second start to end")

    w.step("the running program imports the file: asked, it keeps a copy with the file's text")
    # The file's sheet is in the library already: it is imported as a copy.
    w.answer_box("Import")
    copy = w.wait_for("the copy in the library", lambda: [s for s in w.sheets() if s["guid"] not in before],
                      until=lambda rows: len(rows) == 1, bound=10 + SLACK_S)[0]
    w.check(copy["content"] == TITLE + "\n" + KEPT, "the copy holds %r" % copy["content"])
    w.check(content(sheet["guid"]).endswith(LATER), "the sheet lost its line: %r" % content(sheet["guid"]))

    w.step("start the program again with a zip of junk and a file of random bytes as sheet files: one box names both")
    junk_nivra = os.path.join(w.out, "inputs", "junk.nivra")
    noise_nivra = os.path.join(w.out, "inputs", "noise.nivra")
    noise = bytes((i * 7919 + 13) % 251 for i in range(4096))
    with zipfile.ZipFile(junk_nivra, "w") as archive:
        archive.writestr("junk.bin", noise)
    with open(noise_nivra, "wb") as f:
        f.write(noise)
    before = {s["guid"] for s in w.sheets()}
    run_helper([program, junk_nivra, noise_nivra], "junk-start.log", "the start with the junk files to end")
    box = w.wait_for("the Import box", lambda: w.window_titled("Import"), bound=30 + SLACK_S)
    said = w.wait_for("the box to name both files", lambda: w.text_in((0, 0, box[4], box[5]), w.window_picture(box)),
                      until=lambda shown: all(has_words(shown, words) for words in (
                          "junk.nivra", "noise.nivra", "not a NivraSheet file", "damaged")),
                      bound=5 + SLACK_S)
    w.check(has_words(said, "were not imported"), "the box says %r" % said)
    w.answer_box("Import")
    w.check({s["guid"] for s in w.sheets()} == before, "the junk files made sheets")

    w.step("pick a guide sheet, then run nivralauncher with the sheet's document link: the sheet shows")
    w.click(*lay.tree_row("guide"))
    # The Inbox's cards stay on screen until the guide's list arrives: a
    # click on one of them picks an Inbox sheet.
    w.wait_for("the guide's first card", lambda: w.text_in(lay.card(0)),
               until=lambda shown: has_words(shown, "Welcome to Nivra"), bound=10 + SLACK_S)
    w.click(*centre(lay.card(0)))
    w.editor_shows("Welcome to Nivra")
    account = w.cloud_dump()["user"]["_id"]
    link = "nivra://document/%s?account=%s" % (sheet["guid"], hashlib.sha256(account.encode()).hexdigest())
    run_helper([launcher, link], "launcher-link.log", "the launcher to hand the link over and end")
    w.editor_shows(LATER)

    w.step("nivralauncher /RUN: an argument it does not know; it refuses it and the program runs on")
    run_helper([launcher, "/RUN"], "launcher-run.log", "the launcher to end", expected=2)
    w.check(w.program_running(), "the program %s" % w.program_end())

    w.step("type a last line and at once run nivralauncher /quit: the program ends with the line saved")
    w.click(*lay.editor())
    w.wait_for_caret()
    w.key("ctrl+End")
    w.type("\n" + LAST)
    quitting = w.start_helper(w.demo_command([launcher, "/quit"]), "launcher-quit.log")
    w.wait_for_program_end(confirm_uploads=True)
    # The launcher waits for the program's end, then pauses two seconds.
    code = quitting.wait(10 + SLACK_S)
    w.check(code == 0, "the launcher ended with %r" % code)
    w.check(content(sheet["guid"]) == "\n".join((TITLE, KEPT, LATER, LAST)),
            "after the quit the library holds %r" % content(sheet["guid"]))


# Two program starts, a sign-in, an export and an import.
run(journey, bound_s=240)
