#!/usr/bin/env python3
"""Writes the status vector's slots from one list into both sides that use them.

The processor fills the vector after every block and the page reads it by
position (the "viz" array of a "tick" message), so both name the slots alike:
  plugin/Source/shared/RwkStatusSlots.h  (rwk::StatusSlot, the whole file)
  page/js/core.js                        (STATUS, the lines between the markers)

Usage:
  python3 tools/gen_status.py            write both into the repository
  python3 tools/gen_status.py --check    fail when a committed copy differs
"""

import argparse
import os
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
CPP_PATH = os.path.join("plugin", "Source", "shared", "RwkStatusSlots.h")
JS_PATH = os.path.join("page", "js", "core.js")
HEADER = "generated with: python3 tools/gen_status.py"
JS_BEGIN = "  // " + HEADER + " (up to the end marker)"
JS_END = "  // end of the generated lines"

# (page name, C++ name, meaning), in slot order.
SLOTS = [
    ("hits", "STATUS_HITS", "hits sounding"),
    ("modes", "STATUS_MODES", "ring modes sounding"),
    ("note", "STATUS_NOTE", "the last note played"),
    ("load", "STATUS_LOAD", "processing load (the editor sends the processor's own)"),
    ("hit", "STATUS_HIT", "the last fitted hit, an index into its set"),
    ("mute", "STATUS_MUTE", "the amount of the second kind of hit"),
    ("drum", "STATUS_DRUM", "the last instrument"),
    ("spare", "STATUS_SPARE", "always 0"),
]


def cpp_text():
    entries = ["    %s = %d," % (c, i) for i, (_, c, _) in enumerate(SLOTS)]
    width = max(len(e) for e in entries) + 1
    lines = ["// " + HEADER,
             "#pragma once",
             "",
             "// The slots of the status vector that the processor fills after every block",
             "// and the page reads by position (\"viz\" in the \"tick\" message); the page's",
             "// STATUS in page/js/core.js comes from the same list.",
             "namespace rwk",
             "{",
             "enum StatusSlot : int",
             "{"]
    for entry, (_, _, meaning) in zip(entries, SLOTS):
        lines.append(entry.ljust(width) + "// " + meaning)
    lines += ["    STATUS_SIZE",
              "};",
              "} // namespace rwk"]
    return "\n".join(lines) + "\n"


def js_lines():
    body = ", ".join("%s: %d" % (p, i) for i, (p, _, _) in enumerate(SLOTS))
    return [JS_BEGIN,
            "  // The status vector's slots (\"viz\" in a \"tick\"), as the processor fills them.",
            "  var STATUS = { " + body + " };",
            JS_END]


def js_text(old):
    lines = old.split("\n")
    try:
        a = lines.index(JS_BEGIN)
        b = lines.index(JS_END, a)
    except ValueError:
        sys.exit("%s: the generated lines' markers are missing" % JS_PATH)
    return "\n".join(lines[:a] + js_lines() + lines[b + 1:])


def read(rel):
    with open(os.path.join(ROOT, rel), encoding="utf-8") as fh:
        return fh.read()


def main():
    ap = argparse.ArgumentParser(description="Writes the status vector's slots.")
    ap.add_argument("--check", action="store_true", help="compare with the committed files")
    args = ap.parse_args()

    wanted = {CPP_PATH: cpp_text(), JS_PATH: js_text(read(JS_PATH))}
    if args.check:
        differ = [rel for rel, text in wanted.items() if read(rel) != text]
        for rel in differ:
            print("differs from the generator's output: " + rel)
        return 1 if differ else 0
    for rel, text in wanted.items():
        with open(os.path.join(ROOT, rel), "w", encoding="utf-8") as fh:
            fh.write(text)
    print("wrote %s and %s" % (CPP_PATH, JS_PATH))
    return 0


if __name__ == "__main__":
    sys.exit(main())
