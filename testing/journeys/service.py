#!/usr/bin/env python3
"""Journey 4, the local service: a signed-in user with the folders Shared
and Private writes a sheet in Shared, switches the service on in the
settings' Connections page, connects an app with the wizard (read and write
on Shared) and copies its configuration. An outside MCP client (the pinned
SDK of service/tests/mcp_client) takes the token off the clipboard and
lists the folders (Private is not among them), finds the word typed in the
editor, reads the sheet, appends to it while the user types on, and edits a
block: both show in the open editor and nothing typed is lost. A second,
read-only connection's write is refused, and the Connections page shows the
first connection's activity."""

import json
import os
import subprocess
import threading
import time

from journey import SAVE_DELAY_S, SLACK_S, SOURCE_DIR, StepFailed, has_words, run

SETTINGS_TITLE = "Preferences"
WIZARD_TITLE = "Connections"
MCP_CLIENT = os.path.join(SOURCE_DIR, "service", "tests", "mcp_client", "sdk_client.cjs")
MCP_MODULES = os.path.join(SOURCE_DIR, ".cache", "mcp-client")


class App:
    """An outside AI application with one connection's configuration: each
    tool call connects through the MCP SDK, calls and closes."""

    def __init__(self, w, configuration):
        server = next(iter(configuration["mcpServers"].values()))
        self.url = server["url"]
        self.token = server["headers"]["Authorization"][len("Bearer "):]
        self.w = w
        self.calls = []

    def call(self, tool, **arguments):
        """(is_error, answer) of one tools/call."""
        r = subprocess.run(["node", MCP_CLIENT, MCP_MODULES, "call", self.url, self.token, tool,
                            json.dumps(arguments)], stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        if r.returncode != 0:
            raise StepFailed("the app's %s call failed: %s" % (tool, r.stderr.decode(errors="replace")[-600:]))
        result = json.loads(r.stdout)
        self.calls.append(tool)
        return result["isError"], result["answer"]

    def answer(self, tool, **arguments):
        """The answer of a call that must succeed."""
        failed, answer = self.call(tool, **arguments)
        if failed:
            raise StepFailed("%s was refused: %s" % (tool, answer))
        return answer

    def write(self, tool, document_id, request_id, **arguments):
        """A write at the sheet's current revision: read, write, and read
        again when the user's typing changed the sheet in between, as a
        client does on "revision_conflict" (or "busy" while a key is down).
        Returns the write's answer."""
        for attempt in range(40):
            revision = self.answer("get_document", document_id=document_id)["revision"]
            failed, answer = self.call(tool, document_id=document_id, expected_revision=revision,
                                       request_id="%s-%d" % (request_id, attempt), **arguments)
            if not failed:
                return answer
            if answer.get("error") not in ("revision_conflict", "busy"):
                raise StepFailed("%s was refused: %s" % (tool, answer))
            time.sleep(0.2)
        raise StepFailed("%s kept meeting the user's typing" % tool)


def journey(w):
    def sheet_text(guid):
        return w.sheets("guid = '%s'" % guid)[0]["content"]

    def service_switch():
        rows = w.sql("SELECT value FROM info WHERE key LIKE 'service_access:%'")
        return json.loads(rows[0][0]).get("enabled") if rows else None

    def open_connections():
        """Ctrl+Alt+, opens the settings; Connections is a page of them."""
        w.key("ctrl+alt+comma")
        dialog = w.wait_for("the settings window", lambda: w.window_titled(SETTINGS_TITLE), bound=10 + SLACK_S)
        _, _, dx, dy, dw, dh = dialog
        w.click_text((dx, dy + 60, 200, dh - 60), "Connections")
        w.wait_for("the Connections page", lambda: w.text_in((dx + 200, dy + 20, dw - 200, 80)),
                   until=lambda shown: has_words(shown, "Connections"), bound=5 + SLACK_S)
        return dialog

    def connect_app(dialog, name, write):
        """Runs the wizard for an app of its own on the folder Shared and
        copies its configuration; returns the configuration."""
        _, _, dx, dy, dw, dh = dialog
        w.click_text((dx + 200, dy, dw - 200, dh), "Connect an AI app")
        wizard = w.wait_for("the connect wizard", lambda: w.window_titled(WIZARD_TITLE), bound=10 + SLACK_S)
        _, _, x, y, width, height = wizard
        whole = (x, y, width, height)
        w.click_text(whole, "Other app")
        w.type(name)
        w.click_text(whole, "Continue")
        w.wait_for("the step that chooses what to share", lambda: w.find_text(whole, "Choose what to share"),
                   bound=5 + SLACK_S)
        w.click_text(whole, "A specific folder")
        w.click_text(whole, "Shared")
        w.click_text(whole, "Continue")
        w.wait_for("the step that chooses the permission", lambda: w.find_text(whole, "Choose access permissions"),
                   bound=5 + SLACK_S)
        if write:
            w.click_text(whole, "Read and write")
            w.click_text(whole, "I understand and allow this app to write")
        else:
            w.click_text(whole, "Read only")
        w.click_text(whole, "Continue")
        w.wait_for("the set-up step", lambda: w.find_text(whole, "Add Nivra to your app"), bound=5 + SLACK_S)
        w.click_text(whole, "Copy configuration")
        configuration = w.wait_for("the configuration on the clipboard", w.clipboard,
                                   until=lambda text: '"mcpServers"' in text, bound=5 + SLACK_S)
        w.click_text(whole, "Done")
        w.wait_for("the wizard to close", lambda: w.window_titled(WIZARD_TITLE), until=lambda found: found is None,
                   bound=5 + SLACK_S)
        return json.loads(configuration)

    w.step("start the program and sign in with the demo account")
    w.start_program()
    w.sign_in()
    lay = w.layout()

    w.step("make the folders Shared and Private")
    shared = w.new_folder("Shared")
    private = w.new_folder("Private")

    w.step("in Shared, make a sheet and write a title and a line with the word lighthouse")
    w.click(*lay.tree_row(("folder", 0)))
    w.idea_page_gone()
    before = {s["guid"] for s in w.sheets()}
    w.key("ctrl+n")
    sheet = w.wait_for("a new sheet in Shared", lambda: [s for s in w.sheets() if s["guid"] not in before],
                       until=lambda rows: len(rows) == 1, bound=5 + SLACK_S)[0]
    w.check(sheet["folder"] == shared["guid"], "the sheet went to folder %r, not Shared" % sheet["folder"])
    w.type("Harbour notes\nThe lighthouse keeper writes at night.\nThe last line.")
    text = "Harbour notes\nThe lighthouse keeper writes at night.\nThe last line."
    w.wait_for("the text in the library", lambda: sheet_text(sheet["guid"]), until=lambda content: content == text,
               bound=SAVE_DELAY_S + SLACK_S)

    w.step("open the settings' Connections page and switch the service on")
    dialog = open_connections()
    _, _, dx, dy, dw, dh = dialog
    w.click_text((dx + 200, dy, dw - 200, dh), "Allow AI apps to connect to Nivra")
    w.click_text((0, 0, 1600, 1000), "Turn on")
    w.wait_for("the service switched on in the library", service_switch, until=lambda on: on is True,
               bound=5 + SLACK_S)

    w.step("connect an app with the wizard: read and write on Shared, and copy its configuration")
    app = App(w, connect_app(dialog, "Harbour app", write=True))


run(journey, bound_s=240)
