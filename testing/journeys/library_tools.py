#!/usr/bin/env python3
"""Journey library tools: a signed-in user makes two tags in the tag dialog,
tags a sheet, renames a tag in place, gives the other a new colour and
merges the two (the library and the sheet follow each step); opens the
sheet in a window of its own and writes there (the library holds the words,
the main window shows them); opens the About box and the dictionaries
dialog and closes them, and the program runs on. The tags reach the demo
cloud as the library holds them."""

import json

from journey import SAVE_DELAY_S, SLACK_S, SYNC_INTERVAL_S, centre, has_words, run

TITLE = "Harbour plans"
TEXT = TITLE + "\nThe quartermaster counts the barrels twice."
TYPED = " The ship leaves at dawn."
# In the tag dialog, rows are 34 high from 62 down, 21 in from the left,
# with the check box 20 to 44 and the colour dot 44 to 68 in them; the
# bottom bar's Merge button is 120 wide, 28 from the right, 38 up.
CHECK_X, DOT_X = 21 + 32, 21 + 56
MERGE_X, MERGE_Y = 88, 38
# The colour picker: five 22 wide swatches to a row, 30 apart from 8 in.
PALETTE = ["#FF3B30", "#FF9500", "#FFCC00", "#34C759", "#00C7BE", "#007AFF", "#5856D6", "#AF52DE", "#FF2D55",
           "#8E8E93"]
NEW_COLOUR = 6


def journey(w):
    # A deleted tag or tagging stays (need_sync -1) until the cloud has
    # heard of it.
    def tags():
        return {t["title"]: t["color"] for t in w.sql_json(
            "SELECT json_group_array(json_object('title', title, 'color', color)) FROM tags "
            "WHERE need_sync <> -1") or []}

    def tags_of_sheet():
        return sorted(w.sql_json(
            "SELECT json_group_array(t.title) FROM sheet_tags s JOIN tags t ON t.guid = s.tag_guid "
            "WHERE s.sheet_guid = '%s' AND s.need_sync <> -1 AND t.need_sync <> -1" % guid) or [])

    def choose_on_card(*items):
        w.choose_on_card(TITLE, *items)

    def others(besides=()):
        return [x for x in w.windows() if x[1] != "Nivra" and x[0] not in besides]

    def tag_row(dialog, title):
        """The middle of the tag's title in the dialog's list."""
        found = w.wait_for("the tag %r in the dialog" % title, lambda: w.find_phrase_in(dialog, title),
                           bound=5 + SLACK_S)
        return centre(found)

    w.step("start the program and sign in with the demo account")
    lay = w.start_signed_in()

    w.step("click the Inbox, press Ctrl+N and write a sheet")
    w.click(*lay.tree_row("inbox"))
    guid = w.write_new_sheet(TEXT)["guid"]

    w.step("open the tag dialog through the sheet's menu and add the tags Cargo and Freight")
    dialog = w.open_tag_dialog(TITLE)
    w.add_tag(dialog, "Cargo")
    w.add_tag(dialog, "Freight")
    w.close_by_button(dialog)

    w.step("tag the sheet Freight through its menu")
    choose_on_card("Add Tag", "Freight")
    w.wait_for("the sheet tagged Freight", tags_of_sheet, until=lambda titles: titles == ["Freight"],
               bound=5 + SLACK_S)

    w.step("open the tag dialog again and rename Cargo to Goods in place")
    dialog = w.open_tag_dialog(TITLE)
    x, y = tag_row(dialog, "Cargo")
    w.click(x, y)
    w.wait_for_caret((dialog[2], y - 17, dialog[4], 34))
    w.key("ctrl+a")
    w.type("Goods\n")
    w.wait_for("the tag renamed in the library", tags, until=lambda found: sorted(found) == ["Freight", "Goods"],
               bound=5 + SLACK_S)
    w.window_screenshot("tag-renamed", dialog[0])

    w.step("click Freight's colour dot and pick another colour")
    _, y = tag_row(dialog, "Freight")
    old = tags()["Freight"]
    w.check(old != PALETTE[NEW_COLOUR], "Freight has the new colour already")
    w.click(dialog[2] + DOT_X, y)
    picker = w.wait_for("the colour picker", lambda: [x for x in others((dialog[0],)) if x[4] < 300],
                        bound=5 + SLACK_S)[0]
    w.window_screenshot("colour-picker", picker[0])
    w.click(picker[2] + 8 + (NEW_COLOUR % 5) * 30 + 11, picker[3] + 8 + (NEW_COLOUR // 5) * 30 + 11)
    w.wait_for("the new colour in the library", lambda: tags()["Freight"].upper(),
               until=lambda colour: colour == PALETTE[NEW_COLOUR], bound=5 + SLACK_S)

    w.step("tick both tags and merge them: Freight, which tags the sheet, stays")
    for title in ("Goods", "Freight"):
        _, y = tag_row(dialog, title)
        w.click(dialog[2] + CHECK_X, y)
    w.wait_for("the bottom bar with its Merge button", lambda: w.find_phrase_in(dialog, "Merge Selected"),
               bound=5 + SLACK_S)
    w.click(dialog[2] + dialog[4] - MERGE_X, dialog[3] + dialog[5] - MERGE_Y)
    box = w.wait_for("the merge question", lambda: [x for x in w.windows() if x[1] == "Nivra" and x[4] < 700],
                     bound=5 + SLACK_S)[0]
    w.window_screenshot("merge-question", box[0])
    # Cancel is its default button: the other one is clicked.
    button = w.wait_for("the box's Merge Tags button", lambda: w.find_phrase_in(box, "Merge Tags"),
                        bound=5 + SLACK_S)
    w.click(*centre(button))
    w.wait_for("the tags merged in the library", tags, until=lambda found: found == {"Freight": PALETTE[NEW_COLOUR]},
               bound=5 + SLACK_S)
    w.check(tags_of_sheet() == ["Freight"], "the sheet is tagged %r" % tags_of_sheet())
    freight = w.sql("SELECT guid FROM tags WHERE title = 'Freight'")[0][0]
    w.window_screenshot("tags-merged", dialog[0])
    w.close_by_button(dialog)

    w.step("open the sheet in a window of its own through its menu and write at its end there")
    choose_on_card("Open in New Window")
    window = w.wait_for("the sheet's window", lambda: [x for x in others() if x[4] > 400], bound=10 + SLACK_S)[0]
    w.check(has_words(window[1], TITLE), "the sheet's window is titled %r" % window[1])
    w.click(window[2] + window[4] // 2, window[3] + window[5] * 2 // 3)
    w.wait_for_caret(window=window)
    w.key("ctrl+End")
    w.type(TYPED)
    w.wait_for("the words in the library", lambda: w.sheets("guid = '%s'" % guid)[0]["content"],
               until=lambda content: content == TEXT + TYPED, bound=SAVE_DELAY_S + SLACK_S)

    w.step("close the sheet's window: the main window shows the words")
    w.key("alt+F4")
    w.wait_for("the sheet's window to close", lambda: [x for x in w.windows() if x[0] == window[0]],
               until=lambda left: not left, bound=5 + SLACK_S)
    w.editor_shows("The ship leaves at dawn.")

    w.step("open Help > About Nivra and close it with Escape")
    w.choose("alt+h", "About Nivra")
    about = w.wait_for("the About box", lambda: w.window_titled("About Nivra"), bound=5 + SLACK_S)
    w.window_screenshot("about", about[0])
    w.key("Escape")
    w.wait_for("the About box to close", lambda: w.window_titled("About Nivra"), until=lambda found: found is None,
               bound=5 + SLACK_S)

    w.step("open Edit > Dictionaries and close it with its close button")
    w.choose("alt+e", "Dictionaries")
    dicts = w.wait_for("the dictionaries dialog", lambda: w.window_titled("Dictionaries"), bound=5 + SLACK_S)
    w.window_screenshot("dictionaries", dicts[0])
    w.close_by_button(dicts)

    w.step("the program runs on and the sheet takes more words")
    w.check(w.program_running(), "the program %s" % w.program_end())
    w.click(*lay.editor())
    w.wait_for_caret()
    w.key("ctrl+End")
    w.type(" End.")
    w.wait_for("the words in the library", lambda: w.sheets("guid = '%s'" % guid)[0]["content"],
               until=lambda content: content == TEXT + TYPED + " End.", bound=SAVE_DELAY_S + SLACK_S)

    w.step("the merged tag, its colour and the sheet's tagging reach the demo cloud")

    def cloud_tags():
        dump = w.cloud_dump()
        sheet = dump["sheets"].get(guid, {})
        return ({t.get("text"): t.get("color") for t in dump["tags"].values()},
                json.loads(sheet.get("tag_local_ids") or "[]"))
    w.wait_for("the tags as the library holds them in the demo cloud", cloud_tags,
               until=lambda state: state == ({"Freight": PALETTE[NEW_COLOUR]}, [freight]),
               bound=SYNC_INTERVAL_S + SLACK_S, every=2)


# One wait for the sync interval.
run(journey, bound_s=360)
