#!/usr/bin/env python3
"""Reads the running kltandem from outside, as a screen reader does, through AT-SPI (pyatspi).

Checks the tree (names and roles, rows read with text and detail, no unnamed pictures, one focused
object, nothing unnamed in the focus path) and the events behind what is said (the tab announced
on Ctrl+2, a screen announced as it opens, an alert with its text once, focus back where it was).
Each failed check is printed; the exit status is the number of failures (0: all well).
Keys go to the application through xdotool; every wait is bounded.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from atspi_support import (check, events, find_app, finish, focus_path_problems, focused, focused_objects,  # noqa: E402
                           in_list, listen, notifications_since, path_of, pump, pyatspi, showing, tree_problems,
                           wait_for, walk)
import atspi_support  # noqa: E402

APP_PID = int(sys.argv[1])


def key(combo):
    # A key, then time for what it sets off to be said.
    atspi_support.key(combo, settle=1.2)


def describe(obj):
    if obj is not None:
        return atspi_support.describe(obj)
    return "not one focused object but %s" % [atspi_support.describe(o) for o in focused_objects(app)]


def alert_of(app):
    for o in walk(app):
        if o.getRole() == pyatspi.ROLE_ALERT:
            return o
    return None


def texts_in(obj):
    out = []
    for o in walk(obj):
        out.append(o.name or "")
        out.append(o.description or "")
    return out


listen("object:text-selection-changed", "object:text-caret-moved", "focus:")
# A sanitizer build on a loaded machine can take a while to show its window.
app = find_app(APP_PID, 90)
if not check(app is not None, "the application is on the AT-SPI bus"):
    finish()
frames = [app.getChildAtIndex(i) for i in range(app.childCount)]
frames = [f for f in frames if f is not None and showing(f)]
check(any(f.getRole() == pyatspi.ROLE_FRAME for f in frames),
      "the main window is a frame: %s" % [describe(f) for f in frames])
pump(1.5)

# The users screen as it opens.
problems = tree_problems(app)
check(not problems, "every control is named, no unnamed pictures, no chevron or empty labels: %s" % problems)
rows = [o.name for o in walk(app) if o.getRole() == pyatspi.ROLE_LIST_ITEM]
check(any("Anna B." in r and "Anna Berg" in r for r in rows), "rows are read with text and detail: %s" % rows)
f = wait_for(lambda: focused(app))
check(f is not None, "exactly one object is focused: %s" % [describe(o) for o in focused_objects(app)])

# Ctrl+2 says the tab and puts the keyboard in its list.
mark = len(events)
key("ctrl+2")
said = wait_for(lambda: notifications_since(mark), 10)
check("Archived Users, tab 2 of 3" in said, "Ctrl+2 announces the tab: %s" % said)
f = wait_for(lambda: focused(app))
check(f is not None and in_list(f, "Archived Users"), "Ctrl+2 puts focus in the list: %s" % describe(f))
check(not focus_path_problems(app), "nothing unnamed in the focus path: %s" % path_of(f) if f else "")

key("ctrl+1")
f = wait_for(lambda: focused(app) if in_list(focused(app), "Active Users") else None)
check(f is not None and f.getRole() == pyatspi.ROLE_LIST_ITEM,
      "Ctrl+1 goes back to the users' list, on a row: %s" % describe(f))
problems = focus_path_problems(app)
check(not problems, "nothing unnamed in the focus path: %s %s" % (problems, path_of(f) if f else ""))

# Opening a user says the screen and what it holds; Back returns to her row.
key("Home")
mark = len(events)
key("Return")
said = wait_for(lambda: notifications_since(mark), 10)
check(any(s.startswith("Anna B. Folders: ") for s in said), "opening a user says her screen and what it holds: %s" % said)
f = wait_for(lambda: focused(app))
check(f is not None and in_list(f, "Anna B."), "the user's screen has the keyboard in its list: %s" % describe(f))
problems = tree_problems(app)
check(not problems, "the user's screen: every control named: %s %s" % (
    problems, [o.name for o in walk(app) if o.getRole() == pyatspi.ROLE_LIST_ITEM]))
headings = [o.name for o in walk(app) if o.getRole() == pyatspi.ROLE_HEADING]
check(headings and all(h in ("Folders", "Files") for h in headings),
      "sections are named by their title only: %s" % headings)
key("alt+Left")
f = wait_for(lambda: focused(app) if "Anna B." in (focused(app).name if focused(app) else "") else None)
check(f is not None and f.getRole() == pyatspi.ROLE_LIST_ITEM, "Back puts focus on the opened row: %s" % describe(f))

# Delete says what it deletes; the alert is an alert, its text said once; Escape comes back.
key("Delete")
f = wait_for(lambda: focused(app))
check(f is not None and f.getRole() == pyatspi.ROLE_PUSH_BUTTON and f.name == "Delete Anna Berg",
      "Delete says what it will delete: %s" % describe(f))
mark = len(events)
key("Return")
alert = wait_for(lambda: alert_of(app))
if check(alert is not None, "the question is an alert"):
    message = "Do you really want to delete Anna Berg (Anna B.) and all of their documents?"
    texts = texts_in(alert)
    check(sum(t.count("Do you really want to delete") for t in texts) == 1,
          "the alert's message is there once: %s" % texts)
    check(any(e[0].startswith("window:activate") or (e[1] == pyatspi.ROLE_ALERT and e[3] == 1)
              for e in events[mark:]), "the alert is announced as it comes")
key("Escape")
f = wait_for(lambda: focused(app) if focused(app) is not None and focused(app).getRole() == pyatspi.ROLE_LIST_ITEM
             else None)
check(f is not None and "Anna B." in (f.name or ""), "Escape keeps the user and returns to her row: %s" % describe(f))
check(alert_of(app) is None, "the alert has gone")


# The user dialog: Tab back into a filled field. A screen reader hears the field as focus arrives, and
# only then what changes in it: a selection told before the focus is said in a field not yet reached,
# and the field again. Its text is read whole, whatever the reader asks for.
def field_events(since, name):
    return [(i, e[0], e[3]) for i, e in enumerate(events[since:]) if e[2] == name and e[1] == pyatspi.ROLE_TEXT]


key("Home")
key("ctrl+i")
f = wait_for(lambda: focused(app) if focused(app) is not None and focused(app).name == "First name" else None)
check(f is not None and f.getRole() == pyatspi.ROLE_TEXT, "Ctrl+I opens the user dialog in its first field: %s" % describe(f))
key("Tab")
key("Tab")
f = wait_for(lambda: focused(app) if focused(app) is not None and focused(app).name == "Display name" else None)
mark = len(events)
key("shift+Tab")
f = wait_for(lambda: focused(app) if focused(app) is not None and focused(app).name == "Last name" else None)
if check(f is not None, "Shift+Tab goes back into the last name: %s" % describe(focused(app))):
    pump(1.0)
    text = f.queryText()
    check(text.getText(0, -1) == "Berg", "the field holds the last name: '%s'" % text.getText(0, -1))
    selections = [text.getSelection(i) for i in range(text.getNSelections())]
    check(selections == [(0, 4)], "its whole text is selected, once: %s" % selections)
    got = field_events(mark, "Last name")
    focus_at = [i for i, kind, detail in got if kind.startswith("object:state-changed:focused") and detail == 1]
    check(len(focus_at) == 1, "focus arrives once: %s" % got)
    early = [kind for i, kind, _ in got if kind.startswith("object:text-") and (not focus_at or i < focus_at[0])]
    check(not early, "nothing changes in the field before its focus is told: %s" % got)
    check(len([g for g in got if g[1].startswith("focus:")]) <= 1, "one focus event: %s" % got)
    # Each run holds the character asked for; a reader reads the text as the runs join up.
    runs = [text.getAttributeRun(i, False)[1:] for i in range(4)]
    check(all(start <= i < end for i, (start, end) in enumerate(runs)), "attribute runs hold their characters: %s" % runs)
    asked = [("word", pyatspi.TEXT_BOUNDARY_WORD_START), ("sentence", pyatspi.TEXT_BOUNDARY_SENTENCE_START),
             ("line", pyatspi.TEXT_BOUNDARY_LINE_START)]
    for what, boundary in asked:
        try:
            answer = tuple(text.getTextAtOffset(4, boundary))
        except Exception as e:  # no answer in time: the application hangs
            answer = "no answer: %s" % e
        check(answer == ("Berg", 0, 4), "the %s at the end offset is the whole text: %s" % (what, answer))
key("Escape")
f = wait_for(lambda: focused(app) if focused(app) is not None and focused(app).getRole() == pyatspi.ROLE_LIST_ITEM
             else None)
check(f is not None and "Anna B." in (f.name or ""), "Escape closes the dialog, back on her row: %s" % describe(f))

# A new document from Anna's documents: Ctrl+N asks its name in an alert; the editor's text, named
# after the document, has the keyboard; Ctrl+S saves it and says so; Escape closes it, back in her list.
key("Home")
key("Return")
wait_for(lambda: focused(app) if in_list(focused(app), "Anna B.") else None, 10)
key("ctrl+n")
alert = wait_for(lambda: alert_of(app), 10)
if check(alert is not None and alert.name == "New Document", "Ctrl+N asks the new document's name in an alert: %s"
         % describe(alert)):
    for c in "Quiz":
        key(c)
    key("Return")
    # (The text's own scrolling area, an unnamed filler inside it, reports the focus too.)
    def editor_text():
        texts = [o for o in focused_objects(app) if o.getRole() == pyatspi.ROLE_TEXT]
        return texts[0] if len(texts) == 1 and texts[0].name == "Quiz" else None
    f = wait_for(editor_text, 10)
    check(f is not None and f.getState().contains(pyatspi.STATE_EDITABLE),
          "the editor's editable text, named after the document, has the keyboard: %s"
          % [path_of(o) for o in focused_objects(app)])
    for c in "cat":
        key(c)
    mark = len(events)
    key("ctrl+s")
    said = wait_for(lambda: [s for s in notifications_since(mark) if "saved" in s], 10) or notifications_since(mark)
    check(any("Quiz" in s and "saved" in s for s in said), "Ctrl+S saves and says so: %s" % said)
    key("Escape")
    f = wait_for(lambda: focused(app) if in_list(focused(app), "Anna B.") else None, 10)
    check(f is not None, "Escape closes the saved document at once, back in her list: %s" % describe(focused(app)))
    rows = [o.name for o in walk(app) if o.getRole() == pyatspi.ROLE_LIST_ITEM]
    check(any(r.startswith("Quiz") for r in rows), "the new document is listed: %s" % rows)
key("alt+Left")

# The whiteboard's text view: appendText is heard as inserted text (checked here once the
# whiteboard exists).

finish()
