#!/usr/bin/env python3
"""The braille preview as a screen reader meets it, read from outside through AT-SPI: every page turn
is said ("Page 2 of 3"), Shift+Tab goes back to the enabled Previous Page, the keyboard stays on a
page button when the one it was on turns off, and each braille line is one line of the view (never
the window's soft wrapping). Opens a document of three pages in Anna B.'s folder through its row's
menu. The exit status is the number of failures.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from atspi_support import (check, events, find_app, finish, focused, listen, notifications_since,  # noqa: E402
                           pump, pyatspi, wait_for, walk)
import atspi_support  # noqa: E402

APP_PID = int(sys.argv[1])


def key(combo):
    atspi_support.key(combo, settle=1.2)


def named(app, name, role=None):
    for o in walk(app):
        if o.name == name and (role is None or o.getRole() == role):
            return o
    return None


def focused_name():
    f = focused(app)
    return f.name if f is not None else None


listen("object:text-caret-moved", "focus:")
app = find_app(APP_PID, 90)
if not check(app is not None, "the application is on the AT-SPI bus"):
    finish()

# The worksheet (atspi_preview_checks-docs) has three pages, a form feed before each of the last two,
# and a first paragraph far wider than a narrow window.
key("ctrl+1")
wait_for(lambda: focused(app) if focused(app) is not None and focused(app).getRole() == pyatspi.ROLE_LIST_ITEM
         else None)
key("Home")
key("Return")
row = wait_for(lambda: focused(app) if "Lesson" in (focused_name() or "") else None, 6)
for _ in range(4):
    if row is not None:
        break
    key("Down")
    row = wait_for(lambda: focused(app) if "Lesson" in (focused_name() or "") else None, 3)
if not check(row is not None, "the worksheet's row has the keyboard: %s" % focused_name()):
    finish()
# The View menu's entry acts on the row that has the keyboard.
entry = wait_for(lambda: next((o for o in walk(app, only_showing=False)
                               if o.name == "Braille Preview" and o.getRole() == pyatspi.ROLE_MENU_ITEM), None), 6)
if not check(entry is not None, "the View menu offers Braille Preview"):
    finish()
entry.queryAction().doAction(0)
next_page = wait_for(lambda: named(app, "Next Page", pyatspi.ROLE_PUSH_BUTTON), 15)
if not check(next_page is not None, "the preview shows its Next Page button"):
    finish()
pump(2.0)  # the rest of the pages are laid out as the loop runs

# Each braille line is one line of the view, however narrow the window.
braille = named(app, "Braille", pyatspi.ROLE_TEXT)
if check(braille is not None, "the braille view is a named text"):
    text = braille.queryText()
    whole = text.getText(0, -1)
    lines = whole.split("\n")[:-1]
    start, cut = 0, []
    for line in lines:
        seen = text.getTextAtOffset(start, pyatspi.TEXT_BOUNDARY_LINE_START)[0].rstrip("\n")
        if seen != line:
            cut.append("%d of %d cells" % (len(seen), len(line)))
        start += len(line) + 1
    check(max(len(line) for line in lines) >= 20 and not cut,
          "each braille line of the page is one line of the view: %s" % cut)

next_page.queryComponent().grabFocus()
wait_for(lambda: focused_name() == "Next Page", 5)
mark = len(events)
key("space")
said = wait_for(lambda: notifications_since(mark), 8)
check("Page 2 of 3" in (said or []), "Space on Next Page says the page: %s" % said)
key("shift+Tab")
check(wait_for(lambda: focused_name() == "Previous Page", 5), "Shift+Tab goes back to Previous Page: %s" % [
    atspi_support.describe(o) for o in atspi_support.focused_objects(app)])
key("Tab")
wait_for(lambda: focused_name() == "Next Page", 5)
mark = len(events)
key("space")
said = wait_for(lambda: notifications_since(mark), 8)
check("Page 3 of 3" in (said or []), "the last page is said: %s" % said)
check(wait_for(lambda: focused_name() == "Previous Page", 5),
      "on the last page the keyboard is on Previous Page, not lost: %s" % focused_name())
key("Escape")
finish()
