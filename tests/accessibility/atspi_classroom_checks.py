#!/usr/bin/env python3
"""Reads the brailler tab's classroom list of the running kltandem (started with --simulator 2
--simulator-drops-link SECONDS) from outside, as a screen reader does, through AT-SPI: the list is
the Tab stop before the status rows, two braillers are connected from the keyboard alone (Connect...,
then Add Brailler... from the Brailler menu's key), and when the second one, which is not the
current brailler, loses its link, its row says so and the loss is announced once; Enter on the
current row and Make Current on another say the outcome.
Each failed check is printed; the exit status is the number of failures (0: all well).
Every wait polls and is bounded, so a loaded machine only makes it slower.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from atspi_support import (check, describe, dump, events, find_app, finish, focused, in_list, key,  # noqa: E402
                           listen, notifications_since, pyatspi, tree_problems, wait_for, walk)

STATUS = "Kelbourne Brailler"
PICKER = "Select Kelbourne Bluetooth device"
CLASSROOM = "Braillers"
SECOND = "KB100002"

listen()
app = find_app(int(sys.argv[1]))
if not check(app is not None, "the application is on the AT-SPI bus"):
    finish()
wait_for(lambda: focused(app), 10)


def rows(list_name):
    lists = [o for o in walk(app) if o.getRole() == pyatspi.ROLE_LIST and o.name == list_name]
    return [o.name or "" for o in walk(lists[0], only_showing=False)
            if o.getRole() == pyatspi.ROLE_LIST_ITEM] if lists else []


def row_of(serial):
    found = [r for r in rows(CLASSROOM) if serial in r]
    return found[0] if found else None


def connect_from_picker(mark):
    """The picker is up: its first brailler, Enter, then Done once Connected is announced."""
    def listed():
        pickers = [o for o in walk(app) if o.getRole() == pyatspi.ROLE_DIALOG and o.name == PICKER]
        return [o for o in walk(pickers[0]) if o.getRole() == pyatspi.ROLE_LIST_ITEM
                and (o.name or "").startswith("Scribe")] if pickers else []
    items = wait_for(listed, 20)
    if not check(bool(items), "the picker lists the free braillers"):
        print("\n".join(dump(app)))
        return False
    key("Home")
    key("Return")
    said = wait_for(lambda: [s for s in notifications_since(mark) if s == "Connected"], 40) or []
    check(said == ["Connected"], "connecting announces Connected, once: %s" % notifications_since(mark))
    done = wait_for(lambda: focused(app) if focused(app) is not None and focused(app).name == "Done" else None, 10)
    check(done is not None, "Done has the keyboard: %s" % describe(focused(app)))
    key("Return")
    return True


# Ctrl+3 puts the keyboard in the status rows; Shift+Tab reaches the list above them.
key("ctrl+3")
wait_for(lambda: focused(app) if in_list(focused(app), STATUS) else None, 10)
key("shift+Tab")
f = wait_for(lambda: focused(app) if in_list(focused(app), CLASSROOM) else None, 10)
check(f is not None, "Shift+Tab from the status rows reaches the classroom list: %s" % describe(focused(app)))
key("Tab")
f = wait_for(lambda: focused(app) if in_list(focused(app), STATUS) else None, 10)
check(f is not None, "Tab from the classroom list goes on to the status rows: %s" % describe(focused(app)))

# The first brailler through Connect... (ctrl+k), the second through Add Brailler... (ctrl+shift+k).
mark = len(events)
key("ctrl+k")
connect_from_picker(mark)
second_mark = mark = len(events)
key("ctrl+shift+k")
connect_from_picker(mark)
second = wait_for(lambda: row_of(SECOND) if row_of(SECOND) and "Connected" in row_of(SECOND) else None, 20)
if not check(second is not None and "Not connected" not in second,
             "the second brailler's row says it is connected: %s" % rows(CLASSROOM)):
    print("\n".join(dump(app)))
problems = tree_problems(app)
check(not problems, "the classroom list: every control is named: %s" % problems)

# Its link drops: the row says so, and a screen reader hears it once.
mark = second_mark
said = wait_for(lambda: [s for s in notifications_since(mark) if SECOND in s and "disconnected" in s], 60) or []
check(len(said) == 1 and said[0].endswith(SECOND + " disconnected"),
      "the lost brailler is announced by name: %s" % notifications_since(mark))
lost = wait_for(lambda: row_of(SECOND) if row_of(SECOND) and "Not connected" in row_of(SECOND) else None, 10)
check(lost is not None, "its row says Not connected: %s" % rows(CLASSROOM))
first = [r for r in rows(CLASSROOM) if "KB100001" in r]
check(bool(first) and "Not connected" not in first[0] and "Connected" in first[0],
      "the current brailler stays connected: %s" % first)
# Time passes; the loss is not told again.
wait_for(lambda: None, 5)
again = [s for s in notifications_since(mark) if SECOND in s and "disconnected" in s]
check(len(again) == 1, "the loss is announced once, not at every look: %s" % again)
check(not [r for r in rows(CLASSROOM) if "Connecting" in r], "no row says Connecting...: %s" % rows(CLASSROOM))

# Enter on the current brailler's row and Make Current on another's are heard, not only drawn.
key("ctrl+3")
wait_for(lambda: focused(app) if in_list(focused(app), STATUS) else None, 10)
key("shift+Tab")
wait_for(lambda: focused(app) if in_list(focused(app), CLASSROOM) else None, 10)
key("Home")
mark = len(events)
key("Return")
said = wait_for(lambda: [s for s in notifications_since(mark) if "current" in s], 10) or []
check(said == ["Scribe KB100001 is already current"],
      "Enter on the current row says so: %s" % notifications_since(mark))
key("Down")
mark = len(events)
key("ctrl+shift+m")
said = wait_for(lambda: [s for s in notifications_since(mark) if "current" in s], 10) or []
check(len(said) == 1 and said[0].endswith(SECOND + " is current"),
      "Make Current says which one is: %s" % notifications_since(mark))

finish()
