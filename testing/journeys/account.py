#!/usr/bin/env python3
"""Journey 10, account: a signed-in user writes a sheet and, before the
sync interval has passed, signs out from the settings' Account page (the
page names the e-mail sign-in; a box warns of what is not uploaded yet:
the demo cloud is held from answering meanwhile). Signed out,
the library still holds everything; signed in again with the same account,
the window shows the sheet, nothing of the library is lost, the sheet
reaches the demo cloud and the Account page again names the e-mail
sign-in."""

from journey import (LIBRARY_WIDTH, SETTINGS_TITLE, SIGN_IN_BUTTON, SIGN_IN_BUTTON_DISABLED, SLACK_S, SYNC_INTERVAL_S,
                     has_words, run)

TITLE = "Ledger of the lighthouse"
TEXT = TITLE + "\nThe keeper writes down every ship that passes."
INBOX = "0"


def journey(w):
    def library():
        """Every sheet's place and text, and every folder."""
        return (sorted((s["guid"], s["folder"], s["content"]) for s in w.sheets()),
                sorted((f["guid"], f["title"]) for f in w.folders_in_library()))

    def library_at_rest():
        """The library once the first sync has brought every text: a guide
        sheet whose text is still on its way has none yet."""
        last = [None]

        def probe():
            now, was = library(), last[0]
            last[0] = now
            return now if now == was and all(content for _, _, content in now[0]) else None

        return w.wait_for("the library at rest", probe, bound=20 + SLACK_S, every=1.0)

    def page_names_email_sign_in(dialog, label):
        _, _, dx, dy, dw, dh = dialog
        w.wait_for("the page names the e-mail sign-in", lambda: w.text_in((dx + 160, dy + 60, dw - 160, dh - 60)),
                   until=lambda shown: has_words(shown, "Signed in with Email"), bound=5 + SLACK_S)
        w.window_screenshot(label, dialog[0])

    def close_settings():
        w.key("Escape")
        w.wait_for("the settings window to close", lambda: w.window_titled(SETTINGS_TITLE),
                   until=lambda found: found is None, bound=5 + SLACK_S)

    w.step("start the program and sign in with the demo account")
    w.start_program()
    w.sign_in()
    lay = w.layout()
    w.wait_for("the idea page", w.tavlo_controls, bound=10 + SLACK_S)

    w.step("open the Account page of the settings: it names the e-mail sign-in; close them")
    page_names_email_sign_in(w.open_account_page(), "account-page")
    close_settings()

    w.step("click the Inbox, press Ctrl+N, click into the sheet and write two lines")
    library_at_rest()
    # The sheet stays unsent until after the sign-out, on a machine of any
    # speed.
    w.hold_cloud()
    w.click(*lay.tree_row("inbox"))
    guid = w.write_new_sheet(TEXT)["guid"]
    kept = library_at_rest()

    w.step("open the Account page again and click Sign Out: a box warns of what is not uploaded; sign out")
    w.sign_out(box_shot="sign-out-box")

    w.step("type the e-mail address at once, without a click: the e-mail field of the sign-in page takes it")
    w.type(w.demo_email)
    w.wait_for("the box and the settings to close",
               lambda: w.window_titled("Sign Out") or w.window_titled(SETTINGS_TITLE),
               until=lambda found: found is None, bound=5 + SLACK_S)
    # Its e-mail field, with the sign-in button below it taking the
    # address.
    w.wait_for("the sign-in button to take the address", lambda: w.pixel(*lay.sign_in_button_probe(1)),
               until=lambda p: p == SIGN_IN_BUTTON, bound=10 + SLACK_S)
    w.key("ctrl+a", "BackSpace")
    w.wait_for("the field emptied again", lambda: w.pixel(*lay.sign_in_button_probe(1)),
               until=lambda p: p == SIGN_IN_BUTTON_DISABLED, bound=5 + SLACK_S)

    w.release_cloud()

    w.step("signed out, the library still holds every sheet and folder")
    after = library()
    w.check(after == kept, "the library changed at the sign-out: gone %r, new %r" % (
        [x for part in (0, 1) for x in kept[part] if x not in after[part]],
        [x for part in (0, 1) for x in after[part] if x not in kept[part]]))

    w.step("sign in again with the same account, the address, Return, the password and Return typed at once: "
           "the library is as it was and the window shows the sheet")
    w.click(*lay.sign_in_row(0))
    w.type(w.demo_email + "\n" + w.demo_password + "\n")
    w.wait_for("the library pane after the sign-in", lambda: w.text_in((lay.x, lay.y, LIBRARY_WIDTH, 420)),
               until=lambda shown: has_words(shown, "Inbox"), bound=20 + SLACK_S)
    w.check(library() == kept, "the library changed at the sign-in")
    w.click(*lay.tree_row("inbox"))
    w.wait_for("the sheet's card in the Inbox", lambda: w.card_showing(TITLE),
               until=lambda index: index is not None, bound=5 + SLACK_S)

    w.step("the sheet written before the sign-out reaches the demo cloud, and no copy of it is made")
    w.wait_for("the sheet's text in the demo cloud", lambda: w.cloud_dump()["texts"].get(guid),
               until=lambda text: text == TEXT, bound=SYNC_INTERVAL_S + SLACK_S, every=2)
    w.check(w.sheets("guid = '%s'" % guid)[0]["folder"] == INBOX, "the sheet left the Inbox")
    # The cloud took the sheet's creation while held, before the sign-out:
    # the text typed since is the sheet's own, not a conflict with itself.
    now = library()
    w.check(now == kept, "the library changed on the upload: new %r" % [x for x in now[0] if x not in kept[0]])

    w.step("the Account page names the e-mail sign-in again")
    page_names_email_sign_in(w.open_account_page(), "account-page-again")
    close_settings()


# One wait for the sync interval.
run(journey, bound_s=240)
