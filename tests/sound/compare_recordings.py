#!/usr/bin/python3
"""The engine's hits beside recorded percussion, measured by the same code: Debian's General
MIDI sound font (fluid-soundfont-gm, FluidR3_GM.sf2) and Debian's hydrogen-drumkits (the
kits circAfrique v4, Gimme A Hand 1.0 and The Black Pearl 1.0):

- each recording must meet the limits of check_sound.py for the instrument and kind it
  stands for (a real instrument's figures are within them, so the limits ask nothing a real
  instrument does not do), a kit's levels of one stroke also the limits of the velocity sweep;
- the drums' hits must come near the recording of a related drum: the median over the
  kind's table hits within the bounds below of the recording's figure.

  compare_recordings.py [--source CHECKOUT | --render PROGRAM] [--sound-font PATH] [--drumkits PATH]

Exits 77 (skipped) when neither the sound font nor the kits are installed, 1 when a check fails.
"""
import os
import sys

import check_sound as cs   # first: it brings up an interpreter with numpy
import engine_render as er
import measures as ms
import recordings as rc
import targets as tg

import numpy as np

SKIPPED = 77
FONT = "sound font"
AFRIQUE, HAND, PEARL = "circAfrique v4", "Gimme A Hand 1.0", "The Black Pearl 1.0"
LEVELS = ("Softest", "Soft", "Med", "Hard", "Hardest")

SWEEP_ROWS = {k for k in cs.GROUPS if k.startswith("sweep:")}
# The rows of check_sound's limits that the kits' recordings stand for (the sound font's are
# held to every row that applies): a large drum's centre stroke for the join of strike and
# ring and the lead of its tone, a djembe's bass also for the hiss of a centre stroke, its
# slap for an edge stroke's, a bongo for the join and the hiss of an open stroke, the low
# bongo's five levels also for the velocity sweep, ringing metal for the join and the
# partials, a choked splash for a crunched hit's join, swell and crest.
JOIN = "band rise across the join of strike and ring, dB"
HISS = "level above 2 kHz at 10-20 ms re the peak, dB"
LARGE = {JOIN, "strongest partial's share of 30-310 ms, %", "next partial of 30-310 ms under the strongest, dB"}
BONGO = {JOIN, HISS}
RINGING = {JOIN, "strongest partial's share of 10-610 ms above 500 Hz, %", "partials within 15 dB of the strongest",
           "the two next above the lowest of those off whole-number ratios, the larger, %",
           "partials within 15 dB beating by 3 dB or more at 1-8 Hz",
           "envelope modulation above 10 Hz in the first second, dB"}
CHOKED = {JOIN, "rise after the peak, 10 ms smoothing, dB", "crest factor of 0-50 ms, dB"}
EVERY_ROW = None

# The stand-ins: instrument, kind, where it was recorded (the sound font or a kit), its
# samples (a kit's levels of one stroke softest to hardest), what was recorded, the rows it
# is held to, and whether the engine's hits are set beside it.
PAIRS = [
    (cs.MIDDLE, 0, FONT, ["Low Tumba"], "low conga (tumba), open tone", EVERY_ROW, True),
    (cs.BARREL, 0, FONT, ["High Conga"], "conga, open tone", EVERY_ROW, True),
    (cs.BARREL, 1, FONT, ["Closed Slap"], "conga, closed slap", EVERY_ROW, True),
    (cs.TINY, 0, FONT, ["Low Bongo"], "low bongo, open", EVERY_ROW, True),
    (cs.TINY, 1, FONT, ["Closed Slap"], "conga, closed slap (the font has no muted bongo)", EVERY_ROW, False),
    (cs.CYMBALS, 0, FONT, ["Triangle"], "triangle, open (nearest ringing small metal)", EVERY_ROW, False),
    (cs.CYMBALS, 1, FONT, ["Tambourine"], "tambourine jingles (small metal discs clashing)", EVERY_ROW, False),
    (cs.LOW, 0, FONT, ["Taiko Drum"], "taiko, a large drum struck in the centre", LARGE, False),
    (cs.LOW, 0, FONT, ["Tom Floor"], "floor tom", LARGE, False),
    (cs.LOW, 0, AFRIQUE, ["Djembe%d Bass" % i for i in range(1, 6)], "five djembes, bass (a low centre stroke)",
     LARGE | {HISS}, False),
    (cs.LOW, 1, AFRIQUE, ["Djembe%d Slap" % i for i in range(1, 6)], "five djembes, slap (a stroke at the edge)",
     {JOIN, HISS}, False),
    (cs.LOW, 0, AFRIQUE, ["Dununba1 Head Hit"], "dununba (large bass drum), head hit", LARGE, False),
    (cs.FRAME, 0, AFRIQUE, ["Sangban1 Head Hit"], "sangban (middle bass drum), head hit", LARGE, False),
    (cs.LOW, 0, PEARL, ["PearlTomFloor-" + v for v in LEVELS], "floor tom, five levels", LARGE, False),
    (cs.TINY, 0, HAND, ["BongoLo-" + v for v in LEVELS], "low bongo, five levels", BONGO | SWEEP_ROWS, False),
    (cs.TINY, 0, HAND, ["BongoHi-" + v for v in LEVELS], "high bongo, five levels", BONGO, False),
    (cs.CYMBALS, 0, PEARL, ["PaisteBell-" + v for v in LEVELS], "bell, five levels", RINGING, False),
    (cs.CYMBALS, 0, PEARL, ["ZildjianSplash-" + v for v in LEVELS], "splash cymbal, five levels", RINGING, False),
    (cs.CYMBALS, 1, PEARL, ["ZildjianSplashChoke-" + v for v in LEVELS], "splash cymbal choked, five levels", CHOKED,
     False),
]

# Rows of check_sound's limits that a recording of an instrument of another size cannot be
# held to: the pitch is the instrument's, the strike noise's step is measured against the
# engine's hit rendered without its strike noise, the others are measured over many hits
# (the velocity sweep is taken over a kit's levels of one stroke, where it has them).
NOT_FOR_RECORDINGS = {"strongest partial 30-310 ms off the pitch, semitones", "level step where the strike noise stops, dB"}
NOT_FOR_RECORDINGS |= set(cs.GROUPS) - SWEEP_ROWS
# What a recording is known not to meet, with the figure it reads: {(sample, measure): value}.
RECORDED_GAPS = {
    # The bell's softest level: its partials within 15 dB of the strongest beat at 10.5 to
    # 14.6 Hz among others; the other four levels read 2.2 to 2.4 dB.
    ("PaisteBell-Softest", "envelope modulation above 10 Hz in the first second, dB"): 3.64,
}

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


class Recorded:
    """A recording's takes as check_sound's measures read a kind's hits: the join of strike and
    ring where the instrument it stands for has it at its own tuning, the takes as a sweep."""

    def __init__(self, table, d, takes):
        self.join = tg.ring_window(table.drums[d]["st"], 0, 0)
        self.pitch_hz = None
        self.sweep = [cs.Rec("take_s%d" % i, {}, x) for i, x in enumerate(takes)]


def load(pairs, font, kits):
    """{(where, sample): (48 kHz samples from the onset, provenance)} of the pairs' samples."""
    out = {}
    names = sorted({s for _d, _k, w, ss, _what, _rows, _b in pairs if w == FONT for s in ss})
    if names:
        prov = rc.font_provenance(font)
        out.update({(FONT, n): (ms.onset(x), prov) for n, x in rc.samples(names, font).items()})
    for _d, _k, w, ss, _what, _rows, _b in pairs:
        for s in ss:
            if w != FONT and (w, s) not in out:
                x, prov = rc.kit_sample(w, s, kits)
                out[(w, s)] = (ms.onset(x), prov)
    return out


def said(v, op, lim, gap):
    if cs.MEETS[op](v, lim):
        return "ok", 0
    return ("known (reads %g)" % gap, 0) if gap is not None and abs(v - gap) < 0.05 else ("FAIL", 1)


def recorded_values(table, d, kind, names, takes, rows):
    """The values of check_sound's rows that the recording stands for: (row, what was
    measured, value), a take at a time (the velocity sweep over the takes together; a decay
    time the recording ends before is infinite)."""
    H = Recorded(table, d, takes)
    for r in cs.LIMITS:
        if kind not in r.kinds or r.limits[d] is None or r.at != cs.EVERY:
            continue
        if (r.key not in rows) if rows is not None else (r.key in NOT_FOR_RECORDINGS):
            continue
        if r.key in SWEEP_ROWS:
            if len(takes) > 1:
                yield r, "its levels", cs.GROUPS[r.key](H)[0]
            continue
        for n, x in zip(names, takes):
            yield r, n, cs.MEASURES[r.key][1](H, cs.Rec(n, {}, x))


def recording_meets_limits(table, d, kind, names, takes, rows, out):
    failed = 0
    for r, what, v in recorded_values(table, d, kind, names, takes, rows):
        label = r.key if len(names) == 1 else "%s (%s)" % (r.key, what)
        if r.key.startswith("-") and not np.isfinite(v):
            out.write("    %-70s     ends first (not measured)\n" % label)
            continue
        word, bad = said(v, r.op, r.limits[d], RECORDED_GAPS.get((what if what in names else names[0], r.key)))
        failed += bad
        out.write("    %-70s %8.2f %2s %6g  %s\n" % (label, v, r.op, r.limits[d], word))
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
        word = cs.verdict(rel, ">=", lo, reached) if rel < lo else cs.verdict(rel, "<=", hi, reached)
        failed += word == "FAIL"
        out.write("    %-44s engine %8.3g (%.3g to %.3g)  recording %8.3g  %s %6.2f in [%.2f, %.2f]  %s\n"
                  % (label, med, ours.min(), ours.max(), ref, how, rel, lo, hi, word))
    return failed


def main():
    ap = cs.arguments(__doc__, settings=False)
    ap.add_argument("--sound-font", default=rc.SOUND_FONT)
    ap.add_argument("--drumkits", default=rc.DRUMKITS)
    a = ap.parse_args()
    have = {FONT: os.path.exists(a.sound_font), "kits": rc.have_kits(a.drumkits)}
    pairs = [p for p in PAIRS if have[FONT if p[2] == FONT else "kits"]]
    for what, path, package in ((FONT, a.sound_font, "fluid-soundfont-gm"), ("kits", a.drumkits, "hydrogen-drumkits")):
        if not have[what]:
            print("no %s at %s (package %s): its recordings are left out" % (what, path, package))
    if not pairs:
        sys.exit(SKIPPED)
    recs = load(pairs, a.sound_font, a.drumkits)
    exe = a.render or er.build(a.source)
    table = er.Table(exe)
    drums = {d for d, _k, _w, _s, _what, _rows, beside in pairs if beside}
    renders = er.render(exe, cs.jobs(table, cs.NOMINAL[0], drums, rests=False, groups=False), a.jobs)
    failed = 0
    out = sys.stdout
    for d, kind, where, names, what, rows, beside in pairs:
        takes = [recs[(where, n)][0] for n in names]
        prov = [recs[(where, n)][1] for n in names]
        out.write("%s, %s: recorded %s - %s (%s, %s, licence %s)\n"
                  % (table.drums[d]["name"], table.kind_name(d, kind), ", ".join("'%s'" % n for n in names), what,
                     where, prov[0]["package"], prov[0]["licence"]))
        out.write("  %s\n" % ", ".join("%s sha256 %s" % (p["file"] if where != FONT else n, p["sha256"][:16])
                                      for n, p in zip(names, prov)))
        out.write("  the recording within the instrument's limits\n")
        failed += recording_meets_limits(table, d, kind, names, takes, rows, out)
        if beside:
            out.write("  the engine's %s hits beside the recording\n" % table.kind_name(d, kind))
            hits = [ms.onset(y) for n, (m, y) in sorted(renders.items())
                    if m["drum"] == d and m["kind"] == kind and "_h" in n]
            failed += engine_beside(d, kind, hits, takes[-1], out)
    out.write("%s: %d of the checks failed\n" % ("FAILED" if failed else "PASSED", failed))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
