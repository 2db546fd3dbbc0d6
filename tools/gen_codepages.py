#!/usr/bin/env python3
"""Generates platform/text/CodePageTables.cpp: the Windows code pages 1250, 1252, 1253 and 1256 in
both directions, with the lossy fallback folded into the encoding tables.

The byte-to-character tables come from Python's codecs (built from the published mapping files);
the check below compares them with glibc's iconv where it is installed. Run once and commit the
output:

    python3 tools/gen_codepages.py > platform/text/CodePageTables.cpp

Encoding table per page: every code point of the Basic Multilingual Plane maps to one byte, either
the page's own byte for it, a close character's byte, or '?'. It is stored as 256 rows of 256 bytes,
with rows that are all '?' shared, plus a short sorted list for code points above U+FFFF.
"""

import codecs
import itertools
import shutil
import subprocess
import sys
import unicodedata

PAGES = [("Windows1250", "cp1250", "windows-1250"),
         ("Windows1252", "cp1252", "windows-1252"),
         ("Windows1253", "cp1253", "windows-1253"),
         ("Windows1256", "cp1256", "windows-1256")]

REPLACEMENT = 0xFFFD
QUESTION = ord("?")

# Close characters that Unicode decomposition does not give: candidates in order of preference.
MANUAL = {
    # quotes and primes
    0x2018: "'", 0x2019: "'", 0x201A: ",", 0x201B: "\u2019'", 0x201C: '"', 0x201D: '"',
    0x201E: '"', 0x201F: '\u201d"', 0x2032: "'", 0x2033: '"', 0x2035: "'", 0x2036: '"',
    0x2039: "<", 0x203A: ">", 0x00AB: '"', 0x00BB: '"', 0x02B9: "'", 0x02BA: '"', 0x02BC: "'",
    0x02C8: "'", 0x300C: '"', 0x300D: '"', 0x300E: '"', 0x300F: '"',
    # dashes, hyphens, minus, bullets
    0x2010: "-", 0x2011: "-", 0x2012: "\u2013-", 0x2013: "-", 0x2014: "-", 0x2015: "\u2014-",
    0x2212: "-", 0x2043: "-", 0x2022: "*", 0x2023: "\u2022*", 0x2027: "\u00b7.", 0x2024: ".",
    0x2026: ".", 0x2215: "/", 0x2044: "/", 0x2217: "*", 0x2216: "\\", 0x2223: "|",
    # CJK punctuation the brailler can only approximate
    0x3001: ",", 0x3002: ".", 0x3008: "<", 0x3009: ">", 0x300A: "\u00ab\"", 0x300B: "\u00bb\"",
    0x3010: "[", 0x3011: "]", 0x301C: "~",
    # letters with a stroke or without a decomposition
    0x0141: "L", 0x0142: "l", 0x0110: "D", 0x0111: "d", 0x0126: "H", 0x0127: "h", 0x0131: "i",
    0x0166: "T", 0x0167: "t", 0x00D8: "O", 0x00F8: "o", 0x0180: "b", 0x0197: "I", 0x0268: "i",
    0x0192: "f", 0x00D0: "D", 0x00F0: "d", 0x0191: "F", 0x01B5: "Z", 0x01B6: "z",
    # Persian letters written with the Arabic ones
    0x06CC: "\u064a", 0x06A9: "\u0643", 0x06C0: "\u0647", 0x06D5: "\u0647",
}


def page_maps(codec):
    decode = []
    for b in range(256):
        try:
            s = bytes([b]).decode(codec)
            decode.append(ord(s) if len(s) == 1 else REPLACEMENT)
        except UnicodeDecodeError:
            decode.append(REPLACEMENT)
    encode = {cp: b for b, cp in enumerate(decode) if cp != REPLACEMENT}
    return decode, encode


def check_with_iconv(codec, decode):
    if not shutil.which("iconv"):
        return
    for b, cp in enumerate(decode):
        run = subprocess.run(["iconv", "-f", codec.upper(), "-t", "UTF-32BE"], input=bytes([b]),
                             capture_output=True)
        got = int.from_bytes(run.stdout, "big") if run.returncode == 0 and len(run.stdout) == 4 \
            else REPLACEMENT
        if got != cp and not (cp == REPLACEMENT and 0x80 <= got <= 0x9F):
            sys.exit(f"{codec}: byte {b:02X} is U+{cp:04X} here but U+{got:04X} in iconv")


def candidates(cp):
    """Close characters for cp, best first."""
    ch = chr(cp)
    out = []
    # The letter with fewer of its marks: keep as many marks as the page can show.
    nfd = unicodedata.normalize("NFD", ch)
    if len(nfd) > 1 and not unicodedata.combining(nfd[0]):
        base, marks = nfd[0], nfd[1:]
        for keep in range(len(marks) - 1, -1, -1):
            for kept in itertools.combinations(marks, keep):
                out.append(unicodedata.normalize("NFC", base + "".join(kept)))
    # Compatibility forms: fullwidth letters, presentation forms, spaces, mathematical letters.
    nfkd = unicodedata.normalize("NFKD", ch)
    if nfkd != ch:
        stripped = "".join(c for c in nfkd if not unicodedata.combining(c))
        out += [unicodedata.normalize("NFC", nfkd), stripped]
        if len(stripped) == 1:
            out += candidates(ord(stripped)) if ord(stripped) != cp else []
    if cp in MANUAL:
        for c in MANUAL[cp]:
            out.append(c)
            out += candidates(ord(c)) if ord(c) != cp else []
    if unicodedata.category(ch) == "Nd":
        out.append(str(unicodedata.decimal(ch)))
    return [c for c in out if len(c) == 1]


def lossy_byte(cp, encode, reverse):
    if cp in encode:
        return encode[cp]
    if 0xD800 <= cp <= 0xDFFF:
        return QUESTION
    for c in candidates(cp):
        if ord(c) in encode:
            return encode[ord(c)]
    # A page character that decomposes to this one (micro sign for mu, spacing accents for
    # combining marks).
    if cp in reverse:
        return reverse[cp]
    return QUESTION


def reverse_map(encode):
    rev = {}
    for cp, b in sorted(encode.items()):
        k = unicodedata.normalize("NFKD", chr(cp))
        if k.startswith(" ") and len(k) == 2 and unicodedata.combining(k[1]):
            k = k[1]
        if len(k) == 1 and ord(k) not in encode:
            rev.setdefault(ord(k), b)
    return rev


def c_array(values, fmt, per_line):
    lines = []
    for i in range(0, len(values), per_line):
        lines.append("    " + ", ".join(fmt(v) for v in values[i:i + per_line]) + ",")
    return "\n".join(lines)


def main():
    print("// Generated by tools/gen_codepages.py; do not edit. Regenerate with")
    print("//   python3 tools/gen_codepages.py > platform/text/CodePageTables.cpp")
    checked = ", checked against iconv" if shutil.which("iconv") else ""
    print(f"// Sources: Python {sys.version_info.major}.{sys.version_info.minor} codecs{checked};"
          f" Unicode {unicodedata.unidata_version} decompositions.")
    print('#include "platform/text/CodePageTables.h"')
    print()
    print("// clang-format off")
    print("namespace klt::text::detail {")
    print("namespace {")
    print()
    tables = []
    for ident, codec, name in PAGES:
        decode, encode = page_maps(codec)
        check_with_iconv(codec, decode)
        reverse = reverse_map(encode)
        rows = []          # distinct rows; row 0 is all '?'
        row_ids = {tuple([QUESTION] * 256): 0}
        rows.append([QUESTION] * 256)
        index = []
        for hi in range(256):
            row = tuple(lossy_byte((hi << 8) | lo, encode, reverse) for lo in range(256))
            if row not in row_ids:
                row_ids[row] = len(rows)
                rows.append(list(row))
            index.append(row_ids[row])
        assert len(rows) < 256
        supplementary = []
        for cp in range(0x10000, 0x110000):
            b = lossy_byte(cp, encode, reverse)
            if b != QUESTION or cp == QUESTION:
                supplementary.append((cp << 8) | b)
        print(f"// {name}")
        print(f"constexpr char16_t k{ident}Decode[256] = {{")
        print(c_array(decode, lambda v: f"0x{v:04X}", 12))
        print("};")
        print(f"constexpr std::uint8_t k{ident}RowIndex[256] = {{")
        print(c_array(index, lambda v: f"{v}", 24))
        print("};")
        print(f"constexpr std::uint8_t k{ident}Rows[{len(rows)}][256] = {{")
        for r in rows:
            print("  {")
            print(c_array(r, lambda v: f"0x{v:02X}", 16))
            print("  },")
        print("};")
        print(f"constexpr std::uint32_t k{ident}Supplementary[{max(1, len(supplementary))}] = {{")
        print(c_array(supplementary or [0], lambda v: f"0x{v:08X}", 8))
        print("};")
        print()
        tables.append((ident, name, len(supplementary)))
    print("} // namespace")
    print()
    for ident, name, nsupp in tables:
        print(f"const CodePageTable k{ident}Table = {{k{ident}Decode, k{ident}RowIndex, k{ident}Rows,")
        print(f"                                      k{ident}Supplementary, {nsupp}, \"{name}\"}};")
    print()
    print("} // namespace klt::text::detail")
    print("// clang-format on")


if __name__ == "__main__":
    main()
