#!/usr/bin/env python3
"""Journey publishing: a signed-in user imports a sheet with a picture, adds
a blog account through File > Publishing (the settings' Add Account, the
address of a fake blog this journey starts on 127.0.0.1) and publishes the
sheet: the blog receives the picture as an upload and the post, whose HTML
pandoc reads back to the sheet's parts. Then File > Create Desktop Shortcut
writes a launcher on the desktop with the program's picture and folder; its
Exec line hands the sheet to the running program and, once that is closed,
starts the program with the sheet."""

import json
import os
import shlex
import subprocess
import time
import xml.etree.ElementTree as ET

from journey import BUILD_DIR, SLACK_S, has_words, run

MARKDOWN = """# Trip notes

Some **bold words** and ~~struck text~~ in a 中文 line.

- first item
- second item

| Day | City |
| --- | --- |
| 1 | Lyon |

![map](map.png)

## Packing

- boots
"""


def png(path, width, height, rgb):
    import struct
    import zlib
    row = b"\x00" + bytes(rgb) * width

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(row * height)) + chunk(b"IEND", b""))


def exec_argv(value):
    """The arguments of a desktop entry's Exec value (its string escapes,
    then its quoting, then %% for %)."""
    unescaped = value.replace("\\s", " ").replace("\\n", "\n").replace("\\t", "\t").replace("\\r", "\r")
    unescaped = unescaped.replace("\\\\", "\\")
    return [a.replace("%%", "%") for a in shlex.split(unescaped)]


def post_content(body):
    """The post_content member of a wp.newPost request."""
    for member in ET.fromstring(body).iter("member"):
        if member.findtext("name") == "post_content":
            value = member.find("value")
            return "".join(value.itertext())
    return None


def journey(w):
    inputs = os.path.join(w.out, "inputs")
    os.makedirs(inputs)
    png(os.path.join(inputs, "map.png"), 120, 80, (0x33, 0x66, 0xCC))
    with open(os.path.join(inputs, "trip.md"), "w", encoding="utf-8") as f:
        f.write(MARKDOWN)
    blog_state = os.path.join(w.out, "blog")

    w.step("start a fake blog on 127.0.0.1, the program, sign in and import the sheet")
    w.start_helper([os.path.join(BUILD_DIR, "testing", "fake_blog"), blog_state], "fake_blog.log")
    blog_file = os.path.join(blog_state, "blog.json")
    w.wait_for("the fake blog", lambda: os.path.exists(blog_file), bound=10 + SLACK_S)
    with open(blog_file, encoding="utf-8") as f:
        blog = json.load(f)
    w.start_program()
    w.sign_in()
    lay = w.layout()
    w.choose("alt+f", "Import", "from Markdown...")
    w.file_dialog("Open", os.path.join(inputs, "trip.md"))
    sheet = w.wait_for("the imported sheet", lambda: w.sheets("content LIKE '# Trip notes%'"),
                       until=lambda rows: len(rows) == 1, bound=10 + SLACK_S)[0]

    def requests():
        with open(os.path.join(blog_state, "requests.json"), encoding="utf-8") as f:
            return json.load(f)

    w.step("File > Publishing: the settings open at Publishing; Add Account, WordPress")
    w.choose("alt+f", "Publishing...")
    settings = w.wait_for("the settings", lambda: w.window_titled("Preferences"), bound=10 + SLACK_S)
    _, _, sx, sy, sw, sh = settings
    add = w.wait_for("the Add Account button", lambda: w.find_words("Add Account", (sx + sw // 2, sy + sh - 120,
                                                                                     sw // 2, 120)),
                     bound=5 + SLACK_S)
    w.click(add[0] + 20, add[1])
    time.sleep(0.5)  # the account kinds' menu drops down under the button
    w.key("Down", "Return")

    w.step("type the blog's address, user name and password, press Enter; accept plain http")
    login = "Log in to your WordPress account."
    w.wait_for("the blog sign-in dialog", lambda: w.window_titled(login), bound=10 + SLACK_S)
    w.type(blog["site"] + "\n" + blog["username"] + "\n" + blog["password"] + "\n")
    w.answer_box("Add Account")  # the address starts with http://: log in anyway
    w.wait_for("the blog sign-in dialog to close", lambda: w.window_titled(login), until=lambda f: f is None,
               bound=10 + SLACK_S)
    w.check([r["method"] for r in requests()["requests"]] == ["wp.getOptions"],
            "the blog saw %r" % requests())
    w.window_screenshot("account", settings[0])

    w.step("close the settings with their close button")
    w.click(sx + sw - 20, sy + 12)
    w.wait_for("the settings to close", lambda: w.window_titled("Preferences"), until=lambda f: f is None,
               bound=5 + SLACK_S)

    w.step("File > Publishing again: choose the account, then Publish")
    w.choose("alt+f", "Publishing...")
    chooser = w.wait_for("the account chooser", lambda: w.window_titled("Publishing"), bound=10 + SLACK_S)
    w.window_screenshot("chooser", chooser[0])
    w.key("Return")
    post = w.wait_for("the post options", lambda: w.window_titled("Publishing - WordPress"), bound=10 + SLACK_S)
    _, _, ox, oy, ow, oh = post
    w.window_screenshot("post-options", post[0])
    publish = w.wait_for("the Publish button", lambda: w.find_words("Publish", (ox, oy + oh - 140, ow, 140)),
                         bound=10 + SLACK_S)
    w.click(publish[0] + 15, publish[1])
    w.wait_for("the post at the blog", lambda: [r["method"] for r in requests()["requests"]],
               until=lambda methods: "wp.newPost" in methods, bound=20 + SLACK_S)

    w.step("the blog received the picture as an upload and the post with its HTML")
    seen = requests()
    methods = [r["method"] for r in seen["requests"]]
    w.check(methods.count("wp.uploadFile") == 1 and methods[-1] == "wp.newPost", "the blog saw %r" % methods)
    upload = seen["uploads"][0]
    w.check(upload["type"].startswith("image/") and upload["size"] > 0, "the upload: %r" % upload)
    html = post_content([r for r in seen["requests"] if r["method"] == "wp.newPost"][0]["body"])
    w.check(html is not None and "<img" in html, "the post's HTML: %r" % html)
    html_file = os.path.join(w.out, "post.html")
    with open(html_file, "w", encoding="utf-8") as f:
        f.write(html)
    doc = json.loads(subprocess.run(["pandoc", "-f", "html", "-t", "json", html_file], stdout=subprocess.PIPE,
                                    timeout=60, check=True).stdout)
    plain = subprocess.run(["pandoc", "-f", "html", "-t", "plain", html_file], stdout=subprocess.PIPE,
                           timeout=60, check=True).stdout.decode()
    # The first line is the post's title, so the post leaves it out.
    for piece in ("Packing", "bold words", "struck text", "中文", "first item", "second item", "Lyon", "boots"):
        w.check(piece in plain, "pandoc's reading of the post lacks %r: %r" % (piece, plain))
    kinds = json.dumps(doc)
    for kind in ('"Strong"', '"Strikeout"', '"BulletList"', '"Table"', '"Header"'):
        w.check(kind in kinds, "pandoc finds no %s in the post" % kind)

    w.step("File > Create Desktop Shortcut: a launcher on the desktop with the program's picture and folder")
    card = w.wait_for("the sheet's card", lambda: w.card_showing("Trip notes"), until=lambda i: i is not None,
                      bound=5 + SLACK_S)
    left, top, width, height = lay.card(card)
    w.click(left + width // 2, top + height // 2)
    w.choose("alt+f", "Create Desktop Shortcut")
    desktop = os.path.join(w.folders["home"], "Desktop")
    entry_file = os.path.join(desktop, "Trip notes.desktop")
    w.wait_for("the launcher on the desktop", lambda: os.path.exists(entry_file), bound=5 + SLACK_S)
    entry = {}
    with open(entry_file, encoding="utf-8") as f:
        for line in f.read().splitlines():
            if "=" in line:
                k, v = line.split("=", 1)
                entry[k] = v
    argv = exec_argv(entry["Exec"])
    program_folder = os.path.dirname(argv[0])
    w.check(argv[1:] == ["open-sheet:" + sheet["guid"]], "the launcher runs %r" % argv)
    w.check(os.path.samefile(program_folder, os.path.join(BUILD_DIR, "bin")), "the launcher runs %r" % argv)
    w.check(entry.get("Path") == program_folder, "the launcher's folder is %r" % entry.get("Path"))
    w.check(entry.get("Icon") == os.path.join(program_folder, "nivra.png") and os.path.exists(entry["Icon"]),
            "the launcher's icon is %r" % entry.get("Icon"))

    def editor_shows(words):
        return has_words(w.text_in(lay.editor_box()), words)

    w.step("open a guide sheet, then run the launcher's Exec line: the running program shows the sheet")
    w.click(*lay.tree_row("guide"))
    first = lay.card(0)
    w.click(first[0] + first[2] // 2, first[1] + first[3] // 2)
    w.wait_for("the guide sheet", lambda: editor_shows("Trip notes"), until=lambda shown: not shown,
               bound=5 + SLACK_S)
    handing = w.start_helper(w.demo_command(argv), "launcher.log", cwd=entry["Path"])
    w.wait_for("the launcher's program to hand the sheet over and end", handing.poll,
               until=lambda code: code == 0, bound=20 + SLACK_S)
    w.wait_for("the sheet in the editor", lambda: editor_shows("Trip notes"), bound=10 + SLACK_S)

    w.step("close the program and run the Exec line: the program starts with the sheet")
    w.close_program()
    w.start_program(args=argv[1:], program=argv[0], cwd=entry["Path"])
    lay = w.layout()
    w.wait_for("the sheet in the editor", lambda: editor_shows("Trip notes"), bound=15 + SLACK_S)


run(journey, bound_s=300)
