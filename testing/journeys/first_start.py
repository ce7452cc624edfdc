#!/usr/bin/env python3
"""Journey 1, first start: a new user starts the program, signs in with the
demo account by typing, and the guide arrives and shows."""

from journey import SIGN_IN_BUTTON, SIGN_IN_BUTTON_DISABLED, SLACK_S, has_words, run


def journey(w):
    w.step("start the program: the sign-in page shows")
    w.start_program()
    page = w.layout()

    def button_on_row(row):
        return lambda: w.pixel(*page.sign_in_button_probe(row))

    w.wait_for("the sign-in button under the e-mail field, not yet pressable", button_on_row(1),
               until=lambda p: p == SIGN_IN_BUTTON_DISABLED, bound=10 + SLACK_S)

    w.step("click the e-mail field and type the demo account's address")
    w.click(*page.sign_in_row(0))
    w.type(w.demo_email)
    w.wait_for("the sign-in button takes the address", button_on_row(1),
               until=lambda p: p == SIGN_IN_BUTTON, bound=SLACK_S)

    w.step("press Sign in with Email: the password field shows")
    w.click(*page.sign_in_row(1))
    w.wait_for("the sign-in button below a password field", button_on_row(2),
               until=lambda p: p == SIGN_IN_BUTTON_DISABLED, bound=10 + SLACK_S)

    w.step("type the password")
    w.wait_for_password_field(page)
    w.type(w.demo_password)
    w.wait_for("the sign-in button takes the password", button_on_row(2),
               until=lambda p: p == SIGN_IN_BUTTON, bound=SLACK_S)

    w.step("press Sign in with Email: the library opens and the guide arrives")
    w.click(*page.sign_in_row(2))
    lay = w.layout()
    w.wait_for("the guide folder in the library", lambda: [f["title"] for f in w.folders_in_library()],
               until=lambda titles: "Guide" in titles, bound=15 + SLACK_S)
    guide = w.wait_for("the guide's sheets in the library, with their texts", w.guide_sheets,
                       until=lambda rows: len(rows) >= 4 and all(r["content"] for r in rows),
                       bound=15 + SLACK_S)
    w.wait_for("the library pane shows its New Sheet button", lambda: w.text_in(lay.tree_header()),
               until=lambda text: has_words(text, "New Sheet"), bound=SLACK_S)

    w.step("click the guide folder: the sheet list shows the guide's sheets")
    w.click(*lay.tree_row("guide"))
    titles = [r["content"].split("\n", 1)[0].lstrip("#").strip() for r in guide]
    w.wait_for("every guide title on a card of the sheet list", lambda: "\n".join(w.cards_text(len(titles))),
               until=lambda text: all(has_words(text, title) for title in titles), bound=10 + SLACK_S)


run(journey)
