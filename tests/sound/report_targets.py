#!/usr/bin/python3
"""Every row of check_sound.py's limits, target by target: each instrument's and kind's value
(the worst case over the rates, tunings, table hits, velocities, the sweep and the round
robin, as check_sound measures it) beside its limit, and the values the recordings that the
row stands for read (compare_recordings.py's pairs). For the figures of a change: --json
keeps the values, --before sets an earlier run's kept values beside today's.

  report_targets.py [--source CHECKOUT | --render PROGRAM] [--jobs N] [--at RATE:TUNE:DTUNE ...]
                    [--json OUT] [--before JSON] [--no-recordings]
"""
import os
import sys

import check_sound as cs   # first: it brings up an interpreter with numpy
import compare_recordings as cr
import engine_render as er
import recordings as rc

import json

import numpy as np


def key_of(i, d, kind):
    """A row's value for an instrument and kind, named so that runs of checkouts whose rows
    differ in order can be set side by side."""
    r = cs.LIMITS[i]
    return "%s | %s %g%s | instrument %d | kind %d" % (r.key, r.op, r.limits[d], "" if r.at == cs.EVERY else " at 48 kHz",
                                                        d, kind)


def recorded(table, font, kits):
    """{row index: ["name value", ...]} of the recordings each row stands for."""
    have = {cr.FONT: os.path.exists(font), "kits": rc.have_kits(kits)}
    pairs = [p for p in cr.PAIRS if have[cr.FONT if p[2] == cr.FONT else "kits"]]
    recs = cr.load(pairs, font, kits)
    out = {}
    index = {id(r): i for i, r in enumerate(cs.LIMITS)}
    for d, kind, where, names, _what, rows, _beside in pairs:
        takes = [recs[(where, n)][0] for n in names]
        for r, what, v in cr.recorded_values(table, d, kind, names, takes, rows):
            label = names[0] if what == "its levels" else what
            out.setdefault(index[id(r)], []).append("%s%s %.2f" % (label, " (levels)" if what == "its levels" else "", v))
    return out


def show(v):
    return "%8s" % ("inf" if not np.isfinite(v) else "%.2f" % v)


def report(table, results, before, recs, out=sys.stdout):
    for i, r in enumerate(cs.LIMITS):
        here = [(d, kind) for d in range(len(table.drums)) for kind in r.kinds if (i, d, kind) in results]
        if not here:
            continue
        out.write("\n%s (%s%s)\n" % (r.key, "at every setting" if r.at == cs.EVERY else "at " + ", ".join(
            cs.setting_name(a) for a in r.at), "" if before is None else "; before, now"))
        for d, kind in here:
            v, lim, at = results[(i, d, kind)]
            was = before.get(key_of(i, d, kind)) if before is not None else None
            then = "" if before is None else (show(was[0]) if was else "       -") + " "
            out.write("  %-16s %-9s %s%s %2s %-6g %-4s %s\n" % (table.drums[d]["name"], table.kind_name(d, kind), then,
                                                                  show(v), r.op, lim, cs.verdict(v, r.op, lim), at))
        if recs.get(i):
            out.write("  recorded: %s\n" % ", ".join(recs[i]))


def main():
    ap = cs.arguments(__doc__)
    ap.add_argument("--json", help="keep the values in this file")
    ap.add_argument("--before", help="an earlier run's kept values, set beside today's")
    ap.add_argument("--no-recordings", action="store_true")
    ap.add_argument("--sound-font", default=rc.SOUND_FONT)
    ap.add_argument("--drumkits", default=rc.DRUMKITS)
    a = ap.parse_args()
    exe = a.render or er.build(a.source)
    table = er.Table(exe)
    results = cs.measure(exe, [tuple(x) for x in a.at] if a.at else list(cs.EVERY), a.jobs)
    before = None
    if a.before:
        with open(a.before, encoding="utf-8") as fh:
            before = json.load(fh)
    recs = {} if a.no_recordings else recorded(table, a.sound_font, a.drumkits)
    report(table, results, before, recs)
    if a.json:
        with open(a.json, "w", encoding="utf-8") as fh:
            json.dump({key_of(*k): [float(v), float(lim), at] for k, (v, lim, at) in sorted(results.items())}, fh,
                      indent=0)


if __name__ == "__main__":
    main()
