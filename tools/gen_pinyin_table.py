#!/usr/bin/env python3
"""Writes pinyin/PinyinReadingTable.cpp: one pinyin syllable for every Han character U+4E00..U+9FA5.

The readings are the first kMandarin reading of Unihan_Readings.txt (Debian package unicode-data),
rewritten in the form the pinyin conversions use: lower-case letters without 'v', at most one tone
mark, placed where the incoming conversion puts it, so that every syllable survives a round trip.

  tools/gen_pinyin_table.py            regenerate the table
  tools/gen_pinyin_table.py --check    exit 1 if the committed table differs from a fresh one
"""

import argparse
import bz2
import gzip
import io
import os
import subprocess
import sys
import unicodedata
import zipfile

FIRST = 0x4E00
LAST = 0x9FA5
READINGS = "Unihan_Readings.txt"

# Rows the conversion's users and tests rely on, kept whatever the Unihan release says.
OVERRIDES = {
    0x4E00: "yī",
    0x4E2D: "zhōng",
    0x4EBA: "rén",
    0x4EEC: "men",
    0x4F60: "nǐ",
    0x597D: "hào",
    0x6587: "wén",
    0x7565: "lu:è",
    0x7EFF: "lù:",
    0x4E6C: "*",
    0x4E06: "ax",
    0x9FA5: "yù",
}

NO_READING = "*"
PLAIN_VOWELS = "aeiou"
TONE_VOWELS = {  # plain vowel -> tones 1..4, the conversions' tone vowel table
    "a": "āáǎà",
    "e": "ēéěè",
    "i": "īíǐì",
    "o": "ōóǒò",
    "u": "ūúǔù",
}
U_UMLAUT_TONES = {2: "ǘ", 3: "ǚ", 4: "ǜ"}
COMBINING_TONES = {"\u0304": 1, "\u0301": 2, "\u030C": 3, "\u0300": 4}
DIAERESIS = "\u0308"
WORD_STARTS = "\n\r "


def find_readings():
    """Unihan_Readings.txt as text, from the unicode-data package (plain, compressed or zipped)."""
    candidates = []
    for folder in ("/usr/share/unicode", "/usr/share/unicode-data", "/usr/share/unicode/ucd"):
        for name in (READINGS, READINGS + ".bz2", READINGS + ".gz", "Unihan.zip"):
            candidates.append(os.path.join(folder, name))
    try:
        listed = subprocess.run(["dpkg", "-L", "unicode-data"], capture_output=True, text=True).stdout
        names = ("Unihan_Readings", "Unihan.zip")
        candidates += [p for p in listed.split("\n") if os.path.basename(p).startswith(names)]
    except OSError:
        pass
    for path in candidates:
        if os.path.isfile(path):
            return path
    sys.exit("Unihan_Readings.txt not found: install the unicode-data package or pass --unihan")


def read_text(path):
    if path.endswith(".zip"):
        with zipfile.ZipFile(path) as archive:
            member = next(n for n in archive.namelist() if os.path.basename(n) == READINGS)
            return archive.read(member).decode("utf-8")
    opener = bz2.open if path.endswith(".bz2") else gzip.open if path.endswith(".gz") else open
    with opener(path, "rb") as f:
        return f.read().decode("utf-8")


def first_readings(text):
    readings = {}
    for line in io.StringIO(text):
        if not line.startswith("U+"):
            continue
        code, field, value = line.rstrip("\n").split("\t", 2)
        if field == "kMandarin":
            cp = int(code[2:], 16)
            if FIRST <= cp <= LAST:
                readings[cp] = value.split()[0]
    return readings


def place_tone(plain):
    """Index of the vowel that takes the tone, as the incoming conversion scans: None if none."""
    for p in range(len(plain) - 1, -1, -1):
        c = plain[p]
        if c not in PLAIN_VOWELS:
            continue
        at_word_start = p < 2 or plain[p - 2] in WORD_STARTS
        before = plain[p - 1] if p > 0 else ""
        if c in "io" and before == "a" and not at_word_start:
            return p - 1
        if c == "u" and before == "o" and not at_word_start:
            return p - 1
        return p
    return None


def normalise(reading, stats):
    """The reading in the table's form: letters, 'ü' and at most one tone vowel, re-placed."""
    tone = 0
    letters = []
    for c in unicodedata.normalize("NFD", reading.lower()):
        if c in COMBINING_TONES:
            if tone:
                raise ValueError("two tone marks")
            tone = COMBINING_TONES[c]
        elif c == DIAERESIS:
            if not letters or letters[-1] != "u":
                raise ValueError("diaeresis not on u")
            letters[-1] = "ü"
        elif "a" <= c <= "z" and c != "v":
            letters.append(c)
        else:
            raise ValueError("unexpected character U+%04X" % ord(c))
    if not letters:
        raise ValueError("empty reading")
    plain = "".join(letters)
    syllable = plain
    if tone:
        p = place_tone(plain)
        if p is not None:
            syllable = plain[:p] + TONE_VOWELS[plain[p]][tone - 1] + plain[p + 1 :]
        elif "ü" in plain and tone in U_UMLAUT_TONES:
            syllable = plain.replace("ü", U_UMLAUT_TONES[tone])
        elif "ü" not in plain:
            # A syllabic nasal ("ń", "ḿ"): no vowel can carry the tone, so it is written neutral.
            stats["toneless"].append(reading)
        else:
            raise ValueError("no form for this ü syllable")
    check_form(syllable)
    return syllable


def check_form(s):
    """The forms the conversions and the table's test accept; anything else stops the generator."""
    marked = "".join(TONE_VOWELS.values()) + "".join(U_UMLAUT_TONES.values())
    if not 1 <= len(s) <= 6:
        raise ValueError("length %d" % len(s))
    if sum(1 for c in s if c in marked) > 1:
        raise ValueError("more than one tone mark")
    for i, c in enumerate(s):
        if c == "ü" and (i + 1 >= len(s) or s[i + 1] not in TONE_VOWELS["e"]):
            raise ValueError("ü not followed by a tone-marked e")
        if c == ":" and (i == 0 or s[i - 1] not in "u" + TONE_VOWELS["u"]):
            raise ValueError("':' not after u")
        if not ("a" <= c <= "z" and c != "v" or c in marked or c in "ü:"):
            raise ValueError("unexpected character U+%04X" % ord(c))


def build_table(readings):
    stats = {"toneless": [], "missing": 0}
    entries = []
    for cp in range(FIRST, LAST + 1):
        if cp in OVERRIDES:
            if OVERRIDES[cp] != NO_READING:
                check_form(OVERRIDES[cp])
            entries.append(OVERRIDES[cp])
        elif cp in readings:
            try:
                entries.append(normalise(readings[cp], stats))
            except ValueError as e:
                sys.exit("U+%04X %s: %s" % (cp, readings[cp], e))
        else:
            stats["missing"] += 1
            entries.append(NO_READING)
    return entries, stats


def render(entries, source_name):
    pool = sorted(set(entries))
    offsets = {}
    at = 0
    for s in pool:
        offsets[s] = at
        at += len(s) + 1
    neutral = sum(1 for s in pool if not any(c in "".join(TONE_VOWELS.values()) + "ǘǚǜ" for c in s))

    lines = [
        "// Generated by tools/gen_pinyin_table.py from %s (kMandarin, first reading). Do not edit;" % source_name,
        "// run the generator again instead.",
        "// %d entries, %d distinct syllables (%d without a tone mark), %d pool units."
        % (len(entries), len(pool), neutral, at),
        "",
        '#include "pinyin/PinyinReadingTable.h"',
        "",
        "namespace klt {",
        "namespace {",
        "",
        "// Every syllable once, each followed by its terminating zero.",
        "constexpr char32_t kPool[] = {",
    ]
    for s in pool:
        units = ", ".join("0x%04X" % ord(c) for c in s)
        lines.append("    %s, 0, // %s" % (units, s))
    lines += [
        "};",
        "static_assert(sizeof(kPool) / sizeof(kPool[0]) == %d);" % at,
        "",
        "} // namespace",
        "",
        "const char32_t* const pinyinReadingTable[pinyinReadingTableSize] = {",
    ]
    per_line = 8
    for i in range(0, len(entries), per_line):
        row = entries[i : i + per_line]
        refs = " ".join("kPool + %d," % offsets[s] for s in row)
        lines.append("    %s // U+%04X %s" % (refs, FIRST + i, " ".join(row)))
    lines += ["};", "", "} // namespace klt", ""]
    return "\n".join(lines), len(pool), neutral


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--unihan", help="Unihan_Readings.txt (also .bz2, .gz, or Unihan.zip)")
    parser.add_argument("--output", default=os.path.join(root, "pinyin", "PinyinReadingTable.cpp"))
    parser.add_argument("--check", action="store_true", help="compare with --output instead of writing it")
    args = parser.parse_args()

    source = args.unihan or find_readings()
    entries, stats = build_table(first_readings(read_text(source)))
    text, distinct, neutral = render(entries, READINGS)
    data = text.encode("utf-8")

    if args.check:
        with open(args.output, "rb") as f:
            same = f.read() == data
        print("%s: %s" % (args.output, "up to date" if same else "DIFFERS from a fresh table"))
        return 0 if same else 1

    with open(args.output, "wb") as f:
        f.write(data)
    print(
        "%s: %d entries, %d distinct syllable strings (%d neutral), %d without a reading, "
        "%d tone marks dropped on syllabic nasals (%s)"
        % (args.output, len(entries), distinct, neutral, entries.count(NO_READING),
           len(stats["toneless"]), " ".join(stats["toneless"]))
    )
    return 0


if __name__ == "__main__":
    sys.exit(main())
