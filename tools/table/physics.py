"""Deterministic random numbers and the Bessel functions of the membrane modes."""

import math


M64 = (1 << 64) - 1


class Rng:
    """splitmix64 over a seed hashed (FNV-1a) from a key."""

    def __init__(self, *key):
        h = 0xCBF29CE484222325
        for ch in "/".join(str(k) for k in key).encode("ascii"):
            h ^= ch
            h = (h * 0x100000001B3) & M64
        self.s = h

    def u(self):
        self.s = (self.s + 0x9E3779B97F4A7C15) & M64
        z = self.s
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & M64
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & M64
        z ^= z >> 31
        return (z >> 11) / 9007199254740992.0

    def uni(self, a, b):
        return a + (b - a) * self.u()

    def gauss(self):
        u1 = self.u()
        u2 = self.u()
        return math.sqrt(-2.0 * math.log(1.0 - u1)) * math.cos(2.0 * math.pi * u2)

    def jit(self, rel):
        """A factor near 1: 1 + rel * N(0, 1), kept within 3 rel."""
        g = max(-3.0, min(3.0, self.gauss()))
        return 1.0 + rel * g


# ---------------------------------------------------------------------------
# Bessel functions for the membrane modes

def besselj(m, x):
    """J_m(x) by the trapezoid rule on Bessel's integral (spectrally accurate)."""
    n = int(x + m) + 24
    s = 0.5 * (1.0 + math.cos(m * math.pi))
    for k in range(1, n):
        t = math.pi * k / n
        s += math.cos(m * t - x * math.sin(t))
    return s / n


_ZEROS = {}


def bessel_zeros(m, jmax):
    """Zeros of J_m below jmax (consecutive zeros lie more than pi apart)."""
    key = (m, jmax)
    if key in _ZEROS:
        return _ZEROS[key]
    zs = []
    x0 = max(0.5, float(m))
    f0 = besselj(m, x0)
    x = x0
    while x < jmax:
        x1 = x + 0.5
        f1 = besselj(m, x1)
        if f0 == 0.0:
            zs.append(x)
        elif f0 * f1 < 0.0:
            a, b, fa = x, x1, f0
            for _ in range(44):
                c = 0.5 * (a + b)
                fc = besselj(m, c)
                if fa * fc <= 0.0:
                    b = c
                else:
                    a, fa = c, fc
            z = 0.5 * (a + b)
            if z < jmax:
                zs.append(z)
        x, f0 = x1, f1
    _ZEROS[key] = zs
    return zs


_JMAX = {}


def bessel_peak(m):
    """Largest |J_m(x)|: the first maximum."""
    if m not in _JMAX:
        lo = float(m)
        hi = m + 2.0 * m ** (1.0 / 3.0) + 3.0
        best = 0.0
        steps = 200
        for k in range(steps + 1):
            best = max(best, abs(besselj(m, lo + (hi - lo) * k / steps)))
        _JMAX[m] = best
    return _JMAX[m]


def membrane_modes(jmax):
    """All (m, n, j_mn) with j_mn below jmax."""
    out = []
    m = 0
    while True:
        zs = bessel_zeros(m, jmax)
        if not zs:
            break
        for n, z in enumerate(zs, start=1):
            out.append((m, n, z))
        m += 1
    return out


