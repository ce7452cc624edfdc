"""How the driver goes through a program's menus (World.choose) against a
scripted program: a menu shows before it is painted, or somewhere else
than where it settles; a submenu misses the pointer's first arrival; a
wanted item never shows. A slow program does each of these."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import journey  # noqa: E402
from journey import StepFailed, World  # noqa: E402


class Picture:
    """A menu's picture: its lines of words at their points in the menu."""

    def __init__(self, lines):
        self.lines = lines

    def rgb_rows(self):
        return [repr(sorted(self.lines.items())).encode()]


class Menu:
    def __init__(self, window_id, geometries, pictures):
        # Each look at the program moves on to the next state; the last
        # one stays.
        self.id, self.geometries, self.pictures = window_id, geometries, pictures
        self.looks = 0

    def state(self):
        k = min(self.looks, len(self.pictures) - 1)
        return self.geometries[min(k, len(self.geometries) - 1)], self.pictures[k]


class ScriptedWorld(World):
    """A World whose program is a script: menus() and the pictures come
    from it, the pointer's moves and clicks go to it."""

    def __init__(self, menus, submenu=None, opens_on_hover=1, bound_s=20.0):
        self._program = None
        self._deadline = time.monotonic() + bound_s
        self.open = list(menus)
        self.submenu, self.opens_on_hover = submenu, opens_on_hover
        self.hovers, self.clicks, self.read = [], [], []

    def key(self, *keys):
        pass

    def menus(self):
        for menu in self.open:
            menu.looks += 1
        return [(m.id, "", *m.state()[0]) for m in self.open]

    def menu_picture(self, menu):
        return next(m for m in self.open if m.id == menu[0]).state()[1]

    def words_in(self, box, screen=None):
        self.read.append(screen)
        return [(words, x, y) for words, (x, y) in screen.lines.items()]

    def find_words(self, text, box, screen=None):
        return dict((w, (x, y)) for w, x, y in self.words_in(box, screen)).get(text)

    def move_mouse(self, x, y):
        self.hovers.append((x, y))
        # A submenu opens on the n-th arrival of the pointer on its item:
        # the program missed the ones before.
        if self.submenu and len(self.hovers) == self.opens_on_hover:
            self.open.append(self.submenu)

    def click(self, x, y, button=1):
        self.clicks.append((x, y))
        self.open = []


FILE = Picture({"Import": (10, 12), "Export": (10, 36)})
FORMATS = Picture({"to PDF": (8, 12), "to Image": (8, 36)})


class ChooseTest(unittest.TestCase):
    def setUp(self):
        self._rehover = journey.REHOVER_S
        journey.REHOVER_S = 0.3

    def tearDown(self):
        journey.REHOVER_S = self._rehover

    def test_a_menu_is_read_once_it_is_painted_where_it_settles(self):
        # Mapped unpainted (showing what was below it: an "Export" of a
        # box before), painted in part, then moved to where it stays.
        below = Picture({"Export": (60, 5)})
        menu = Menu(1, [(0, 0, 100, 60)] * 3 + [(200, 300, 100, 60)],
                    [below, below, Picture({"Import": (10, 12)}), FILE])
        w = ScriptedWorld([menu])
        w.choose("alt+f", "Export")
        self.assertEqual(w.clicks, [(200 + 10 + 10, 300 + 36)])
        self.assertTrue(all(p is FILE for p in w.read), "read a picture still changing")

    def test_a_submenu_is_pointed_at_again_until_it_opens(self):
        for misses in (0, 2):
            with self.subTest(misses=misses):
                w = ScriptedWorld([Menu(1, [(200, 300, 100, 60)], [FILE])],
                                  submenu=Menu(2, [(300, 330, 90, 60)], [FORMATS]), opens_on_hover=misses + 1)
                w.choose(None, "Export", "to Image")
                self.assertEqual(len(w.hovers), misses + 1)
                # Every move stays on the item's line.
                self.assertEqual({y for _, y in w.hovers}, {336})
                self.assertEqual(w.clicks, [(300 + 8 + 10, 330 + 36)])

    def test_an_item_that_never_shows_fails_with_what_the_menus_show(self):
        w = ScriptedWorld([Menu(1, [(200, 300, 100, 60)], [FILE])], bound_s=1.0)
        with self.assertRaises(StepFailed) as failed:
            w.choose(None, "Export Folder")
        self.assertIn("the menu item 'Export Folder'", str(failed.exception))
        self.assertIn("Import | Export", str(failed.exception))
        self.assertEqual(w.clicks, [])

    def test_a_menu_that_stays_open_after_the_click_fails(self):
        w = ScriptedWorld([Menu(1, [(200, 300, 100, 60)], [FILE])], bound_s=1.0)
        w.click = lambda x, y, button=1: None  # the click never reaches it
        with self.assertRaises(StepFailed) as failed:
            w.choose(None, "Import")
        self.assertIn("the menus to close after the click on 'Import'", str(failed.exception))


if __name__ == "__main__":
    unittest.main()
