"""Steps of the AI journeys, on top of journey.py: the consent dialog, the
chat pane, the editor's AI commands and AI blocks, and what the library and
the demo cloud hold of AI requests and chats. The demo cloud answers every
AI task with its demo model (testing/demo_ai_model.*) about five seconds
after the question: the program asks for answers once a request is four
seconds old.
"""

import base64
import gzip
import json

from journey import SLACK_S, StepFailed, centre, has_words

# The consent dialog (a window of its own) and its layout: 400 wide, the
# agree button 180 x 35 and 30 above the bottom, the check box on its own
# line 40 above the button.
CONSENT_TITLE = "Launch Nivra AI"
CONSENT_BUTTON_FROM_BOTTOM = 30 + 35 // 2
CONSENT_BOX_FROM_BOTTOM = 30 + 35 + 40 + 8
# The agree button while the box is not ticked (Light).
AGREE_BUTTON_OFF = (0xC6, 0xC9, 0xCE)
# The chat pane: the main window's right 300 by default.
CHAT_WIDTH = 300
# An answer reaches the program within this (the poll after 4 s, the demo
# model's second, a tick or two).
ANSWER_S = 10.0
# The confirm bar's Keep button (ai_keep_btn_background, Light).
KEEP_BUTTON = (0x37, 0x7B, 0xFF)


def chat_box(lay):
    return (lay.x + lay.width - CHAT_WIDTH, lay.y, CHAT_WIDTH, lay.height)


def unpack(text):
    """A packed text of the program (gzip, Base64)."""
    return gzip.decompress(base64.b64decode(text.replace(" ", "+"))).decode("utf-8") if text else ""


def chat(w, sheet_guid):
    """The chat of a sheet as the library holds it: (messages, the key of the
    request it waits for)."""
    rows = w.sql("SELECT msg, ai_key FROM ai_chat WHERE sheet_guid = '%s'" % sheet_guid)
    if not rows:
        return [], ""
    msg = rows[0][0] if rows[0] else ""
    key = rows[0][1] if len(rows[0]) > 1 else ""
    return (json.loads(unpack(msg)) if msg else []), key


def requests(w):
    """The AI requests the library holds: [{key, type, need_sync}]."""
    return w.sql_json("SELECT json_group_array(json_object('key', key, 'type', type, 'need_sync', need_sync)) "
                      "FROM ai") or []


def sheet_text(w, guid):
    rows = w.sheets("guid = '%s'" % guid)
    return rows[0]["content"] if rows else None


def open_guide_sheet(w, lay, title):
    """Clicks the guide folder and the card of the guide sheet with that
    title; returns the sheet's row."""
    w.click(*lay.tree_row("guide"))
    index = w.wait_for("the card of %r" % title, lambda: w.card_showing(title),
                       until=lambda i: i is not None, bound=10 + SLACK_S)
    w.click(*centre(lay.card(index)))
    # A sheet whose text is still on its way has none yet (its card shows
    # the download mark).
    rows = [s for s in w.guide_sheets() if (s["content"] or "").split("\n", 1)[0].lstrip("# ").strip() == title]
    if not rows:
        raise StepFailed("no guide sheet titled %r in the library" % title)
    # A key pressed before the sheet shows would reach the sheet shown
    # before it, or be lost while the chat follows the new sheet.
    w.editor_shows(title)
    return rows[0]


def agree_to_ai(w, then_point_at=None):
    """The consent dialog shows: tick the box, press I Agree; the program
    records the agreement with the cloud and in the library. then_point_at:
    where the pointer goes right after the press (onto a bar the request's
    answer shows, which stays while the pointer rests on it)."""
    dialog = w.wait_for("the AI consent dialog", lambda: w.window_titled(CONSENT_TITLE), bound=10 + SLACK_S)
    _, _, x, y, width, height = dialog
    row = y + height - CONSENT_BOX_FROM_BOTTOM
    button = (x + width // 2, y + height - CONSENT_BUTTON_FROM_BOTTOM)
    # Left of its text: the button's own colour.
    probe = (button[0] - 70, button[1])
    # The window shows before the program paints it (a slow program, a
    # busy machine): until then its place shows what was there before, and
    # the box would be looked for in that.
    w.wait_for("the consent dialog drawn, its I Agree button grey", lambda: w.pixel(*probe),
               until=lambda p: all(abs(a - b) <= 6 for a, b in zip(p, AGREE_BUTTON_OFF)), bound=10 + SLACK_S)
    w.screenshot("consent-dialog")
    screen = w.screen()
    # The box: the first dark pixels on its row.
    box_x = next((px for px in range(x + 20, x + width // 2) if sum(screen.pixel(px, row)) < 3 * 150), None)
    if box_x is None:
        raise StepFailed("no check box on the consent dialog's row %d" % row)
    w.click(box_x + 6, row)
    w.wait_for("the I Agree button to turn blue", lambda: w.pixel(*probe),
               until=lambda p: p[2] - p[0] > 100, bound=5 + SLACK_S)
    w.click(*button)
    if then_point_at:
        w.move_mouse(*then_point_at)
    w.wait_for("the consent dialog to close", lambda: w.window_titled(CONSENT_TITLE),
               until=lambda found: found is None, bound=10 + SLACK_S)
    w.wait_for("the agreement in the library", lambda: w.info("ai_privacy_shown"), until=lambda v: v == "1",
               bound=5 + SLACK_S)
    w.check(w.cloud_dump()["user"].get("is_ai_tip") == 1, "the demo cloud was not told of the agreement")


def ask_in_chat(w, question):
    """Ask AI (Ctrl+Alt+/) puts the caret into the chat input; once it shows,
    the question is typed and sent. The keys are pressed again when no caret
    came, as a person does: a chat pane still following the sheet just
    opened drops them."""
    box = chat_box(w.layout())
    w.again_until(lambda: w.key("ctrl+alt+slash"), "the caret in the chat input", lambda: w.caret(box))
    w.type(question + "\n")


def wait_for_chat_answer(w, sheet_guid, question, bound=ANSWER_S + SLACK_S):
    """Waits until the sheet's chat holds the question and the demo model's
    answer to it, and waits for nothing more; returns the answer."""
    def answer():
        messages, key = chat(w, sheet_guid)
        for i, m in enumerate(messages[:-1]):
            if m.get("role") == "user" and m.get("content") == question:
                following = messages[i + 1]
                if following.get("role") == "assistant" and not key:
                    return following.get("content")
        return None
    return w.wait_for("the demo answer to %r in the chat" % question, answer, bound=bound)


def floating_window(w, max_height=80):
    """A small window of the program's besides the main one (the chat's
    Copy / Send to Sheet menu, the inline prompt, the palette)."""
    for found in w.windows():
        if found[1] != "Nivra" and found[5] <= max_height:
            return found
    return None


def find_keep_button(w, lay):
    """The Keep button of an AI block's confirm bar in the editor, as a box;
    None when none shows."""
    left, top, width, height = lay.editor_box()
    return w.screen().find_block(KEEP_BUTTON, (left, top, width + 100, height), 40, tolerance=6)


def shows(w, box, text):
    return has_words(w.text_in(box), text)


def choose_from_context_menu(w, *path):
    """Opens the editor's context menu with the Menu key and follows the
    entries of path by their words: ("Nivra AI", "Translate", "French")."""
    w.choose("Menu", *path)
