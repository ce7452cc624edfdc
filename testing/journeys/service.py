#!/usr/bin/env python3
"""Journey 4, the local service: a signed-in user with the folders Shared
and Private writes a sheet in Shared, switches the service on in the
settings' Connections page, connects an app with the wizard (read and write
on Shared) and copies its configuration. An outside AI app (the pinned MCP
SDK of service/tests/mcp_client) takes the token off the clipboard, lists
its folders (Private is not among them, nor its sheet), finds the word
typed in the editor, reads the sheet, appends to it while the user types
on, and edits a block: both show in the open editor and nothing typed is
lost. A second, read-only connection's write is refused, and the
Connections page shows what the first app did."""

import json
import os
import threading
import time

from journey import NEW_SHEET_BUTTON_FRAME, SAVE_DELAY_S, SLACK_S, SOURCE_DIR, StepFailed, centre, has_words, run
from service_steps import close_settings, connect_app, enable_connections, open_connections

MCP_CLIENT = os.path.join(SOURCE_DIR, "service", "tests", "mcp_client", "sdk_client.cjs")
MCP_MODULES = os.path.join(SOURCE_DIR, ".cache", "mcp-client")
# What the user writes in Shared; "lighthouse" is the word the app looks for.
TITLE = "Harbour notes"
TEXT = TITLE + "\nThe lighthouse keeper writes at night.\nThe last line."
# Typed word by word at the end of the sheet while the app appends.
TYPED_ON = ["Waves", "rise", "and", "fall", "all", "night", "long", "by", "the", "old", "stone", "pier"]
APPENDED = "Appended by the app."
EDITED = "The lighthouse keeper sleeps by day."


class App:
    """An outside AI app connected with one configuration: one MCP session
    over the SDK's Streamable HTTP, kept open, one tool call at a time."""

    def __init__(self, w, configuration, log_name):
        server = next(iter(configuration["mcpServers"].values()))
        url = server["url"]
        token = server["headers"]["Authorization"][len("Bearer "):]
        self._lock = threading.Lock()
        self._process = w.start_client(["node", MCP_CLIENT, MCP_MODULES, "session", url, token], log_name)

    def call(self, tool, **arguments):
        """(is_error, answer) of one tools/call."""
        with self._lock:
            self._process.stdin.write(json.dumps({"tool": tool, "arguments": arguments}) + "\n")
            self._process.stdin.flush()
            line = self._process.stdout.readline()
        if not line:
            raise StepFailed("the app's session ended during %s" % tool)
        result = json.loads(line)
        if "failed" in result:
            raise StepFailed("the app's %s call failed: %s" % (tool, result["failed"]))
        return result["isError"], result["answer"]


def journey(w):
    apps = []

    def connect(configuration, name):
        app = App(w, configuration, name)
        apps.append(app)
        return app

    def sheet_text(guid):
        return w.sheets("guid = '%s'" % guid)[0]["content"]

    copied = []

    w.step("start the program and sign in with the demo account")
    w.start_program()
    w.sign_in()
    lay = w.layout()

    w.step("make the folders Shared and Private")
    shared = w.new_folder("Shared")
    private = w.new_folder("Private")

    def new_sheet_in(folder, row):
        """Clicks the empty folder and its New Sheet button (found by its
        frame's top edge)."""
        w.click(*lay.tree_row(("folder", row)))
        w.idea_page_gone()
        edge = w.wait_for("the empty folder's New Sheet button", lambda: w.screen().find_block(
            NEW_SHEET_BUTTON_FRAME, lay.editor_box(), 40), bound=5 + SLACK_S)
        before = {s["guid"] for s in w.sheets()}
        w.click(edge[0] + edge[2] // 2, edge[1] + 12)
        sheet = w.wait_for("a new sheet", lambda: [s for s in w.sheets() if s["guid"] not in before],
                           until=lambda rows: len(rows) == 1, bound=5 + SLACK_S)[0]
        w.check(sheet["folder"] == folder["guid"], "the sheet went to folder %r, not %r" % (sheet["folder"], folder))
        box = lay.editor_box()
        w.wait_for_caret((box[0], box[1], box[2], box[3] // 3))
        return sheet

    w.step("in Shared, make a sheet and write a title and two lines, one with the word lighthouse")
    sheet = new_sheet_in(shared, 0)
    w.type(TEXT)
    w.wait_for("the text in the library", lambda: sheet_text(sheet["guid"]), until=lambda content: content == TEXT,
               bound=SAVE_DELAY_S + SLACK_S)

    w.step("open the settings' Connections page and tick Allow AI apps to connect: the service runs")
    dialog = open_connections(w)
    enable_connections(w, dialog)

    w.step("connect an app with the wizard: read and write on Shared; copy its configuration")
    app = connect(connect_app(w, dialog, "Harbour app", True, "Shared", copied), "app.log")

    w.step("connect a second app: read only on Shared")
    reader = connect(connect_app(w, dialog, "Reader app", False, "Shared", copied), "reader.log")

    w.step("close the settings with Escape")
    close_settings(w)

    w.step("in Private, make a sheet and write a line with the word lighthouse")
    secret = new_sheet_in(private, 1)
    w.type("Private lighthouse diary")
    w.wait_for("the text in the library", lambda: sheet_text(secret["guid"]),
               until=lambda content: content == "Private lighthouse diary", bound=SAVE_DELAY_S + SLACK_S)

    w.step("click Shared and its sheet's card: the editor shows the sheet again")
    w.click(*lay.tree_row(("folder", 0)))
    w.wait_for("the sheet's card in the list", lambda: w.text_in(lay.card(0)),
               until=lambda shown: has_words(shown, TITLE), bound=5 + SLACK_S)
    w.click(*centre(lay.card(0)))
    w.wait_for("the sheet in the editor", lambda: w.text_in(lay.editor_box()),
               until=lambda shown: has_words(shown, "The lighthouse keeper writes at night"), bound=5 + SLACK_S)

    w.step("the app lists its folders: Shared alone; Private and its sheet stay invisible")
    failed, listed = app.call("list_folders")
    w.check(not failed, "list_folders was refused: %r" % listed)
    names = sorted(f["name"] for f in listed["folders"])
    w.check(names == ["Shared"], "the app sees the folders %r" % names)
    failed, answer = app.call("get_document", document_id=secret["guid"])
    w.check(failed and answer.get("error") == "not_found", "the Private sheet read as %r" % answer)

    w.step("the app searches for the word typed in the editor: it finds the sheet in Shared alone")
    failed, found = app.call("search_documents", query="lighthouse")
    w.check(not failed, "search_documents was refused: %r" % found)
    ids = [d["id"] for d in found["documents"]]
    w.check(ids == [sheet["guid"]], "the search found %r, not the sheet %s" % (found["documents"], sheet["guid"]))

    w.step("the app reads the sheet")
    failed, document = app.call("get_document", document_id=sheet["guid"])
    w.check(not failed and "The lighthouse keeper writes at night." in document.get("markdown", ""),
            "the sheet read as %r" % document)

    w.step("the user types on at the end of the sheet while the app appends a paragraph")
    w.click(*lay.editor())
    w.wait_for_caret()
    w.key("ctrl+End")
    appended = {}

    def append():
        # As a client does: read the revision, write at it, and read again
        # when the user's typing moved the sheet on in between.
        for attempt in range(200):
            failed, read = app.call("get_document", document_id=sheet["guid"])
            if failed:
                appended["answer"] = read
                return
            failed, answer = app.call("append_document", document_id=sheet["guid"], markdown=APPENDED,
                                      expected_revision=read["revision"], request_id="append-%d" % attempt)
            if not failed or answer.get("error") not in ("revision_conflict", "busy"):
                appended["answer"] = answer
                appended["failed"] = failed
                return
            time.sleep(0.1)

    writer = threading.Thread(target=append)
    writer.start()
    typed = []
    # Word by word, with pauses the app's write can fall into, and on for
    # two words after it came through.
    typed_after = 0
    for word in TYPED_ON:
        written = not writer.is_alive()
        w.type(" " + word)
        typed.append(word)
        typed_after += written
        if typed_after == 2:
            break
        time.sleep(0.8)
    writer.join(60)
    w.check(not writer.is_alive(), "the app's append did not end")
    w.check(appended.get("failed") is False, "the append was refused: %r" % appended.get("answer"))
    w.check(typed_after == 2, "the append came through only after the typing: %r" % typed)
    last_line = "The last line. " + " ".join(typed)
    expected = TEXT.rsplit("\n", 1)[0] + "\n" + last_line + "\n" + APPENDED
    w.wait_for("the typed words and the appended paragraph in the library", lambda: sheet_text(sheet["guid"]),
               until=lambda content: content == expected, bound=SAVE_DELAY_S + SLACK_S)
    w.wait_for("the appended paragraph in the open editor", lambda: w.text_in(lay.editor_box()),
               until=lambda shown: has_words(shown, APPENDED) and has_words(shown, last_line), bound=SLACK_S)

    w.step("the app edits the block with the lighthouse line: the open editor shows it")
    failed, blocks = app.call("get_document_blocks", document_id=sheet["guid"], query="lighthouse")
    w.check(not failed, "get_document_blocks was refused: %r" % blocks)
    block = [b for b in blocks["blocks"] if "lighthouse keeper" in b["markdown"]]
    w.check(len(block) == 1, "the blocks with the lighthouse line: %r" % blocks["blocks"])
    failed, edited = app.call("edit_document_block", document_id=sheet["guid"], block_id=block[0]["id"],
                              action="replace", markdown=EDITED, expected_revision=blocks["revision"],
                              request_id="edit-1")
    w.check(not failed, "edit_document_block was refused: %r" % edited)
    expected = expected.replace("The lighthouse keeper writes at night.", EDITED)
    w.wait_for("the edited block in the library", lambda: sheet_text(sheet["guid"]),
               until=lambda content: content == expected, bound=SAVE_DELAY_S + SLACK_S)
    w.wait_for("the edited block in the open editor", lambda: w.text_in(lay.editor_box()),
               until=lambda shown: has_words(shown, EDITED), bound=SLACK_S)

    w.step("the user types one more word: it lands at the caret, after the typed words")
    w.type(" today")
    expected = expected.replace(last_line, last_line + " today")
    w.wait_for("the word in the library", lambda: sheet_text(sheet["guid"]),
               until=lambda content: content == expected, bound=SAVE_DELAY_S + SLACK_S)

    w.step("the read-only app reads the sheet, and its append is refused")
    failed, document = reader.call("get_document", document_id=sheet["guid"])
    w.check(not failed and EDITED in document.get("markdown", ""), "the reader read %r" % document)
    failed, answer = reader.call("append_document", document_id=sheet["guid"], markdown="Not allowed.",
                                 expected_revision=document["revision"], request_id="reader-1")
    w.check(failed and answer.get("error") == "forbidden", "the reader's append answered %r" % answer)
    w.check(sheet_text(sheet["guid"]) == expected, "the reader's append changed the sheet")

    w.step("open the Connections page and the first app's Details: its activity shows what it did")
    dialog = open_connections(w)
    _, _, dx, dy, dw, dh = dialog
    page = (dx + 200, dy, dw - 200, dh)
    # The app's card: its Details button sits on the name's row.
    name = w.wait_for("the app's card", lambda: w.find_phrase(page, "Harbour app"), bound=5 + SLACK_S)
    w.click_phrase((dx + 200, name[1] - 20, dw - 200, name[3] + 40), "Details")
    # Reads of documents and writes are logged; listing folders and
    # searching are not.
    w.wait_for("the app's recent activity", lambda: w.text_in(page),
               until=lambda shown: all(has_words(shown, t) for t in
                                       ("Recent activity", "Edit part of document", "Read document structure",
                                        "Append document", "Read document", "Revision History")),
               bound=5 + SLACK_S)
    w.window_screenshot("connection-activity", dialog[0])
    close_settings(w)

    w.step("View > Appearance > Dark: the Connections page lists both apps in Dark")
    w.choose("alt+v", "Appearance", "Dark")
    w.wait_for("the main window in the Dark theme", lambda: w.pixel(lay.x + 60, lay.y + lay.height - 40),
               until=lambda p: 0 < sum(p) / 3 < 90, bound=5 + SLACK_S)
    dialog = open_connections(w)
    _, _, dx, dy, dw, dh = dialog
    page = (dx + 200, dy, dw - 200, dh)
    w.wait_for("both apps on the page", lambda: w.find_phrase(page, "Harbour app") and w.find_phrase(page, "Reader app"),
               bound=5 + SLACK_S)
    w.window_screenshot("connections-dark", dialog[0])
    close_settings(w)
    w.check(w.program_running(), "the program ended")


run(journey, bound_s=420)
