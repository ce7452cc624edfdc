"""The driver's looks into a library file: one db_shell --serve answers a
whole journey's statements, so an answer must come back whole (rows with
"|" and line breaks in them), an error must leave the shell usable, no
answer may hold a read that later ones see stale, and a library file made
anew must be read, not the one the shell opened first."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import journey  # noqa: E402
from journey import DbShell, StepFailed, World  # noqa: E402

DB_SHELL = os.path.join(journey.BUILD_DIR, "testing", "db_shell")


def make_library(path, rows, key):
    """A keyed library file at path (made beside it, then moved there) with
    a table t holding rows."""
    made = path + ".new"
    open(made, "wb").close()
    script = "PRAGMA key = '%s';\nCREATE TABLE t(v);\n" % key
    script += "".join("INSERT INTO t VALUES ('%s');\n" % r.replace("'", "''") for r in rows)
    subprocess.run([DB_SHELL, made], input=script.encode(), check=True, stdout=subprocess.DEVNULL)
    os.replace(made, path)


class DbShellTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="db-shell-test-")
        self.path = os.path.join(self.dir, "lib.db")
        make_library(self.path, ["a|b\nsecond line", ""], "k")
        self.shell = DbShell(self.path, os.path.join(self.dir, "shell.log"))
        self.shell.ask("PRAGMA key = 'k'")

    def tearDown(self):
        self.shell.close()
        shutil.rmtree(self.dir)

    def test_answers_come_back_whole(self):
        cases = [
            ("SELECT v FROM t ORDER BY rowid", "a|b\nsecond line\n\n"),
            ("SELECT count(*), 'x' FROM t", "2|x\n"),
            ("SELECT v FROM t WHERE 0", ""),
            # Several statements in one request: every one's rows.
            ("SELECT 1; SELECT 2", "1\n2\n"),
        ]
        for statement, expected in cases:
            with self.subTest(statement=statement):
                self.assertEqual(self.shell.ask(statement), expected)

    def test_an_error_leaves_the_shell_answering(self):
        with self.assertRaisesRegex(StepFailed, "no such table: missing"):
            self.shell.ask("SELECT * FROM missing")
        self.assertEqual(self.shell.ask("SELECT count(*) FROM t"), "2\n")

    def test_a_transaction_left_open_does_not_keep_an_old_read(self):
        self.shell.ask("BEGIN; SELECT count(*) FROM t")
        writer = DbShell(self.path, os.path.join(self.dir, "writer.log"))
        try:
            writer.ask("PRAGMA key = 'k'")
            writer.ask("INSERT INTO t VALUES ('new')")
        finally:
            writer.close()
        self.assertEqual(self.shell.ask("SELECT count(*) FROM t"), "3\n")


class LibraryLooksTest(unittest.TestCase):
    """World.sql over the library file of a world's data folder."""

    def setUp(self):
        self.out = tempfile.mkdtemp(prefix="db-shell-world-")
        self.world = World("db_shell_test", self.out, 60)
        self.key = journey._program_pass_phrase()

    def tearDown(self):
        self.world._end_looks()
        shutil.rmtree(self.world.private, ignore_errors=True)
        shutil.rmtree(self.out)

    def test_a_library_made_anew_is_read_anew(self):
        make_library(self.world.library_file(), ["first"], self.key)
        self.assertEqual(self.world.sql("SELECT v FROM t"), [["first"]])
        make_library(self.world.library_file(), ["second", "third"], self.key)
        self.assertEqual(self.world.sql("SELECT v FROM t ORDER BY rowid"), [["second"], ["third"]])

    def test_no_library_file(self):
        make_library(self.world.library_file(), ["first"], self.key)
        self.world.sql("SELECT v FROM t")
        os.remove(self.world.library_file())
        with self.assertRaisesRegex(StepFailed, "no library file"):
            self.world.sql("SELECT v FROM t")


if __name__ == "__main__":
    unittest.main()
