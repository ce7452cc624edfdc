#!/usr/bin/env python3
"""Journey: `make run` keeps the writer's work. On a new demo folder,
scripts/run-demo.sh starts the demo cloud and the program; the user signs
in, writes a sheet with a picture, asks the AI chat, tags the sheet and
makes a folder, and closes the window: the program and the demo cloud end.
run-demo.sh again on the same folder opens the library signed in, with
everything there, and a further edit reaches the cloud. Then the demo cloud
is killed while the program runs and started again on its state: the
program syncs on, and the cloud has lost nothing."""

import json
import os
import signal

from ai_steps import agree_to_ai, ask_in_chat, chat, wait_for_chat_answer
from journey import SAVE_DELAY_S, SLACK_S, SYNC_INTERVAL_S, has_words, png, run

TITLE = "Harbour log"
TEXT = TITLE + "\nThe tide turned at noon."
PICTURE = ("pier.png", 90, 60)
QUESTION = "What turns a tide?"
TAG = "Tides"
FOLDER = "Voyages"
LATER = "Next morning\nThe fog lifted."
AFTER_KILL = "\nWritten while the cloud was away."


def journey(w):
    inputs = os.path.join(w.out, "inputs")
    os.makedirs(inputs)
    picture_file = os.path.join(inputs, PICTURE[0])
    png(picture_file, PICTURE[1], PICTURE[2], (0x22, 0x88, 0x55))

    def library():
        """What the library holds of the day's work."""
        return {
            "folders": sorted(f["title"] for f in w.folders_in_library() if f["title"] == FOLDER),
            "tags": sorted(w.sql_json(
                "SELECT json_group_array(t.title) FROM sheet_tags s JOIN tags t ON t.guid = s.tag_guid "
                "WHERE s.sheet_guid = '%s' AND s.need_sync >= 0 AND t.need_sync >= 0" % sheet["guid"]) or []),
            "text": w.sheet_text(sheet),
            "picture": bool(w.sql("SELECT key FROM attachments WHERE key = '%s'" % picture_key)),
            "chat": [m.get("role") for m in chat(w, sheet["guid"])[0]],
        }

    def in_cloud():
        """What the demo cloud holds of it: its look at the library."""
        dump = w.cloud_dump()
        return {
            "text": dump["texts"].get(sheet["guid"]),
            "later": dump["texts"].get(later["guid"]) if later else None,
            "folder": any(f.get("name") == FOLDER for f in dump["folders"].values()),
            "tag": [t["local_id"] for t in dump["tags"].values() if t.get("text") == TAG],
            "tagged": dump["sheets"].get(sheet["guid"], {}).get("tag_local_ids", ""),
            "picture": picture_key in dump["files"],
        }

    def all_in_cloud(seen, later_text=None):
        return (seen["text"] == text and seen["folder"] and seen["tag"] and seen["tag"][0] in seen["tagged"]
                and seen["picture"] and (later_text is None or seen["later"] == later_text))

    later = None
    w.step("run-demo.sh on a new folder: the demo cloud and the sign-in page; sign in")
    w.start_demo()
    w.sign_in()
    lay = w.layout()
    w.wait_for("the idea page", w.tavlo_controls, bound=10 + SLACK_S)

    w.step("click the Inbox, press Ctrl+N and write a sheet; Enter, Ctrl+M and attach a picture")
    w.click(*lay.tree_row("inbox"))
    sheet = w.write_new_sheet(TEXT)
    w.key("Return")
    w.key("ctrl+m")
    w.file_dialog("Image", picture_file)
    picture_key = w.wait_for("the picture among the attachments",
                             lambda: w.sql("SELECT key FROM attachments WHERE original_filename = '%s'" % PICTURE[0]),
                             until=lambda rows: len(rows) == 1, bound=10 + SLACK_S)[0][0]
    text = TEXT + "\n![img:%s?%s?%dx%d?small]" % (picture_key, PICTURE[0], PICTURE[1], PICTURE[2])
    w.text_is(sheet, "the picture", text)

    w.step("ask the AI chat a question about the sheet, agreeing to AI first")
    ask_in_chat(w, QUESTION)
    agree_to_ai(w)
    wait_for_chat_answer(w, sheet["guid"], QUESTION)

    w.step("tag the sheet through its card's menu and make a folder")
    dialog = w.open_tag_dialog(TITLE)
    w.add_tag(dialog, TAG)
    w.close_by_button(dialog)
    w.choose_on_card(TITLE, "Add Tag", TAG)
    w.wait_for("the sheet tagged", lambda: library()["tags"], until=lambda tags: tags == [TAG], bound=5 + SLACK_S)
    w.new_folder(FOLDER)
    before = library()

    w.step("switch to another program and back: everything reaches the demo cloud")
    w.look_elsewhere()
    w.wait_for("the sheet, its picture, tag and the folder in the demo cloud", in_cloud, until=all_in_cloud,
               bound=SYNC_INTERVAL_S + SLACK_S, every=2)

    w.step("close the window: the program ends, and the demo cloud with it")
    cloud = w._cloud
    w.close_program(confirm_uploads=True)
    w.wait_for("the demo cloud to end", cloud.running, until=lambda running: not running, bound=10 + SLACK_S)
    state = os.path.join(w.folders["cloud"], "state.json")
    w.check(os.stat(state).st_mode & 0o777 == 0o600, "the cloud's state is not the user's alone")
    w.check(os.stat(w.folders["cloud"]).st_mode & 0o777 == 0o700, "the cloud's folder is not the user's alone")

    w.step("run-demo.sh again on the same folder: no sign-in page, the library as it was left")
    w.start_demo()
    lay = w.layout()
    w.wait_for("the library pane (not the sign-in page)", lambda: w.text_in(lay.tree_header()),
               until=lambda shown: has_words(shown, "New Sheet"), bound=15 + SLACK_S)
    w.check(library() == before, "the library holds %r, not %r" % (library(), before))
    w.check(before["chat"] == ["user", "assistant"], "the chat holds %r" % before["chat"])
    w.click(*lay.tree_row("inbox"))
    w.card_of(TITLE)

    w.step("press Ctrl+N in the Inbox and write a sheet: it reaches the demo cloud")
    later = w.write_new_sheet(LATER)
    w.look_elsewhere()
    w.wait_for("the new sheet and everything before it in the demo cloud", in_cloud,
               until=lambda seen: all_in_cloud(seen, LATER), bound=SYNC_INTERVAL_S + SLACK_S, every=2)

    w.step("kill the demo cloud while the program runs, start it again on its state")
    origin = open(os.path.join(w.folders["cloud"], "cloud.env")).read()
    w._cloud.send_signal(signal.SIGKILL)
    w.wait_for("the demo cloud to end", w._cloud.running, until=lambda running: not running, bound=10)
    w.start_cloud()
    w.check(open(os.path.join(w.folders["cloud"], "cloud.env")).read() == origin,
            "the demo cloud came back at another address")

    w.step("type on in the new sheet: the program syncs on, and the cloud lost nothing")
    w.click(*lay.editor())
    w.wait_for_caret()
    w.key("ctrl+End")
    w.type(AFTER_KILL)
    w.text_is(later, "the sheet typed on", LATER + AFTER_KILL)
    w.look_elsewhere()
    w.wait_for("the edit and everything before it in the restarted cloud", in_cloud,
               until=lambda seen: all_in_cloud(seen, LATER + AFTER_KILL), bound=SYNC_INTERVAL_S + SLACK_S, every=2)
    with open(state, encoding="utf-8") as f:
        w.check(json.load(f)["format"] == "nivra-demo-cloud-state", "the state file is not the demo cloud's")


# Two starts of the demo, a chat answer, three waits for the cloud and a
# killed cloud.
run(journey, bound_s=300, with_cloud=False)
