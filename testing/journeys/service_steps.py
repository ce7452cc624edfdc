"""Steps of the local service's journeys, on top of journey.py: the
settings' Connections page, switching the service on, and the connect
wizard that makes a connection and copies its configuration."""

import json

from journey import MAIN_BUTTON, PLAIN_BUTTON, SLACK_S, has_words

SETTINGS_TITLE = "Preferences"
WIZARD_TITLE = "Connections"


def service_row(w):
    """The service's stored state of the signed-in account (enabled, port...),
    or None."""
    rows = w.sql("SELECT value FROM info WHERE key LIKE 'service_access:%'")
    return json.loads(rows[0][0]) if rows and rows[0] and rows[0][0] else None


def service_switch(w):
    row = service_row(w)
    return row.get("enabled") if row else None


def open_connections(w):
    """Ctrl+Alt+, opens the settings; Connections is a page of them."""
    w.key("ctrl+alt+comma")
    dialog = w.wait_for("the settings window", lambda: w.window_titled(SETTINGS_TITLE), bound=10 + SLACK_S)
    _, _, dx, dy, dw, dh = dialog
    w.click_phrase((dx, dy + 60, 200, dh - 60), "Connections")
    w.wait_for("the Connections page", lambda: w.text_in((dx + 200, dy + 20, dw - 200, 80)),
               until=lambda shown: has_words(shown, "Connections"), bound=5 + SLACK_S)
    return dialog


def close_settings(w):
    w.key("Escape")
    w.wait_for("the settings window to close", lambda: w.window_titled(SETTINGS_TITLE),
               until=lambda found: found is None, bound=5 + SLACK_S)


def enable_connections(w, dialog):
    """Ticks Allow AI apps to connect on the open Connections page and
    answers Enable connections; waits until the library says the service is
    on."""
    _, _, dx, dy, dw, dh = dialog
    w.click_phrase((dx + 200, dy, dw - 200, dh), "Allow AI apps to connect to Nivra")
    box = w.wait_for("the box that asks before connections are allowed",
                     lambda: w.window_titled("Allow AI app connections?"), bound=5 + SLACK_S)
    w.click_phrase(None, "Enable connections", window=box)
    w.wait_for("the service switched on in the library", lambda: service_switch(w), until=lambda on: on is True,
               bound=5 + SLACK_S)


def connect_app(w, dialog, name, write, folder, copied):
    """Runs the wizard for an app of its own on one folder (None: all
    documents) and copies its configuration; returns the configuration.
    copied holds the configurations copied before, which the clipboard must
    no longer show."""
    _, _, dx, dy, dw, dh = dialog
    w.click_button((dx + 200, dy, dw - 200, dh), "Connect an AI app", MAIN_BUTTON)
    wizard = w.wait_for("the connect wizard", lambda: w.window_titled(WIZARD_TITLE), bound=10 + SLACK_S)

    def click(text):
        w.click_phrase(None, text, window=wizard)

    def press(caption):
        w.click_button(None, caption, MAIN_BUTTON, window=wizard)

    def shows(what, text):
        w.wait_for(what, lambda: w.find_phrase_in(wizard, text), bound=5 + SLACK_S)

    w.click_button(None, "Other app", PLAIN_BUTTON, window=wizard)
    w.type(name)
    press("Continue")
    shows("the step that chooses what to share", "Choose what to share")
    if folder is None:
        click("All documents")
    else:
        click("A specific folder")
        click(folder)
    press("Continue")
    shows("the step that chooses the permission", "Choose access permissions")
    if write:
        click("Read and write")
        click("I understand and allow this app to write")
    press("Continue")
    shows("the set-up step", "Add Nivra to your app")
    press("Copy configuration")
    configuration = w.wait_for("the configuration on the clipboard", w.clipboard,
                               until=lambda text: '"mcpServers"' in text and text not in copied,
                               bound=5 + SLACK_S)
    copied.append(configuration)
    press("Done")
    w.wait_for("the wizard to close", lambda: w.window_titled(WIZARD_TITLE), until=lambda found: found is None,
               bound=5 + SLACK_S)
    return json.loads(configuration)
