#!/usr/bin/env python3
"""The expected figures the generator sets a crunched cymbal's line by (tools/table/pressed.py)
against what a spectrum of the engine's sound shows: a ring mode's line height in the Hann
window of 30-310 ms, and each noise band's power density (the band, fed with the engine's
uniform noise, has unit rms: its density integrates to 1)."""

import cmath
import math
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))

from table import pressed  # noqa: E402
from table.facts import N50, NB, SR  # noqa: E402
from table.render import XF  # noqa: E402


def windowed_line(f, T, A):
    """|DFT|^2 at f of the ring mode as the engine sounds it (from 50 ms, faded in over
    the cross-fade), over the 30-310 ms Hann window."""
    a, w = pressed.window()
    r = math.exp(-6.9 / (T * SR))
    p = r * cmath.exp(2j * math.pi * f / SR)
    z = complex(A)
    acc = 0j
    for t in range(N50, a + len(w)):
        tr = t - N50
        x = z.real * (XF[tr] if tr < len(XF) else 1.0)
        acc += w[t - a] * x * cmath.exp(-2j * math.pi * f * (t - a) / SR)
        z *= p
    return abs(acc) ** 2


class PressedLine(unittest.TestCase):
    def test_line_height_is_the_spectrum_at_the_line(self):
        for f, T, A in ((8466.0, 0.2, 0.009 * cmath.exp(0.7j)), (3000.0, 0.05, 0.01j), (12000.0, 0.6, -0.004)):
            want = windowed_line(f, T, A)
            got = pressed.line_height(A, T)
            self.assertLess(abs(10.0 * math.log10(got / want)), 0.3, (f, T))

    def test_band_density_integrates_to_unit_power(self):
        # the table's band gains bring each band to unit rms within about 2 % (0.09 dB)
        n = 6000
        for b in range(NB):
            total = sum(pressed.band_power(b, (k + 0.5) * (SR / 2.0) / n) for k in range(n)) / n
            self.assertAlmostEqual(total, 1.0, delta=0.03, msg="band %d" % b)

    def test_longer_ring_stands_higher(self):
        heights = [pressed.line_height(0.01, T) for T in (0.05, 0.1, 0.2, 0.4, 0.6)]
        self.assertEqual(heights, sorted(heights))


if __name__ == "__main__":
    unittest.main()
