"""What the AT-SPI checks of kltandem share: reading the tree from outside as a screen reader does,
recording the events behind what it says, pressing keys through xdotool, and bounded waits that
poll instead of sleeping a fixed time.
"""
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

failures = []
events = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)
    return ok


def finish():
    print("%d checks failed" % len(failures))
    sys.exit(min(len(failures), 100))


def pump(seconds):
    """Lets AT-SPI events arrive for a while."""
    loop = GLib.MainLoop()
    GLib.timeout_add(int(seconds * 1000), loop.quit)
    loop.run()


def _on_event(event):
    try:
        name = event.source.name or ""
        role = event.source.getRole()
    except Exception:  # the object may be gone already
        name, role = "", None
    events.append((event.type, role, name, event.detail1))


def listen(*more):
    """Records focus, showing and window events, and the further kinds given (e.g. "focus:")."""
    for kind in ("object:state-changed:focused", "object:state-changed:showing", "window:activate") + more:
        pyatspi.Registry.registerEventListener(_on_event, kind)


def key(combo, settle=0.4):
    subprocess.run(["xdotool", "key", combo], check=False, timeout=10)
    pump(settle)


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


def wait_for(pred, seconds=12.0):
    """Polls pred until it gives a true value or the time is up; returns its last value."""
    deadline = time.time() + seconds
    while time.time() < deadline:
        try:
            value = pred()
        except Exception:  # the tree changed under us: ask again
            value = None
        if value:
            return value
        pump(0.2)
    try:
        return pred()
    except Exception:
        return None


def find_app(pid, seconds=40):
    def found():
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.get_process_id() == pid and app.childCount > 0:
                if any(showing(app.getChildAtIndex(j)) for j in range(app.childCount)):
                    return app
        return None
    return wait_for(found, seconds)


def focused_objects(app):
    out = []
    for o in walk(app, only_showing=False):
        try:
            if o.getState().contains(pyatspi.STATE_FOCUSED):
                out.append(o)
        except Exception:
            pass
    return out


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
    if obj is None:
        return "nothing (or more than one object) focused"
    return "%s '%s'" % (obj.getRoleName(), obj.name)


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


def tree_problems(root):
    problems = []
    for o in walk(root):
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


def misplaced(obj):
    """Why a reader would take obj for a stale object (its parent does not hold it at its index), or ""."""
    try:
        index = obj.getIndexInParent()
        parent = obj.parent
        if parent is None or index < 0 or parent.getChildAtIndex(index) != obj:
            return "%s is child %d of %s" % (describe(obj), index, describe(parent) if parent else "nothing")
    except Exception as e:
        return "%s: %s" % (describe(obj), e)
    return ""


def notifications_since(mark):
    return [e[2] for e in events[mark:] if e[0].startswith("object:state-changed:showing") and e[3] == 1
            and e[1] == pyatspi.ROLE_NOTIFICATION]


def in_list(obj, list_name=None):
    """The list the object is in, when it is in one (named list_name, if given)."""
    while obj is not None:
        if obj.getRole() == pyatspi.ROLE_LIST:
            return obj if list_name is None or obj.name == list_name else None
        obj = obj.parent
    return None


def dump(root, only_showing=True):
    """The tree as lines, for a failure's message and for people trying a screen."""
    lines = []

    def rec(o, depth):
        if o is None or depth > 40 or (only_showing and depth > 0 and not showing(o)):
            return
        lines.append("%s%s '%s' [%s]" % ("  " * depth, o.getRoleName(), o.name or "", o.description or ""))
        for i in range(o.childCount):
            try:
                rec(o.getChildAtIndex(i), depth + 1)
            except Exception:
                pass
    rec(root, 0)
    return lines
