#!/usr/bin/env python3
"""Journey mind map: a signed-in user imports a sheet whose heading heads a
list (one item struck through), picks it in the sheet list and opens its
mind map with File > Open Mind Map and with Ctrl+` while the list has the
focus. In the map the struck-through item shows its text; a topic is added
after the last one, a node's text is edited, a node is dragged onto another
and the layout style is changed; every edit is in the sheet's text in the
library within the save delay. The map is saved as a JPEG picture, and looked
at in the Light and the Dark theme."""

import os
import subprocess

from journey import SAVE_DELAY_S, SLACK_S, run

SHEET = "# Tasks\n\n- write the draft\n- ~~old idea~~ kept\n- review it\n"
MAP_TITLE = "Mind Map"


def journey(w):
    inputs = os.path.join(w.out, "inputs")
    os.makedirs(inputs)
    with open(os.path.join(inputs, "tasks.md"), "w", encoding="utf-8") as f:
        f.write(SHEET)

    w.step("start the program, sign in and import the sheet through File > Import > from Markdown")
    w.start_program()
    w.sign_in()
    lay = w.layout()
    w.choose("alt+f", "Import", "from Markdown...")
    w.file_dialog("Open", os.path.join(inputs, "tasks.md"))
    sheet = w.wait_for("the imported sheet", lambda: w.sheets("content LIKE '# Tasks%'"),
                       until=lambda rows: len(rows) == 1, bound=10 + SLACK_S)[0]

    def text():
        return w.sheets("guid = '%s'" % sheet["guid"])[0]["content"]

    def the_map():
        found = [x for x in w.windows() if x[1].startswith(MAP_TITLE)]
        return found[0] if found else None

    def close_map():
        w.key("alt+F4")
        w.wait_for("the map window to close", the_map, until=lambda m: m is None, bound=5 + SLACK_S)

    w.step("click the sheet's card, then File > Open Mind Map: the map of the heading's section opens")
    card = w.wait_for("its card", lambda: w.card_showing("Tasks"), until=lambda i: i is not None, bound=5 + SLACK_S)
    left, top, width, height = lay.card(card)
    w.click(left + width // 2, top + height // 2)
    w.choose("alt+f", "Open Mind Map")
    window = w.wait_for("the map window", the_map, bound=10 + SLACK_S)
    w.check(window[1].endswith("Tasks"), "the map is titled %r" % window[1])
    close_map()

    w.step("click the card again and press Ctrl+`: the map opens again")
    w.click(left + width // 2, top + height // 2)
    w.key("ctrl+grave")
    window = w.wait_for("the map window", the_map, bound=10 + SLACK_S)
    _, _, mx, my, mw, mh = window
    box = (mx, my, mw, mh)

    def node(words):
        return w.wait_for("the node %r" % words, lambda: w.find_words(words, box), bound=10 + SLACK_S)

    def edit_field(before):
        """Waits for a node's edit field (a window of its own) to take the
        keys, as a person waits to see it before typing."""
        def probe():
            shown = [x[0] for x in w.windows() if x[0] not in before]
            return shown and w.active_window() == shown[0]
        w.wait_for("the node's edit field", probe, bound=5 + SLACK_S)

    w.step("the struck-through item shows its text in the map")
    node("old idea kept")
    w.window_screenshot("map-light", window[0])

    w.step("select the last topic and press Enter, type a new one: it is in the sheet after it")
    # The import drops the blank lines that only separate blocks.
    imported = text().rstrip("\n")
    w.click(*node("review it"))
    before = [x[0] for x in w.windows()]
    w.key("Return")
    edit_field(before)
    w.type("call home\n")
    expected = imported.replace("- review it", "- review it\n- call home")
    w.wait_for("the new topic in the sheet", text, until=lambda t: t.rstrip("\n") == expected,
               bound=SAVE_DELAY_S + SLACK_S)

    w.step("double-click a node, add words at its end: the sheet's line changes")
    x, y = node("write the draft")
    before = [x[0] for x in w.windows()]
    w.double_click(x + 10, y)
    edit_field(before)
    w.key("End")
    w.type(" now\n")
    expected = expected.replace("- write the draft", "- write the draft now")
    w.wait_for("the edited line in the sheet", text, until=lambda t: t.rstrip("\n") == expected,
               bound=SAVE_DELAY_S + SLACK_S)

    w.step("drag the new topic onto the first one: it moves under it")
    sx, sy = node("call home")
    tx, ty = node("write the draft now")
    w.drag((sx + 10, sy), (tx + 20, ty))
    expected = "# Tasks\n- write the draft now\n\t- call home\n- ~~old idea~~ kept\n- review it"
    w.wait_for("the moved topic under the first", text, until=lambda t: t.rstrip("\n") == expected,
               bound=SAVE_DELAY_S + SLACK_S)

    w.step("View > Style > Org Chart: the root moves to the top of the map")
    root_before = node("Tasks")
    w.move_mouse(mx + mw // 2, my + 10)
    w.choose("alt+v", "Style", "Org Chart")
    w.wait_for("the root in its new place", lambda: w.find_words("Tasks", box),
               until=lambda p: p is not None and abs(p[1] - root_before[1]) > 20, bound=5 + SLACK_S)
    w.check(text().rstrip("\n") == expected, "the style changed the sheet: %r" % text())

    w.step("Ctrl+S in the map, a typed name: the map is a JPEG picture")
    picture = os.path.join(w.out, "tasks-map.jpeg")
    w.key("ctrl+s")
    w.file_dialog("Save as Image", picture)
    w.wait_for("the picture", lambda: os.path.exists(picture) and os.path.getsize(picture) > 0, bound=5 + SLACK_S)
    info = subprocess.run(["identify", "-format", "%m %w %h", picture], stdout=subprocess.PIPE,
                          timeout=60).stdout.decode().split()
    w.check(info[:1] == ["JPEG"] and int(info[1]) > 200 and int(info[2]) > 200, "identify: %r" % info)

    w.step("View > Appearance > Dark in the main window, then Ctrl+` on the sheet: the map shows in Dark")
    w.click(lay.x + lay.width - 60, lay.y + lay.height - 60)
    w.choose("alt+v", "Appearance", "Dark")
    w.wait_for("the main window in the Dark theme", lambda: w.pixel(lay.x + 60, lay.y + lay.height - 40),
               until=lambda p: sum(p) / 3 < 90, bound=5 + SLACK_S)
    w.click(left + width // 2, top + height // 2)
    w.key("ctrl+grave")
    w.wait_for("the map in the Dark theme, in front", lambda: w.pixel(mx + 20, my + mh - 20),
               until=lambda p: sum(p) / 3 < 90, bound=5 + SLACK_S)
    w.window_screenshot("map-dark", window[0])


run(journey, bound_s=240)
