"""The pair of bronze finger cymbals: physics and published figures for the
partials, recorded small struck metal for how they share the sound and move
(tools/table/cymbal_fit.json, written by fit_cymbals.py from a triangle, a bell
and a splash cymbal's choke).

Partials: the free thin disc's ratios (Kirchhoff, nu = 0.33; Fletcher & Rossing
1, 1.73, 2.33, 3.91, 4.11, 6.30 ...), compressed as ratio^0.75 for the cupped
shape, which leaves them plainly inharmonic ((3,0) at 1.89 times (2,0), (4,0) at
2.87), with the (5,0) mode at 8.48 kHz (an analysed crotale's strongest partials
lie at 5.6-9.1 kHz).  The rim is struck, so the (m,0) modes, with no nodal
circle, sound strongest; modes with nodal circles are excited about 26 dB less.
The (5,0) mode is the strongest at every force; the modes below it fall off as
they lie further from it, those above it the less the harder the stroke.

Two plates: the pair is two cymbals struck together, and no two are alike; the
second's partials lie a few hertz off the first's and sound weaker, and each
plate's modes come as cos/sin doublets a few hertz apart (uneven thickness),
the second half weaker (struck near its node).  Each partial is thus a cluster
of four that beats at the rates and depths the recordings show (the recorded
triangle's and bell's partials swing by a median of about 10 dB at 1-8 Hz,
as a second line of half the amplitude would), and never fast enough to rattle.

Decay: ringing T60 4.2 s at 2 kHz (est. 1.5-4 s for zills), falling as f^-p with
the recorded triangle's p (its thin steel is nearer the cymbals' thin rims than
the thick cup of the bell): under 1 s above 8 kHz.  While the two rims are in
contact, during the strike, every mode decays five times faster.  Crunched hits
are pressed by the fingers: the same partials, damped to the recorded choke's
decay after the grab, and weak; their sound is the noise of the pressed pair
(noise.py) with the ring carrying it on (pressed.py).
"""

import cmath
import json
import math
import os
import statistics

from .model import Mode, force_of
from .physics import Rng

DISC = [(2, 0, 1.0), (0, 1, 1.72), (3, 0, 2.33), (1, 1, 3.90), (4, 0, 4.09), (5, 0, 6.28),
        (2, 1, 6.70), (0, 2, 7.32), (6, 0, 8.90), (3, 1, 10.06), (1, 2, 11.38), (7, 0, 11.92),
        (4, 1, 13.94), (8, 0, 15.36), (2, 2, 16.03), (0, 3, 16.69)]
CUP = 0.75
MAIN = 8477.668        # the (5,0) mode
ZILL_T = 4.2
CONTACT = 0.35         # decay while the rims touch, against the free ring
CLASH_FROM = 48        # strike places for partials; the rest for the clash
WIDTH_BELOW = 0.35     # the fall-off below the (5,0) mode, in natural log of frequency
WIDTH_SOFT, WIDTH_HARD = 0.2, 0.7   # and above it, in the softest and the hardest stroke
LEAD_DB = 4.0          # dB the (5,0) partial stands over every other over 30-310 ms
MATCHED = 0.25         # the (5,0) mode's beat depth against the others'
NODAL = 0.05           # modes with nodal circles against the rim modes
RING_TOP = 13400.0     # no ringing partial above: one that no strike mode could carry
# no pressed partial above: tuned up by half an octave, a higher one would stand alone
# in the spectrum's top, over the little sizzle there (and at 44.1 kHz the engine drops
# ring modes from 16.5 kHz)
PRESSED_TOP = 10000.0
HALF = 0.2             # a doublet's second half against its first
SHALLOW = 1.2          # s: partials ringing longer beat the shallower

FIT_PATH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "cymbal_fit.json")
_FIT = None


def fit():
    global _FIT
    if _FIT is None:
        with open(FIT_PATH, encoding="ascii") as fh:
            _FIT = json.load(fh)
    return _FIT


def _quartiles(vals):
    q = statistics.quantiles(sorted(vals), n=4)
    return q[0], q[2]


def beat_range():
    """Hz: the slower half of the recorded partials' beat rates (triangle and bells), from
    their lower quartile to their median: a beat that is quick against the partial's decay
    swells the whole sound."""
    rates = [p["beat_hz"] for r in fit()["ringing"].values() for p in r["partials"]]
    return _quartiles(rates)[0], statistics.median(rates)


def partner():
    """The second plate's amplitude against the first's: what swings a partial by the
    recordings' median beat."""
    return statistics.median(p["partner"] for r in fit()["ringing"].values() for p in r["partials"])


def decay_power():
    """p of T60 ~ f^-p: the least-squares slope of the recorded triangle's partials."""
    ps = [p for p in fit()["ringing"]["triangle"]["partials"] if p["T60"]]
    xs = [math.log(p["f"]) for p in ps]
    ys = [math.log(p["T60"]) for p in ps]
    mx, my = sum(xs) / len(xs), sum(ys) / len(ys)
    return -sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / sum((x - mx) ** 2 for x in xs)


def choke_T60():
    """s: the recorded choke's decay after the grab, the median of its takes."""
    return statistics.median(r["T60_after_grab"] for r in fit()["crunched"].values())


def _weight(fc, force, n):
    """The stroke's share of a mode: the (5,0) mode strongest, the others falling off as
    they lie further from it, those above it the less and those below it the more the
    harder the stroke (a harder, shorter stroke reaches higher)."""
    up = math.log(fc / MAIN)
    width = WIDTH_BELOW * (1.0 - 0.3 * force ** 2) if up < 0.0 else WIDTH_SOFT + (WIDTH_HARD - WIDTH_SOFT) * force ** 2
    return 1.0 / (1.0 + (up / width) ** 2) * (1.0 if n == 0 else NODAL)


def partials(h, rng, top):
    """The pair's free modes as (frequency, 60 dB decay, complex amplitude, tag): two
    plates, each mode a doublet."""
    main = MAIN if (h.open and h.index == 6) else MAIN * rng.jit(0.003)
    f20 = main / 6.28 ** CUP
    blo, bhi = beat_range()
    p = decay_power()
    second = partner()
    out = []
    for z in range(2):
        for (m, n, r) in DISC:
            inst = Rng("cymbal", "mode", m, n)
            fc = f20 * r ** CUP * (1.0 if (m, n) == (5, 0) else inst.jit(0.002))
            if fc > top:
                continue
            # the second plate a beat away from the first
            fc += 0.0 if z == 0 else rng.uni(blo, bhi)
            split = Rng("cymbal", "split", z, m, n).uni(blo, bhi)
            T = ZILL_T * (2000.0 / fc) ** p
            # the long, low partials beat shallowly (few nodal diameters: their doublets
            # and the two plates differ least), the shorter ones as deeply as the
            # recordings' partials do; a pair is matched by ear on its main partial,
            # which beats least
            depth = min(1.0, SHALLOW / T) * (MATCHED if (m, n) == (5, 0) else 1.0)
            a = _weight(fc, h.force, n) * math.exp(0.05 * rng.gauss()) * (second * depth if z else 1.0)
            for s, ap in ((-0.5, a), (0.5, a * HALF * depth)):
                f = main if (m, n, z, s) == (5, 0, 0, -0.5) else fc + s * split
                out.append((f, T * rng.jit(0.05), ap * cmath.exp(1j * rng.uni(0.0, 2.0 * math.pi)), "%d,%d" % (m, n)))
    return _under_main(out)


def _window_energy(T):
    """A mode's energy over 30-310 ms (the span the instrument's pitch is heard in) per unit
    amplitude: contact decay until 50 ms, its own after."""
    Ts = T * CONTACT
    e = lambda tau, a, b: tau / 13.8 * (math.exp(-13.8 * a / tau) - math.exp(-13.8 * b / tau))
    return e(Ts, 0.03, 0.05) + math.exp(-13.8 * 0.05 / Ts) * e(T, 0.0, 0.26)


def _under_main(modes):
    """Every other partial (its doublets and the second plate's together) lies LEAD_DB under
    the (5,0) partial over 30-310 ms: the pair's pitch is its (5,0) mode at every force."""
    groups = {}
    for i, (f, T, A, tag) in enumerate(modes):
        groups.setdefault(tag, []).append(i)
    energy = {tag: sum(abs(modes[i][2]) ** 2 * _window_energy(modes[i][1]) for i in idx) for tag, idx in groups.items()}
    top = energy["5,0"] * 10.0 ** (-LEAD_DB / 10.0)
    out = list(modes)
    for tag, idx in groups.items():
        if tag != "5,0" and energy[tag] > top:
            k = math.sqrt(top / energy[tag])
            for i in idx:
                f, T, A, t = out[i]
                out[i] = (f, T, A * k, t)
    return out


def cymbal_hit(h, ring_count=64):
    cell = h.cell
    rng = Rng(h.set, h.index, "modes")
    h.force = force_of(h)
    rlo, rhi = cell["rf"]
    Tlo, Thi = cell["rT"]
    h.noise_fit = None
    if not h.open:
        from .pressed import pressed_ring
        pressed_ring(h, partials(h, rng, PRESSED_TOP), ring_count, choke_T60())
        return
    parts = []
    for f, T, A, tag in partials(h, rng, RING_TOP):
        parts.append(Mode(min(max(f, rlo), rhi), min(max(T, Tlo), Thi), A, tag))
    parts.sort(key=lambda m: -abs(m.A))
    spare = parts[ring_count:]
    parts = parts[:ring_count]
    slo, shi = cell["sf"]
    sTlo, sThi = cell["sT"]
    strike, ring = [], []
    for p in parts:
        Ts = min(max(p.T * CONTACT, sTlo), sThi)
        if slo <= p.f <= shi and len(strike) < CLASH_FROM:
            s = Mode(p.f, Ts, p.A, p.tag)
            r = Mode(p.f, p.T, p.A * cmath.exp(complex(-6.9 / Ts, 2.0 * math.pi * p.f) * 0.05), p.tag)
            s.link, r.link = r, s
            strike.append(s)
            ring.append(r)
        else:
            ring.append(Mode(p.f, p.T, p.A * cmath.exp(complex(-6.9 / Ts, 2.0 * math.pi * p.f) * 0.05), p.tag))
    h.ring = ring
    h.strike = strike
    h.spare_ring = [Mode(p.f, p.T, p.A * cmath.exp(complex(-6.9 / p.T, 2.0 * math.pi * p.f) * 0.05), p.tag) for p in spare]
    crng = Rng(h.set, h.index, "clash")
    # the clash itself: short low partials of the two rims meeting, the more the
    # softer the stroke (soft rims stay in touch longer)
    clash = 0.04 * (1.6 - 1.4 * h.force)
    h.spare_strike = [Mode(crng.uni(694.4, 3200.0), crng.uni(0.021, 0.06), clash * cmath.exp(1j * crng.uni(0.0, 6.283)), "clash")
                      for _ in range(12)]
