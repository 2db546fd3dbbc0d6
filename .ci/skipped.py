#!/usr/bin/env python3
"""Prints how many tests ctest skipped and why, from its log of the last run.

Usage: skipped.py BUILD_DIR CTEST_OUTPUT
ctest's own output names the skipped tests ("N - name (Skipped)"); its log holds what each printed.
A GoogleTest case says why after "Skipped" (GTEST_SKIP() << why); a script test prints "SKIP: why".
"""
import re
import sys
from collections import Counter
from pathlib import Path


def blocks(log):
    """(name, output, rest) of each test in LastTest.log."""
    for m in re.finditer(r'^\d+/\d+ Test: (.+?)\n(.*?)^"\1" end time', log, re.S | re.M):
        name, body = m.group(1), m.group(2)
        out = body.split("Output:\n", 1)[-1].split("<end of output>", 1)[0]
        yield name, out, body.split("<end of output>", 1)[-1]


def reason(output):
    lines = output.splitlines()
    for i, line in enumerate(lines):
        if line.startswith("SKIP: "):
            return line[6:].strip()
        if line.endswith(": Skipped"):
            why = []
            for nxt in lines[i + 1:]:
                if nxt.startswith("[  SKIPPED ]"):
                    break
                why.append(nxt.strip())
            return " ".join(w for w in why if w) or "no reason given"
    return "no reason given"


def main():
    log_path = Path(sys.argv[1]) / "Testing" / "Temporary" / "LastTest.log"
    names = re.findall(r"^\s*\d+ - (.+?) \(Skipped\)$", Path(sys.argv[2]).read_text(errors="replace"), re.M)
    outputs = {}
    if log_path.exists():
        outputs = {name: out for name, out, _ in blocks(log_path.read_text(errors="replace"))}
    skipped = [(name, reason(outputs.get(name, ""))) for name in names]
    text = Path(sys.argv[2]).read_text(errors="replace")
    ran = re.search(r"tests passed, (\d+) tests? failed out of (\d+)", text)
    print(f"skipped: {len(skipped)} test(s)")
    for why, n in Counter(w for _, w in skipped).most_common():
        shown = [t for t, w in skipped if w == why]
        listed = ", ".join(shown[:3]) + (f" and {len(shown) - 3} more" if len(shown) > 3 else "")
        print(f"  {n} because {why}: {listed}")
    if ran:
        failed, total = int(ran.group(1)), int(ran.group(2))
        print(f"ctest: {total - failed - len(skipped)} passed, {failed} failed, {len(skipped)} skipped")
    return 0


if __name__ == "__main__":
    sys.exit(main())
