#!/usr/bin/env python3
"""Journey: signing in to a cloud that does not know the library. A user
signs in, makes a folder and writes a sheet in it, which reaches the demo
cloud; writes on while the cloud is away; then the cloud starts again
without its state (a new cloud). The program's stored sign-in is refused,
the sign-in page shows, and signing in opens the library at once (before,
the window kept its blank start-up logo for minutes). The folder the new
cloud does not list leaves its sheet in the Inbox, with every word, and the
sheet, unknown to the new cloud, is created there with that text."""

import os
import signal

from journey import SIGN_IN_BUTTON_DISABLED, SLACK_S, SYNC_INTERVAL_S, centre, has_words, run

TEXT = "Log of the crossing\nThe first words."
OFFLINE = " Written while the cloud was away."


def journey(w):
    w.step("sign in, make a folder, write a sheet in it: it reaches the demo cloud")
    lay = w.start_signed_in()
    w.new_folder("Voyages")
    w.click(*lay.tree_row(("folder", 0)))
    sheet = w.write_new_sheet(TEXT)
    w.look_elsewhere()
    w.wait_for("the sheet in the demo cloud", lambda: w.cloud_dump()["texts"].get(sheet["guid"]),
               until=lambda text: text == TEXT, bound=SYNC_INTERVAL_S + SLACK_S, every=2)
    w.close_program(confirm_uploads=True)

    w.step("the cloud is away: start the program and write on in the sheet")
    w._cloud.send_signal(signal.SIGKILL)
    w._cloud.wait()
    w.start_program()
    lay = w.layout()
    w.wait_for("the library pane", lambda: w.text_in(lay.tree_header()),
               until=lambda shown: has_words(shown, "New Sheet"), bound=15 + SLACK_S)
    w.click(*lay.tree_row(("folder", 0)))
    w.card_of("Log of the crossing")
    w.click(*centre(lay.card(0)))
    w.editor_shows("Log of the crossing")
    w.click(*lay.editor())
    w.wait_for_caret()
    w.key("ctrl+End")
    w.type(OFFLINE)
    w.text_is(sheet, "the words written offline", TEXT + OFFLINE)
    w.close_program(confirm_uploads=True)

    w.step("a new cloud: the stored sign-in is refused and the sign-in page shows")
    for name in ("state.json", "library.json"):
        os.remove(os.path.join(w.folders["cloud"], name))
    w.start_cloud()
    w.start_program()
    page = w.layout()
    w.wait_for("the sign-in page", lambda: w.pixel(*page.sign_in_button_probe(1)),
               until=lambda p: p == SIGN_IN_BUTTON_DISABLED, bound=20 + SLACK_S)

    w.step("sign in: the library shows at once, and the sheet of the folder the cloud does not know is in the Inbox")
    w.sign_in()
    lay = w.layout()
    w.wait_for("the library pane, not the start-up logo", lambda: w.text_in(lay.tree_header()),
               until=lambda shown: has_words(shown, "New Sheet"), bound=10 + SLACK_S)
    w.wait_for("the sheet in the Inbox, with every word", lambda: w.sheets("guid = '%s'" % sheet["guid"]),
               until=lambda rows: rows and rows[0]["folder"] == "0" and rows[0]["content"] == TEXT + OFFLINE,
               bound=15 + SLACK_S)
    w.click(*lay.tree_row("inbox"))
    w.card_of("Log of the crossing")

    w.step("the sheet the new cloud never had reaches it with every word")
    w.wait_for("the sheet in the new cloud", lambda: w.cloud_dump()["texts"].get(sheet["guid"]),
               until=lambda text: text == TEXT + OFFLINE, bound=SYNC_INTERVAL_S + SLACK_S, every=2)


run(journey, bound_s=180)
