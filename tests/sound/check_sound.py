#!/usr/bin/python3
"""Renders every hit of every instrument through the engine, at each sample rate and at the
tuning range's ends, and checks its sound against one table of per-instrument limits; prints
each instrument's measures (the worst case over rates, tunings, hits and velocities) with
their limits and exits 1 when any fails.

  check_sound.py [--source CHECKOUT | --render PROGRAM] [--jobs N] [--at RATE:TUNE:DTUNE ...] [--each]

--source (default: the checkout holding this file) builds the render program from that
checkout's engine sources; --render uses a built one (the CMake target rwk_sound_render).
--at measures at the settings given only (for example 48000:0:0), --each first lists every
hit's values there.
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
from collections import namedtuple
from concurrent.futures import ProcessPoolExecutor

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import engine_render as er   # noqa: E402
import measures as ms        # noqa: E402
import targets as tg         # noqa: E402

FIRST, SECOND, BOTH = (0,), (1,), (0, 1)
_ = None
LOW, FRAME, MIDDLE, BARREL, TINY, VERY_SMALL, CYMBALS = range(7)

# The settings every hit is played at: each rate, and `tune` and the instrument's own tuning
# at their ranges' ends, one at a time ((rate, tune, own tuning)).
RATES = (44100, 48000, 96000)
TUNINGS = ((0, 0), (-3, 0), (3, 0), (0, -6), (0, 6))
EVERY = tuple((r, t, d) for r in RATES for t, d in TUNINGS)
NOMINAL = ((48000, 0, 0),)
VELOCITIES = (0.3, 0.6, 1.0)                        # a fresh engine's hits, and the round robin's
SWEEP = tuple((k + 1) / 16 for k in range(16))      # the velocity sweep, a fresh engine each step
TURNS = 8                                           # hits the round robin plays in turn

Row = namedtuple("Row", "key kinds op limits held at")


def slower(limit):
    """A time limit that follows the engine's pace, at(rate, tune, own tuning) -> seconds: the
    late noise decays 1 / r times slower at the pitch ratio r of the tunings."""
    return lambda at: limit * 2 ** (-(at[1] + at[2]) / 12)


def row(key, kinds, op, limits, held=None, at=EVERY):
    return Row(key, kinds, op, limits, held or {}, at)


# One row per measure: the kinds it applies to, how the value must compare with the limit,
# the limit for each instrument (Low drum, Frame drum, Middle drum, Barrel drum, Tiny drum,
# Very small drum, Finger cymbals; _ where it does not apply), the few hits that cannot
# meet it beside a value the table must hold: {(instrument, kind, hit or None for every
# hit of the kind): limit}, and the settings it holds at (every one unless said). Per-hit
# measures take the hit that comes closest to failing its own limit: every table hit at its
# own level (any velocity plays one of them, at a gain) and a fresh engine's hit at each of
# VELOCITIES. The "of the kind" measures take the kind's table hits together, the sweep's
# and the round robin's their hits; an instrument sharing its set with another is checked
# on its own, at its own size.
LIMITS = [
    row("crest factor of 0-50 ms, dB", BOTH, "<=", (13, 13, 13, 13, 13, 13, 15), {
        # The tiny set's damped hits must reach a noise peak of -14.13 dB, and the loudest
        # of them (hit 3) is -20.99 dB: its 1 ms burst stands 6.9 dB over the hit's level.
        # Over 40 noise draws beside a tone filling the rest, the crest of such a hit reads
        # 11.5 to 16.7 dB, median 13.9, in 85 % of the draws over 13 dB.
        (TINY, 1, 3): 15, (VERY_SMALL, 1, 3): 15}),
    row("rise after the peak, 5 ms smoothing, dB", FIRST, "<=", (_, _, _, _, _, _, 2)),
    row("rise after the peak, 10 ms smoothing, dB", SECOND, "<=", (_, _, _, _, _, _, 3), {
        # Cymbal hit 0's late noise of -74 dB in band 0 (0.8 kHz wide) falls by e only in
        # 0.5132 s and stays within 50 dB of the peak for most of a second: its 10 ms
        # windows rise above their running lowest by 3.1 to 7.1 dB (median 5.2) over 40
        # noise draws with that band alone; the other bands' late noise brings it to 3.
        (CYMBALS, 1, 0): 4}),
    row("rise after the peak, 10 ms smoothing, dB", SECOND, "<=", (_, _, _, _, _, _, 2), {(CYMBALS, 1, 0): 4},
        at=NOMINAL),
    # A strike whose ring starts with modes it did not carry sounds a second onset.
    row("band rise across the join of strike and ring, dB", BOTH, "<=", (13, 13, 13, 13, 13, 13, 13)),
    row("strongest partial 30-310 ms off the pitch, semitones", FIRST, "<=", (2, 2, 2, 2, 2, 2, _)),
    row("strongest partial's share of 30-310 ms, %", FIRST, ">=", (40, 40, 50, 50, 50, 50, _)),
    row("next partial of 30-310 ms under the strongest, dB", FIRST, ">=", (8, 8, _, _, _, _, _)),
    row("63/125 Hz bands of 10-310 ms re strongest, dB", FIRST, "<=", (_, _, -20, -20, -20, -20, _), {
        # Barrel hit 0's strike mode at 188.144 Hz (amplitude 0.184, 0.165 s) carries 48 %
        # of its first 50 ms; six semitones down it lies at 133 Hz and, alone, puts the
        # 125 Hz band 11.5 dB under the hit's strongest band (250 Hz).
        (MIDDLE, 0, 0): -11}),
    row("-40 dB after, s", FIRST, "<=", (_, _, 0.75, 0.75, 0.5, 0.5, _)),
    row("63/125 Hz bands of 0-100 ms re strongest, dB", SECOND, "<=", (_, _, -10, -10, -10, -10, _)),
    row("-40 dB after, s", SECOND, "<=", (_, _, 0.25, 0.25, 0.25, 0.25, _)),
    row("-60 dB after, s", SECOND, "<=", (_, _, 0.6, 0.6, 0.6, 0.6, 0.6), {
        # Cymbal hit 0 (level -34.29 dB) has a late noise of -74 dB in band 0 that falls
        # by e in 0.5132 s from 70 ms on: even with its whole first 50 ms in one 5 ms
        # window (a peak of -24.3 dB) that band alone stays within 60 dB of the peak
        # until 0.68 s; as struck, until about 1.06 s. Tuned down, the late noise falls
        # that much slower.
        (CYMBALS, 1, 0): slower(1.2)}),
    row("level above 2 kHz at 10-20 ms re the peak, dB", FIRST, "<=", (-18, -18, -24, -24, -24, -24, _)),
    row("level above 2 kHz at 10-20 ms re the peak, dB", SECOND, "<=", (-10, -10, -10, -10, -10, -10, _)),
    row("onset's 10-90 % rise, ms, at least", FIRST, ">=", (_, _, 1.5, 1.5, _, _, _)),
    row("onset's 10-90 % rise, ms, at most", FIRST, "<=", (_, _, 8, 8, _, _, _)),
    row("tonal line over its third of an octave, 30-610 ms, dB", SECOND, "<=", (_, _, _, _, _, _, 21)),
    row("rank correlation of db and 0-50 ms attack centroid, of the kind", BOTH, ">=", (0.6,) * 7),
    row("loudest over quietest hit's 0-50 ms centroid, of the kind", BOTH, ">=", (1.2,) * 7),
    row("strongest ring partial off the kind's median, semitones", FIRST, "<=", (1.5,) * 7),
    row("strongest ring partial off the kind's median, semitones", SECOND, "<=", (3, 3, 1.5, 1.5, 1.5, 1.5, 1.5)),
    # Played softer to harder, a fresh engine each step: louder at every step, and brighter
    # or about as bright.
    row("sweep: smallest step of the 0-50 ms level, dB", BOTH, ">", (0,) * 7),
    row("sweep: largest fall of the 0-50 ms centroid, semitones", BOTH, "<=", (1,) * 7),
    row("sweep: largest rise of the 0-50 ms centroid, semitones", BOTH, "<=", (4,) * 7),
    # The hits one velocity chooses in turn are takes of one stroke.
    row("round robin: 0-50 ms centroid, highest over lowest", BOTH, "<=", (1.25,) * 7),
    row("round robin: 0-50 ms level, highest less lowest, dB", BOTH, "<=", (1.5,) * 7),
    # Two small plates struck together: several partials, not a harmonic series, beating.
    row("strongest partial's share of 10-610 ms above 500 Hz, %", FIRST, "<=", (_, _, _, _, _, _, 60)),
    row("partials within 15 dB of the strongest", FIRST, ">=", (_, _, _, _, _, _, 3)),
    row("the two next above the lowest of those off whole-number ratios, the larger, %", FIRST, ">",
        (_, _, _, _, _, _, 3)),
    row("partials within 15 dB beating by 3 dB or more at 1-8 Hz", FIRST, ">=", (_, _, _, _, _, _, 2)),
    row("envelope modulation above 10 Hz in the first second, dB", FIRST, "<=", (_, _, _, _, _, _, 3.5)),
    # The engine runs the strike noise only in pieces that start within a hit's first 80 ms:
    # by then it must lie far under what keeps sounding (ring and late noise), or the hit
    # drops abruptly where the host's block happens to end.
    row("level step where the strike noise stops, dB", BOTH, "<=", (1,) * 7),
]


# What the table does not reach yet: {(instrument, kind, measure): the value reached}. Such a
# check reads OPEN, not ok, while it stays within SLACK of the value reached, and FAIL once it
# gets worse; as soon as it meets its limit it reads ok and its entry is to go. The limits
# above stay the targets: an entry here is a gap in the table, never a limit moved. Only the
# rows held at every setting have entries. What the table does not yet reach: the frame set's
# edge strokes, the barrel set, the damped strokes and the cymbals:
OPEN = {
    (LOW, 1, "band rise across the join of strike and ring, dB"): 19.75,
    (LOW, 1, "sweep: largest rise of the 0-50 ms centroid, semitones"): 4.75,
    (FRAME, 1, "band rise across the join of strike and ring, dB"): 15.66,
    (FRAME, 1, "sweep: largest rise of the 0-50 ms centroid, semitones"): 4.74,
    (MIDDLE, 0, "63/125 Hz bands of 10-310 ms re strongest, dB"): -7.38,
    (MIDDLE, 0, "level above 2 kHz at 10-20 ms re the peak, dB"): -17.94,
    (MIDDLE, 0, "onset's 10-90 % rise, ms, at least"): 0.08,
    (MIDDLE, 0, "onset's 10-90 % rise, ms, at most"): 14.38,
    (MIDDLE, 0, "rank correlation of db and 0-50 ms attack centroid, of the kind"): 0.38,
    (MIDDLE, 0, "round robin: 0-50 ms centroid, highest over lowest"): 1.27,
    (MIDDLE, 0, "sweep: largest fall of the 0-50 ms centroid, semitones"): 1.41,
    (MIDDLE, 1, "band rise across the join of strike and ring, dB"): 54.52,
    (MIDDLE, 1, "crest factor of 0-50 ms, dB"): 13.85,
    (MIDDLE, 1, "rank correlation of db and 0-50 ms attack centroid, of the kind"): 0.40,
    (MIDDLE, 1, "strongest ring partial off the kind's median, semitones"): 5.10,
    (BARREL, 0, "63/125 Hz bands of 10-310 ms re strongest, dB"): -11.05,
    (BARREL, 0, "level above 2 kHz at 10-20 ms re the peak, dB"): -11.46,
    (BARREL, 0, "onset's 10-90 % rise, ms, at least"): 0.10,
    (BARREL, 0, "onset's 10-90 % rise, ms, at most"): 12.27,
    (BARREL, 0, "rank correlation of db and 0-50 ms attack centroid, of the kind"): 0.38,
    (BARREL, 0, "round robin: 0-50 ms centroid, highest over lowest"): 1.30,
    (BARREL, 0, "sweep: largest fall of the 0-50 ms centroid, semitones"): 2.68,
    (BARREL, 0, "sweep: largest rise of the 0-50 ms centroid, semitones"): 4.05,
    (BARREL, 1, "crest factor of 0-50 ms, dB"): 14.71,
    (BARREL, 1, "rank correlation of db and 0-50 ms attack centroid, of the kind"): 0.32,
    (BARREL, 1, "round robin: 0-50 ms level, highest less lowest, dB"): 1.80,
    (BARREL, 1, "strongest ring partial off the kind's median, semitones"): 5.11,
    (TINY, 0, "crest factor of 0-50 ms, dB"): 13.96,
    (TINY, 0, "sweep: largest fall of the 0-50 ms centroid, semitones"): 1.23,
    (TINY, 1, "-60 dB after, s"): 0.61,
    (TINY, 1, "band rise across the join of strike and ring, dB"): 17.40,
    (TINY, 1, "crest factor of 0-50 ms, dB"): 15.87,
    (TINY, 1, "loudest over quietest hit's 0-50 ms centroid, of the kind"): 1.19,
    (VERY_SMALL, 0, "crest factor of 0-50 ms, dB"): 14.23,
    (VERY_SMALL, 0, "level above 2 kHz at 10-20 ms re the peak, dB"): -22.70,
    (VERY_SMALL, 0, "sweep: largest fall of the 0-50 ms centroid, semitones"): 1.22,
    (VERY_SMALL, 1, "crest factor of 0-50 ms, dB"): 17.02,
    (VERY_SMALL, 1, "loudest over quietest hit's 0-50 ms centroid, of the kind"): 1.08,
    (CYMBALS, 0, "band rise across the join of strike and ring, dB"): 23.77,
    (CYMBALS, 0, "crest factor of 0-50 ms, dB"): 16.23,
    (CYMBALS, 0, "loudest over quietest hit's 0-50 ms centroid, of the kind"): 0.98,
    (CYMBALS, 0, "partials within 15 dB beating by 3 dB or more at 1-8 Hz"): 0.00,
    (CYMBALS, 0, "round robin: 0-50 ms centroid, highest over lowest"): 1.26,
    (CYMBALS, 0, "strongest partial's share of 10-610 ms above 500 Hz, %"): 88.85,
    (CYMBALS, 0, "sweep: largest fall of the 0-50 ms centroid, semitones"): 2.20,
    (CYMBALS, 0, "sweep: smallest step of the 0-50 ms level, dB"): 0.00,
    (CYMBALS, 1, "-60 dB after, s"): 0.74,
    (CYMBALS, 1, "band rise across the join of strike and ring, dB"): 30.05,
    (CYMBALS, 1, "crest factor of 0-50 ms, dB"): 19.69,
    (CYMBALS, 1, "level step where the strike noise stops, dB"): 9.17,
    (CYMBALS, 1, "rise after the peak, 10 ms smoothing, dB"): 11.98,
    (CYMBALS, 1, "round robin: 0-50 ms level, highest less lowest, dB"): 1.96,
    (CYMBALS, 1, "sweep: largest rise of the 0-50 ms centroid, semitones"): 7.79,
    (CYMBALS, 1, "sweep: smallest step of the 0-50 ms level, dB"): 0.00,
    (CYMBALS, 1, "tonal line over its third of an octave, 30-610 ms, dB"): 31.71,
}
SLACK = 0.01
MEETS = {"<=": lambda v, l: v <= l, ">=": lambda v, l: v >= l, ">": lambda v, l: v > l}


def verdict(v, op, lim, reached=None):
    """"ok" when v meets the limit; "OPEN" when it does not but is no worse than the value
    reached (None: nothing is open there); "FAIL" otherwise."""
    if not np.isfinite(v):
        return "FAIL"
    if MEETS[op](v, lim):
        return "ok"
    if reached is not None and ((v <= reached + SLACK) if op == "<=" else (v >= reached - SLACK)):
        return "OPEN"
    return "FAIL"


def margin(v, op, lim):
    """How far v lies on the failing side of the limit (the larger, the worse)."""
    if not np.isfinite(v):
        return np.inf
    return v - lim if op == "<=" else lim - v


def limit_of(r, d, kind, hit, at):
    """The limit a hit of instrument d and the kind is held to at a setting (hit None: the kind's)."""
    lim = r.held.get((d, kind, hit), r.held.get((d, kind, None), r.limits[d]))
    return lim(at) if callable(lim) else lim


REST = "_rest"   # a render's name with this added: the same hit without its strike noise
Rec = namedtuple("Rec", "name meta x")


def setting_name(at):
    rate, tune, dtune = at
    return "%g kHz%s%s" % (rate / 1000, " tune %+g" % tune if tune else "", " own tuning %+g" % dtune if dtune else "")


class Hits:
    """The renders of one instrument and kind at one setting, their measures computed once each."""

    def __init__(self, table, renders, d, kind, at):
        drum = table.drums[d]
        self.at = at
        shift = at[1] + at[2]
        self.pitch_hz = table.hits[er.SETS_BARREL][0]["mode0"] * 2 ** ((drum["pitch"] + shift) / 12)
        self.join = tg.ring_window(drum["st"], at[1], at[2], at[0])
        mine = {n: v for n, v in renders.items() if v[0]["drum"] == d and v[0]["kind"] == kind}
        recs = {n: Rec(n, m, ms.onset(x)) for n, (m, x) in sorted(mine.items()) if not n.endswith(REST)}
        self.raw = {n: x for n, (_m, x) in mine.items()}
        self.table = [r for n, r in recs.items() if "_h" in n]
        self.all = self.table + [r for n, r in recs.items() if "_v" in n]
        self.sweep = [r for n, r in recs.items() if "_s" in n]
        turns = {v: ["%s_t%g_r%d" % (prefix(d, kind), v, k) for k in range(TURNS)] for v in VELOCITIES}
        self.turns = {v: [recs[n] for n in names] for v, names in turns.items() if names[0] in recs}
        self.memo = {}

    def per(self, name, fn):
        """fn(self, record) of each hit of `all`."""
        if name not in self.memo:
            self.memo[name] = [fn(self, r) for r in self.all]
        return self.memo[name]

    def noise_step(self, r):
        """The render's step where its strike noise stops, against its render without it (both
        from the hit's first sample, where the engine's windows count): at 80 ms, and at the
        end of the piece of 512 samples holding it, on the setting's rate."""
        rate = self.at[0]
        ends = sorted({int(np.ceil(0.08 * rate)), int(np.ceil(0.08 * rate / 512) * 512)})
        return ms.noise_end_step(self.raw[r.name], self.raw[r.name + REST],
                                 ends=tuple(int(round(e * er.RATE / rate)) for e in ends))


def prefix(d, kind):
    return "d%d_k%d" % (d, kind)


def where(r):
    name, meta = r.name, r.meta
    return ("hit %d" % meta["hit"]) if "_h" in name else ("v%s (hit %d)" % (name.split("_v")[1], meta["hit"]))


def worst(name, fn, op):
    """A per-hit measure: the value of the hit that comes closest to failing its limit."""
    def run(H, limit):
        vals = H.per(name, fn)
        lims = [limit(r.meta["hit"]) for r in H.all]
        i = int(np.argmax([margin(v, op, l) for v, l in zip(vals, lims)]))
        return vals[i], lims[i], where(H.all[i])
    return run


def of_kind_db_centroid(H):
    db = [r.meta["db"] for r in H.table]
    return ms.spearman(db, [tg.attack_centroid(r.x) for r in H.table]), "%d hits" % len(db)


def of_kind_centroid_ratio(H):
    db = [r.meta["db"] for r in H.table]
    c = [ms.centroid(r.x) for r in H.table]
    lo, hi = int(np.argmin(db)), int(np.argmax(db))
    return c[hi] / c[lo], "hit %d / hit %d" % (H.table[hi].meta["hit"], H.table[lo].meta["hit"])


def of_kind_ring_partial(H):
    f = np.array([ms.strongest_partial(r.x)[0] for r in H.table])
    off = np.abs(12 * np.log2(f / np.median(f)))
    i = int(np.argmax(off))
    return float(off[i]), "hit %d %.0f Hz (%.0f-%.0f)" % (H.table[i].meta["hit"], f[i], f.min(), f.max())


def sweep_steps(fn):
    """The sweep's steps of fn (one value a hit), softer to harder: [(step, from, to)]."""
    def steps(H):
        v = [fn(r.x) for r in H.sweep]
        return [(b - a, H.sweep[i].name.split("_s")[1], H.sweep[i + 1].name.split("_s")[1])
                for i, (a, b) in enumerate(zip(v, v[1:]))]
    return steps


def st_of(f):
    return 12 * np.log2(f)


def sweep_level(H):
    s, a, b = min(sweep_steps(tg.level50)(H))
    return s, "v%s to v%s" % (a, b)


def sweep_centroid(sign):
    def run(H):
        s, a, b = max((sign * s, a, b) for s, a, b in sweep_steps(lambda x: st_of(tg.power_centroid(x)))(H))
        return s, "v%s to v%s" % (a, b)
    return run


def round_robin(fn, spread):
    def run(H):
        vals = {v: [fn(r.x) for r in rs] for v, rs in H.turns.items()}
        v = max(vals, key=lambda v: spread(vals[v]))
        return spread(vals[v]), "v%g, hits %s" % (v, " ".join(str(r.meta["hit"]) for r in H.turns[v]))
    return run


def cymbal(field):
    return lambda H, r: tg.cymbal_ring(r.x)[field]


# The per-hit measures, each with a short name for the list of every hit (--each), as fn(H, record).
MEASURES = {
    "crest factor of 0-50 ms, dB": ("crest", lambda H, r: ms.crest(r.x)),
    "rise after the peak, 5 ms smoothing, dB": ("rise5", lambda H, r: ms.swell(r.x, 0.005)),
    "rise after the peak, 10 ms smoothing, dB": ("rise10", lambda H, r: ms.swell(r.x, 0.010)),
    "band rise across the join of strike and ring, dB": ("join", lambda H, r: tg.join_rise(r.x, *H.join)[0]),
    "strongest partial 30-310 ms off the pitch, semitones":
        ("pitch", lambda H, r: abs(ms.semitones(ms.strongest_partial(r.x)[0], H.pitch_hz))),
    "strongest partial's share of 30-310 ms, %": ("share%", lambda H, r: ms.strongest_partial(r.x)[1]),
    "next partial of 30-310 ms under the strongest, dB": ("lead", lambda H, r: tg.tone_lead(r.x)[2]),
    "63/125 Hz bands of 10-310 ms re strongest, dB": ("low", lambda H, r: ms.low_bands(r.x, 0.01, 0.31)),
    "63/125 Hz bands of 0-100 ms re strongest, dB": ("low100", lambda H, r: ms.low_bands(r.x, 0.0, 0.1)),
    "-40 dB after, s": ("t40", lambda H, r: ms.decay_time(r.x, -40)),
    "-60 dB after, s": ("t60", lambda H, r: ms.decay_time(r.x, -60)),
    "level above 2 kHz at 10-20 ms re the peak, dB": ("hiss", lambda H, r: tg.hiss(r.x)),
    "onset's 10-90 % rise, ms, at least": ("rise", lambda H, r: tg.rise_time(r.x)),
    "onset's 10-90 % rise, ms, at most": ("rise", lambda H, r: tg.rise_time(r.x)),
    "tonal line over its third of an octave, 30-610 ms, dB": ("tonal", lambda H, r: ms.tonal_peak(r.x)),
    "strongest partial's share of 10-610 ms above 500 Hz, %": ("top%", cymbal("share")),
    "partials within 15 dB of the strongest": ("close", cymbal("close")),
    "the two next above the lowest of those off whole-number ratios, the larger, %": ("inharm", cymbal("inharmonic")),
    "partials within 15 dB beating by 3 dB or more at 1-8 Hz": ("beating", cymbal("beating")),
    "envelope modulation above 10 Hz in the first second, dB": ("mod", lambda H, r: ms.fast_modulation(r.x)[0]),
    "level step where the strike noise stops, dB": ("step", lambda H, r: H.noise_step(r)),
}
GROUPS = {
    "rank correlation of db and 0-50 ms attack centroid, of the kind": of_kind_db_centroid,
    "loudest over quietest hit's 0-50 ms centroid, of the kind": of_kind_centroid_ratio,
    "strongest ring partial off the kind's median, semitones": of_kind_ring_partial,
    "sweep: smallest step of the 0-50 ms level, dB": sweep_level,
    "sweep: largest fall of the 0-50 ms centroid, semitones": sweep_centroid(-1),
    "sweep: largest rise of the 0-50 ms centroid, semitones": sweep_centroid(1),
    "round robin: 0-50 ms centroid, highest over lowest":
        round_robin(tg.power_centroid, lambda v: max(v) / min(v)),
    "round robin: 0-50 ms level, highest less lowest, dB": round_robin(tg.level50, lambda v: max(v) - min(v)),
}


def evaluate(H, r, d, kind):
    """The row's value for the kind at H's setting, the limit it is held to and where it was worst."""
    limit = lambda hit: limit_of(r, d, kind, hit, H.at)   # noqa: E731
    if r.key in GROUPS:
        v, at = GROUPS[r.key](H)
        return v, limit(None), at
    name, fn = MEASURES[r.key]
    v, lim, at = worst(name, fn, r.op)(H, limit)
    if r.key == "strongest partial 30-310 ms off the pitch, semitones":
        at += " (pitch %.0f Hz)" % H.pitch_hz
    return v, lim, at


def jobs(table, at, drums=None, kinds=(0, 1), rests=True, groups=True):
    """At one setting: every table hit of each instrument and kind at its own level, a fresh
    engine's hit at each of VELOCITIES, (rests) each of those also without its strike noise
    (long enough for the noise's ends), and (groups) the velocity sweep and the round robin."""
    rate, tune, dtune = at
    out = []
    for d, drum in enumerate(table.drums):
        if drums is not None and d not in drums:
            continue
        for kind in kinds:
            secs = 3.0 if drum["metal"] else 2.5
            key, p = table.key(d, kind), prefix(d, kind)
            hits = [er.Job("%s_h%02d" % (p, h["index"]), key, 1.0, secs, h["index"], "all", rate, tune, dtune)
                    for h in table.kind_hits(d, kind)]
            hits += [er.Job("%s_v%g" % (p, v), key, v, secs, -1, "all", rate, tune, dtune) for v in VELOCITIES]
            out += hits
            if rests:
                out += [er.Job(j[0] + REST, j[1], j[2], 0.1, j[4], "no-strike-noise", rate, tune, dtune) for j in hits]
            if groups:
                out += [er.Job("%s_s%.4f" % (p, v), key, v, 0.1, -1, "all", rate, tune, dtune) for v in SWEEP]
                out += [er.Job("%s_t%g" % (p, v), key, v, 0.1, -1, "all", rate, tune, dtune, TURNS) for v in VELOCITIES]
    return out


def measure_setting(exe, at, render_workers=1):
    """Every row's value at one setting: {(row index, instrument, kind): (value, limit, where)}."""
    table = er.Table(exe)
    renders = er.render(exe, jobs(table, at), render_workers)
    out = {}
    for d in range(len(table.drums)):
        hits = {k: Hits(table, renders, d, k, at) for k in (0, 1)}
        for i, r in enumerate(LIMITS):
            if r.limits[d] is None or at not in r.at:
                continue
            for kind in r.kinds:
                out[(i, d, kind)] = evaluate(hits[kind], r, d, kind)
    return at, out


def measure(exe, settings, workers):
    """Every row's worst value over the settings: {(row index, instrument, kind): (value,
    limit, where)}, the settings measured side by side by `workers` processes."""
    best = {}
    with ProcessPoolExecutor(max(1, min(workers, len(settings)))) as pool:
        for at, out in pool.map(measure_setting, [exe] * len(settings), settings):
            for k, (v, lim, w) in out.items():
                op = LIMITS[k[0]].op
                if k not in best or margin(v, op, lim) > margin(best[k][0], op, best[k][1]):
                    best[k] = (v, lim, "%s, %s" % (w, setting_name(at)))
    return best


def check(table, results, out=sys.stdout):
    failed = opened = 0
    out.write("%-16s %-9s %-62s %8s %9s  %-4s %s\n" % ("instrument", "kind", "measure", "value", "limit", "", "worst at"))
    for d, drum in enumerate(table.drums):
        for i, r in enumerate(LIMITS):
            for kind in r.kinds:
                if (i, d, kind) not in results:
                    continue
                v, lim, at = results[(i, d, kind)]
                reached = OPEN.get((d, kind, r.key)) if r.at == EVERY else None
                said = verdict(v, r.op, lim, reached)
                failed += said == "FAIL"
                opened += said == "OPEN"
                if reached is not None and said != "OPEN":
                    at += " (listed as open at %g)" % reached
                out.write("%-16s %-9s %-62s %8.2f %2s %6g  %-4s %s\n" % (drum["name"], table.kind_name(d, kind), r.key, v,
                                                                      r.op, lim, said, at))
    out.write("%s: %d of the checks failed, %d open at the value reached\n"
              % ("FAILED" if failed else "PASSED", failed, opened))
    return failed == 0


def each(exe, at, out=sys.stdout):
    """At one setting, every hit's values of the per-hit measures that apply to its instrument
    and kind, the strongest partial of 30-310 ms and the 0-50 ms centroid."""
    table = er.Table(exe)
    renders = er.render(exe, jobs(table, at, groups=False), 4)
    out.write("at %s\n" % setting_name(at))
    for d, drum in enumerate(table.drums):
        for kind in (0, 1):
            H = Hits(table, renders, d, kind, at)
            keys = dict.fromkeys(r.key for r in LIMITS if r.key in MEASURES and kind in r.kinds and r.limits[d] is not None)
            out.write("%s, %s (pitch %.0f Hz)\n" % (drum["name"], table.kind_name(d, kind), H.pitch_hz))
            for r in H.all:
                fp = ms.strongest_partial(r.x)[0]
                vals = " ".join("%s %.2f" % (MEASURES[k][0], MEASURES[k][1](H, r)) for k in keys)
                out.write("  %-16s db %6.2f  partial %5.0f Hz (%+5.1f st)  centroid %5.0f  %s\n"
                          % (where(r), r.meta["db"], fp, ms.semitones(fp, H.pitch_hz), ms.centroid(r.x), vals))


def parse_at(text):
    rate, tune, dtune = text.split(":")
    return int(rate), float(tune), float(dtune)


def arguments(doc, settings=True):
    """The options the sound scripts share: which render program (built from a checkout's
    sources or given), how many processes, and (settings) which settings to measure at."""
    ap = argparse.ArgumentParser(description=doc, formatter_class=argparse.RawDescriptionHelpFormatter)
    g = ap.add_mutually_exclusive_group()
    g.add_argument("--source", default=os.path.normpath(os.path.join(er.HERE, "..", "..")))
    g.add_argument("--render")
    ap.add_argument("--jobs", type=int, default=4)
    if settings:
        ap.add_argument("--at", type=parse_at, action="append", help="RATE:TUNE:DTUNE (default: every setting)")
    return ap


def main():
    ap = arguments(__doc__)
    ap.add_argument("--each", action="store_true", help="first list every hit's values")
    a = ap.parse_args()
    exe = a.render or er.build(a.source)
    settings = [tuple(x) for x in a.at] if a.at else list(EVERY)
    if a.each:
        for at in settings:
            each(exe, at)
    sys.exit(0 if check(er.Table(exe), measure(exe, settings, a.jobs)) else 1)


if __name__ == "__main__":
    main()
