#!/usr/bin/env python3
"""Generates Rattlewick's measured-instrument table.

One description (the package tools/table) produces both copies of the table:
  plugin/Source/engine/RwkTableData.cpp  (the engine's constant arrays, rwk::TABLE_SETS)
  page/js/table.js                       (RWK_TABLE, the page's copy with the same values)

Usage:
  python3 tools/gen_table.py              write both files into the repository
  python3 tools/gen_table.py --out DIR    write them under DIR (same relative paths)
  python3 tools/gen_table.py --check      generate into a temporary folder and fail
                                          when the committed files differ

Standard library only and fully deterministic: every random choice comes from a
counter-based generator keyed by set, hit and purpose, never from the clock.  The
barrel and tiny sets come from a modal fit of recorded hand drums, kept in
tools/table/fitted.json (tools/table/fit_recordings.py writes it from the General
MIDI sound font; the generator does not need the font); the frame drum from the
physics of an air-loaded head, balanced by figures of recorded large drums
(tools/table/frame.py, frame_reference.json from fit_frame_reference.py), and the
finger cymbals from physics and published figures (cymbal.py says where each
number comes from).

Each hit, rendered alone at 48 kHz as the engine renders it, must come within 1 dB
of its db with the noise of several seeds, and its join from strike to ring may
change the hit by at most 6 dB in any 5 ms window from 45 to 75 ms (against the
same modes sounding on without a join).
"""

import argparse
import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from table.build import check_facts, build  # noqa: E402
from table.calibrate import expected_level, join_change  # noqa: E402
from table.facts import JOIN_LIMIT, LEVEL_LIMIT, SET_NAMES  # noqa: E402
from table.render import SEEDS, levels_of, render_exact  # noqa: E402
from table.writers import CPP_PATH, JS_PATH, write_files  # noqa: E402

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))


def confirm(hits):
    """Per hit: expected level error, worst rendered error, worst rendered join step."""
    rows = []
    for s in SET_NAMES:
        for h in hits[s]:
            werr = max(abs(levels_of(render_exact(h, seed))[0] - h.db) for seed in SEEDS)
            js = join_change(h)
            rows.append((h, expected_level(h) - h.db - h.offset, werr, js, js))
    return rows


def main():
    ap = argparse.ArgumentParser(description="Generates the measured-instrument table.")
    ap.add_argument("--out", help="write the files under this folder instead of the repository")
    ap.add_argument("--check", action="store_true",
                    help="generate into a temporary folder and compare with the committed files")
    ap.add_argument("--quiet", action="store_true", help="print only the summary")
    args = ap.parse_args()
    t0 = time.time()

    def log(msg):
        if not args.quiet:
            print("%6.1f s  %s" % (time.time() - t0, msg), flush=True)

    hits = build(log)
    check_facts(hits)
    log("all stated facts hold")
    rows = confirm(hits)
    bad = [r for r in rows if abs(r[1]) > LEVEL_LIMIT or r[2] > LEVEL_LIMIT or r[3] > JOIN_LIMIT or r[4] > JOIN_LIMIT]
    if not args.quiet:
        for h, e, we, js, wjs in rows:
            print("  %-6s %2d %s db %7.2f  level error %+6.3f (rendered worst %5.3f)  join step %4.2f (rendered worst %4.2f)"
                  % (h.set, h.index, "o" if h.open else "d", h.db, e, we, js, wjs))
    for s in SET_NAMES:
        rs = [r for r in rows if r[0].set == s]
        print("%-6s worst level error %.3f dB expected, %.3f dB rendered; worst join step %.2f dB expected, %.2f dB rendered"
              % (s, max(abs(r[1]) for r in rs), max(r[2] for r in rs), max(r[3] for r in rs), max(r[4] for r in rs)))
    if bad:
        for h, e, we, js, wjs in bad:
            print("out of bounds: %s %d level %+.3f / %.3f join %.2f / %.2f" % (h.set, h.index, e, we, js, wjs))
        return 1

    if args.check:
        with tempfile.TemporaryDirectory() as tmp:
            write_files(tmp, hits)
            differ = []
            for rel in (CPP_PATH, JS_PATH):
                with open(os.path.join(tmp, rel), "rb") as fh:
                    new = fh.read()
                try:
                    with open(os.path.join(ROOT, rel), "rb") as fh:
                        old = fh.read()
                except OSError:
                    old = None
                if new != old:
                    differ.append(rel)
            for rel in differ:
                print("differs from the generator's output: " + rel)
            print("generated in %.1f s" % (time.time() - t0))
            return 1 if differ else 0
    root = args.out if args.out else ROOT
    write_files(root, hits)
    print("wrote %s and %s under %s in %.1f s" % (CPP_PATH, JS_PATH, root, time.time() - t0))
    return 0


if __name__ == "__main__":
    sys.exit(main())
