#!/usr/bin/env python3
"""Journey publishing: a signed-in user imports a sheet with a picture, adds
a blog account through File > Publishing (the settings' Add Account, the
address of a fake blog this journey starts on 127.0.0.1) and publishes the
sheet: the blog receives the picture as an upload and the post, whose HTML
pandoc reads back to the sheet's parts."""

import json
import os
import subprocess
import time
import xml.etree.ElementTree as ET

from journey import BUILD_DIR, MAIN_BUTTON, SLACK_S, png, run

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
    w.choose("alt+f", "Import", "from Markdown...")
    w.file_dialog("Open", os.path.join(inputs, "trip.md"))
    w.wait_for("the imported sheet", lambda: w.sheets("content LIKE '# Trip notes%'"),
               until=lambda rows: len(rows) == 1, bound=10 + SLACK_S)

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
    # The account is checked against the blog after the dialog closes.
    w.wait_for("the blog's one request: its options", requests,
               until=lambda seen: [r["method"] for r in seen["requests"]] == ["wp.getOptions"], bound=10 + SLACK_S)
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
    # Its caption is light on the main buttons' fill.
    w.click_button((0, oh - 140, ow, 140), "Publish", MAIN_BUTTON, window=post, bound=10 + SLACK_S)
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

run(journey, bound_s=180)
