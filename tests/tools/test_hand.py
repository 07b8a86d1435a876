#!/usr/bin/env python3
"""The hand drums' part of the generated table (tools/table/hand.py): the energies its
rules weigh against what the engine's oscillators give, and, on the whole table as
generated, what those rules must leave in every hit they shape: ring modes that do not
fade in where the strike is silent, and high strike modes over before the hiss is heard."""

import cmath
import math
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))

from table import hand  # noqa: E402
from table.build import build  # noqa: E402
from table.facts import SR  # noqa: E402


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


class Table(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.hits = build(lambda _msg: None)

    def hand_hits(self):
        hs = [h for s in hand.RATIOS for h in self.hits[s] if hand.shapes(h)]
        self.assertTrue(hs)
        return hs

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
