#!/usr/bin/env python3
"""Checks the code against the strings table.

Lists the keys the code looks up with a literal: every string literal inside the first argument of
localized(), localizedFormat() and localizedCount() (both branches of a ?: included, adjacent
literals joined). With --missing, prints those en.strings and en.stringsdict lack and exits 1 when
there are any. With --literals, prints the texts in screens/, app/ and platform/ui that reach a
person without the table (a literal with words handed straight to a title, label, button, alert,
accessible name or announcement) and exits 1 when there are any."""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
FOLDERS = ["screens", "app", "platform/ui", "device"]
CALL = re.compile(r"\blocalized(?:Format|Count)?\s*\(")
LITERAL = re.compile(r'"((?:\\.|[^"\\])*)"')


def first_argument(text, start):
    """The text of the call's first argument, from just after its "("."""
    depth, i, in_string = 0, start, False
    while i < len(text):
        c = text[i]
        if in_string:
            if c == "\\":
                i += 1
            elif c == '"':
                in_string = False
        elif c == '"':
            in_string = True
        elif c in "([{":
            depth += 1
        elif c in ")]}":
            if depth == 0:
                return text[start:i]
            depth -= 1
        elif c == "," and depth == 0:
            return text[start:i]
        i += 1
    return text[start:]


def unescape(s):
    return re.sub(r"\\(.)", lambda m: {"n": "\n", "t": "\t"}.get(m.group(1), m.group(1)), s)


def without_comments(text):
    """The code with its // and /* */ comments blanked, string literals kept."""
    return re.sub(r"'(?:\\.|[^'\\\n])'|\"(?:\\.|[^\"\\\n])*\"|//[^\n]*|/\*.*?\*/",
                  lambda m: m.group(0) if m.group(0)[0] in "'\"" else " ", text, flags=re.S)


def keys_in(text):
    text = without_comments(text)
    keys = set()
    for m in CALL.finditer(text):
        arg = first_argument(text, m.end())
        # Adjacent literals are one string; the branches of ?: are separate keys.
        for part in re.split(r"[?:](?=(?:[^\"]*\"[^\"]*\")*[^\"]*$)", arg):
            literals = LITERAL.findall(part)
            if literals:
                keys.add(unescape("".join(literals)))
    return keys


def used_keys():
    keys = set()
    for folder in FOLDERS:
        for path in sorted((ROOT / folder).rglob("*")):
            if path.suffix in (".cpp", ".h") and "testing" not in path.parts:
                keys |= keys_in(path.read_text(encoding="utf-8"))
    return keys


def catalogue_keys():
    strings = (ROOT / "platform/ui/strings/en.strings").read_text(encoding="utf-8")
    strings = re.sub(r"/\*.*?\*/", "", strings, flags=re.S)
    keys = {unescape(k) for k, _ in re.findall(r'"((?:\\.|[^"\\])*)"\s*=\s*"((?:\\.|[^"\\])*)"\s*;', strings)}
    plurals = (ROOT / "platform/ui/strings/en.stringsdict").read_text(encoding="utf-8")
    keys |= set(re.findall(r"<dict>\s*<!--[^>]*-->\s*<key>([^<]+)</key>|^  <key>([^<]+)</key>", plurals))
    keys = {k if isinstance(k, str) else (k[0] or k[1]) for k in keys}
    keys |= set(re.findall(r"^  <key>([^<]+)</key>", plurals, flags=re.M))
    return keys


# What shows or is said: a literal handed straight to one of these is a text without a translation.
SINKS = re.compile(
    r"\b(?:setTitle|setText|setDetailText|setAccessibleName|setAccessibleDescription|setPlaceholder|"
    r"setPlaceholderText|setToolTip|setWindowTitle|setStatusTip|announce|addAction|alertControllerWithTitle|"
    r"setMessage|showMessage|addRow|make_shared<(?:ui::)?(?:Button|Label|BarButtonItem|TextField|Switch)>)"
    r"\s*\(\s*(?:QString(?:::fromUtf8)?\s*\(\s*|QStringLiteral\s*\(\s*|std::string\s*\(\s*)?"
    r"\"((?:\\.|[^\"\\])*)\"")
LITERAL_FOLDERS = ["screens", "app", "platform/ui"]


def english_literals():
    found = []
    for folder in LITERAL_FOLDERS:
        for path in sorted((ROOT / folder).rglob("*.cpp")):
            if "testing" in path.parts:
                continue
            text = without_comments(path.read_text(encoding="utf-8"))
            for m in SINKS.finditer(text):
                if re.search(r"[A-Za-z]{2}", m.group(1)):
                    line = text.count("\n", 0, m.start()) + 1
                    found.append(f"{path.relative_to(ROOT)}:{line}: \"{m.group(1)}\"")
    return found


if __name__ == "__main__":
    if "--literals" in sys.argv:
        found = english_literals()
        for f in found:
            print(f)
        sys.exit(1 if found else 0)
    used = used_keys()
    if "--missing" in sys.argv:
        missing = sorted(used - catalogue_keys())
        for k in missing:
            print(k)
        sys.exit(1 if missing else 0)
    for k in sorted(used):
        print(k)
