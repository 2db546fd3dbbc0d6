#!/usr/bin/env python3
"""Reads kltandem from outside through AT-SPI as a French or an Arabic teacher's screen reader does:
the names of the tabs, the menus and the rows in the desktop's language (LANG), the tree with every
control named, and, for Arabic, a window laid out right to left.
Usage: atspi_language_checks.py APP_PID (the language from LANG, as the application took it).
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from atspi_support import check, find_app, finish, pump, pyatspi, showing, tree_problems, walk  # noqa: E402

APP_PID = int(sys.argv[1])
LANGUAGE = os.environ.get("LANG", "")[:2]

EXPECTED = {
    "fr": {"tabs": ["Utilisateurs actifs", "Utilisateurs archivés", "Kelbourne"],
           "menus": ["Fichier", "Édition", "Affichage", "Aide"], "add": "Ajouter"},
    "ar": {"tabs": ["المستخدمون النشطون", "المستخدمون المؤرشفون", "Kelbourne"],
           "menus": ["ملف", "تحرير", "عرض", "مساعدة"], "add": "إضافة"},
}


def x_of(obj):
    return obj.queryComponent().getExtents(pyatspi.DESKTOP_COORDS).x


expected = EXPECTED.get(LANGUAGE)
if not check(expected is not None, "the checks know the language of LANG=%s" % os.environ.get("LANG")):
    finish()
app = find_app(APP_PID, 90)
if not check(app is not None, "the application is on the AT-SPI bus"):
    finish()
pump(2.0)
frame = next((app.getChildAtIndex(i) for i in range(app.childCount)
              if app.getChildAtIndex(i) is not None and showing(app.getChildAtIndex(i))), None)
if not check(frame is not None, "the main window shows"):
    finish()

tabs = [o for o in walk(frame) if o.getRole() == pyatspi.ROLE_PAGE_TAB]
tab_names = [t.name for t in tabs]
check(tab_names[:3] == expected["tabs"], "the tabs are named in the language: %s" % tab_names)
menu_bar = next((o for o in walk(frame) if o.getRole() == pyatspi.ROLE_MENU_BAR), None)
menu_objs = [menu_bar.getChildAtIndex(i) for i in range(menu_bar.childCount)] if menu_bar else []
menus = [(m.name or "").replace("&", "") for m in menu_objs if m is not None]
check(all(m in menus for m in expected["menus"]), "the menus are named in the language: %s" % menus)
texts = [o.name for o in walk(frame)]
check(expected["add"] in texts, "the users screen's Add button is named \"%s\"" % expected["add"])
check(not any(t in ("Active Users", "Archived Users", "File", "Edit", "Help") for t in texts),
      "no English name is left among: %s" % [t for t in texts if t][:30])
problems = tree_problems(app)
check(not problems, "every control is named and has its role: %s" % problems)

if LANGUAGE == "ar":
    # Right to left: the first tab stands right of the second, the first menu right of the next.
    check(len(tabs) >= 2 and x_of(tabs[0]) > x_of(tabs[1]),
          "the tabs run right to left: %s" % [(t.name, x_of(t)) for t in tabs[:3]])
    check(len(menu_objs) >= 2 and x_of(menu_objs[0]) > x_of(menu_objs[1]),
          "the menu bar runs right to left: %s" % [(m.name, x_of(m)) for m in menu_objs[:3]])
else:
    check(len(tabs) >= 2 and x_of(tabs[0]) < x_of(tabs[1]), "the tabs run left to right")
finish()
