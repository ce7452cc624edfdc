#!/usr/bin/env python3
"""Journey exports: a signed-in user imports a Markdown file with a picture,
a table, footnotes, Chinese and emoji, a plain-text file and later a sheet
file through File > Import, then exports the sheet through File > Export
(the sheet list's selection) to Markdown, DOCX, PDF, a picture and a sheet
file, through the separate sheet window (the open sheet) to TXT and PDF, and
the Inbox through File > Export Folder. Each file is typed into the file
dialog, each export ends with its "Export completed." box, and programs of
the system read every file back: pandoc, LibreOffice, pdftotext, qpdf,
ImageMagick, and the program's own import for the sheet file."""

import json
import os
import subprocess

from journey import SLACK_S, png, run

PICTURE_RGB = (0x33, 0x66, 0xCC)
# The accent colour of the picture export page's buttons (Light).
PAGE_ACCENT = (0x3B, 0x82, 0xF6)
MARKDOWN = """# Trip notes 旅行 😀

Some **bold words**, *italic ones* and ~~struck text~~ with a note[^1].

- first item 第一
- second item 🚀

1. one
2. two

| Day | City 城市 |
| --- | --- |
| 1 | Lyon |
| 2 | 東京 |

![map](map.png)

---

## Packing

- boots
- a map[^2]

[^1]: The first note.
[^2]: The second note.
"""
PLAIN = "Plain line one\nPlain line two 中文\n"

# What every reader must find again.
HEADINGS = ["Trip notes 旅行 😀", "Packing"]
ITEMS = ["first item 第一", "second item 🚀", "one", "two", "boots", "a map"]
MARKS = {"Strong": ["bold words"], "Emph": ["italic ones"], "Strikeout": ["struck text"]}
CELLS = ["Day", "City 城市", "1", "Lyon", "2", "東京"]
NOTES = ["The first note.", "The second note."]


def tool(argv, timeout=120):
    r = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
    return r.returncode, r.stdout.decode(errors="replace"), r.stderr.decode(errors="replace")


# ---- pandoc's reading of a document: what it holds, by kind ----

def inline_text(inlines):
    out = []
    for i in inlines:
        t = i["t"]
        if t == "Str":
            out.append(i["c"])
        elif t in ("Space", "SoftBreak", "LineBreak"):
            out.append(" ")
        elif t in ("Strong", "Emph", "Strikeout", "Underline", "SmallCaps", "Superscript", "Subscript"):
            out.append(inline_text(i["c"]))
        elif t in ("Span", "Link"):
            out.append(inline_text(i["c"][1]))
        elif t == "Quoted":
            out.append(inline_text(i["c"][1]))
        elif t == "Code":
            out.append(i["c"][1])
    return " ".join("".join(out).split())


def outline(doc):
    """Headings, list items, marked runs, table cells and notes of a pandoc
    JSON document, as plain texts."""
    found = {"headings": [], "items": [], "Strong": [], "Emph": [], "Strikeout": [], "cells": [], "notes": []}

    def blocks_text(blocks):
        return " ".join(inline_text(b["c"]) for b in blocks if b["t"] in ("Plain", "Para"))

    def walk_inlines(inlines):
        for i in inlines:
            if i["t"] in ("Strong", "Emph", "Strikeout"):
                found[i["t"]].append(inline_text(i["c"]))
                walk_inlines(i["c"])
            elif i["t"] == "Note":
                found["notes"].append(blocks_text(i["c"]))
            elif i["t"] in ("Span", "Link", "Quoted"):
                walk_inlines(i["c"][1])

    def cell_blocks(cell):
        # pandoc >= 2.10: Cell attr align rowspan colspan blocks
        return cell[4] if isinstance(cell, list) and len(cell) == 5 else cell

    def walk(blocks):
        for b in blocks:
            t = b["t"]
            if t == "Header":
                found["headings"].append(inline_text(b["c"][2]))
                walk_inlines(b["c"][2])
            elif t in ("Para", "Plain"):
                walk_inlines(b["c"])
            elif t in ("BulletList", "OrderedList"):
                for item in (b["c"] if t == "BulletList" else b["c"][1]):
                    found["items"].append(blocks_text(item))
                    walk(item)
            elif t == "Table":
                _, _, _, head, bodies, _ = b["c"]
                rows = list(head[1])
                for body in bodies:
                    rows += body[2] + body[3]
                for row in rows:
                    for cell in row[1]:
                        found["cells"].append(blocks_text(cell_blocks(cell)))
            elif t in ("Div", "BlockQuote"):
                walk(b["c"][1] if t == "Div" else b["c"])

    walk(doc["blocks"])
    return found


def judge_outline(w, what, found):
    """The document holds every heading, item, mark, cell and note."""
    def missing(kind, wanted):
        return [x for x in wanted if x not in [" ".join(f.split()) for f in found[kind]]]
    problems = {"headings": missing("headings", HEADINGS), "items": missing("items", ITEMS),
                "cells": missing("cells", CELLS), "notes": missing("notes", NOTES)}
    for kind, wanted in MARKS.items():
        problems[kind] = missing(kind, wanted)
    problems = {k: v for k, v in problems.items() if v}
    w.check(not problems, "%s lacks %r; it holds %r" % (what, problems, found))


def pandoc(w, path, reader):
    code, out, err = tool(["pandoc", "-f", reader, "-t", "json", path])
    w.check(code == 0, "pandoc cannot read %s: %s" % (path, err))
    return json.loads(out)


def journey(w):
    inputs = os.path.join(w.out, "inputs")
    out = os.path.join(w.out, "exported")
    os.makedirs(inputs)
    os.makedirs(out)
    picture = os.path.join(inputs, "map.png")
    png(picture, 120, 80, PICTURE_RGB)
    with open(os.path.join(inputs, "trip.md"), "w", encoding="utf-8") as f:
        f.write(MARKDOWN)
    with open(os.path.join(inputs, "plain.txt"), "w", encoding="utf-8") as f:
        f.write(PLAIN)

    w.step("start the program and sign in with the demo account")
    w.start_program()
    w.sign_in()
    lay = w.layout()

    def inbox():
        return w.sheets("folder = '0'")

    def new_rows(before):
        return [s for s in inbox() if s["guid"] not in before]

    w.step("File > Import > from Markdown, the file's path typed: a sheet with the picture, table and notes")
    before = {s["guid"] for s in inbox()}
    w.choose("alt+f", "Import", "from Markdown...")
    w.file_dialog("Open", os.path.join(inputs, "trip.md"))
    sheet = w.wait_for("the imported sheet", lambda: new_rows(before),
                       until=lambda rows: len(rows) == 1, bound=10 + SLACK_S)[0]
    text = sheet["content"]
    for piece in ("# Trip notes 旅行 😀", "**bold words**", "~~struck text~~", "- second item 🚀", "![img:",
                  "![tbl:", "![fnt:", "## Packing"):
        w.check(piece in text, "the imported sheet lacks %r: %r" % (piece, text))
    key = text.split("![img:", 1)[1].split("?", 1)[0]

    def stored_bytes(name):
        stored = [os.path.join(d, name) for d, _, files in os.walk(w.folders["data"]) if name in files]
        w.check(stored, "the picture %s is not in the attachment store" % name)
        with open(stored[0], "rb") as f:
            return f.read()

    with open(picture, "rb") as f:
        w.check(stored_bytes(key) == f.read(), "the stored picture is not the imported file")
    w.wait_for("the editor shows the picture", lambda: w.screen().find(PICTURE_RGB, lay.editor_box(), step=4),
               bound=5 + SLACK_S)

    w.step("File > Import > from TXT: a sheet with the file's lines")
    before = {s["guid"] for s in inbox()}
    w.choose("alt+f", "Import", "from TXT...")
    w.file_dialog("Open", os.path.join(inputs, "plain.txt"))
    plain = w.wait_for("the imported text", lambda: new_rows(before), until=lambda rows: len(rows) == 1,
                       bound=10 + SLACK_S)[0]
    w.check(plain["content"].split("\n")[:2] == PLAIN.split("\n")[:2], "the text sheet holds %r" % plain["content"])
    # The list takes the new sheet's card a moment after the library: the
    # cards move down under a click that comes before.
    w.wait_for("the text sheet's card", lambda: w.card_showing("Plain line one"), until=lambda i: i is not None,
               bound=5 + SLACK_S)

    w.step("click the Markdown sheet's card")
    card = w.wait_for("its card", lambda: w.card_showing("Trip notes"), until=lambda i: i is not None,
                      bound=5 + SLACK_S)
    left, top, width, height = lay.card(card)
    w.click(left + width // 2, top + height // 2)

    def export(format_item, name, title="Save As"):
        path = os.path.join(out, name)
        w.choose("alt+f", "Export", format_item)
        w.file_dialog(title, path)
        w.answer_box("Export")
        w.check(os.path.exists(path), "%s was not written" % path)
        return path

    w.step("File > Export > to Markdown, DOCX, then the sheet file (Shift+Ctrl+S), each said done")
    md = export("to Markdown...", "trip.md")
    w.check(os.path.exists(os.path.join(out, "map.png")), "the picture is not beside the Markdown file")
    docx = export("to DOCX Document...", "trip.docx")
    w.key("shift+ctrl+s")
    sheet_file = os.path.join(out, "trip.nivra")
    w.file_dialog("Save As", sheet_file)
    w.answer_box("Export")

    w.step("File > Export > to PDF Document: printed and said done")
    pdf = export("to PDF Document...", "trip.pdf")

    w.step("File > Export > to Image, its Export button, a typed name: the pictures are written")
    w.choose("alt+f", "Export", "to Image...")
    page = w.wait_for("the picture export window", lambda: w.window_titled("Export to Image"), bound=10 + SLACK_S)

    def page_button():
        # The page's own button: a block of its accent colour at the
        # panel's foot, where the page is now.
        placed = w.now(page)
        if placed is None:
            return None
        _, _, px, py, pw, ph = placed
        return w.screen().find_block(PAGE_ACCENT, (px, py + ph - 120, 320, 120), 150)
    button = w.wait_for("its Export button", page_button, bound=20 + SLACK_S)
    w.window_screenshot("picture-export", page[0])
    w.click(button[0] + button[2] // 2, button[1] + button[3] // 2)
    w.file_dialog("Export to Image", os.path.join(out, "trip.jpeg"), besides=(page[0],))
    w.answer_box("Export")
    pictures = sorted(f for f in os.listdir(out) if f.endswith(".jpeg"))
    w.check(pictures, "no picture was written: %r" % os.listdir(out))

    w.step("the sheet window (Shift+Ctrl+W): its File > Export > to TXT and to PDF")
    w.key("shift+ctrl+w")
    window = w.wait_for("the sheet window", lambda: [x for x in w.windows() if x[1] != "Nivra" and x[4] > 400],
                        until=lambda found: len(found) == 1, bound=10 + SLACK_S)[0]
    for item, name in (("to TXT...", "window.txt"), ("to PDF Document...", "window.pdf")):
        w.choose("alt+f", "Export", item)
        w.file_dialog("Export", os.path.join(out, name))
        w.answer_box("Export")
    txt = os.path.join(out, "window.txt")
    w.key("alt+F4")
    w.wait_for("the sheet window to close", lambda: w.window_titled(window[1]), until=lambda f: f is None,
               bound=5 + SLACK_S)

    w.step("File > Import > from NivraSheet, the exported file: imported as a copy, the same text")
    before = {s["guid"] for s in inbox()}
    w.choose("alt+f", "Import", "from NivraSheet...")
    w.file_dialog("Open", sheet_file)
    w.answer_box("Import")  # the sheet is in the library already: import it as a copy
    copy = w.wait_for("the copy", lambda: new_rows(before), until=lambda rows: len(rows) == 1,
                      bound=10 + SLACK_S)[0]
    original = w.sheets("guid = '%s'" % sheet["guid"])[0]["content"]
    # The picture comes back into the store under a key of its own: the
    # same text but for the key, and the same picture behind it.
    copy_key = copy["content"].split("![img:", 1)[1].split("?", 1)[0]
    w.check(copy["content"].replace(copy_key, key) == original,
            "the sheet file brought back %r for %r" % (copy["content"], original))
    w.check(stored_bytes(copy_key) == stored_bytes(key), "the copy's picture differs")

    w.step("click the Inbox, File > Export Folder > to Markdown, a typed folder: its sheets in a file")
    w.click(*lay.tree_row("inbox"))
    folder = os.path.join(out, "inbox")
    os.makedirs(folder)
    w.choose("alt+f", "Export Folder", "to Markdown...")
    w.file_dialog("Export", folder)
    w.answer_box("Export")
    written = [f for f in os.listdir(folder) if f.endswith(".md")]
    w.check(written, "the folder export wrote nothing: %r" % os.listdir(folder))
    with open(os.path.join(folder, written[0]), encoding="utf-8") as f:
        whole = f.read()
    for piece in ("Trip notes", "Plain line two 中文"):
        w.check(piece in whole, "the folder's file lacks %r" % piece)

    w.step("outside readers: pandoc reads the Markdown and DOCX back to the sheet's parts")
    judge_outline(w, "the Markdown file", outline(pandoc(w, md, "markdown")))
    judge_outline(w, "the DOCX file", outline(pandoc(w, docx, "docx")))

    w.step("LibreOffice opens the DOCX")
    profile = "file://" + os.path.join(w.folders["cache"], "lo-profile")
    code, _, err = tool(["soffice", "-env:UserInstallation=" + profile, "--headless", "--convert-to", "txt:Text",
                         "--outdir", w.folders["cache"], docx], timeout=180)
    converted = os.path.join(w.folders["cache"], "trip.txt")
    w.check(code == 0 and os.path.exists(converted), "LibreOffice did not convert the DOCX: %s" % err)
    with open(converted, encoding="utf-8-sig") as f:
        office_text = f.read()
    for piece in HEADINGS + ["Lyon", "東京"]:
        w.check(piece in office_text, "LibreOffice's text lacks %r" % piece)

    w.step("qpdf checks both PDFs; pdftotext finds each note on the page of its reference")
    for path in (pdf, os.path.join(out, "window.pdf")):
        code, qout, _ = tool(["qpdf", "--check", path])
        w.check(code == 0, "qpdf --check %s: %s" % (path, qout))
        pages = []
        for n in (1, 2):
            _, page_text, _ = tool(["pdftotext", "-layout", "-f", str(n), "-l", str(n), path, "-"])
            pages.append(page_text)
        w.check("The first note." in pages[0] and "The second note." not in pages[0],
                "page 1 of %s: %r" % (path, pages[0]))
        w.check("The second note." in pages[1] and "Packing" in pages[1], "page 2 of %s: %r" % (path, pages[1]))
        w.check("東京" in pages[0] and "Trip notes" in pages[0], "page 1 of %s lacks its text" % path)
    tool(["pdftoppm", "-r", "50", "-png", pdf, os.path.join(w.out, "pdf-page")])

    w.step("ImageMagick reads the pictures: JPEG, 1200 pixels wide")
    for name in pictures:
        code, info, err = tool(["identify", "-format", "%m %w %h", os.path.join(out, name)])
        fields = info.split()
        w.check(code == 0 and fields[:2] == ["JPEG", "1200"] and 100 < int(fields[2]) <= 2134,
                "identify %s: %r %s" % (name, info, err))

    w.step("the TXT of the sheet window holds the text without marks")
    with open(txt, encoding="utf-8") as f:
        plain_text = f.read()
    for piece in ("Trip notes 旅行 😀", "bold words", "first item 第一", "| 1 | Lyon |", "[1]", "The second note."):
        w.check(piece in plain_text, "the TXT lacks %r: %r" % (piece, plain_text))
    w.check("**" not in plain_text, "the TXT holds marks")


run(journey, bound_s=420)
