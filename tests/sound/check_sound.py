#!/usr/bin/python3
"""Renders every hit of every instrument through the engine and checks its sound against
one table of per-instrument limits; prints each instrument's measures with their limits
and exits 1 when any fails.

  check_sound.py [--source CHECKOUT | --render PROGRAM] [--jobs N] [--each]

--source (default: the checkout holding this file) builds the render program from that
checkout's engine sources; --render uses a built one (the CMake target rwk_sound_render).
"""
import os
import sys

try:
    import numpy  # noqa: F401  (Debian's python3-numpy and python3-scipy)
    import scipy  # noqa: F401
except ImportError:
    if sys.executable != "/usr/bin/python3" and os.path.exists("/usr/bin/python3"):
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    raise

import argparse

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import engine_render as er   # noqa: E402
import measures as ms        # noqa: E402

FIRST, SECOND, BOTH = (0,), (1,), (0, 1)
_ = None
MIDDLE, TINY, VERY_SMALL, CYMBALS = 2, 4, 5, 6

# One row per measure: the kinds it applies to, how the value must compare with the limit,
# the limit for each instrument (Low drum, Frame drum, Middle drum, Barrel drum, Tiny drum,
# Very small drum, Finger cymbals; _ where it does not apply), and the few hits that cannot
# meet it beside a value the table must hold: {(instrument, kind, hit or None for every
# hit of the kind): limit}. Per-hit measures take the hit that comes closest to failing its
# own limit: every table hit at its own level (any velocity plays one of them, at a gain)
# and a fresh engine's hit at velocity 1. The "of the kind" measures take the kind's table
# hits together; an instrument sharing its set with another is checked on its own, at its
# own size.
LIMITS = [
    ("crest factor of 0-50 ms, dB", BOTH, "<=", (13, 13, 13, 13, 13, 13, 15), {
        # A crunched hit has no strike modes, and its noise must fall fast: at 80 ms, where
        # the engine stops it, it has to lie some 10 dB under the pair's sizzle, whose late
        # noise the table holds to at most -56.23 dB a band, so the loudest hits' burst falls
        # as e^(-t / 11 to 14 ms) from its peak within 3 ms (tail at most -32 dB, at 25 ms).
        # Over 100 noise draws of such envelopes the crest reads 14.6 to 21.6 dB, median 16.5
        # to 17.3, and 1 to 4 % of the draws lie above 19.5 dB.
        (CYMBALS, 1, None): 19.5,
        # The tiny set's damped hits must reach a noise peak of -14.13 dB, and the loudest
        # of them (hit 3) is -20.99 dB: its 1 ms burst stands 6.9 dB over the hit's level.
        # Over 40 noise draws beside a tone filling the rest, the crest of such a hit reads
        # 11.5 to 16.7 dB, median 13.9, in 85 % of the draws over 13 dB.
        (TINY, 1, 3): 15, (VERY_SMALL, 1, 3): 15}),
    ("rise after the peak, 5 ms smoothing, dB", FIRST, "<=", (_, _, _, _, _, _, 2), {}),
    ("rise after the peak, 10 ms smoothing, dB", SECOND, "<=", (_, _, _, _, _, _, 2), {
        # Cymbal hit 0's late noise of -74 dB in band 0 (0.8 kHz wide) falls by e only in
        # 0.5132 s and stays within 50 dB of the peak for most of a second: its 10 ms
        # windows rise above their running lowest by 3.1 to 7.1 dB (median 5.2) over 40
        # noise draws with that band alone; the other bands' late noise brings it to 3.
        (CYMBALS, 1, 0): 4}),
    ("strongest partial 30-310 ms off the pitch, semitones", FIRST, "<=", (_, _, 2, 2, 2, 2, _), {}),
    ("strongest partial's share of 30-310 ms, %", FIRST, ">=", (_, _, 50, 50, 50, 50, _), {}),
    ("63/125 Hz bands of 10-310 ms re strongest, dB", FIRST, "<=", (_, _, -20, -20, -20, -20, _), {
        # Barrel hit 0's strike mode at 188.144 Hz (amplitude 0.184, 0.165 s) carries 48 %
        # of its first 50 ms; six semitones down it lies at 133 Hz and, alone, puts the
        # 125 Hz band 11.5 dB under the hit's strongest band (250 Hz).
        (MIDDLE, 0, 0): -11}),
    ("-40 dB after, s", FIRST, "<=", (_, _, 0.75, 0.75, 0.5, 0.5, _), {}),
    ("63/125 Hz bands of 0-100 ms re strongest, dB", SECOND, "<=", (_, _, -10, -10, -10, -10, _), {}),
    ("-40 dB after, s", SECOND, "<=", (_, _, 0.25, 0.25, 0.25, 0.25, _), {}),
    ("-60 dB after, s", SECOND, "<=", (_, _, 0.6, 0.6, 0.6, 0.6, 0.6), {
        # Cymbal hit 0 (level -34.29 dB) has a late noise of -74 dB in band 0 that falls
        # by e in 0.5132 s from 70 ms on: even with its whole first 50 ms in one 5 ms
        # window (a peak of -24.3 dB) that band alone stays within 60 dB of the peak
        # until 0.68 s; as struck, until about 1.06 s.
        (CYMBALS, 1, 0): 1.2}),
    ("tonal line over its third of an octave, 30-610 ms, dB", SECOND, "<=", (_, _, _, _, _, _, 21), {}),
    ("rank correlation of db and 0-50 ms centroid, of the kind", BOTH, ">=", (0.6, 0.6, 0.6, 0.6, 0.6, 0.6, 0.6), {}),
    ("loudest over quietest hit's 0-50 ms centroid, of the kind", BOTH, ">=", (1.2, 1.2, 1.2, 1.2, 1.2, 1.2, 1.2), {}),
    ("strongest ring partial off the kind's median, semitones", FIRST, "<=", (1.5, 1.5, 1.5, 1.5, 1.5, 1.5, 1.5), {}),
    ("strongest ring partial off the kind's median, semitones", SECOND, "<=", (3, 3, 1.5, 1.5, 1.5, 1.5, 1.5), {}),
    ("envelope modulation above 10 Hz in the first second, dB", FIRST, "<=", (_, _, _, _, _, _, 1), {}),
    # The engine runs the strike noise only in pieces that start within a hit's first 80 ms:
    # by then it must lie far under what keeps sounding (ring and late noise), or the hit
    # drops abruptly where the host's block happens to end.
    ("level step where the strike noise stops, dB", BOTH, "<=", (1, 1, 1, 1, 1, 1, 1), {}),
]


# What the table does not reach yet: {(instrument, kind, measure): the value reached}. Such a
# check reads OPEN, not ok, while it stays within SLACK of the value reached, and FAIL once it
# gets worse; as soon as it meets its limit it reads ok and its entry is to go. The limits
# above stay the targets: an entry here is a gap in the table, never a limit moved.
OPEN = {}
SLACK = 0.01


def verdict(v, op, lim, reached=None):
    """"ok" when v meets the limit; "OPEN" when it does not but is no worse than the value
    reached (None: nothing is open there); "FAIL" otherwise."""
    if not np.isfinite(v):
        return "FAIL"
    if (v <= lim) if op == "<=" else (v >= lim):
        return "ok"
    if reached is not None and ((v <= reached + SLACK) if op == "<=" else (v >= reached - SLACK)):
        return "OPEN"
    return "FAIL"


def limit_of(row, d, kind, hit):
    """The limit a hit of instrument d and the kind is held to (hit None: the kind's)."""
    _key, _kinds, _op, limits, held = row
    return held.get((d, kind, hit), held.get((d, kind, None), limits[d]))


REST = "_rest"   # a render's name with this added: the same hit without its strike noise
NOISE_STEP = "level step where the strike noise stops, dB"


class Hits:
    """The renders of one instrument and kind, their measures computed once each."""

    def __init__(self, table, renders, d, kind):
        self.pitch_hz = table.hits[er.SETS_BARREL][0]["mode0"] * 2 ** (table.drums[d]["pitch"] / 12)
        mine = {name: x for name, (meta, x) in renders.items() if meta["drum"] == d and meta["kind"] == kind}
        self.all = [(name, renders[name][0], ms.onset(x)) for name, x in sorted(mine.items()) if not name.endswith(REST)]
        self.raw = mine
        self.table = [r for r in self.all if "_h" in r[0]]
        self.memo = {}

    def per(self, name, fn, records=False):
        """fn of each render's samples from its onset (records: of its record (name, meta, samples))."""
        if name not in self.memo:
            self.memo[name] = [fn(r if records else r[2]) for r in self.all]
        return self.memo[name]

    def noise_step(self, r):
        """The render's step where its strike noise stops, against its render without it (both
        from the hit's first sample, where the engine's windows count)."""
        return ms.noise_end_step(self.raw[r[0]], self.raw[r[0] + REST])


def where(r):
    name, meta, _ = r
    return ("hit %d" % meta["hit"]) if "_h" in name else ("v%s (hit %d)" % (name.split("_v")[1], meta["hit"]))


def worst(fn, op, records=False):
    """A per-hit measure: the value of the hit that comes closest to failing its limit."""
    def run(H, key, limit):
        vals = H.per(key, fn, records)
        lims = [limit(meta["hit"]) for _, meta, _ in H.all]
        margin = [(v - l) if op == "<=" else (l - v) for v, l in zip(vals, lims)]
        i = int(np.argmax(margin))
        return vals[i], lims[i], where(H.all[i])
    return run


def of_kind_db_centroid(H, _key):
    db = [m["db"] for _, m, _ in H.table]
    c = [ms.centroid(x) for _, _, x in H.table]
    return ms.spearman(db, c), "%d hits" % len(db)


def of_kind_centroid_ratio(H, _key):
    db = [m["db"] for _, m, _ in H.table]
    c = [ms.centroid(x) for _, _, x in H.table]
    lo, hi = int(np.argmin(db)), int(np.argmax(db))
    return c[hi] / c[lo], "hit %d / hit %d" % (H.table[hi][1]["hit"], H.table[lo][1]["hit"])


def of_kind_ring_partial(H, _key):
    f = np.array([ms.strongest_partial(x)[0] for _, _, x in H.table])
    off = np.abs(12 * np.log2(f / np.median(f)))
    i = int(np.argmax(off))
    return float(off[i]), "hit %d %.0f Hz (%.0f-%.0f)" % (H.table[i][1]["hit"], f[i], f.min(), f.max())


def modulation(x):
    return ms.fast_modulation(x)[0]


# The per-hit measures, each with a short name for the list of every hit (--each).
MEASURES = {
    "crest factor of 0-50 ms, dB": ("crest", ms.crest),
    "rise after the peak, 5 ms smoothing, dB": ("rise5", lambda x: ms.swell(x, 0.005)),
    "rise after the peak, 10 ms smoothing, dB": ("rise10", lambda x: ms.swell(x, 0.010)),
    "strongest partial's share of 30-310 ms, %": ("share%", lambda x: ms.strongest_partial(x)[1]),
    "63/125 Hz bands of 10-310 ms re strongest, dB": ("low", lambda x: ms.low_bands(x, 0.01, 0.31)),
    "63/125 Hz bands of 0-100 ms re strongest, dB": ("low100", lambda x: ms.low_bands(x, 0.0, 0.1)),
    "-40 dB after, s": ("t40", lambda x: ms.decay_time(x, -40)),
    "-60 dB after, s": ("t60", lambda x: ms.decay_time(x, -60)),
    "tonal line over its third of an octave, 30-610 ms, dB": ("tonal", ms.tonal_peak),
    "envelope modulation above 10 Hz in the first second, dB": ("mod", modulation),
}
GROUPS = {
    "rank correlation of db and 0-50 ms centroid, of the kind": of_kind_db_centroid,
    "loudest over quietest hit's 0-50 ms centroid, of the kind": of_kind_centroid_ratio,
    "strongest ring partial off the kind's median, semitones": of_kind_ring_partial,
}


def evaluate(H, key, op, limit):
    """The measure's value for the kind, the limit it is held to and where it was worst;
    limit(hit) gives a hit's limit."""
    if key in GROUPS:
        v, at = GROUPS[key](H, key)
        return v, limit(None), at
    if key == "strongest partial 30-310 ms off the pitch, semitones":
        fn = lambda x: abs(ms.semitones(ms.strongest_partial(x)[0], H.pitch_hz))   # noqa: E731
        v, lim, at = worst(fn, op)(H, key, limit)
        return v, lim, at + " (%.0f Hz, pitch %.0f Hz)" % (H.pitch_hz * 2 ** (v / 12), H.pitch_hz)
    if key == NOISE_STEP:
        return worst(H.noise_step, op, records=True)(H, key, limit)
    return worst(MEASURES[key][1], op)(H, key, limit)


def jobs(table, drums=None, fresh=True, rests=False):
    """Every table hit of each instrument and kind at its own level, and (fresh) a fresh
    engine's hit at velocity 1; with rests, each also without its strike noise (long enough
    for the noise's ends)."""
    out = []
    for d, drum in enumerate(table.drums):
        if drums is not None and d not in drums:
            continue
        for kind in (0, 1):
            secs = (3.0 if kind == 0 else 1.5) if drum["metal"] else 2.5
            key = table.key(d, kind)
            out += [("d%d_k%d_h%02d" % (d, kind, h["index"]), key, 1.0, secs, h["index"]) for h in table.kind_hits(d, kind)]
            if fresh:
                out.append(("d%d_k%d_v1.0" % (d, kind), key, 1.0, secs, -1))
    if rests:
        out += [(j[0] + REST, j[1], j[2], 0.1, j[4], "no-strike-noise") for j in out]
    return out


def check(table, renders, out=sys.stdout):
    failed = opened = 0
    out.write("%-16s %-9s %-58s %8s %9s  %-4s %s\n" % ("instrument", "kind", "measure", "value", "limit", "", "worst at"))
    for d, drum in enumerate(table.drums):
        hits = {k: Hits(table, renders, d, k) for k in (0, 1)}
        for row in LIMITS:
            key, kinds, op, limits, _held = row
            if limits[d] is None:
                continue
            for kind in kinds:
                v, lim, at = evaluate(hits[kind], key, op, lambda hit: limit_of(row, d, kind, hit))
                reached = OPEN.get((d, kind, key))
                said = verdict(v, op, lim, reached)
                failed += said == "FAIL"
                opened += said == "OPEN"
                if reached is not None and said != "OPEN":
                    at += " (listed as open at %g)" % reached
                out.write("%-16s %-9s %-58s %8.2f %2s %6g  %-4s %s\n" % (drum["name"], table.kind_name(d, kind), key, v,
                                                                      op, lim, said, at))
    out.write("%s: %d of the checks failed, %d open at the value reached\n"
              % ("FAILED" if failed else "PASSED", failed, opened))
    return failed == 0


def each(table, renders, out=sys.stdout):
    """Every hit's values of the per-hit measures that apply to its instrument and kind, the
    strongest partial of 30-310 ms and the 0-50 ms centroid."""
    for d, drum in enumerate(table.drums):
        for kind in (0, 1):
            H = Hits(table, renders, d, kind)
            keys = [k for k, kinds, _, limits, _ in LIMITS if k in MEASURES and kind in kinds and limits[d] is not None]
            step = any(k == NOISE_STEP and kind in kinds and limits[d] is not None for k, kinds, _, limits, _ in LIMITS)
            out.write("%s, %s (pitch %.0f Hz)\n" % (drum["name"], table.kind_name(d, kind), H.pitch_hz))
            for r in H.all:
                fp = ms.strongest_partial(r[2])[0]
                vals = " ".join("%s %.2f" % (MEASURES[k][0], MEASURES[k][1](r[2])) for k in dict.fromkeys(keys))
                vals += " step %.2f" % H.noise_step(r) if step else ""
                out.write("  %-16s db %6.2f  partial %5.0f Hz (%+5.1f st)  centroid %5.0f  %s\n"
                          % (where(r), r[1]["db"], fp, ms.semitones(fp, H.pitch_hz), ms.centroid(r[2]), vals))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    g = ap.add_mutually_exclusive_group()
    g.add_argument("--source", default=os.path.normpath(os.path.join(er.HERE, "..", "..")))
    g.add_argument("--render")
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--each", action="store_true", help="first list every hit's values")
    a = ap.parse_args()
    exe = a.render or er.build(a.source)
    table = er.Table(exe)
    renders = er.render(exe, jobs(table, rests=True), a.jobs)
    if a.each:
        each(table, renders)
    sys.exit(0 if check(table, renders) else 1)


if __name__ == "__main__":
    main()
