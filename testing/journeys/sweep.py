#!/usr/bin/env python3
"""Journey: a sweep over the actions that open, switch or focus something.
Its table comes from the program: every shortcut of the main window's menus
(their tables) and of the sheet window's menus (the code that builds them),
then clicks on the editor, a card, folders, the idea page, a card of its
list and a search hit. Straight after each action a quick typist types a marker of
its own; then the library is read: the marker stands whole in the place the
action leads to (a sheet, a folder's name, a dialog's field it fills) or,
where that place takes no text, in no sheet and no folder at all; it is
never split, and no other sheet changes. A shortcut added to a menu later
is walked too: unless the table below says where it leads, its marker must
land whole in one place or nowhere. The whole table at full speed, then a
row of each kind on the program held to a part of one core. The sign-in
page's steps, on the first run and after a sign-out from the settings: the
address, then Return and the password typed at once, then Return; the
address stays alone in its field, the password goes whole into its own,
hidden, and no registration page comes."""

import os
import re
import sys
import time

from journey import (LIBRARY_WIDTH, MAIN_BUTTON, SAVE_DELAY_S, SIGN_IN_BUTTON, SLACK_S, SOURCE_DIR, StepFailed, centre,
                     has_words, link_markup, footnote_markup, run, table_cells)

BASE = "sweep base"
# A word of its own on a line of its own for each search row; the last line
# takes the caret the sheet was left with.
HIT_WORDS = ["quokka", "wombat"]
OTHER_TITLE = "sweep other"
OTHER = OTHER_TITLE + "\nThe quokka hops.\nThe wombat digs.\nThat is all for now."
LINK_URL, LINK_TITLE = "https://example.org/sweep", "sweep"

# Where a command leads, by its menu item's name; a command not named here
# must leave its marker whole in one place, or nowhere.
#   sheet     the open sheet takes the keys (an edit in place)
#   window    the sheet window over the open sheet
#   new       a new sheet
#   other     the sheet the list moves to
#   folder    the new folder's name
#   link, table, footnote   the dialog's first field
#   field     a field on the screen (a find bar, the search page, a file's
#             name): the marker shows there and reaches no sheet
#   none      a window or list that takes no text
#   skip      ends the program
LEADS = {
    "menu_newmindmap": "map", "menu_mindmap": "map", "menu_newsheet": "new", "menu_newgroup": "folder", "menu_prevsheet": "other", "menu_nextsheet": "other",
    "menu_opensheet": "window", "menu_sheet_info": "sheet", "menu_history": "none", "menu_exportnivra": "field",
    "menu_preferences": "none", "menu_exit": "skip", "menu_trash": "skip",
    "menu_undo": "sheet", "menu_redo": "sheet", "menu_cut": "sheet", "menu_copy": "sheet", "menu_paste": "sheet",
    "menu_paste_text": "sheet", "menu_selall": "sheet", "menu_inclistlevel": "sheet", "menu_declistlevel": "sheet",
    "menu_insertimg": "field", "menu_insertlink": "link", "menu_inserttable": "table",
    "menu_insertfootnote": "footnote", "menu_insertdate": "none", "menu_format": "none",
    "menu_foldlist": "sheet", "menu_search": "field", "menu_find": "field", "menu_findnext": "sheet",
    "menu_replace": "field", "menu_showspelling": "field",
    "menu_hidelib": "sheet", "menu_hideaichat": "sheet", "menu_statistics": "sheet",
    "menu_typewriter_mode": "sheet", "menu_fullscreen": "sheet", "menu_intro": "none",
}
# Rows that fail on a fault still open, with what they show: not walked
# until it is mended.
OPEN = {}
# Rows whose place that takes no text is a window of its own: it is waited
# for, else the next row's clicks and keys would reach the window it then
# blocks.
OPENS_WINDOW = {"menu_history", "menu_preferences"}
# Markup commands act on the open sheet.
MARKUP = re.compile(r"menu_(clearmarkup|heading\d|strong|emphasis|marked|markupdelete|[uo]list|quoteblock|comment|"
                    r"commentblock|code|codeblock)$")
# Commands that switch something on and off: pressed again after the row.
TOGGLES = {"menu_hidelib", "menu_hideaichat", "menu_statistics", "menu_typewriter_mode", "menu_fullscreen", "menu_foldlist"}

_QT_KEYS = {"Slash": "slash", "Comma": "comma", "Period": "period", "QuoteLeft": "grave", "Delete": "Delete"}
_TABLE_KEYS = {"`": "grave", ",": "comma", "/": "slash", ".": "period", "Del": "Delete"}


def leads(item):
    if item in LEADS:
        return LEADS[item]
    return "sheet" if MARKUP.match(item) else "any"


def main_window_shortcuts():
    """[(item, keys)] of the main window's menus, from their tables."""
    rows = []
    path = os.path.join(SOURCE_DIR, "app", "tests", "main_menus_tables.txt")
    with open(path, encoding="utf-8") as f:
        for line in f:
            cols = [c.strip() for c in line.split("|")]
            if line.startswith("#") or len(cols) != 4 or not cols[3]:
                continue
            keys = cols[3].replace("label ", "")
            parts = keys.split("+") if keys != "+" else ["+"]
            names = [p.lower() if p in ("Shift", "Ctrl", "Alt") else _TABLE_KEYS.get(p, p.lower() if len(p) == 1
                                                                                     else p) for p in parts]
            rows.append((cols[1], "+".join(names)))
    return rows


def sheet_window_shortcuts():
    """[(item, keys)] of the sheet window's menus, from the code that builds
    them."""
    path = os.path.join(SOURCE_DIR, "editor_views", "editor_form_menus.cpp")
    with open(path, encoding="utf-8") as f:
        code = f.read()
    rows = []
    for item, combo in re.findall(r'\{"(menu_\w+)", "\w*", (?:true|false), ([^{}]+?)\}', code):
        if "kEfmNone" in combo:
            continue
        names = []
        for mod, qt in (("ctrl", "CTRL"), ("shift", "SHIFT"), ("alt", "ALT")):
            if "Qt::" + qt in combo:
                names.append(mod)
        key = re.search(r"Qt::Key_(\w+)", combo).group(1)
        names.append(_QT_KEYS.get(key, key.lower() if len(key) == 1 else key))
        rows.append((item, "+".join(names)))
    return rows


# The letters of a row's number: the screen reader took a J in the
# footnote dialog's serif font for an I.
MARK_LETTERS = "ABCDEFGHKLMNOPQRSTUVWXYZ"


def marker(n):
    """A marker no text holds: QZ, the row's number in letters, and a tail
    long enough to span a switch typed at a typist's pace."""
    letters = ""
    while True:
        letters = MARK_LETTERS[n % len(MARK_LETTERS)] + letters
        n //= len(MARK_LETTERS)
        if not n:
            break
    return "QZ%sLANDS" % letters.rjust(2, MARK_LETTERS[0])


def inserted(old, new):
    """What new holds that old did not, between their common start and end."""
    start = 0
    while start < min(len(old), len(new)) and old[start] == new[start]:
        start += 1
    end = 0
    while end < min(len(old), len(new)) - start and old[-1 - end] == new[-1 - end]:
        end += 1
    # A marker typed over a selection can share its first or last letters
    # with the text it replaced (another marker): those count as its own.
    while 0 < start < len(new) - end and new[start - 1].isupper() and new[start].isupper() and \
            not new.startswith("QZ", start):
        start -= 1
    while 0 < end < len(new) - start and new[len(new) - end].isupper() and new[len(new) - end - 1].isupper() and \
            not new.endswith("LANDS", 0, len(new) - end):
        end -= 1
    return new[start:len(new) - end]


def letters(text):
    return re.sub(r"[^A-Z]", "", text)


def pieces(text, mark):
    """The runs of capitals in text, the whole marks aside, that are a
    piece of mark: what a split left."""
    return [run for run in re.findall(r"[A-Z]{2,}", text.replace(mark, " ")) if run in mark or "QZ" in run]


def journey(w):
    rows_done = []

    def texts():
        return {s["guid"]: s["content"] or "" for s in w.sheets()}

    def folder_titles():
        return {f["guid"]: f["title"] for f in w.folders_in_library()}

    def changes(before):
        """{guid: the marker-letters the sheet gained} for every changed sheet."""
        now = texts()
        return {g: inserted(before.get(g, ""), t) for g, t in now.items() if before.get(g) != t}

    def judge(row, mark, kind, before, folders_before, where):
        """Reads where mark went and checks it against kind."""
        what = "%s (%s): %s" % (row, kind, mark)

        def landed():
            got = changes(before)
            return got, [g for g, ins in got.items() if mark in ins or mark in letters(ins)]

        row_kind, kind = kind, AS_KIND.get(kind, kind)
        if kind in ("sheet", "window", "new", "other", "link", "table", "footnote"):
            got, holders = w.wait_for("the marker of %s in a sheet" % what, landed,
                                      until=lambda seen: seen[1] if kind not in ("link", "table", "footnote") else
                                      any(k in ins for ins in seen[0].values() for k in ("lnk:", "tbl:", "fnt:")),
                                      bound=SAVE_DELAY_S + SLACK_S)[0:2]
        else:
            got, holders = landed()
        split = {g: pieces(ins, mark) for g, ins in got.items() if pieces(ins, mark)}
        # A marker of a row before arriving now was held too long.
        late = {g: (r[4], ins) for g, ins in got.items() for r in rows_done[:-1]
                if kind not in ("link", "table", "footnote") and (r[4] in ins or pieces(ins.replace(mark, " "), r[4]))}
        w.check(not late, "%s: the marker of a row before arrived late: %r" % (what, late))
        if kind == "link":
            ok = [g for g, ins in got.items() if link_markup(mark, LINK_URL, LINK_TITLE) in ins]
            w.check(ok and len(got) == 1, "%s: the link does not carry the marker: %r" % (what, got))
            return ok[0]
        if kind == "table":
            found = [re.search(r"!\[tbl:([^\]]*)\]", ins) for ins in got.values()]
            cells = [table_cells(f.group(1)) for f in found if f]
            w.check(len(got) == 1 and cells and cells[0][0][0] == mark,
                    "%s: the table's first cell is not the marker: %r" % (what, cells))
            return list(got)[0]
        if kind == "footnote":
            ok = [g for g, ins in got.items() if footnote_markup(mark) in ins]
            w.check(ok and len(got) == 1, "%s: the footnote does not carry the marker: %r" % (what, got))
            return ok[0]
        w.check(not split, "%s: the marker split or went astray: %r" % (what, split))
        w.check(len(holders) <= 1, "%s: the marker in %d sheets" % (what, len(holders)))
        if kind in ("sheet", "window"):
            w.check(holders == [where], "%s: the marker went into another sheet than the open one" % what)
        elif kind == "new":
            w.check(holders and holders[0] not in before, "%s: the marker is not in a new sheet" % what)
        elif kind == "other":
            w.check(holders and holders[0] != where and holders[0] in before,
                    "%s: the marker is not in another sheet" % what)
        elif kind in ("none", "field", "folder"):
            w.check(not holders, "%s: the marker reached a sheet: %r" % (what, got))
        if row_kind in ("card", "hit"):
            w.check(holders == [other["guid"]], "%s: the marker is not in the other sheet: %r" % (what, got))
        if row_kind == "guide":
            w.check(holders == ["introduction-welcome"], "%s: the marker is not in the guide's sheet: %r" % (what, got))
        if row_kind == "hit":
            # At the start of the word found, where the hit puts the caret.
            word = HIT_WORDS[(hits[0] - 1) % len(HIT_WORDS)]
            w.check(mark + word in w.sheet_text(other),
                    "%s: the marker is not before %r in the hit's sheet: %r" % (what, word, got))
        if holders:
            ins = got[holders[0]]
            w.check(letters(ins).replace(mark, "", 1) == "" or kind == "any" or
                    letters(ins).count("QZ") == 1,
                    "%s: more than the marker went in: %r" % (what, ins))
        return holders[0] if holders else None

    def sw_id():
        return sheet_window[0][0] if sheet_window[0] else None

    def shows(mark, box_of):
        """Whether the marker shows whole in a window of the program's own
        (a dialog), else in box_of(layout) of the main window."""
        others = [x for x in w.windows() if x[1] != "Nivra" and x[0] != sw_id()]
        if others:
            # Sparse reading: a dialog's fields stand apart.
            read = []
            for x in others:
                w._words_read = []
                w.find_phrase_in(x, mark)
                read += w._words_read
        elif sheet_window[0] is not None and box_of is find_bar:
            # The sheet window's own find bar, along its top, inside the
            # window's edge (a dark line the reader reads nothing beside).
            placed = w.now(sheet_window[0]) or sheet_window[0]
            read = [w.text_in((placed[2] + 1, placed[3] + 1, placed[4] - 2, FIND_BAR_HEIGHT))]
        else:
            read = [w.text_in(box_of(w.layout()))]
        # The reader may take a field's edge for part of the first letter.
        return any(has_words(text, mark[1:]) for text in read) or read

    def cell_shows(dialog, mark):
        """Whether the table dialog's focused cell, inside the page's focus
        outline, shows the marker whole: read by itself, as the reader of
        the whole dialog misses a word in a box."""
        placed = w.now(dialog) or dialog
        picture = w.window_picture(placed)
        # Above the dialog's own buttons, whose default one has that blue too.
        outline = picture.find(TABLE_FOCUS, (0, 0, placed[4], placed[5] - 120), tolerance=24)
        if outline is None or outline[2] < 20 or outline[3] < 12:
            return "no focused cell"
        read = w.text_in((outline[0] + 3, outline[1] + 3, outline[2] - 6, outline[3] - 6), picture)
        return has_words(read, mark[1:]) or read

    def close_others():
        """Escape closes what the row opened, else Alt+F4 on it while it
        is the active window; the sheet window stays."""
        def others():
            # Listed at once, placed or not: a window just shown is closed too.
            return [x for x in w._xc().windows_of(w._program.pid) if x[1] != "Nivra" and x[0] != sw_id()]
        for attempt in range(3):
            left = others()
            if not left:
                return
            if attempt and w.active_window_title() == left[-1][1]:
                w.key("alt+F4")
            else:
                w.key("Escape")
            try:
                # Quick retries; the last one waits as long as a slow machine may take.
                w.wait_for("the row's window to close", others, until=lambda found: not found,
                           bound=2 if attempt < 2 else 2 + SLACK_S)
            except StepFailed:
                if attempt == 2:
                    raise

    def new_line(keys):
        """keys put the caret on a new line at the base sheet's end: waits
        until the library holds it, so that the next row's look before
        starts from a stored text."""
        was = w.sheet_text(base)
        w.key(*keys)
        # Held to a part of a core (and built with a sanitizer), the program
        # may still be busy with the row before, a new folder's sync.
        w.wait_for("the base sheet stored with a new line", lambda: w.sheet_text(base),
                   until=lambda now: now != was, bound=SAVE_DELAY_S + SLACK_S * (2 if w.slowed() else 1))

    def back_to_base(reopen=False):
        """The base sheet's end, on a line of its own, in the main window or
        the sheet window."""
        close_others()
        if sheet_window[0] is None:
            if reopen:
                w.click(*lay.tree_row("inbox"))
                w.click(*centre(lay.card(base_card)))
            # An object of the rows before (a link, a table) may lie where
            # the click falls and take it without a caret: a line above or
            # below then.
            x, y = lay.editor()
            for attempt, dy in enumerate((0, -120, 120)):
                w.click(x, y + dy)
                w.key("ctrl+End")
                try:
                    w.wait_for("the editor's caret", w.caret, bound=5 if attempt < 2 else 10 + SLACK_S, every=0.1)
                    break
                except StepFailed:
                    if attempt == 2:
                        raise
        else:
            placed = w.now(sheet_window[0]) or sheet_window[0]
            w.click(placed[2] + placed[4] // 2, placed[3] + placed[5] * 3 // 4)
            w.wait_for_caret(window=placed)
        new_line(("ctrl+End", "Return"))

    def finish_dialog(kind):
        """Fills the dialog the row opened as far as the library can show
        the marker: the link's address and title, OK for the others."""
        dialog = w.wait_for("the %s dialog" % kind, lambda: [x for x in w.windows() if x[1] != "Nivra" and
                                                             x[0] != sw_id()],
                            bound=10 + SLACK_S)[0]
        if kind == "link":
            w.type("\n%s\n%s\n" % (LINK_URL, LINK_TITLE))
            return
        probe = (lambda: cell_shows(dialog, rows_done[-1][4])) if kind == "table" else \
            (lambda: shows(rows_done[-1][4], None))
        w.wait_for("the dialog showing the marker", probe, until=lambda seen: seen is True, bound=10 + SLACK_S)
        _, _, _, _, width, height = dialog
        w.click_button((0, height - 120, width, 120), "OK", MAIN_BUTTON, window=dialog)

    def walk(rows):
        failed = []
        for scope, item, keys, kind in rows:
            try:
                walk_row(scope, item, keys, kind)
            except StepFailed as e:
                failed.append(str(e))
                print("  FAILED: %s" % e, flush=True)
                close_others()
                back_to_base(reopen=True)
        w.check(not failed, "%d row(s) failed:\n%s" % (len(failed), "\n".join(failed)))

    def walk_row(scope, item, keys, kind):
        if True:
            number[0] += 1
            mark = marker(number[0])
            before = texts()
            folders = folder_titles()
            if callable(keys):
                # A point to click, or the keys of a command the row readied.
                action = keys()
                if isinstance(action, str):
                    w.key(action)
                else:
                    w.click(*action)
            else:
                w.key(keys)
            w.type(mark)
            row = "%s %s %s" % (scope, item, "" if callable(keys) else keys)
            rows_done.append((scope, item, keys, kind, mark))
            print("  %s -> %s" % (row, kind), flush=True)
            if kind in ("link", "table", "footnote"):
                finish_dialog(kind)
            elif kind == "field":
                w.wait_for("the marker of %s shown" % row, lambda: shows(mark, FIELD_BOX.get(item, whole)),
                           until=lambda seen: seen is True,
                           bound=5 + SLACK_S)
            elif kind == "folder":
                w.key("Return")
                w.wait_for("a folder named by the marker of %s" % row, folder_titles,
                           until=lambda now: any(mark in t for t in now.values()), bound=5 + SLACK_S)
            elif item in OPENS_WINDOW:
                w.wait_for("the window of %s" % row, lambda: [x for x in w._xc().windows_of(w._program.pid)
                                                             if x[1] != "Nivra" and x[0] != sw_id()],
                           bound=10 + SLACK_S)
            if kind == "map":
                # Return ends the node's editing; the mind map keeps its
                # nodes in the sheet as it closes.
                w.key("Return")
                close_others()
            late_judge = AS_KIND.get(kind, kind) in ("none", "field", "folder", "any")
            if not late_judge:
                judge(row, mark, kind, before, folders, base["guid"])
            if item in TOGGLES:
                w.key(keys)
            if item in RESTORE:
                w.key(*RESTORE[item])
            if kind == "window":
                # The sheet window is the active one: Alt+F4 closes it.
                w.key("alt+F4")
                w.wait_for("the sheet window to close", lambda: [x for x in w.windows() if x[1] != "Nivra"],
                           until=lambda left: not left, bound=5 + SLACK_S)
                back_to_base()
            elif kind == "sheet" and item not in TOGGLES:
                new_line(("End", "Return"))
            else:
                back_to_base(reopen=True)
            if late_judge:
                # After the new line in the base sheet is stored: a key that
                # went there before it is stored too.
                judge(row, mark, kind, before, folders, base["guid"])

    def table_rows(scope, shortcuts):
        return [(scope, item, keys, leads(item)) for item, keys in shortcuts
                if leads(item) != "skip" and item not in OPEN and "%s:%s" % (scope, item) not in OPEN]

    w.step("start the program, sign in (Return and the password typed at once) and write two sheets in the Inbox")
    w.start_program()
    lay = w.layout()
    first_sign_in(w, lay)
    sheet_window = [None]
    number = [0]
    hits = [0]
    w.click(*lay.tree_row("inbox"))
    other = w.write_new_sheet(OTHER)
    base = w.write_new_sheet(BASE)
    # New sheets join the list below it: its card stays where it is.
    base_card = w.card_of(BASE)

    w.step("walk every shortcut of the main window's menus, a marker typed straight after each")
    back_to_base()
    walk(table_rows("main", main_window_shortcuts()))

    w.step("open the base sheet in its own window and walk every shortcut of its menus")
    w.key("shift+ctrl+w")
    sheet_window[0] = w.wait_for("the sheet window", lambda: [x for x in w.windows() if x[1] != "Nivra"
                                                              and x[4] > 400], bound=10 + SLACK_S)[0]
    back_to_base()
    walk(table_rows("window", sheet_window_shortcuts()))
    w.key("alt+F4")
    w.wait_for("the sheet window to close", lambda: [x for x in w.windows() if x[1] != "Nivra"],
               until=lambda left: not left, bound=5 + SLACK_S)
    sheet_window[0] = None

    def card_on_idea_page():
        """The idea page shown, the point of the other sheet's card in its
        list (its title stays: the base sheet's is typed over)."""
        w.click(*lay.tree_row("tavlo"))
        w.wait_for("the idea page", w.tavlo_controls, bound=10 + SLACK_S)
        return centre(lay.card(w.card_of(OTHER_TITLE)))

    def search_hit():
        """The search page showing the hit of the next search word, the
        point of the hit's sentence."""
        word = HIT_WORDS[hits[0] % len(HIT_WORDS)]
        hits[0] += 1
        w.key("shift+ctrl+f")
        w.wait_for("the search page over the library pane", lambda: w.text_in((lay.x, lay.y, LIBRARY_WIDTH, 100)),
                   until=lambda shown: not has_words(shown, "New Sheet"), bound=5 + SLACK_S)
        w.type(word)
        return w.wait_for("the hit of %r on the search page" % word,
                          lambda: w.find_words("The %s" % word, (lay.x, lay.y + 150, LIBRARY_WIDTH, lay.height - 150)),
                          bound=10 + SLACK_S)

    def guide_remembers():
        """Help > Introduction over the base sheet once the guide remembers
        its first sheet, picked on a visit before: the guide's list picks it
        again and the editor takes the keys with it."""
        w.click(*lay.tree_row("guide"))
        w.click(*centre(lay.card(w.card_of("Welcome to Nivra"))))
        w.wait_for("the guide to remember its sheet", lambda: w.sql("SELECT cur_sheet FROM groups WHERE guid='2'"),
                   until=lambda rows: rows and rows[0] and rows[0][0], bound=5 + SLACK_S)
        back_to_base(reopen=True)
        return "F1"

    w.step("click the panes, a folder, a card, the idea page, a card on its list and a search hit, a marker typed "
           "straight after each click")
    back_to_base()
    clicks = [
        ("the editor", lambda: lay.editor(), "sheet"),
        # A card in an ordinary folder: the list keeps the focus.
        ("the other sheet's card", lambda: centre(lay.card(0)), "none"),
        ("the Inbox folder", lambda: lay.tree_row("inbox"), "none"),
        ("the All folder", lambda: lay.tree_row("all"), "none"),
        # The page takes no keys until a field of its own is clicked.
        ("the idea page", lambda: lay.tree_row("tavlo"), "idea"),
        ("the other sheet's card on the idea page", card_on_idea_page, "card"),
        ("a search hit", search_hit, "hit"),
        ("Help > Introduction, the guide remembering a sheet", guide_remembers, "guide"),
    ]
    walk([("click", name, point, kind) for name, point, kind in clicks])

    w.step("on a slow machine, walk a row of each kind again")
    w.slow_down()
    every = table_rows("main", main_window_shortcuts()) + [("click", name, point, kind)
                                                          for name, point, kind in clicks]
    kinds = {}
    for row in every:
        kinds.setdefault(row[3], row)
    walk(list(kinds.values()))
    w.full_speed()

    sign_in_steps(w, lay, base)


def first_sign_in(w, lay):
    """On a first run: a click on the e-mail field and the address, then
    Return and the password at once, then Return, each straight after the
    one before."""
    w.click(*lay.sign_in_row(0))
    w.type(w.demo_email)
    address_typed(w, lay)
    password_typed(w, lay)
    w.key("Return")
    w.wait_for("the guide's sheets in the library", w.guide_sheets, until=lambda rows: len(rows) >= 4,
               bound=30 + SLACK_S)
    w.wait_for("the idea page", w.tavlo_controls, bound=10 + SLACK_S)


def sign_in_steps(w, lay, base):
    """Signs out from the settings, and in again with the same account:
    each key straight after the action before it, where it went read from
    the sign-in page and the library; then the same on a slow machine."""
    for slow in (False, True):
        if slow:
            w.slow_down()
        sign_out_and_in(w, lay, base, "on a slow machine, " if slow else "")
    w.full_speed()


def sign_out_and_in(w, lay, base, how):
    w.step(how + "sign out from the settings and type the e-mail address at once, without a click")
    user = w.info("user_id")
    # Something waits for upload while the cloud is held: the Sign Out box
    # always asks.
    w.hold_cloud()
    # The caret is in the base sheet: the walk left it there, and a sign-in
    # brings it back.
    was = w.sheet_text(base)
    w.key("ctrl+End", "Return")
    w.type("signed out")
    kept = w.wait_for("the base sheet stored before the sign-out",
                      lambda: sorted((s["guid"], s["content"]) for s in w.sheets()),
                      until=lambda now: dict(now)[base["guid"]].endswith("signed out") and
                      dict(now)[base["guid"]] != was, bound=SAVE_DELAY_S + SLACK_S)
    w.sign_out()
    w.release_cloud()
    w.type(w.demo_email)
    address_typed(w, lay)
    w.check(not w.info("token"), "the sign-in is still stored after the sign-out")

    w.step(how + "press Return and type the password at once: the password field takes it, hidden")
    password_typed(w, lay)

    w.step(how + "press Return: signed in to the same account, the library as it was")
    w.key("Return")
    w.wait_for("the library pane after the sign-in", lambda: w.text_in((lay.x, lay.y, LIBRARY_WIDTH, 420)),
               until=lambda shown: has_words(shown, "Inbox"), bound=20 + SLACK_S)
    w.check(w.info("token") and w.info("user_id") == user and w.info("email") == w.demo_email,
            "signed in to another account than before: %r %r" % (w.info("user_id"), w.info("email")))
    now = sorted((s["guid"], s["content"]) for s in w.sheets())
    w.check(now == kept, "the library changed at the sign-in: gone %r, new %r" % (
        [x for x in kept if x not in now], [x for x in now if x not in kept]))


def field_box(lay, row):
    """The sign-in page's field on row, inside its frame."""
    cx, cy = lay.sign_in_row(row)
    return cx - 145, cy - 19, 290, 38


def address_typed(w, lay):
    """The address typed into the e-mail field shows there whole and the
    sign-in button takes it."""
    w.wait_for("the sign-in button to take the address", lambda: w.pixel(*lay.sign_in_button_probe(1)),
               until=lambda p: p == SIGN_IN_BUTTON, bound=10 + SLACK_S)
    w.wait_for("the address in the e-mail field", lambda: w.text_in(field_box(lay, 0)),
               until=lambda shown: same_words(shown, w.demo_email), bound=5 + SLACK_S)


def password_typed(w, lay):
    """Return and the password typed at once after the address: the page
    asks for the password (no registration page for the address), the
    password field takes it and shows none of it, the e-mail field keeps
    the address alone."""
    w.type("\n" + w.demo_password)
    w.wait_for("the sign-in button below the password field to take it",
               lambda: w.pixel(*lay.sign_in_button_probe(2)), until=lambda p: p == SIGN_IN_BUTTON,
               bound=10 + SLACK_S)
    address = w.text_in(field_box(lay, 0))
    w.check(same_words(address, w.demo_email), "the e-mail field holds more than the address: %r" % address)
    hidden = w.text_in(field_box(lay, 1))
    w.check(not any(part in hidden.lower() for part in re.findall(r"[a-z0-9]{3,}", w.demo_password.lower())),
            "the password shows in clear: %r" % hidden)
    cx, cy = lay.sign_in_row(2)
    w.check(w.find_button((cx - 160, cy - 30, 320, 60), "Sign in with Email", SIGN_IN_BUTTON),
            "the page's button does not sign in (a registration page?): %r" % w._words_read)


def same_words(shown, text):
    """Whether the screen shows text and nothing more, the reader's stray
    marks of a field's frame aside."""
    return has_words(shown, text) and len(re.sub(r"[^a-z0-9]", "", shown.lower())) <= len(
        re.sub(r"[^a-z0-9]", "", text.lower())) + 1


def whole(lay):
    return (lay.x, lay.y, lay.width, lay.height)


# The outline of the table page's focused cell (Light).
TABLE_FOCUS = (0x3B, 0x82, 0xF6)
# Keys that close what a row opened inside the main window: the search page
# leaves on Escape once its query is empty.
RESTORE = {"menu_search": ("ctrl+a", "BackSpace", "Escape"),
           "a search hit": ("shift+ctrl+f", "ctrl+a", "BackSpace", "Escape")}
# The click rows' own kinds, judged as these: the idea page takes no text,
# a card on its list leads to the card's sheet, a search hit to the hit's,
# Help > Introduction to the sheet the guide remembers.
AS_KIND = {"map": "sheet", "idea": "none", "card": "other", "hit": "other", "guide": "other"}
# The find bar along the top of the editor: its search field, read apart
# from the sheet's text.
FIND_BAR_HEIGHT = 50


def find_bar(lay):
    return (lay.x + LIBRARY_WIDTH, lay.y, lay.width // 2, FIND_BAR_HEIGHT)


# Where a field a shortcut focuses shows in the main window.
FIELD_BOX = {
    "menu_find": find_bar,
    "menu_replace": find_bar,
    "menu_newmindmap": lambda lay: (lay.x + 300, lay.y + 150, 900, 550),
    "menu_mindmap": lambda lay: (lay.x + 300, lay.y + 150, 900, 550),
    # The query field, and the page's answer below it that quotes the query:
    # the reader misses one now and then.
    "menu_search": lambda lay: (lay.x, lay.y, LIBRARY_WIDTH, lay.height * 3 // 5),
}


# About 200 s while other journeys run beside it.
run(journey, bound_s=400)
