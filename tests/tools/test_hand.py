#!/usr/bin/env python3
"""The hand drums' part of the generated table (tools/table/hand.py): the energies its
rules weigh against what the engine's oscillators and noise filters give, and, on the
whole table as generated, what those rules must leave in every barrel and tiny hit: a
strike that starts from nothing, ring modes that do not fade in where the strike is
silent, and late noise under the ring (but for each kind's stated loudest level)."""

import cmath
import math
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))

from table import hand  # noqa: E402
from table.build import build  # noqa: E402
from table.facts import N50, NB, SR  # noqa: E402
from table.render import band_step  # noqa: E402


def mode_energy(f, T, A, a, b):
    """Sum of squares of the mode's samples over a..b s, over the rate."""
    r = math.exp(-6.9 / (T * SR))
    p = r * cmath.exp(2j * math.pi * f / SR)
    z = complex(A) * p ** int(round(a * SR))
    acc = 0.0
    for _ in range(int(round(a * SR)), int(round(b * SR))):
        acc += z.real * z.real
        z *= p
    return acc / SR


class Figures(unittest.TestCase):
    def test_mode_energy_is_the_oscillators(self):
        for f, T, A, a, b in ((364.0, 0.4, 0.2 + 0.1j, 0.04, 0.05), (1611.0, 0.15, -0.01j, 0.02, 0.03),
                              (558.0, 0.05, 0.3, 0.0, 0.01)):
            # the rules take a mode's mean square as half its squared amplitude: a few cycles in
            # 10 ms leave a few per cent of ripple
            self.assertAlmostEqual(hand._energy(A, T, a, b) / mode_energy(f, T, A, a, b), 1.0, delta=0.05)

    def test_third_share_is_the_band_filters(self):
        for b in range(NB):
            zz = [0.0] * 4
            h = [band_step(b, zz, 1.0 if t == 0 else 0.0) for t in range(400)]
            # the filter's power over frequency from its response on a log grid
            fc = hand.BAND_FC[b]
            grid = [fc * 2.0 ** (k / 48.0) for k in range(-200, 200)]
            pw = [abs(sum(h[t] * cmath.exp(-2j * math.pi * f * t / SR) for t in range(400))) ** 2 * f for f in grid]
            best = max(sum(pw[i:i + 16]) for i in range(len(pw) - 16)) / sum(pw)
            self.assertAlmostEqual(hand._third_share(b), best, delta=0.03)

    def test_onset_pair_starts_from_nothing(self):
        m = hand.Mode(364.0, 0.4, 0.3 + 0.2j, "fit")
        h = type("H", (), {})()
        h.strike = [m]
        h.cell = {"sT": (0.005, 7.0), "sf": (38.0, 1943.0)}
        h.strike.append(hand.Mode(300.0, 0.2, 0.0, "mark"))
        hand.onset_companions(h)
        self.assertEqual(len(h.strike), 2)
        at = [sum((x.A * cmath.exp(complex(-6.9 / x.T, 2 * math.pi * x.f) * t)).real for x in h.strike)
              for t in (0.0, 0.001, 0.003, 0.006, 0.02)]
        env = [abs(sum(x.A * math.exp(-6.9 * t / x.T) for x in h.strike)) for t in (0.0, 0.001, 0.003, 0.006, 0.02)]
        self.assertAlmostEqual(at[0], 0.0, places=12)
        self.assertTrue(all(a < b for a, b in zip(env, env[1:4])), env)
        self.assertGreater(env[4], 0.9 * abs(m.A) * math.exp(-6.9 * 0.02 / m.T))


class Table(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.hits = build(lambda _msg: None)

    def hand_hits(self):
        return [h for s in hand.RATIOS for h in self.hits[s]]

    def test_ring_modes_fade_in_only_where_the_strike_sounds(self):
        for h in self.hand_hits():
            for r in (hand.pitch_range(h)[0], 1.0, hand.pitch_range(h)[1]):
                before, after = hand._join_energies(h, r)

                def near(lst, f):
                    return sum(e for g, e in lst if f / hand.THIRD <= g <= f * hand.THIRD)
                top = max(max(near(before, f), near(after, f)) for f, _ in before + after)
                for m in h.ring:
                    if m.link is None and not m.pin:
                        a = near(after, m.f)
                        allowed = max(near(before, m.f) * 10 ** (hand.JOIN_RISE / 10), top * 10 ** (-hand.JOIN_FLOOR / 10))
                        self.assertLessEqual(10 * math.log10(a / allowed), 1.0,
                                             "%s %d at ratio %.2f: %.0f Hz" % (h.set, h.index, r, m.f))

    def test_barrel_strikes_start_from_nothing(self):
        for h in self.hits["barrel"]:
            step = sum(m.A.real for m in h.strike if m.tag not in ("peak", "mark"))
            top = max(abs(m.A) for m in h.strike if m.tag not in ("peak", "mark"))
            # the told rows' modes keep their stated amplitudes while the calibration scales
            # the rest: what is left of the step lies some 25 dB under the strongest mode
            self.assertLess(abs(step), 0.06 * top, "barrel %d" % h.index)

    def test_late_noise_lies_under_the_ring(self):
        for s in hand.RATIOS:
            hs = [h for h in self.hits[s] if not h.open]
            hi = hs[0].cell["lv"][1]
            lo = hs[0].cell["lv"][0]
            for h in hs:
                if (h.set, h.index) == hand.TOLD_LATE:
                    continue
                top = hand._ring_top_third(h)
                for b in range(NB):
                    lv = h.lt[b][0]
                    if lv <= -150.0 or lv in (hi, lo):
                        continue
                    third = 10 ** (lv / 10) * 0.010 * hand._third_share(b)
                    self.assertLessEqual(10 * math.log10(third / top), -hand.LATE_UNDER + 0.02,
                                         "%s %d band %d" % (s, h.index, b))

    def test_high_strike_modes_are_over_before_the_hiss_window(self):
        for h in self.hand_hits():
            r = hand.pitch_range(h)[1]
            t = hand.HISS_AT * r
            low = [abs(m.A) * math.exp(-6.9 * t / m.T) for m in h.strike if m.f < hand.HISS_HZ / r]
            for m in h.strike:
                if m.f >= hand.HISS_HZ / r and not (m.pin or m.fix) and m.tag not in ("peak", "mark"):
                    self.assertLessEqual(abs(m.A) * math.exp(-6.9 * t / m.T), max(low) * 10 ** ((1.5 - hand.HISS_UNDER) / 20),
                                         "%s %d: %.0f Hz" % (h.set, h.index, m.f))


if __name__ == "__main__":
    unittest.main()
