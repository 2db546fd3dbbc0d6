#!/usr/bin/env python3
"""Reads the brailler tab of the running kltandem (started with --simulator) from outside, as a
screen reader does, through AT-SPI: Ctrl+3 says the tab, every control of the status screen is
named with its role, Connect... opens the picker whose rows are read with text and detail,
connecting is announced, and the status rows are read with label and value.
Each failed check is printed; the exit status is the number of failures (0: all well).
Every wait polls and is bounded, so a loaded machine only makes it slower.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from atspi_support import (check, describe, dump, find_app, finish, focus_path_problems, focused,  # noqa: E402
                           events, in_list, key, listen, misplaced, notifications_since, path_of, pyatspi,
                           tree_problems, wait_for, walk)

STATUS = "Kelbourne Brailler"
PICKER = "Select Kelbourne Bluetooth device"
# The virtual brailler's identity (its default settings).
BRAILLER_ROW = "Scribe A1B2C3D4"
SERIAL = "A1B2C3D4"

listen()
app = find_app(int(sys.argv[1]))
if not check(app is not None, "the application is on the AT-SPI bus"):
    finish()
wait_for(lambda: focused(app), 10)


def named(role):
    return [o.name or "" for o in walk(app) if o.getRole() == role]


def status_rows():
    lists = [o for o in walk(app) if o.getRole() == pyatspi.ROLE_LIST and o.name == STATUS]
    # Every row, also those scrolled out of sight: a screen reader reaches them with the arrows.
    return [o.name or "" for o in walk(lists[0], only_showing=False) if o.getRole() == pyatspi.ROLE_LIST_ITEM] if lists else []


def focus_to(pred, keyname, presses=8):
    """Presses the key until the focused object satisfies pred; the object, or None."""
    for _ in range(presses):
        f = wait_for(lambda: focused(app), 3)
        if f is not None and pred(f):
            return f
        key(keyname)
    f = wait_for(lambda: focused(app), 3)
    return f if f is not None and pred(f) else None


# Ctrl+3 says the tab and puts the keyboard in the status screen's list.
mark = len(events)
key("ctrl+3")
said = wait_for(lambda: notifications_since(mark), 10) or []
check("Kelbourne, tab 3 of 3" in said, "Ctrl+3 announces the brailler tab: %s" % said)
f = wait_for(lambda: focused(app) if in_list(focused(app), STATUS) else None, 10)
check(f is not None, "Ctrl+3 puts focus in the status list: %s" % describe(focused(app)))
problems = focus_path_problems(app)
check(not problems, "nothing unnamed in the focus path: %s %s" % (problems, path_of(f) if f else ""))

# Every control is named, with its role.
problems = tree_problems(app)
check(not problems, "the status screen: every control is named: %s" % problems)
check("Connect..." in named(pyatspi.ROLE_PUSH_BUTTON), "Connect... is a named push button: %s"
      % named(pyatspi.ROLE_PUSH_BUTTON))
rows = status_rows()
check(len(rows) >= 10 and all(r.strip() for r in rows), "every status row is a named list item: %s" % rows)
check(any(r == "State: Disconnected" for r in rows), "the state row says its label and value: %s" % rows)
check(not [r for r in rows if r.endswith(":")], "no row says its label alone while disconnected: %s" % rows)

# Connect... opens the picker; the braillers found are list items read with name and serial.
f = focus_to(lambda o: o.getRole() == pyatspi.ROLE_PUSH_BUTTON and o.name == "Connect...", "Tab")
if not check(f is not None, "Tab reaches Connect...: %s" % describe(focused(app))):
    print("\n".join(dump(app)))
    finish()
# The braillers list above the status rows is the stop before them, where a reader finds it in the tree.
f = focus_to(lambda o: in_list(o, "Braillers") is not None, "shift+Tab", 3)
check(f is not None, "Shift+Tab goes back to the braillers list: %s" % describe(focused(app)))
check(f is not None and not misplaced(f), "its row is where its list says: %s" % (misplaced(f) if f else ""))
list_ = in_list(f) if f else None
check(list_ is not None and not misplaced(list_), "the list is where its parent says: %s"
      % (misplaced(list_) if list_ else ""))
f = focus_to(lambda o: o.getRole() == pyatspi.ROLE_PUSH_BUTTON and o.name == "Connect...", "Tab", 3)
check(f is not None, "Tab goes on to Connect...: %s" % describe(focused(app)))
key("space")
picker = wait_for(lambda: [o for o in walk(app) if o.getRole() == pyatspi.ROLE_DIALOG and o.name == PICKER], 15)
check(bool(picker), "Connect... opens the picker, a dialog named after what it asks")
items = wait_for(lambda: [n for n in named(pyatspi.ROLE_LIST_ITEM) if n.startswith("Scribe")], 20) or []
check(BRAILLER_ROW in items, "a found brailler is a list item with its name and serial: %s" % items)
picker_rows = [o.name for o in walk(picker[0]) if o.getRole() == pyatspi.ROLE_LIST_ITEM] if picker else []
check(bool(picker_rows) and picker_rows[-1] == "Looking for braillers",
      "the waiting row comes last and says what happens: %s" % picker_rows)
lists = [o.name for o in walk(picker[0]) if o.getRole() == pyatspi.ROLE_LIST] if picker else []
check(lists and all(n.strip() and n != PICKER for n in lists),
      "the picker's list says what it holds, not the dialog's question again: %s" % lists)
problems = tree_problems(picker[0]) if picker else ["no picker"]
check(not problems, "the picker: every control is named: %s" % problems)

# Choosing the brailler connects; the outcome is announced and its button has the keyboard.
f = focus_to(lambda o: o.name == BRAILLER_ROW, "Up")
check(f is not None and f.getRole() == pyatspi.ROLE_LIST_ITEM, "the arrow keys reach the brailler's row: %s"
      % describe(focused(app)))
mark = len(events)
key("Return")
# While it connects the keyboard is on the sheet, which a reader reads by its title.
# (The picker's list, going, may take it for an instant: a gone object a reader does not read.)
def focus_events():
    return [e[1:3] for e in events[mark:] if e[0].startswith("object:state-changed:focused") and e[3] == 1]


got = wait_for(lambda: focus_events() if (pyatspi.ROLE_DIALOG, "Connecting to Kelbourne") in focus_events() else None,
               10) or focus_events()
check((pyatspi.ROLE_DIALOG, "Connecting to Kelbourne") in got and all(n for r, n in got if r is not None),
      "the picker gone, the connecting sheet has the keyboard, nothing unnamed before it: %s" % got)
said = wait_for(lambda: [s for s in notifications_since(mark) if s == "Connected"], 40) or []
check(said == ["Connected"], "connecting announces Connected, once: %s" % notifications_since(mark))
f = wait_for(lambda: focused(app) if focused(app) is not None and focused(app).name == "Done" else None, 10)
check(f is not None and f.getRole() == pyatspi.ROLE_PUSH_BUTTON, "Done has the keyboard: %s" % describe(focused(app)))

# Done: the status rows are read with label and value.
key("Return")
rows = wait_for(lambda: status_rows() if "State: Connected" in status_rows() else None, 15) or status_rows()
check("State: Connected" in rows, "the state row reads Connected: %s" % rows)
check("Serial No.: " + SERIAL in rows, "the serial row reads its value: %s" % rows)
check("UEB: Off" in rows or "UEB: On" in rows, "the UEB row reads its switch's state: %s" % rows)
check(not [r for r in rows if r.endswith(":")], "no row says its label alone: %s" % rows)
for label in ("Model:", "Firmware:", "Language:", "Braille table:", "Mode:"):
    row = [r for r in rows if r.startswith(label)]
    check(bool(row) and row[0] != label and row[0][len(label):].strip(),
          "the %s row is read with its value: %s" % (label, row))
problems = tree_problems(app)
check(not problems, "the connected status screen: every control is named: %s" % problems)
toggles = [o for o in walk(app) if o.getRole() in (pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_TOGGLE_BUTTON)]
check(any("UEB" in (o.name or "") for o in toggles), "the UEB switch is a named toggle: %s"
      % [describe(o) for o in toggles])
check("Disconnect..." in named(pyatspi.ROLE_PUSH_BUTTON), "the button now says Disconnect...: %s"
      % named(pyatspi.ROLE_PUSH_BUTTON))
f = wait_for(lambda: focused(app), 5)
check(f is not None, "back on the status screen, one object has the keyboard: %s" % describe(f))

# The chat, from the Brailler menu's key: a line sent, then the conversation read back. Entering the
# list says its newest bubble, as the one object with the keyboard.
key("ctrl+t")
f = wait_for(lambda: focused(app) if focused(app) is not None and focused(app).name == "Message" else None, 10)
check(f is not None, "Ctrl+T opens the chat with the keyboard in its message field: %s" % describe(focused(app)))
key("H")
key("i")
key("Return")
wait_for(lambda: "You: Hi" in named(pyatspi.ROLE_LIST_ITEM), 10)
f = focus_to(lambda o: o.getRole() == pyatspi.ROLE_LIST_ITEM, "shift+Tab", 6)
check(f is not None and f.name == "You: Hi" and in_list(f, "Conversation") is not None,
      "entering the conversation says its newest bubble with who wrote it: %s" % describe(focused(app)))

finish()
