#!/usr/bin/env python3
"""Journey local Markdown: a signed-in user adds a folder of README files
that other people wrote and edits some of them in the program: a sentence
added at the end of two, a few words in the middle of a paragraph of
another, and an item deep in a nested list. pandoc reads each written file
as its original with just that edit, the list's file changes in that item's
line alone; a file only opened and a file never opened keep every byte."""

import os
import re
import shutil
import subprocess
import time

from journey import SAVE_DELAY_S, SLACK_S, SOURCE_DIR, centre, run

CORPUS = os.path.join(SOURCE_DIR, "library", "tests", "markdown_corpus")
# File, the words its card shows.
ENDED = [("jsoncpp-README.md", "JsonCpp"), ("bats-README.md", "Bats-core")]
MIDDLE = ("googletest-README.md", "GoogleTest")
OPENED = ("benchmark-README.md", "Benchmark")
UNOPENED = "libcbor-README.md"
SENTENCE = "A line added in the program."
WORDS = " Edited here."
# A list nested three deep, with a paragraph inside an item, under a heading
# with closing hashes: typing into one item rewrites that line alone.
NESTED = ("changes.md", "Changes",
          "### Changes ###\n"
          "\n"
          "1. First\n"
          "   - sub a\n"
          "   - sub b\n"
          "       1. deep one\n"
          "   * star sub\n"
          "\n"
          "     More of star\n"
          "     sub.\n"
          "2. Second\n")


def journey(w):
    notes = os.path.join(w.out, "world", "home", "Readmes")
    os.makedirs(notes, exist_ok=True)
    originals = {}
    for name in [f for f, _ in ENDED] + [MIDDLE[0], OPENED[0], UNOPENED]:
        shutil.copyfile(os.path.join(CORPUS, name), os.path.join(notes, name))
        with open(os.path.join(notes, name), "rb") as f:
            originals[name] = f.read()
    with open(os.path.join(notes, NESTED[0]), "w") as f:
        f.write(NESTED[2])

    def read(name):
        with open(os.path.join(notes, name), "rb") as f:
            return f.read()

    def pandoc(text):
        r = subprocess.run(["pandoc", "-f", "gfm", "-t", "native"], input=text, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=60)
        w.check(r.returncode == 0, "pandoc cannot read the text: %s" % r.stderr.decode(errors="replace"))
        # An edited paragraph is written on one line: readers show a blank
        # where its source lines broke all the same.
        return r.stdout.decode().replace("SoftBreak", "Space")

    def judge(name, expected):
        got = pandoc(read(name))
        w.check(got == pandoc(expected.encode()),
                "pandoc reads %s otherwise than its original with the edit: %r" % (name, read(name).decode()))

    def tree_box():
        return (lay.x, lay.y + 80, 170, lay.height - 80)

    def card_of(title):
        w.move_mouse(lay.x + 5, lay.y + lay.height - 5)  # a card under the pointer grows
        return w.wait_for("the card of %r in the list" % title, lambda: w.card_showing(title),
                          until=lambda index: index is not None, bound=5 + SLACK_S)

    def open_sheet(title):
        w.click(*centre(lay.card(card_of(title))))
        w.editor_shows(title)
        # On the heading's words: elsewhere a click may land on a link.
        heading = w.wait_for("the heading %r in the editor" % title, lambda: w.find_phrase(lay.editor_box(), title),
                             bound=5 + SLACK_S)
        w.click(*centre(heading))
        w.wait_for_caret()

    w.step("start the program and sign in with the demo account")
    w.start_program()
    w.sign_in()
    lay = w.layout()
    w.wait_for("the idea page", w.tavlo_controls, bound=10 + SLACK_S)

    w.step("add the folder of README files through the folder tree's menu")
    w.add_local_folder(notes, [notes + "/"])
    w.wait_for("the folder's row in the tree", lambda: w.find_phrase(tree_box(), "Readmes"), bound=5 + SLACK_S)

    for name, title in ENDED:
        w.step("open %s, press Ctrl+End and Return and type a sentence: pandoc reads the file as before plus "
               "that sentence" % name)
        open_sheet(title)
        w.key("ctrl+End")
        w.key("Return")
        w.type(SENTENCE)
        w.wait_for("the file on the disk to hold the sentence", lambda: read(name),
                   until=lambda data: SENTENCE.encode() in data, bound=SAVE_DELAY_S + 2 + SLACK_S)
        original = originals[name].decode()
        judge(name, original + ("" if original.endswith("\n") else "\n") + "\n" + SENTENCE + "\n")

    w.step("open %s, type words at the end of a line of its first paragraph: only that paragraph changes"
           % MIDDLE[0])
    open_sheet(MIDDLE[1])
    w.key("ctrl+Home")
    for _ in range(3):
        w.key("Down")
    w.key("End")
    w.type(WORDS)
    w.wait_for("the file on the disk to hold the words", lambda: read(MIDDLE[0]),
               until=lambda data: WORDS.encode() in data, bound=SAVE_DELAY_S + 2 + SLACK_S)
    written = read(MIDDLE[0]).decode()
    # Where the words went: between the words around them in the written
    # paragraph, which the original may break over lines.
    at = written.index(WORDS)
    before = written[written.rfind("\n", 0, at) + 1:at]
    after = written[at + len(WORDS):written.find("\n", at)]
    original = originals[MIDDLE[0]].decode()
    found = re.search(r"\s+".join(re.escape(word) for word in before.split()[-4:]), original)
    w.check(found is not None, "the words %r before the edit are not in the original" % before)
    following = re.compile(r"\s+".join(re.escape(word) for word in after.split()[:3])).search(original, found.end())
    w.check(following is not None, "the words %r after the edit are not in the original" % after)
    between = before[len(before.rstrip()):] + WORDS + after[:len(after) - len(after.lstrip())]
    judge(MIDDLE[0], original[:found.end()] + between + original[following.start():])

    w.step("open %s, type words at the end of an item of a nested list: that line alone changes" % NESTED[0])
    open_sheet(NESTED[1])
    w.key("ctrl+Home")
    for _ in range(3):
        w.key("Down")
    w.key("End")
    w.type(" ZQXB")
    w.wait_for("the file on the disk to hold the words", lambda: read(NESTED[0]),
               until=lambda data: b"ZQXB" in data, bound=SAVE_DELAY_S + 2 + SLACK_S)
    w.check(read(NESTED[0]).decode() == NESTED[2].replace("sub b\n", "sub b ZQXB\n"),
            "the nested list was written otherwise: %r" % read(NESTED[0]).decode())

    w.step("open %s without typing, go back to another sheet: the file keeps every byte" % OPENED[0])
    open_sheet(OPENED[1])
    w.click(*centre(lay.card(card_of(ENDED[0][1]))))
    w.editor_shows(ENDED[0][1])
    # The time a write would take; a check that something does not happen.
    time.sleep(SAVE_DELAY_S + 2)
    w.check(read(OPENED[0]) == originals[OPENED[0]], "the file only opened was rewritten")
    w.check(read(UNOPENED) == originals[UNOPENED], "a file never opened was rewritten")


run(journey, bound_s=240)
