"""The pair of bronze finger cymbals (no recording: physics and published figures).

Partials: the free thin disc's ratios (Kirchhoff, nu = 0.33; Fletcher & Rossing
1, 1.73, 2.33, 3.91, 4.11, 6.30 ...), compressed as ratio^0.78 for the cupped
shape, with the (5,0) mode at 8.48 kHz the strongest (an analysed crotale's
strongest partials lie at 5.6-9.1 kHz).  The rim is struck, so the (m,0) modes, with no nodal circle,
sound strongest; modes with nodal circles are excited about 26 dB less.  Every
mode is a cos/sin doublet split by 0.2-0.8 Hz (uneven thickness), its second half
struck near its node and so weak, and the pair's second cymbal, matched to the
first, sits 0.2-0.8 Hz off it and sounds weaker: each partial is a cluster of four
that beats slowly and shallowly, as a real pair does (a recorded triangle rises by
under 1 dB after its peak), never fast enough to rattle.

Decay: ringing T60 4.2 s at 2 kHz falling as f^-0.7 (est. 1-4 s for zills, under
1 s above 10 kHz); while the two rims are in contact, during the strike, every
mode decays five times faster.  Crunched hits are pressed by the fingers: decays
x0.03-0.15, at most 0.6 s, and weak; their sound is the noise of the pressed pair,
with the (5,0) line rung on faintly above it (pressed.py).
"""

import cmath
import math

from .model import Mode, force_of
from .physics import Rng

DISC = [(2, 0, 1.0), (0, 1, 1.72), (3, 0, 2.33), (1, 1, 3.90), (4, 0, 4.09), (5, 0, 6.28),
        (2, 1, 6.70), (0, 2, 7.32), (6, 0, 8.90), (3, 1, 10.06), (1, 2, 11.38), (7, 0, 11.92),
        (4, 1, 13.94), (8, 0, 15.36), (2, 2, 16.03), (0, 3, 16.69)]
CUP = 0.78
MAIN = 8477.668        # the (5,0) mode
ZILL_T = 4.2
CONTACT = 0.19         # decay while the rims touch, against the free ring
CLASH_FROM = 48        # strike places for partials; the rest for the clash


def cymbal_hit(h, ring_count=64):
    cell = h.cell
    rng = Rng(h.set, h.index, "modes")
    h.force = force_of(h)
    main = MAIN if (h.open and h.index == 6) else MAIN * rng.jit(0.003)
    f20 = main / 6.28 ** CUP
    rlo, rhi = cell["rf"]
    Tlo, Thi = cell["rT"]
    parts = []
    for z in range(2):
        pair = 0.0 if z == 0 else rng.uni(0.2, 0.8)
        phi = rng.uni(0.0, math.pi)
        for (m, n, r) in DISC:
            # the pair is matched: the second cymbal's partials lie where the first's do
            inst = Rng("cymbal", "mode", m, n)
            fc = f20 * r ** CUP * (1.0 if (m, n) == (5, 0) else inst.jit(0.002)) + pair
            split = Rng("cymbal", "split", z, m, n).uni(0.2, 0.8)
            # the (5,0) mode is the strongest; harder strokes excite the partials above it more
            up = math.log(fc / MAIN)
            w = 1.0 / (1.0 + (up / (0.15 + 0.15 * (1.0 - h.force) if up < 0.0 else 0.1 + 0.2 * h.force)) ** 2)
            a = w * (1.0 if n == 0 else 0.05) * math.exp(0.05 * rng.gauss()) * (0.3 if z else 1.0)
            if (m, n) == (5, 0):
                a *= 1.5
            T = ZILL_T * (2000.0 / fc) ** 0.7
            # the doublet's second mode is barely excited (the rim struck near its node)
            amps = (a, a * 0.3)
            for s, ap in zip((-0.5, 0.5), amps):
                f = fc + s * split
                if (m, n, z, s) == (5, 0, 0, -0.5):
                    f = main
                Tp = T * rng.jit(0.05)
                if not h.open:
                    Tp *= rng.uni(0.03, 0.15)
                Tp = min(max(Tp, Tlo), Thi)
                parts.append(Mode(min(max(f, rlo), rhi), Tp, ap * cmath.exp(1j * rng.uni(0.0, 2.0 * math.pi)),
                                  "%d,%d" % (m, n)))
    parts.sort(key=lambda m: -abs(m.A))
    spare = parts[ring_count:]
    parts = parts[:ring_count]
    h.noise_fit = None
    if not h.open:
        # the ring of a pressed pair is faint; the late noise carries it
        faint = 0.0012 * 10.0 ** (0.7 * (h.force - 0.5))   # as the noise grows with force
        for p in parts:
            p.A *= faint
        h.ring = parts
        h.strike = []
        h.spare_ring = [Mode(p.f, p.T, p.A * faint, p.tag) for p in spare]
        h.spare_strike = []
        return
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
