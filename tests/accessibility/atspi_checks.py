#!/usr/bin/env python3
"""Reads the running kltandem from outside, as a screen reader does, through AT-SPI (pyatspi).

Checks the tree (names and roles, rows read with text and detail, no unnamed pictures, one focused
object, nothing unnamed in the focus path) and the events behind what is said (the tab announced
on Ctrl+2, a screen announced as it opens, an alert with its text once, focus back where it was).
Each failed check is printed; the exit status is the number of failures (0: all well).
Keys go to the application through xdotool; every wait is bounded.
"""
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

APP_PID = int(sys.argv[1])
failures = []
events = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)
    return ok


def pump(seconds):
    """Lets AT-SPI events arrive for a while."""
    loop = GLib.MainLoop()
    GLib.timeout_add(int(seconds * 1000), loop.quit)
    loop.run()


def on_event(event):
    try:
        name = event.source.name or ""
        role = event.source.getRole()
    except Exception:  # the object may be gone already
        name, role = "", None
    events.append((event.type, role, name, event.detail1))


for kind in ("object:state-changed:focused", "object:state-changed:showing", "window:activate"):
    pyatspi.Registry.registerEventListener(on_event, kind)


def key(combo):
    subprocess.run(["xdotool", "key", combo], check=False, timeout=10)
    pump(1.2)


def showing(obj):
    try:
        return obj.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def walk(obj, only_showing=True, depth=0):
    if obj is None or depth > 60:
        return
    if only_showing and depth > 0 and not showing(obj):
        return
    yield obj
    try:
        count = obj.childCount
    except Exception:
        return
    for i in range(count):
        try:
            child = obj.getChildAtIndex(i)
        except Exception:
            continue
        yield from walk(child, only_showing, depth + 1)


def find_app():
    # A sanitizer build on a loaded machine can take a while to show its window.
    deadline = time.time() + 90
    while time.time() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            try:
                if app is not None and app.get_process_id() == APP_PID and app.childCount > 0:
                    for frame in (app.getChildAtIndex(j) for j in range(app.childCount)):
                        if frame is not None and showing(frame):
                            return app
            except Exception:
                pass
        pump(0.5)
    return None


def focused_objects(app):
    return [o for o in walk(app, only_showing=False) if o.getState().contains(pyatspi.STATE_FOCUSED)]


def focused(app):
    found = focused_objects(app)
    return found[0] if len(found) == 1 else None


def path_of(obj):
    out = []
    while obj is not None and obj.getRole() != pyatspi.ROLE_APPLICATION:
        out.append((obj.getRoleName(), obj.name or ""))
        obj = obj.parent
    return out


def describe(obj):
    if obj is not None:
        return "%s '%s'" % (obj.getRoleName(), obj.name)
    return "not one focused object but %s" % [describe(o) for o in focused_objects(app)]


def wait_for(pred, seconds=12.0):
    deadline = time.time() + seconds
    while time.time() < deadline:
        value = pred()
        if value:
            return value
        pump(0.3)
    return pred()


NEEDS_NAME = {
    pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON, pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_RADIO_BUTTON,
    pyatspi.ROLE_LIST_ITEM, pyatspi.ROLE_PAGE_TAB, pyatspi.ROLE_PAGE_TAB_LIST, pyatspi.ROLE_LIST,
    pyatspi.ROLE_COMBO_BOX, pyatspi.ROLE_MENU_ITEM, pyatspi.ROLE_PROGRESS_BAR, pyatspi.ROLE_HEADING,
    pyatspi.ROLE_ENTRY, pyatspi.ROLE_SLIDER, pyatspi.ROLE_SPIN_BUTTON,
}
# Containers a screen reader names as focus enters them: unnamed ones would be said by role alone.
SPOKEN_CONTAINERS = {pyatspi.ROLE_LAYERED_PANE, pyatspi.ROLE_SCROLL_PANE, pyatspi.ROLE_PAGE_TAB_LIST,
                     pyatspi.ROLE_LIST, pyatspi.ROLE_DIALOG, pyatspi.ROLE_ALERT, pyatspi.ROLE_FRAME,
                     pyatspi.ROLE_PANEL, pyatspi.ROLE_FILLER}


def tree_problems(app):
    problems = []
    for o in walk(app):
        role, name = o.getRole(), (o.name or "").strip()
        if role in NEEDS_NAME and not name:
            problems.append("unnamed " + o.getRoleName())
        if role in (pyatspi.ROLE_IMAGE, pyatspi.ROLE_ICON) and not name:
            problems.append("unnamed image")
        if role == pyatspi.ROLE_LABEL and name in ("", "\u203a"):
            problems.append("label '%s'" % name)
    return problems


def focus_path_problems(app):
    f = focused(app)
    if f is None:
        return ["%d focused objects" % len(focused_objects(app))]
    problems = []
    obj = f.parent
    while obj is not None and obj.getRole() != pyatspi.ROLE_APPLICATION:
        if obj.getRole() == pyatspi.ROLE_LAYERED_PANE:
            problems.append("layered pane '%s'" % obj.name)
        if obj.getRole() in SPOKEN_CONTAINERS and not (obj.name or "").strip():
            problems.append("unnamed " + obj.getRoleName())
        obj = obj.parent
    return problems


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


def notifications_since(mark):
    return [e[2] for e in events[mark:] if e[0].startswith("object:state-changed:showing") and e[3] == 1
            and e[1] == pyatspi.ROLE_NOTIFICATION]


def in_list(obj, list_name):
    while obj is not None:
        if obj.getRole() == pyatspi.ROLE_LIST:
            return obj.name == list_name
        obj = obj.parent
    return False


app = find_app()
if not check(app is not None, "the application is on the AT-SPI bus"):
    sys.exit(1)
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

# The whiteboard's text view: appendText is heard as inserted text (checked here once the
# whiteboard exists).

print("%d checks failed" % len(failures))
sys.exit(min(len(failures), 100))
