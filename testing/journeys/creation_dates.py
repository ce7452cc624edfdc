#!/usr/bin/env python3
"""Journey, creation dates: a user on two computers signed in to one account
makes a sheet and a folder on the first. The second computer, untouched,
gets both with the moment they were made on the first: today, the same
second, and so does the cloud; never a date of another century."""

import datetime
import time

from journey import SLACK_S, SYNC_INTERVAL_S, StepFailed, run

TITLE = "Dated on the first computer"
FOLDER = "Dated folder"
# The longest wait of a computer that knows another one is online before it
# pulls the library's changes.
PULL_INTERVAL_S = 12.0
ARRIVAL_S = SYNC_INTERVAL_S + PULL_INTERVAL_S + 4 * SLACK_S
DAY_S = 24 * 3600


def journey(w):
    other = w.second_computer()
    started = time.time()

    def today(seconds):
        return abs(seconds - started) < DAY_S

    def cloud_day(text):
        """The date of a cloud date text ("yyyy-mm-dd ..."), or None."""
        try:
            return datetime.date.fromisoformat((text or "")[:10])
        except ValueError:
            return None

    def near_today(day):
        now = datetime.date.today()
        return day is not None and abs((day - now).days) <= 1

    def times_of(computer, table, guid):
        rows = computer.sql("SELECT create_time, update_time FROM %s WHERE guid = '%s'" % (table, guid))
        return (int(rows[0][0] or 0), int(rows[0][1] or 0)) if rows else None

    w.step("start the program on both computers and sign in with the demo account on each")
    w.start_program()
    w.sign_in()
    lay = w.layout()
    other.start_program()
    other.sign_in()

    w.step("on the first computer, click the Inbox, press Ctrl+N and write a sheet")
    w.click(*lay.tree_row("inbox"))
    sheet = w.write_new_sheet(TITLE + "\nMade today.")
    made = times_of(w, "sheets", sheet["guid"])
    if not made or not today(made[0]):
        raise StepFailed("the new sheet's creation time on the first computer: %r" % (made,))

    w.step("on the first computer, press Shift+Ctrl+N and name the new folder")
    folder = w.new_folder(FOLDER)
    folder_made = times_of(w, "groups", folder["guid"])
    if not folder_made or not today(folder_made[0]):
        raise StepFailed("the new folder's creation time on the first computer: %r" % (folder_made,))

    w.step("the cloud keeps both creation times: today's date")
    w.wait_for("the sheet and the folder in the cloud with their creation dates", w.cloud_dump,
               until=lambda d: near_today(cloud_day(d["sheets"].get(sheet["guid"], {}).get("created_at")))
               and near_today(cloud_day(d["folders"].get(folder["guid"], {}).get("created_at"))),
               bound=ARRIVAL_S)

    w.step("the second computer, untouched, has the sheet and the folder, made at the same second as on the first")
    other.wait_for("the sheet's creation time on the second computer", lambda: times_of(other, "sheets", sheet["guid"]),
                   until=lambda t: t is not None and t[0] == made[0], bound=ARRIVAL_S)
    other.wait_for("the folder's creation time on the second computer",
                   lambda: times_of(other, "groups", folder["guid"]),
                   until=lambda t: t is not None and t[0] == folder_made[0], bound=ARRIVAL_S)
    for computer in (w, other):
        for table in ("sheets", "groups"):
            rows = computer.sql("SELECT count(*) FROM %s WHERE create_time < 0 OR update_time < 0" % table)
            if rows[0][0] != "0":
                raise StepFailed("%s dated before 1970 in a library" % table)


# Two sign-ins and up to two sync rounds.
run(journey, bound_s=420)
