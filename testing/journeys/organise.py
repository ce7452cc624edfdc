#!/usr/bin/env python3
"""Journey 3, organise: a signed-in user writes a sheet, makes a folder and
renames it, drags the sheet into it, tags it, adds it to the favourites and
pins it, moves it to the Trash, puts it back, and erases it with Empty
Trash. After each step the library holds what the window shows; the folder,
the sheet's place and marks, and at last its erasure reach the demo cloud.
After the Trash is emptied, a card's menu still opens."""

import json

from journey import SAVE_DELAY_S, SLACK_S, SYNC_INTERVAL_S, centre, has_words, run

TITLE = "Harbour plans"
TEXT = TITLE + "\nThe quartermaster counts the barrels twice."
# The Inbox's and the Trash's folder guids in every library.
INBOX, TRASH = "0", "1"


def journey(w):
    def sheet():
        rows = w.sql_json(
            "SELECT json_group_array(json_object('folder', folder, 'original_folder', original_folder, "
            "'fav', fav, 'pin', pin, 'need_sync', need_sync)) FROM sheets WHERE guid = '%s'" % guid)
        return rows[0] if rows else None

    def tags_of_sheet():
        return w.sql_json(
            "SELECT json_group_array(t.title) FROM sheet_tags s JOIN tags t ON t.guid = s.tag_guid "
            "WHERE s.sheet_guid = '%s'" % guid) or []

    def cloud_state():
        """What the demo cloud holds of the folder and the sheet."""
        dump = w.cloud_dump()
        folder_row = dump["folders"].get(folder["guid"], {})
        sheet_row = dump["sheets"].get(guid)
        return {"folder": folder_row.get("name"),
                "sheet": sheet_row and {"folder": sheet_row.get("directory_local_id"), "fav": sheet_row.get("fav"),
                                        "pin": sheet_row.get("pin"),
                                        "tags": [dump["tags"].get(t, {}).get("text")
                                                 for t in json.loads(sheet_row.get("tag_local_ids") or "[]")],
                                        "text": dump["texts"].get(guid)}}

    def choose_on_card(*items):
        w.choose_on_card(TITLE, *items)

    w.step("start the program and sign in with the demo account")
    lay = w.start_signed_in()

    w.step("on a slow machine: click the Inbox, press Ctrl+N, click into the sheet and write two lines")
    w.slow_down()
    w.click(*lay.tree_row("inbox"))
    before = {s["guid"] for s in w.sheets()}
    w.key("ctrl+n")
    made = w.wait_for("a new empty sheet in the library", lambda: [s for s in w.sheets() if s["guid"] not in before],
                      until=lambda rows: len(rows) == 1 and rows[0]["content"] == "", bound=5 + SLACK_S)[0]
    guid = made["guid"]
    w.check(made["folder"] == INBOX, "the new sheet went to folder %r, not to the Inbox" % made["folder"])
    # As the writer does: clicks into the sheet once it shows. While the idea
    # page still shows, the same place is one of its topic cards.
    w.idea_page_gone()
    w.click(*lay.editor())
    box = lay.editor_box()
    w.wait_for_caret((box[0], box[1], box[2], box[3] // 3))
    w.type(TEXT)
    w.wait_for("the text in the library", lambda: w.sheets("guid = '%s'" % guid)[0]["content"],
               until=lambda content: content == TEXT, bound=SAVE_DELAY_S + SLACK_S)
    w.card_of(TITLE)
    w.full_speed()

    w.step("press Shift+Ctrl+N and name the folder Docks")
    folder = w.new_folder("Docks")

    w.step("double-click the folder and rename it Harbour")
    row = lay.tree_row(("folder", 0))
    w.wait_for("the folder's row shows its name", lambda: w.text_in((lay.x, row[1] - 14, 170, 28)),
               until=lambda text: has_words(text, "Docks"), bound=5 + SLACK_S)
    w.again_until(lambda: w.double_click(*row), "the folder's name open for editing",
                lambda: [x for x in w.windows() if x[1] != "Nivra"])
    w.screenshot("folder-name-editor")
    w.key("ctrl+a")
    w.type("Harbour\n")
    w.wait_for("the folder renamed in the library",
               lambda: [f["title"] for f in w.folders_in_library() if f["guid"] == folder["guid"]],
               until=lambda titles: titles == ["Harbour"], bound=5 + SLACK_S)
    w.wait_for("the folder's row shows its new name", lambda: w.text_in((lay.x, row[1] - 14, 170, 28)),
               until=lambda text: has_words(text, "Harbour"), bound=5 + SLACK_S)

    w.step("click the Inbox and drag the sheet's card onto the folder Harbour")
    w.click(*lay.tree_row("inbox"))
    index = w.wait_for("the card of %r in the Inbox's list" % TITLE, lambda: w.card_showing(TITLE),
                       until=lambda found: found is not None, bound=10 + SLACK_S)
    # The list takes no press while its cards still slide in.
    w.wait_still(lay.card(index), "the card to come to rest")
    w.drag(centre(lay.card(index)), row, steps=20)
    w.wait_for("the sheet in the folder", sheet, until=lambda s: s and s["folder"] == folder["guid"],
               bound=5 + SLACK_S)

    w.step("click the folder Harbour: its list shows the sheet")
    w.click(*row)
    w.card_of(TITLE)

    w.step("make the tag Cargo through the sheet's menu (Add Tag, Manage Tags)")
    dialog = w.open_tag_dialog(TITLE)
    w.add_tag(dialog, "Cargo")
    w.window_screenshot("tag-dialog", dialog[0])
    w.close_by_button(dialog)

    w.step("tag the sheet Cargo through its menu")
    choose_on_card("Add Tag", "Cargo")
    w.wait_for("the sheet tagged Cargo", tags_of_sheet, until=lambda titles: titles == ["Cargo"],
               bound=5 + SLACK_S)

    w.step("add the sheet to the favourites through its menu")
    choose_on_card("Add to Favorites")
    w.wait_for("the sheet a favourite", sheet, until=lambda s: s and s["fav"] in (1, True), bound=5 + SLACK_S)

    w.step("pin the sheet through its menu")
    choose_on_card("Pin")
    w.wait_for("the sheet pinned", sheet, until=lambda s: s and s["pin"] not in (0, None), bound=5 + SLACK_S)

    w.step("the folder, the sheet's place, its tag and marks reach the demo cloud")
    expected = {"folder": "Harbour",
                "sheet": {"folder": folder["guid"], "fav": "1", "pin": "1", "tags": ["Cargo"], "text": TEXT}}
    w.wait_for("the folder and the sheet as the library holds them in the demo cloud", cloud_state,
               until=lambda state: state == expected, bound=SYNC_INTERVAL_S + SLACK_S, every=2)

    w.step("click into the sheet and press Ctrl+Del: the sheet goes to the Trash")
    w.click(*lay.editor())
    w.wait_for_caret()
    w.key("ctrl+Delete")
    w.wait_for("the sheet in the Trash", sheet,
               until=lambda s: s and s["folder"] == TRASH and s["original_folder"] == folder["guid"],
               bound=5 + SLACK_S)

    w.step("click the Trash and put the sheet back through its menu")
    w.click(*lay.tree_row("trash"))
    choose_on_card("Put Back")
    w.wait_for("the sheet back in the folder", sheet, until=lambda s: s and s["folder"] == folder["guid"],
               bound=5 + SLACK_S)

    w.step("move it to the Trash again and empty the Trash through the Trash's menu")
    w.click(*row)
    choose_on_card("Move to Trash")
    w.wait_for("the sheet in the Trash", sheet, until=lambda s: s and s["folder"] == TRASH,
               bound=5 + SLACK_S)
    w.context_menu(lay.tree_row("trash"), "Empty Trash")
    box = w.wait_for("the Empty Trash box", lambda: w.window_titled("Empty Trash"), bound=5 + SLACK_S)
    w.window_screenshot("empty-trash", box[0])
    # Cancel is its default button: the other one is clicked.
    button = w.wait_for("the box's Empty Trash button", lambda: w.find_phrase(
        (box[2], box[3] + box[5] - 70, box[4], 70), "Empty Trash", w.window_screen()), bound=5 + SLACK_S)
    w.click(*centre(button))
    w.wait_for("the box to close", lambda: w.window_titled("Empty Trash"), until=lambda found: found is None,
               bound=5 + SLACK_S)
    w.wait_for("the sheet erased from the library", sheet, until=lambda s: s is None, bound=5 + SLACK_S)

    w.step("the erasure reaches the demo cloud")
    w.wait_for("the sheet gone from the demo cloud", cloud_state,
               until=lambda state: state == {"folder": "Harbour", "sheet": None},
               bound=SYNC_INTERVAL_S + SLACK_S, every=2)

    w.step("right-click the emptied Trash's list, where no menu opens, then a guide sheet's card: its menu opens")
    w.click(*lay.tree_row("trash"))
    w.wait_still(lay.card(0), "the Trash's empty list to settle")
    w.click(*centre(lay.card(0)), button=3)
    w.click(*lay.tree_row("guide"))
    w.wait_for("the guide's first card", lambda: w.text_in(lay.card(0)),
               until=lambda shown: has_words(shown, "Welcome to Nivra"), bound=10 + SLACK_S)
    w.click(*centre(lay.card(0)), button=3)
    menu = w.wait_for("the card's menu", lambda: w.popup_showing("Statistics", "Sheet Info"), bound=5 + SLACK_S)
    w.window_screenshot("card-menu", menu[0])
    w.key("Escape")
    w.wait_for("the menu to close", lambda: w.popup_showing("Statistics"), until=lambda found: found is None,
               bound=5 + SLACK_S)


# Two waits for the sync interval.
run(journey, bound_s=280)
