#!/usr/bin/env python3
"""Journey 3, come back: a user picks a guide sheet, puts the caret
somewhere and closes the window (Alt+F4, then in a second round the
window's close button). The next start selects and shows the same sheet
with the caret where it was: a marker typed at once lands beside the one typed
before the close."""

from journey import LIBRARY_WIDTH, SAVE_DELAY_S, SLACK_S, centre, has_words, run


def journey(w):
    def title_of(sheet):
        return sheet["content"].split("\n", 1)[0].lstrip("#").strip()

    def pick_guide_sheet(card):
        """Clicks the guide folder and its card; returns the sheet the
        editor shows (found by its title in the editor)."""
        lay = w.layout()
        w.click(*lay.tree_row("guide"))
        guide = w.wait_for("the guide's sheets with their texts", w.guide_sheets,
                           until=lambda rows: rows and all(r["content"] for r in rows), bound=15 + SLACK_S)
        w.wait_for("the guide's cards", lambda: w.text_in(lay.card(card)),
                   until=lambda text: any(has_words(text, title_of(s)) for s in guide), bound=10 + SLACK_S)
        shown = w.text_in(lay.card(card))
        sheet = [s for s in guide if has_words(shown, title_of(s))][0]
        w.click(*centre(lay.card(card)))
        w.editor_shows(title_of(sheet))
        return sheet

    def card_fills():
        """The fill of each guide card, the pointer away from them (a card
        under it grows)."""
        lay = w.layout()
        w.move_mouse(*lay.editor())
        screen = w.screen()
        return [screen.pixel(box[0] + box[2] - 12, box[1] + 6) for box in (lay.card(i) for i in range(4))]

    def mark(sheet, card, keys, marker):
        """Moves the caret with keys and types marker there; returns the
        text the sheet must hold and the fill of the cards not selected."""
        lay = w.layout()
        w.click(*lay.editor())
        w.wait_for_caret()
        w.key(*keys)
        w.type(marker)
        text = w.wait_for("the marker in the library within the save delay",
                          lambda: w.sheets("guid = '%s'" % sheet["guid"])[0]["content"],
                          until=lambda text: marker in text, bound=SAVE_DELAY_S + SLACK_S)
        fills = card_fills()
        others = [f for i, f in enumerate(fills) if i != card]
        w.check(fills[card] not in others and len(set(others)) == 1,
                "the picked card's fill is not its own: %r" % (fills,))
        return text, others[0]

    def come_back(sheet, card, plain, before, marker, where):
        """After a start: the sheet's card is selected and the sheet shows,
        and typing lands at the caret the close left."""
        w.wait_for("the sheet's card selected", card_fills,
                   until=lambda fills: fills.count(fills[card]) == 1 and fills[card] != plain, bound=10 + SLACK_S)
        w.editor_shows(title_of(sheet))
        w.wait_for_caret()
        w.type(marker)
        text = w.wait_for("the second marker in the library within the save delay",
                          lambda: w.sheets("guid = '%s'" % sheet["guid"])[0]["content"],
                          until=lambda text: text != before, bound=SAVE_DELAY_S + SLACK_S)
        w.check(where(text), "the sheet does not hold the markers where the caret was: %r" % text)

    w.step("start the program and sign in with the demo account")
    w.start_program()
    w.sign_in()

    w.step("pick the guide's second sheet, put the caret at the end of its first line and type a marker")
    sheet = pick_guide_sheet(1)
    before, plain = mark(sheet, 1, ("ctrl+Home", "End"), "qq")

    w.step("close the window with Alt+F4 and start again: the sheet is selected and shows; a marker lands after the first")
    w.close_program()
    w.start_program()
    come_back(sheet, 1, plain, before, "zz", lambda text: text.split("\n", 1)[0].endswith("qqzz"))

    w.step("pick the guide's third sheet, put the caret at its end and type a marker")
    sheet = pick_guide_sheet(2)
    before, plain = mark(sheet, 2, ("ctrl+End",), "xx")

    w.step("bring the menu bar out at the top edge over the sheet list's right end, close the window with its close "
           "button and start again: the sheet is selected and shows; a marker lands after the first")
    # Over the last cards' corner, where the bar once stayed away.
    w.close_program_by_button(reveal_x=LIBRARY_WIDTH - 20)
    w.start_program()
    come_back(sheet, 2, plain, before, "yy", lambda text: text.rstrip("\n").endswith("xxyy"))


# Three starts, two closes and a sign-in.
run(journey, bound_s=240)
