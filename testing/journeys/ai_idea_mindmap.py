#!/usr/bin/env python3
"""AI journey 3, the idea page and the mind map: Write with AI on the idea
page lists the demo cloud's templates; one run through its dialog (after the
consent dialog) makes a new sheet whose AI block the demo model answers. Then
the mind map of a guide sheet's section opens with Ctrl+`, and Extend Node by
AI (Ctrl+Alt+E) on its root brings three new child topics into the map and
the sheet."""

from ai_steps import ANSWER_S, agree_to_ai, open_guide_sheet, sheet_text
from journey import SLACK_S, TAVLO_ACCENT, TAVLO_CARD, has_words, run

TOPIC = "Starting a small vegetable garden"
# The step dialog's forward button while it waits for text.
FORWARD_DISABLED = (0x9F, 0xC2, 0xF9)
SECTION = "Inside a line"


def journey(w):
    w.step("start the program and sign in: the idea page shows")
    w.start_program()
    w.sign_in()
    lay = w.layout()
    w.wait_for("the idea page", w.tavlo_controls, bound=10 + SLACK_S)
    page = lay.editor_box()

    w.step("scroll the idea page down: Write with AI lists the demo templates")
    w.move_mouse(page[0] + page[2] // 2, page[1] + page[3] // 2)
    w.scroll(8)
    w.wait_for("the demo templates", lambda: w.text_in(page),
               until=lambda shown: all(has_words(shown, t) for t in
                                       ("Write with AI", "Blog post (demo)", "Short story (demo)", "Blogs and stories",
                                        "Letters")), bound=10 + SLACK_S)

    w.step("click the template Blog post (demo): its step dialog opens")

    def blog_card():
        # The template cards are the lowest blocks of the cards' colour. The
        # page stays where it was scrolled: the user's name, which arrives
        # after signing in, does not load it again.
        screen = w.screen()
        cards, top = [], page[1]
        while True:
            card = screen.find_block(TAVLO_CARD, (page[0], top, page[2] - 30, page[3] - (top - page[1])), 150)
            if card is None:
                break
            cards.append(card)
            top = card[1] + card[3] + 1
        return next((c for c in cards if has_words(w.text_in(c, screen), "Blog post")), None)

    blog = w.wait_for("a card showing the template Blog post (demo)", blog_card, bound=10 + SLACK_S)
    w.click(blog[0] + 40, blog[1] + 20)
    forward = w.wait_for("the dialog's forward button", lambda: w.screen().find_block(
        FORWARD_DISABLED, page, 40, tolerance=6), bound=5 + SLACK_S)

    def text_box():
        # Above the options and the buttons, left of the forward button.
        return forward[0] + forward[2] // 2 - 245, forward[1] + forward[3] // 2 - 134

    def field():
        # Inside the text box's frame, where its placeholder shows.
        x, y = text_box()
        return x - 265, y - 50, 530, 100

    w.step("type the topic into the first step and press Next")
    w.type_into_page_field(text_box(), field(), TOPIC)
    step_button = w.wait_for("the Next button to take the text", lambda: w.screen().find_block(
        TAVLO_ACCENT, (forward[0] - 20, forward[1] - 5, forward[2] + 40, forward[3] + 10), 30), bound=5 + SLACK_S)
    w.click(step_button[0] + step_button[2] // 2, step_button[1] + step_button[3] // 2)

    w.step("type a tone into the second step and press Generate Now: the consent dialog asks first")
    w.type_into_page_field(text_box(), field(), "friendly")
    before = {s["guid"] for s in w.sheets()}
    generate = w.wait_for("the Generate Now button", lambda: w.screen().find_block(
        TAVLO_ACCENT, (forward[0] - 120, forward[1] - 5, forward[2] + 160, forward[3] + 10), 60), bound=5 + SLACK_S)
    w.click(generate[0] + generate[2] // 2, generate[1] + generate[3] // 2)
    agree_to_ai(w)

    w.step("a new sheet holds the AI block, and the demo model answers it")
    sheet = w.wait_for("a new sheet with an AI block", lambda: [s for s in w.sheets() if s["guid"] not in before],
                       until=lambda rows: len(rows) == 1 and "![ai" in rows[0]["content"], bound=10 + SLACK_S)[0]
    answered = w.wait_for("the answer in the sheet", lambda: sheet_text(w, sheet["guid"]),
                          until=lambda t: "Demo blog post: " + TOPIC in t and "![ait:" not in t,
                          bound=ANSWER_S + SLACK_S)
    w.check("friendly" in answered, "the second step is not in the answer: %r" % answered[:300])
    w.check("![aic:" in answered, "the answer came without its confirm bar")

    w.step("open the guide sheet Writing in a sheet and find the heading Inside a line")
    guide = open_guide_sheet(w, lay, "Writing in a sheet")
    original = guide["content"]
    w.click(*lay.editor())
    w.wait_for_caret()
    w.key("ctrl+f")
    w.type(SECTION)
    w.key("Return", "Escape")

    w.step("press Ctrl+` : the section's mind map opens")
    w.key("ctrl+grave")
    mindmap = w.wait_for("the mind-map window", lambda: [x for x in w.windows() if x[1] != "Nivra" and x[5] > 200],
                         bound=10 + SLACK_S)[0]

    w.step("press Down to select the root and Ctrl+Alt+E (Extend Node by AI): three topics arrive")
    w.key("Down")
    w.key("ctrl+alt+e")
    extended = w.wait_for("the new topics in the sheet", lambda: sheet_text(w, guide["guid"]),
                          until=lambda t: all("Demo idea %d on %s" % (i, SECTION) in t for i in (1, 2, 3)),
                          bound=ANSWER_S + SLACK_S)
    head = extended.split("Demo idea 1", 1)[0]
    w.check(("## " + SECTION) in head, "the topics are not below the section's heading")
    w.check(all(line in extended for line in original.split("\n") if line),
            "a line of the guide sheet went missing")
    mx, my, mw, mh = mindmap[2:6]
    w.wait_for("the first new topic in the mind map", lambda: w.text_in((mx, my, mw, mh)),
               until=lambda shown: has_words(shown, "Demo idea 1 on " + SECTION), bound=5 + SLACK_S)


run(journey, bound_s=180)
