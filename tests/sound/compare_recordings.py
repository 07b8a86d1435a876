#!/usr/bin/python3
"""The engine's hits beside recorded hand percussion from Debian's General MIDI sound font
(fluid-soundfont-gm, FluidR3_GM.sf2), measured by the same code:

- each recording must meet the limits of check_sound.py for the instrument and kind it
  stands for (a real drum's figures are within them, so the limits ask nothing a real
  drum does not do);
- the drums' hits must come near the recording of a related drum: the median over the
  kind's table hits within the bounds below of the recording's figure.

  compare_recordings.py [--source CHECKOUT | --render PROGRAM] [--sound-font PATH]

Exits 77 (skipped) when the sound font is not installed, 1 when a check fails.
"""
import os
import sys

import check_sound as cs   # first: it brings up an interpreter with numpy
import engine_render as er
import measures as ms
import recordings as rc

import argparse

import numpy as np

SKIPPED = 77

# The stand-ins: instrument, kind, the font's sample, what was recorded.
PAIRS = [
    (2, 0, "Low Tumba", "low conga (tumba), open tone"),
    (3, 0, "High Conga", "conga, open tone"),
    (3, 1, "Closed Slap", "conga, closed slap"),
    (4, 0, "Low Bongo", "low bongo, open"),
    (4, 1, "Closed Slap", "conga, closed slap (the font has no muted bongo)"),
    (6, 0, "Triangle", "triangle, open (nearest ringing small metal)"),
    (6, 1, "Tambourine", "tambourine jingles (small metal discs clashing)"),
]

# Rows of check_sound's limits that a single recording of a drum of another size cannot be
# held to: the pitch is the instrument's, the strike noise's step is measured against the
# engine's hit rendered without its strike noise, the others are measured over many hits.
NOT_FOR_RECORDINGS = {"strongest partial 30-310 ms off the pitch, semitones", cs.NOISE_STEP} | set(cs.GROUPS)

# The drums beside their recording: measure, the kinds, the way the engine's median over the
# kind's hits is bounded by the recording's value (a ratio or a difference), the bounds. A
# recording of a related drum of another size guides the pitch and the ring within these
# factors; a damped hit's burst may sit an octave either way of the slap's (0.6 to 2 kHz).
BESIDE = [
    ("strongest partial 30-310 ms, Hz", (0,), lambda x: ms.strongest_partial(x)[0], "ratio", 1 / 1.5, 1.5),
    ("strongest partial 30-310 ms, Hz", (1,), lambda x: ms.strongest_partial(x)[0], "ratio", 0.5, 2.0),
    ("strongest partial's share of 30-310 ms, %", (0, 1), lambda x: ms.strongest_partial(x)[1], "ratio", 0.5, np.inf),
    ("-40 dB after, s", (0, 1), lambda x: ms.decay_time(x, -40), "ratio", 0.5, 2.0),
    ("-60 dB after, s", (0, 1), lambda x: ms.decay_time(x, -60), "ratio", 0.5, 2.0),
    ("crest factor of 0-50 ms, dB", (0, 1), ms.crest, "difference", -4.0, 4.0),
    ("0-50 ms centroid, Hz", (0, 1), ms.centroid, "ratio", 0.5, 2.0),
]


def recording_meets_limits(d, kind, x, out):
    failed = 0
    for key, kinds, op, limits, _held in cs.LIMITS:
        if kind not in kinds or limits[d] is None or key in NOT_FOR_RECORDINGS:
            continue
        v = cs.MEASURES[key][1](x)
        if key.startswith("-") and not np.isfinite(v):
            out.write("    %-58s     ends first (not measured)\n" % key)
            continue
        ok = v <= limits[d] if op == "<=" else v >= limits[d]
        failed += not ok
        out.write("    %-58s %8.2f %2s %6g  %s\n" % (key, v, op, limits[d], "ok" if ok else "FAIL"))
    return failed


# Where the engine's median does not come near the recording yet: {(instrument, kind,
# measure): the ratio or difference reached}, read as check_sound's OPEN entries are.
OPEN = {}


def engine_beside(d, kind, hits, x, out):
    failed = 0
    for label, kinds, fn, how, lo, hi in BESIDE:
        if kind not in kinds:
            continue
        ours = np.array([fn(h) for h in hits])
        ref = fn(x)
        med = float(np.median(ours))
        rel = med / ref if how == "ratio" else med - ref
        reached = OPEN.get((d, kind, label))
        said = cs.verdict(rel, ">=", lo, reached) if rel < lo else cs.verdict(rel, "<=", hi, reached)
        failed += said == "FAIL"
        out.write("    %-44s engine %8.3g (%.3g to %.3g)  recording %8.3g  %s %6.2f in [%.2f, %.2f]  %s\n"
                  % (label, med, ours.min(), ours.max(), ref, how, rel, lo, hi, said))
    return failed


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    g = ap.add_mutually_exclusive_group()
    g.add_argument("--source", default=os.path.normpath(os.path.join(er.HERE, "..", "..")))
    g.add_argument("--render")
    ap.add_argument("--sound-font", default=rc.SOUND_FONT)
    ap.add_argument("--jobs", type=int, default=4)
    a = ap.parse_args()
    if not os.path.exists(a.sound_font):
        print("no sound font at %s (package fluid-soundfont-gm): skipped" % a.sound_font)
        sys.exit(SKIPPED)
    recs = rc.samples(sorted({p[2] for p in PAIRS}), a.sound_font)
    exe = a.render or er.build(a.source)
    table = er.Table(exe)
    drums = {d for d, kind, _, _ in PAIRS if not table.drums[d]["metal"]}
    renders = er.render(exe, cs.jobs(table, drums, fresh=False), a.jobs)
    failed = 0
    out = sys.stdout
    for d, kind, name, what in PAIRS:
        x = ms.onset(recs[name])
        out.write("%s, %s: recorded '%s' - %s\n" % (table.drums[d]["name"], table.kind_name(d, kind), name, what))
        out.write("  the recording within the instrument's limits\n")
        failed += recording_meets_limits(d, kind, x, out)
        if d in drums:
            out.write("  the engine's %s hits beside the recording\n" % table.kind_name(d, kind))
            hits = [ms.onset(y) for _, (m, y) in sorted(renders.items()) if m["drum"] == d and m["kind"] == kind]
            failed += engine_beside(d, kind, hits, x, out)
    out.write("%s: %d of the checks failed\n" % ("FAILED" if failed else "PASSED", failed))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
