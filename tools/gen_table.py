#!/usr/bin/env python3
"""Generates Rattlewick's measured-instrument table.

One description below produces both copies of the table:
  plugin/Source/RwkTableData.cpp  (the engine's constant arrays, rwk::TABLE_SETS)
  page/js/table.js                (RWK_TABLE, the page's copy with the same values)

Usage:
  python3 tools/gen_table.py              write both files into the repository
  python3 tools/gen_table.py --out DIR    write them under DIR (same relative paths)
  python3 tools/gen_table.py --check      generate into a temporary folder and fail
                                          when the committed files differ

Standard library only and fully deterministic: every random choice comes from a
counter-based generator keyed by set, hit and purpose, never from the clock.

How the hits are built. Each hit is a sum of decaying modes (frequency, 60 dB decay
time, complex amplitude) plus six bands of noise, shaped after published modal
facts on hand drums and small cymbals (membrane ratios from the Bessel zeros and
from measured heads, strike-place excitation |J_m(j_mn r/a)|, radiation damping
growing with frequency, a damping hand shortening the modes that move under it,
the free thin-disc ratios of Kirchhoff's plate theory for the cymbals):

  barrel  small barrel drum, head on a shell.  Membrane modes from the Bessel
          zeros j_mn/j_01; every mode above (0,1) raised by the air-loaded
          tube-head factors measured on a 10 cm head on a tube ((1,1) 1.92,
          (2,1) 2.64, (0,2) 2.76 against the ideal 1.59, 2.14, 2.30), f(0,1)
          about 188 Hz, plus the shell's cavity (Helmholtz) mode near 60-75 Hz.
          Open strokes strike about 2/3 of the way out; damped strokes keep the
          palm on the head at 0.35-0.55 of the radius, which shortens every mode
          by its shape under the hand (x0.1 on an antinode, about half kept on a
          node).  Strike: the modes traced back to the first sample, one or two
          short low "thump" modes of the palm, and a few fast shell clacks.
  tiny    tiny drum (~10 cm head on a tube): the same tube-head ratios, f(0,1)
          about 410 Hz, (1,1)/(0,1) about 1.92; cavity mode near 125 Hz, lowered
          to 75-95 Hz when the damping hand half covers the opening; damped
          strokes put a finger near the centre, which kills the (0,n) modes.
  frame   frame drum, large head with no kettle.  (m,1) ratios to (1,1) from the
          measured row of an air-loaded 65 cm head without a kettle (1.48,
          1.92, 2.36, 2.78 for m = 2..5,
          beyond that the ideal ratio times 1.22), (1,1) about 119 Hz; the (0,1)
          "boom" near 67 Hz dies within the strike and is not in the ring.
          Centre strokes strike at r/a 0.03-0.15 and excite the (0,n) and low-m
          modes; edge strokes strike at r/a 0.8-0.9 and excite the high-m (m,1)
          modes, bright, the low boom weak; a finger's thump sits below it.
  cymbal  pair of bronze finger cymbals.  The free thin-disc ratios (2,0) 1,
          (0,1) 1.72, (3,0) 2.33 ... (0,3) 16.69, compressed as ratio^0.78 for the
          cupped shape (cupping raises the low modes most), f(2,0) about 1690 Hz;
          every mode is a doublet 0.1-0.5 % apart and the second cymbal of the
          pair sits 3.5 % higher: 16 x 2 x 2 = 64 inharmonic partials above
          1.6 kHz, strongest near 6-8 kHz.  Ringing hits decay over seconds
          (shorter upward); crunched hits are pressed by the fingers (decays
          x0.03-0.15, at most 0.6 s) and add low contact partials from 630 Hz;
          they have no strike modes, only noise.

  Decay times follow T_k = T_ref (f_ref/f_k)^p with the (0,n) modes faster and the
  (m>=2,1) modes slower than the rest; amplitudes fall as (f_ref/f_k)^q.  Every
  hit gets its own small variation: tuning (about 0.4 %), mode frequencies
  (0.3 %), strike place, doublet angle, decay (8 %), amplitude (about 30 %),
  phases.  The strike noise sits in the six bands with the loudest hit's loudest
  band near the top of its kind's range, quieter hits darker; edge strokes and
  cymbals are tilted up, crunched cymbals sizzle in several bands with a short
  crackle on top.  Damped hits add a faint late noise, the buzz of the hand on
  the head or of the pressed pair.

Every hit's amplitudes are then scaled so that the hit, rendered alone at 48 kHz
(weight 1, pitch ratio 1, strike level 1), has an RMS level over its first 2400
samples equal to its db; the rendering below follows the engine's own single-hit
sound (strike modes fading from sample 2400 over 960 samples, the six noise bands
with their envelopes and band-pass pairs, ring modes fading in from sample 2400,
late noise).  The noise is taken at its expected energy; for the hits that noise
carries (the crunched cymbals) the aim is corrected by the average level of
rendered noise.  Each hit is then rendered sample by sample, as the engine does,
with the noise of several seeds, and must come within 1 dB of its db.

The join from strike to ring is checked too: between 45 and 75 ms the level of
consecutive 5 ms windows may change by at most 6 dB.  The ring is scaled as close
to the strike's own scale as that allows, and where beating modes make the
windows jump, other phases are tried (a mode turned alike in strike and ring).

Where a range of the table must reach a given figure, the value nearest to it
(in the cell of set and kind) is moved onto it before the last calibration.
"""

import argparse
import cmath
import math
import os
import sys
import tempfile
import time

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
CPP_PATH = os.path.join("plugin", "Source", "RwkTableData.cpp")
JS_PATH = os.path.join("page", "js", "table.js")

SR = 48000.0
N50 = 2400          # first 50 ms: the hit's level, the ring's start
NXF = 960           # strike-to-ring cross-fade
NEND = 3600         # the join is checked up to 75 ms
JOIN_FROM = 2160    # from 45 ms
WIN = 240           # in 5 ms windows
NOISE_END = 3840    # the strike noise runs for the first 80 ms
JOIN_LIMIT = 6.0    # dB between consecutive windows
JOIN_AIM = 5.0      # what the generator aims for, leaving room for the noise
LEVEL_LIMIT = 1.0   # dB
NOISE_SHARE = 0.15  # most of a hit's first 50 ms the noise may carry where modes can take the rest

BAND_FC = [1341.640786499874, 2323.7900077244503, 3674.234614174767,
           5612.486080160912, 8774.964387392121, 14071.247279470288]
BAND_Q = [1.6770509831248424, 1.9364916731037085, 2.449489742783178,
          2.244994432064365, 2.19374109684803, 2.0101781827814698]
NBK = [10.834613282863103, 8.738104152384807, 7.982640178834132,
       6.358081678768037, 5.4967172405482465, 5.126711565922542]
NB = 6

SET_NAMES = ["barrel", "tiny", "frame", "cymbal"]
DB = {
    "barrel": [-20.75, -16.54, -14.63, -21.28, -13.85, -17.09, -12.21, -19.57, -15.15, -9.38,
               -8.47, -28.62, -20.94, -9.99, -7.74, -26.76, -25.39, -23.58, -23.89, -21.32,
               -19.89, -12.71, -12.55, -18.2],
    "tiny": [-37.52, -31.76, -23.66, -20.99, -26.84, -31.06, -32.2, -27.78, -26.74, -27.74,
             -18.85, -14.77, -16.19, -10.96, -14.32, -16.6, -16.29, -16.37, -19.39, -13.86,
             -15.16, -17.07, -22.09, -16.04],
    "frame": [-25.29, -15.76, -11.9, -8.48, -22.08, -12.52, -16.81, -29.63, -15.99, -13.57],
    "cymbal": [-34.29, -25.55, -18.17, -26.56, -19.64, -18.37, -28.3, -19.4, -16.54, -12.95],
}
KINDS = {
    "barrel": "oooooooooooddddodddddddd",
    "tiny": "dddddddddooooooooooooooo",
    "frame": "oooooodddd",
    "cymbal": "ddddddoooo",
}
RING_COUNT = {"barrel": 32, "tiny": 32, "frame": 64, "cymbal": 64}
STRIKE_COUNT = {"barrel": (14, 19), "tiny": (15, 19), "frame": (14, 18)}

# Ranges of the measured values per set and kind: ring f, ring T, ring |A| at most,
# strike f, strike T, strike |A| at most, noise peak dB, late level dB, late decay s.
# Each minimum and maximum is held by one value of the cell.
CELLS = {
    ("barrel", True): dict(rf=(59.289, 1943.0), rT=(0.0499, 2.5), ra=0.1831,
                           sf=(38.51, 1943.0), sT=(0.00501, 6.946), sa=2.266,
                           pk=(-68.67, -10.81), lv=None, ld=None),
    ("barrel", False): dict(rf=(61.14, 1624.0), rT=(0.0189, 0.6), ra=0.09626,
                            sf=(33.96, 1222.0), sT=(0.00487, 3.121), sa=6.547,
                            pk=(-55.2, -15.76), lv=(-88.93, -47.76), ld=(0.06, 0.1291)),
    ("tiny", True): dict(rf=(120.6, 4073.0), rT=(0.0318, 2.5), ra=0.06573,
                         sf=(101.8, 1917.0), sT=(0.00325, 8.377), sa=4.55,
                         pk=(-54.03, -6.675), lv=None, ld=None),
    ("tiny", False): dict(rf=(74.55, 3961.0), rT=(0.0168, 0.6), ra=0.04791,
                          sf=(69.78, 1843.0), sT=(0.00352, 4.17), sa=1.053,
                          pk=(-62.73, -14.13), lv=(-94.19, -55.43), ld=(0.1049, 1.0)),
    ("frame", True): dict(rf=(116.6, 2417.0), rT=(0.0542, 3.0), ra=0.3238,
                          sf=(62.9, 1533.0), sT=(0.01072, 4.387), sa=0.6278,
                          pk=(-60.76, -27.22), lv=None, ld=None),
    ("frame", False): dict(rf=(120.6, 2651.0), rT=(0.0938, 3.0), ra=0.1471,
                           sf=(32.111, 1410.0), sT=(0.01165, 5.585), sa=0.5588,
                           pk=(-51.11, -6.682), lv=None, ld=None),
    ("cymbal", True): dict(rf=(1671.0, 15940.0), rT=(0.0214, 9.0), ra=0.399,
                           sf=(694.4, 13591.2), sT=(0.02007, 123.31242), sa=0.3607,
                           pk=(-45.05, -16.27), lv=None, ld=None),
    ("cymbal", False): dict(rf=(629.7, 15988.892), rT=(0.0201, 0.6), ra=0.01101,
                            sf=None, sT=None, sa=None,
                            pk=(-51.07, -7.801), lv=(-84.32, -56.23), ld=(0.1154, 0.5132)),
}
NB_TIME = (0.00025, 0.003)    # peak time and rise, s
NB_FAST = (0.001, 0.03)       # fast decay, s
NB_TAIL = (-45.0, -8.0)       # tail level against the peak, dB
NB_EQUAL = 287                # bands whose noise starts with the strike (peak time = rise)
LT_NONE = -200.0
LT_NONE_DECAY = 0.05
LT_NONE_HITS = 8              # barrel damped hits without late noise in bands 4 and 5


# ---------------------------------------------------------------------------
# Deterministic random numbers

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


J01 = None
J11 = None


# ---------------------------------------------------------------------------
# Hits under construction

class Mode:
    __slots__ = ("f", "T", "A", "pin", "fix", "tag", "sig")

    def __init__(self, f, T, A, tag=""):
        self.f = f
        self.T = T
        self.A = A
        self.pin = False    # amplitude fixed (telling rows, planted extremes, caps)
        self.fix = False    # frequency and decay fixed (telling rows)
        self.tag = tag
        self.sig = None


class Band:
    __slots__ = ("pk", "pt", "rise", "fd", "tail", "pin", "fixed")

    def __init__(self, pk, pt, rise, fd, tail):
        self.pk = pk
        self.pt = pt
        self.rise = rise
        self.fd = fd
        self.tail = tail
        self.pin = False    # peak level fixed
        self.fixed = False  # timing fixed (telling rows and planted extremes)


class HitDesc:
    def __init__(self, set_name, index, is_open, db):
        self.set = set_name
        self.index = index
        self.open = is_open
        self.db = db
        self.ring = []
        self.strike = []
        self.bands = []
        self.has_lt = False
        self.lt = [[0.0, 0.0] for _ in range(NB)]
        self.lt_fixed = [False] * NB
        self.ring_cap = None     # amplitude cap of free ring modes in this hit
        self.strike_cap = None
        self.offset = 0.0        # dB aimed above db (noise-borne hits, below)

    @property
    def cell(self):
        return CELLS[(self.set, self.open)]


def ring_at_start(A_strike, f, T):
    """Amplitude of a strike-time mode 50 ms later, where the ring takes it over."""
    return A_strike * cmath.exp(complex(-6.9 / T, 2.0 * math.pi * f) * (N50 / SR))


def clamp(x, lo, hi):
    return lo if x < lo else (hi if x > hi else x)


# ---------------------------------------------------------------------------
# The membrane drums

def tube_ratio(m, n, j):
    """Head on a shell or tube: (0,1) is pulled down by the air, the rest follow
    the ideal ratios raised by the measured factors of a 10 cm tube head."""
    if (m, n) == (0, 1):
        return 1.0
    measured = {(1, 1): 1.92, (2, 1): 2.64, (0, 2): 2.76}
    ideal = j / J01
    if (m, n) in measured:
        return measured[(m, n)]
    return ideal * 1.21


FRAME_M1 = {2: 1.48 / 1.340, 3: 1.92 / 1.665, 4: 2.36 / 1.980, 5: 2.78 / 2.289}


def frame_ratio(m, n, j):
    """Frame drum, ratio to (1,1): the air-loaded row without a kettle for (m,1),
    beyond it a factor of 1.22; the (0,1) boom far below (1,1)."""
    if (m, n) == (0, 1):
        return 1.0 / 1.78
    if (m, n) == (1, 1):
        return 1.0
    ideal = j / J11
    if n == 1:
        return ideal * FRAME_M1.get(m, 1.22)
    return ideal * 1.15


DRUMS = {
    "barrel": dict(
        f0=188.0, ratio=tube_ratio, ref=(1, 1), jmax=24.0,
        T_ref=0.92, p=0.9, q=0.8, c01=0.18, c0n=0.4, cm1=1.25,
        rho={True: (0.55, 0.72), False: (0.55, 0.72)}, hand={False: (0.35, 0.55)},
        body_f={True: (61.0, 70.0), False: (62.0, 72.0)}, body_T={True: (1.2, 2.0), False: (0.3, 0.6)},
        body_a=0.2,
        thumps={True: 1, False: 2}, thump_f={True: (38.51, 58.0), False: (33.96, 52.0)},
        thump_T={True: (0.0052, 0.011), False: (0.0050, 0.010)},
        clacks={True: 2, False: 3}, clack_f={True: (700.0, 1943.0), False: (600.0, 1222.0)},
        clack_T=(0.0052, 0.014), clack_a=0.35,
        nb_off={True: [-3.0, -6.0, -9.0, -13.0, -19.0, -27.0], False: [-2.0, -4.0, -6.0, -9.0, -14.0, -20.0]},
        nb_fd=(0.0012, 0.0050), nb_tail=(-26.0, -14.0),
        lt_off=[-44.0, -50.0, -53.0, -56.0, -60.0, -64.0], lt_decay=(0.06, 0.1291)),
    "tiny": dict(
        f0=410.0, ratio=tube_ratio, ref=(1, 1), jmax=23.0,
        T_ref=0.5, p=1.0, q=0.6, c01=0.5, c0n=0.4, cm1=1.3,
        rho={True: (0.6, 0.8), False: (0.6, 0.8)}, hand={False: (0.0, 0.2)},
        body_f={True: (121.0, 135.0), False: (74.55, 95.0)}, body_T={True: (1.1, 1.8), False: (0.25, 0.6)},
        body_a=0.3,
        thumps={True: 1, False: 1}, thump_f={True: (101.8, 140.0), False: (69.78, 100.0)},
        thump_T={True: (0.0034, 0.008), False: (0.0036, 0.008)},
        clacks={True: 2, False: 2}, clack_f={True: (800.0, 1917.0), False: (700.0, 1843.0)},
        clack_T=(0.0034, 0.012), clack_a=0.35,
        nb_off={True: [-5.0, -2.0, -2.0, -6.0, -12.0, -18.0], False: [2.0, 4.0, 1.0, -3.0, -8.0, -14.0]},
        nb_fd=(0.0010, 0.0045), nb_tail=(-26.0, -14.0),
        lt_off=[-36.0, -40.0, -44.0, -48.0, -52.0, -56.0], lt_decay=(0.1049, 1.0)),
    "frame": dict(
        f0=119.0, ratio=frame_ratio, ref=(1, 1), jmax=72.0,
        T_ref=1.5, p=0.5, q={True: 0.7, False: 0.2}, c01=0.03, c0n=0.45, cm1=1.3,
        rho={True: (0.03, 0.15), False: (0.8, 0.9)}, hand={},
        body_f=None,
        thumps={True: 0, False: 1}, thump_f={False: (32.111, 45.0)},
        thump_T={False: (0.0117, 0.02)},
        clacks={True: 1, False: 2}, clack_f={True: (300.0, 1533.0), False: (600.0, 1410.0)},
        clack_T=(0.0108, 0.03), clack_a=0.25,
        nb_off={True: [-19.0, -22.0, -26.0, -30.0, -34.0, -40.0], False: [-3.0, 0.0, 3.0, 4.0, 5.0, 2.0]},
        nb_fd=(0.0015, 0.008), nb_tail=(-28.0, -14.0),
        lt_off=None, lt_decay=None),
}


def drum_hit(h, counts):
    d = DRUMS[h.set]
    cell = h.cell
    rng = Rng(h.set, h.index, "modes")
    f0 = d["f0"] * rng.jit(0.004)
    rho = rng.uni(*d["rho"][h.open])
    phi = rng.uni(0.0, math.pi)
    hand = rng.uni(*d["hand"][False]) if (not h.open and False in d["hand"]) else None

    comps = []   # (f, T, A at the strike, tag)
    mref, nref = d["ref"]
    jref = bessel_zeros(mref, 30.0)[nref - 1]
    fref = f0 * d["ratio"](mref, nref, jref)
    for (m, n, j) in membrane_modes(d["jmax"]):
        inst = Rng(h.set, "mode", m, n)
        fc = f0 * d["ratio"](m, n, j) * inst.jit(0.003) * rng.jit(0.001)
        if fc > max(cell["rf"][1], cell["sf"][1]) * 1.02:
            continue
        q = d["q"][h.open] if isinstance(d["q"], dict) else d["q"]
        a = abs(besselj(m, j * rho)) * (fref / fc) ** q * math.exp(0.3 * rng.gauss())
        if (m, n) == (0, 1):
            cls = d["c01"]
        elif m == 0:
            cls = d["c0n"]
        elif n == 1 and m >= 2:
            cls = d["cm1"]
        else:
            cls = 1.0
        T = d["T_ref"] * (fref / fc) ** d["p"] * cls
        if hand is not None:
            shape = abs(besselj(m, j * hand)) / bessel_peak(m)
            T *= 0.1 + 0.5 * (1.0 - shape) ** 2
        if m == 0:
            parts = [(fc, a)]
        else:
            split = inst.uni(0.5, 2.5)
            parts = [(fc - 0.5 * split, a * abs(math.cos(m * phi))),
                     (fc + 0.5 * split, a * abs(math.sin(m * phi)))]
        for fp, ap in parts:
            if ap <= 1e-9:
                continue
            Tp = T * rng.jit(0.08)
            comps.append((fp, Tp, ap * cmath.exp(1j * rng.uni(0.0, 2.0 * math.pi)), "m%d,%d" % (m, n)))

    if d["body_f"] is not None:
        fb = rng.uni(*d["body_f"][h.open])
        Tb = rng.uni(*d["body_T"][h.open])
        ab = d["body_a"] * rng.jit(0.2)
        comps.append((fb, Tb, ab * cmath.exp(1j * rng.uni(0.0, 2.0 * math.pi)), "body"))

    # The ring: the strongest modes 50 ms in, inside the ring's range.
    rlo, rhi = cell["rf"]
    Tlo, Thi = cell["rT"]
    ring = []
    for (f, T, A, tag) in comps:
        if tag == "m0,1" and h.set == "frame":
            continue    # the boom is over before the ring starts
        if not (rlo <= f <= rhi):
            continue
        Tr = clamp(T, Tlo, Thi)
        ring.append(Mode(f, Tr, ring_at_start(A, f, Tr), tag))
    ring.sort(key=lambda m: -abs(m.A))
    nf = RING_COUNT[h.set]
    if h.set == "barrel" and h.index == 15:
        nf = 29
    keep = ring[:nf]
    if h.set in ("barrel", "tiny") and not any(m.tag == "body" for m in keep):
        body = [m for m in ring if m.tag == "body"]
        if body and (h.set, h.index) == ("barrel", 15):
            keep[-1] = body[0]
    h.ring = keep

    # The strike: the modes traced back to the first sample, the palm's thumps and
    # the shell's clacks.
    nk = counts[h.index]
    nth = d["thumps"][h.open]
    ncl = d["clacks"][h.open]
    if (h.set, h.index) == ("barrel", 0):
        nth = 0     # a light open stroke
    slo, shi = cell["sf"]
    sTlo, sThi = cell["sT"]
    traced = []
    for (f, T, A, tag) in comps:
        if not (slo <= f <= shi):
            continue
        Ts = clamp(T, sTlo, sThi)
        e = abs(A) ** 2 * Ts * (1.0 - math.exp(-13.8 * 0.05 / Ts))
        traced.append((e, Mode(f, Ts, A, tag)))
    traced.sort(key=lambda x: -x[0])
    strike = [m for _, m in traced[:nk - nth - ncl]]
    srng = Rng(h.set, h.index, "strike")
    kind_dbs = [DB[h.set][i] for i in range(len(DB[h.set])) if (KINDS[h.set][i] == "o") == h.open]
    for k in range(nth):
        f = srng.uni(*d["thump_f"][h.open])
        T = srng.uni(*d["thump_T"][h.open])
        a = cell["sa"] * 10.0 ** ((h.db - max(kind_dbs)) / 20.0) * srng.uni(0.75, 0.95) * (0.6 if k else 1.0)
        m = Mode(f, T, a * cmath.exp(1j * (-0.5 * math.pi + srng.uni(-0.35, 0.35))), "thump")
        m.pin = True
        strike.append(m)
    for k in range(ncl):
        f = srng.uni(*d["clack_f"][h.open])
        T = srng.uni(*d["clack_T"])
        a = d["clack_a"] * srng.jit(0.3)
        strike.append(Mode(f, T, a * cmath.exp(1j * srng.uni(0.0, 2.0 * math.pi)), "clack"))
    h.strike = strike


# ---------------------------------------------------------------------------
# The finger cymbals

DISC = [(2, 0, 1.0), (0, 1, 1.72), (3, 0, 2.33), (1, 1, 3.90), (4, 0, 4.09), (5, 0, 6.28),
        (2, 1, 6.70), (0, 2, 7.32), (6, 0, 8.90), (3, 1, 10.06), (1, 2, 11.38), (7, 0, 11.92),
        (4, 1, 13.94), (8, 0, 15.36), (2, 2, 16.03), (0, 3, 16.69)]
CUP = 0.78          # cupping compresses the flat-disc ratios
ZILL_F20 = 1690.0
ZILL_PAIR = 1.035   # the second cymbal of the pair
ZILL_T = 4.2        # ringing decay at 2 kHz
ZILL_PEAK = 6500.0  # strongest partials


def cymbal_hit(h):
    cell = h.cell
    rng = Rng(h.set, h.index, "modes")
    f20 = ZILL_F20 * rng.jit(0.002)
    comps = []
    for z, zf in enumerate((1.0, ZILL_PAIR)):
        phi = rng.uni(0.0, math.pi)
        for (m, n, r) in DISC:
            inst = Rng("cymbal", "mode", z, m, n)
            fc = f20 * zf * r ** CUP * inst.jit(0.004) * rng.jit(0.0005)
            split = inst.uni(0.001, 0.005)
            w = 1.0 / (1.0 + (math.log(fc / ZILL_PEAK) / 0.35) ** 2)
            base = {0: 1.0, 1: 0.55, 2: 0.35, 3: 0.25}[n] * (0.6 if m == 0 else 1.0)
            a = base * w * math.exp(0.45 * rng.gauss())
            T = ZILL_T * (2000.0 / fc) ** 0.7 * (0.8 if m == 0 else 1.0)
            if m == 0:
                amps = (a * 0.8, a * 0.6)
            else:
                amps = (a * abs(math.cos(m * phi)), a * abs(math.sin(m * phi)))
            for s, ap in zip((-0.5, 0.5), amps):
                # the strap and the fingers damp a few partials of the held cymbal
                strap = inst.u() < 0.1
                Tp = T * rng.jit(0.08) * (inst.uni(0.02, 0.2) if strap else 1.0)
                if not h.open:
                    Tp *= rng.uni(0.03, 0.15)
                comps.append((fc * (1.0 + s * split), Tp, max(ap, 1e-4) * cmath.exp(1j * rng.uni(0.0, 2.0 * math.pi)),
                              "z%d:%d,%d" % (z, m, n)))
    rlo, rhi = cell["rf"]
    Tlo, Thi = cell["rT"]
    ring = []
    for (f, T, A, tag) in comps:
        f = clamp(f, rlo, rhi)
        Tr = clamp(T, Tlo, Thi)
        ring.append(Mode(f, Tr, ring_at_start(A, f, Tr), tag))
    ring.sort(key=lambda m: -abs(m.A))
    if not h.open:
        # the pressed pair rattles: low contact partials take the weakest places
        crng = Rng(h.set, h.index, "contact")
        med = abs(ring[len(ring) // 2].A)
        for k in range(6):
            f = crng.uni(629.7, 1600.0)
            T = crng.uni(0.03, 0.12)
            ring[len(ring) - 1 - k] = Mode(f, T, med * crng.jit(0.3) * cmath.exp(1j * crng.uni(0.0, 2.0 * math.pi)), "contact")
        ring.sort(key=lambda m: -abs(m.A))
    h.ring = ring[:64]
    if not h.open:
        h.strike = []
        return
    slo, shi = cell["sf"]
    sTlo, sThi = cell["sT"]
    traced = []
    for (f, T, A, tag) in comps:
        if not (slo <= f <= shi):
            continue
        Ts = clamp(T, sTlo, sThi)
        e = abs(A) ** 2 * Ts * (1.0 - math.exp(-13.8 * 0.05 / Ts))
        traced.append((e, Mode(f, Ts, A, tag)))
    traced.sort(key=lambda x: -x[0])
    strike = [m for _, m in traced[:52]]
    srng = Rng(h.set, h.index, "clash")
    med = abs(strike[len(strike) // 2].A)
    kind_dbs = [DB[h.set][i] for i in range(len(DB[h.set])) if (KINDS[h.set][i] == "o") == h.open]
    first = True
    while len(strike) < 64:
        # the clash itself: short low partials of the two rims meeting, the first
        # of them the strongest sound of the strike
        f = srng.uni(694.4, 3200.0)
        T = srng.uni(0.021, 0.06)
        a = med * srng.jit(0.3)
        if first and h.index != 6:
            a = cell["sa"] * 10.0 ** ((h.db - max(kind_dbs)) / 20.0) * srng.uni(0.8, 0.95)
        m = Mode(f, T, a * cmath.exp(1j * srng.uni(0.0, 2.0 * math.pi)), "clash")
        m.pin = first and h.index != 6
        first = False
        strike.append(m)
    h.strike = strike


CYMBAL_NOISE = {
    True: dict(off=[-24.0, -20.0, -16.0, -12.0, -9.0, -8.0], fd=(0.004, 0.015), tail=(-24.0, -14.0)),
    # crunched: a long sizzle in bands 1 to 5, band 5 starting with a short
    # crackle; spread evenly over several bands the sizzle's level varies little
    # from one noise to the next
    False: dict(off=[-20.0, -7.0, -7.0, -7.0, -7.0, 0.0],
                fd=[(0.002, 0.006)] + [(0.02, 0.03)] * 4 + [(0.001, 0.0015)],
                tail=[(-18.0, -12.0)] + [(-10.0, -8.0)] * 5),
}
CYMBAL_LT = dict(off=[-40.0, -42.0, -44.0, -46.0, -48.0, -50.0], decay=0.5)


def shape_noise(h, equal):
    rng = Rng(h.set, h.index, "noise")
    if h.set in DRUMS:
        d = DRUMS[h.set]
        off, fdr, tailr = d["nb_off"][h.open], d["nb_fd"], d["nb_tail"]
    else:
        c = CYMBAL_NOISE[h.open]
        off, fdr, tailr = c["off"], c["fd"], c["tail"]
    kind_dbs = [DB[h.set][i] for i in range(len(DB[h.set])) if (KINDS[h.set][i] == "o") == h.open]
    # The loudest hit's loudest band sits near the top of the kind's range; quieter
    # hits follow their level, and are darker (their higher bands fall faster).
    lo, hi = h.cell["pk"]
    below = h.cell["pk"][1] - 1.5
    shape = [max(off) - o for o in off]
    down = max(kind_dbs) - h.db
    reach = (max(kind_dbs) - min(kind_dbs)) * 1.3 + max(shape) + 4.0
    squeeze = min(1.0, (below - lo) / reach)
    bands = []
    for b in range(NB):
        pk = below - squeeze * (down * (1.0 + 0.3 * b / 5.0) + shape[b]) + 1.2 * max(-2.5, min(2.5, rng.gauss()))
        rise = clamp(rng.uni(0.0003, 0.0014) * (1.25 - 0.1 * b), NB_TIME[0], NB_TIME[1])
        pt = rise if equal[b] else min(NB_TIME[1], rise + rng.uni(0.0001, 0.0012))
        fb = fdr[b] if isinstance(fdr, list) else fdr
        tb = tailr[b] if isinstance(tailr, list) else tailr
        fd = clamp(math.exp(rng.uni(math.log(fb[0]), math.log(fb[1]))) * (1.0 - 0.06 * b), NB_FAST[0], NB_FAST[1])
        tail = rng.uni(*tb)
        bands.append(Band(pk, pt, rise, fd, tail))
    h.bands = bands


def shape_late(h, none45):
    if h.open or h.set == "frame":
        return
    rng = Rng(h.set, h.index, "late")
    h.has_lt = True
    cell = h.cell
    for b in range(NB):
        if none45 and b >= 4:
            h.lt[b] = [LT_NONE, LT_NONE_DECAY]
            h.lt_fixed[b] = True
            continue
        if h.set == "cymbal":
            lv = h.db + CYMBAL_LT["off"][b] + 2.0 * rng.jit(1.0) - 2.0
            dec = CYMBAL_LT["decay"] * (1.0 - 0.13 * b) * rng.jit(0.15)
        else:
            d = DRUMS[h.set]
            lv = h.db + d["lt_off"][b] + 2.0 * rng.jit(1.0) - 2.0
            lo, hi = d["lt_decay"]
            dec = math.exp(rng.uni(math.log(lo), math.log(hi)))
        h.lt[b] = [clamp(lv, *cell["lv"]), clamp(dec, *cell["ld"])]


# ---------------------------------------------------------------------------
# The engine's single-hit sound at 48 kHz

def band_coeffs(b):
    fc = BAND_FC[b]
    if 0.42 * SR < fc:
        fc = 0.42 * SR
    w = fc * 6.283185307179586 / SR
    alpha = math.sin(w) / (2.0 * BAND_Q[b])
    a0 = 1.0 + alpha
    return (alpha / a0, 0.0, -alpha / a0, -2.0 * math.cos(w) / a0, (1.0 - alpha) / a0)


COEF = [band_coeffs(b) for b in range(NB)]
NDS = math.exp(-1.0 / (0.025 * SR))


def noise_growth(b, n):
    """Expected square of the band's output at each sample for uniform noise in
    [-1, 1) from a resting filter: the variance 1/3 times the running sum of the
    squared impulse response, times the band gain squared."""
    c0, _, c2, c3, c4 = COEF[b]
    z0 = z1 = z2 = z3 = 0.0
    out = []
    acc = 0.0
    for t in range(n):
        wn = 1.0 if t == 0 else 0.0
        u = c0 * wn + z0
        z0 = -c3 * u + z1
        z1 = c2 * wn - c4 * u
        u2 = c0 * u + z2
        z2 = -c3 * u2 + z3
        z3 = c2 * u - c4 * u2
        acc += u2 * u2
        out.append(acc * NBK[b] * NBK[b] / 3.0)
    return out


GROWTH = None


def fade_strike(t):
    if t < N50:
        return 1.0
    if t < N50 + NXF:
        return 0.5 + 0.5 * math.cos(math.pi * (t - N50) / NXF)
    return 0.0


def fade_ring(tr):
    if tr < NXF:
        return 0.5 - 0.5 * math.cos(math.pi * tr / NXF)
    return 1.0


FD = [fade_strike(t) for t in range(NEND)]
XF = [fade_ring(t) for t in range(NEND - N50)]
WINDOWS = [(JOIN_FROM + WIN * w, JOIN_FROM + WIN * (w + 1)) for w in range((NEND - JOIN_FROM) // WIN)]


def mode_signal(f, T, A, n, tmin):
    rr = math.exp(-6.9 / (max(T, tmin) * SR))
    p = rr * cmath.exp(1j * (2.0 * math.pi * f / SR))
    z = complex(A)
    out = [0.0] * n
    for t in range(n):
        out[t] = z.real
        z *= p
    return out


def band_envelope(band, n):
    """The band's envelope for a peak of 1 (it scales with the peak)."""
    nrise = max(1.0, band.rise * SR)
    t0 = band.pt * SR - nrise
    nd = math.exp(-1.0 / (band.fd * SR))
    tl = 10.0 ** (band.tail / 20.0)
    ne = nte = 0.0
    out = [0.0] * n
    for t in range(n):
        if t < t0:
            continue
        if t < t0 + nrise:
            at = 0.5 - 0.5 * math.cos(math.pi * (t - t0) / nrise)
            ne = at
            nte = tl * at
        else:
            ne *= nd
            nte *= NDS
        out[t] = ne + nte
    return out


def band_energies(h):
    """Per band, the expected energy of a peak of 1 over the first 50 ms and in
    each join window."""
    out = []
    for b, band in enumerate(h.bands):
        env = band_envelope(band, NEND)
        g = GROWTH[b]
        e = [env[t] * env[t] * g[t] for t in range(NEND)]
        out.append((sum(e[:N50]), [sum(e[a:z]) for (a, z) in WINDOWS]))
    return out


def late_energies(h):
    """Expected late-noise energy in each join window."""
    wins = [0.0] * len(WINDOWS)
    if not h.has_lt:
        return wins
    for b in range(NB):
        lv, dec = h.lt[b]
        if lv < -150.0:
            continue
        le = 10.0 ** (lv / 20.0)
        ld = math.exp(-1.0 / (max(dec, 0.002) * SR))
        g = GROWTH[b]
        for w, (a, z) in enumerate(WINDOWS):
            s = 0.0
            for t in range(max(a, N50), z):
                tr = t - N50
                env = le * ld ** max(0, tr - NXF)
                v = XF[tr] * env
                s += v * v * g[tr]
            wins[w] += s
    return wins


# ---------------------------------------------------------------------------
# Level calibration and the strike-to-ring join

def ensure_signals(h):
    for m in h.strike:
        if m.sig is None:
            m.sig = mode_signal(m.f, m.T, m.A, NEND, 0.001)
    for m in h.ring:
        if m.sig is None:
            m.sig = mode_signal(m.f, m.T, m.A, NEND - N50, 0.01)


def scale_mode(m, k):
    m.A *= k
    if m.sig is not None:
        m.sig = [v * k for v in m.sig]


def energy50(m):
    return sum(v * v for v in m.sig[:N50])


def strike_mode0(h):
    """The strike mode a telling row fixes as the hit's strongest, if any."""
    for m in h.strike:
        if m.fix and m.tag == "told":
            return m
    return None


def ring_mode0(h):
    for m in h.ring:
        if m.fix and m.tag == "told":
            return m
    return None


def soft_below(h, m, cap):
    """A value held under a cap keeps its own place below it, so that capped values
    do not pile up on the cap."""
    u = Rng(h.set, h.index, "cap", m.tag, m.f).u()
    return cap * (1.0 - 0.3 * u)


def strike_cap(h, m):
    cap = h.cell["sa"] * 0.9999
    m0 = strike_mode0(h)
    if m0 is not None:
        e = energy50(m)
        if e > 0.0:
            cap = min(cap, abs(m.A) * math.sqrt(0.98 * energy50(m0) / e))
    return cap


def ring_cap(h):
    cap = h.cell["ra"] * 0.9999
    m0 = ring_mode0(h)
    if m0 is not None:
        cap = min(cap, 0.999 * abs(m0.A))
    return cap


def sum_signals(modes, n0, n1):
    out = [0.0] * (n1 - n0)
    for m in modes:
        s = m.sig
        for t in range(n0, n1):
            out[t - n0] += s[t]
    return out


def calibrate_strike(h, be):
    """Scales the free strike modes (and, when needed, the free noise bands) so that
    the first 50 ms have the hit's level. Returns the mode scale."""
    target = N50 * 10.0 ** ((h.db + h.offset) / 10.0)
    lo, hi = h.cell["pk"]
    for _ in range(200):
        free = [m for m in h.strike if not m.pin]
        pins = [m for m in h.strike if m.pin]
        F = sum_signals(free, 0, N50)
        P = sum_signals(pins, 0, N50)
        a = sum(v * v for v in F)
        b = 2.0 * sum(x * y for x, y in zip(F, P))
        c = sum(v * v for v in P)
        nfree = sum(10.0 ** (bd.pk / 10.0) * be[i][0] for i, bd in enumerate(h.bands) if not bd.pin)
        npin = sum(10.0 ** (bd.pk / 10.0) * be[i][0] for i, bd in enumerate(h.bands) if bd.pin)
        kn2 = 1.0
        if a > 0.0:
            room = max(NOISE_SHARE * target - npin, 0.5 * NOISE_SHARE * target)
            if nfree > room:
                kn2 = room / nfree
            rest = target - c - npin - kn2 * nfree
            if rest <= 0.0:
                raise SystemExit("%s %d: the fixed parts alone are louder than the hit" % (h.set, h.index))
            k = (-b + math.sqrt(b * b + 4.0 * a * rest)) / (2.0 * a)
        else:
            k = 1.0
            if nfree <= 0.0:
                raise SystemExit("%s %d: nothing left to scale" % (h.set, h.index))
            kn2 = (target - c - npin) / nfree
            if kn2 <= 0.0:
                raise SystemExit("%s %d: the fixed parts alone are louder than the hit" % (h.set, h.index))
        changed = False
        for m in free:
            cap = strike_cap(h, m)
            if abs(m.A) * k > cap:
                scale_mode(m, soft_below(h, m, cap) / abs(m.A))
                m.pin = True
                changed = True
        dk = 10.0 * math.log10(kn2)
        for b, bd in enumerate(h.bands):
            if bd.pin:
                continue
            u = Rng(h.set, h.index, "clamp", b).u()
            if bd.pk + dk > hi:
                bd.pk, bd.pin, changed = hi - 3.0 * u, True, True
            elif bd.pk + dk < lo:
                bd.pk, bd.pin, changed = lo + 3.0 * u, True, True
        if changed:
            continue
        for m in free:
            scale_mode(m, k)
        for bd in h.bands:
            if not bd.pin:
                bd.pk += dk
        return k
    raise SystemExit("%s %d: calibration does not settle" % (h.set, h.index))


def join_parts(h, be, le):
    """Per join window: the coefficients of its energy as a function of the scale of
    the free ring modes (A c^2 + B c + C)."""
    S = sum_signals(h.strike, JOIN_FROM, NEND)
    X = [FD[t] * S[t - JOIN_FROM] for t in range(JOIN_FROM, NEND)]
    Rf = sum_signals([m for m in h.ring if not m.pin], 0, NEND - N50)
    Rp = sum_signals([m for m in h.ring if m.pin], 0, NEND - N50)
    parts = []
    for w, (a, z) in enumerate(WINDOWS):
        A = B = C = 0.0
        for t in range(a, z):
            x = X[t - JOIN_FROM]
            if t >= N50:
                tr = t - N50
                y = XF[tr] * Rf[tr]
                x += XF[tr] * Rp[tr]
            else:
                y = 0.0
            A += y * y
            B += 2.0 * x * y
            C += x * x
        C += sum(10.0 ** (bd.pk / 10.0) * be[i][1][w] for i, bd in enumerate(h.bands)) + le[w]
        parts.append((A, B, C))
    return parts


def join_steps(parts, c):
    lv = [10.0 * math.log10(max(1e-30, (A * c * c + B * c + C) / WIN)) for (A, B, C) in parts]
    return lv, max(abs(lv[i + 1] - lv[i]) for i in range(len(lv) - 1))


def fit_ring(h, be, le, c0):
    """Scales the free ring modes: as close to the strike's own scale c0 as the join
    allows (with no strike modes, from where the ring meets the strike's noise)."""
    for _ in range(100):
        free = [m for m in h.ring if not m.pin]
        if not free:
            return
        parts = join_parts(h, be, le)
        if c0 is None:
            c0 = math.sqrt(parts[0][2] / max(1e-30, parts[-1][0]))
        cap = ring_cap(h)
        top = max(abs(m.A) for m in free)
        best = None
        for k in range(-400, 201):
            c = c0 * 10.0 ** (k / 100.0)
            _, st = join_steps(parts, c)
            # a smooth join first, then a ring that fits under its cap as it is,
            # then the scale nearest the strike's own
            key = (0 if st <= JOIN_AIM else 1, 0 if c * top <= cap else 1, abs(k) if st <= JOIN_AIM else st)
            if best is None or key < best[0]:
                best = (key, c)
        c = best[1]
        changed = False
        for m in free:
            if abs(m.A) * c > cap:
                scale_mode(m, soft_below(h, m, cap) / abs(m.A))
                m.pin = True
                changed = True
        if changed:
            continue
        for m in free:
            scale_mode(m, c)
        return
    raise SystemExit("%s %d: the ring does not settle" % (h.set, h.index))


def measure(h, be, le):
    """Expected level of the first 50 ms and the join's window levels."""
    S = sum_signals(h.strike, 0, NEND)
    R = sum_signals(h.ring, 0, NEND - N50)
    e50 = sum(v * v for v in S[:N50]) + sum(10.0 ** (bd.pk / 10.0) * be[i][0] for i, bd in enumerate(h.bands))
    lv = []
    for w, (a, z) in enumerate(WINDOWS):
        e = 0.0
        for t in range(a, z):
            x = FD[t] * S[t]
            if t >= N50:
                x += XF[t - N50] * R[t - N50]
            e += x * x
        e += sum(10.0 ** (bd.pk / 10.0) * be[i][1][w] for i, bd in enumerate(h.bands)) + le[w]
        lv.append(10.0 * math.log10(e / WIN))
    return 10.0 * math.log10(e50 / N50), lv


def snapshot(h):
    return ([(m.A, m.pin, m.sig) for m in h.strike], [(m.A, m.pin, m.sig) for m in h.ring],
            [(bd.pk, bd.pin) for bd in h.bands])


def restore(h, snap):
    for m, (A, pin, sig) in zip(h.strike, snap[0]):
        m.A, m.pin, m.sig = A, pin, sig
    for m, (A, pin, sig) in zip(h.ring, snap[1]):
        m.A, m.pin, m.sig = A, pin, sig
    for bd, (pk, pin) in zip(h.bands, snap[2]):
        bd.pk, bd.pin = pk, pin


def smooth_join(h):
    """Neighbouring modes beat, and in 5 ms windows a beat can look like a jump.
    The phases are the least certain values of a fit: where the join is rough, try
    other phases (each mode turned alike in the strike and in the ring, so the two
    still meet) and keep the smoothest."""
    be = band_energies(h)
    le = late_energies(h)
    start = snapshot(h)
    best = (max_step(measure(h, be, le)[1]), start)
    for attempt in range(1, 33):
        if best[0] <= JOIN_AIM:
            break
        restore(h, start)
        rng = Rng(h.set, h.index, "phases", attempt)
        turns = {}
        for m in h.strike + h.ring:
            if m.fix:
                continue
            key = (m.tag, m.f)
            if key not in turns:
                turns[key] = cmath.exp(1j * rng.uni(0.0, 2.0 * math.pi))
            m.A *= turns[key]
            m.sig = None
        ensure_signals(h)
        calibrate_strike(h, be)
        fit_ring(h, be, le, 1.0)
        st = max_step(measure(h, be, le)[1])
        if st < best[0]:
            best = (st, snapshot(h))
    restore(h, best[1])
    return best[0]


# ---------------------------------------------------------------------------
# The rows the table must hold to the digit

def tell_mode(modes, f, T, A, near=None, tag=None):
    """Gives the told values to the mode of that tag (or nearest in frequency)."""
    cands = [m for m in modes if tag is not None and m.tag == tag]
    if not cands:
        cands = sorted(modes, key=lambda m: abs(m.f - (near if near is not None else f)))
    m = cands[0] if tag is None else max(cands, key=lambda x: abs(x.A))
    m.f, m.T, m.A = f, T, A
    m.pin = m.fix = True
    m.tag = "told"
    m.sig = None
    return m


def apply_telling(hits):
    b0 = hits["barrel"][0]
    tell_mode(b0.strike, 188.144, 0.16505, complex(0.183844, 0.0122598), tag="m0,1")
    tell_mode(b0.ring, 363.984, 0.9188, complex(0.0259969, 0.0319607), tag="m1,1")
    for m in b0.ring:
        if m.tag == "m0,1":
            # the same boom, 50 ms on
            m.f, m.T = 188.144, 0.16505
            m.A = ring_at_start(complex(0.183844, 0.0122598), m.f, m.T)
            m.pin = m.fix = True
    bd = b0.bands[0]
    bd.pk, bd.pt, bd.rise, bd.fd, bd.tail = -22.695, 0.00067, 0.00067, 0.001429, -20.274
    bd.pin = bd.fixed = True

    b11 = hits["barrel"][11]
    for b, row in enumerate([[-74.99, 0.1004], [-88.68, 0.101], [-83.87, 0.06], [-88.93, 0.06],
                             [LT_NONE, LT_NONE_DECAY], [LT_NONE, LT_NONE_DECAY]]):
        b11.lt[b] = list(row)
        b11.lt_fixed[b] = True

    b15 = hits["barrel"][15]
    body = [m for m in b15.ring if m.tag == "body"][0]
    body.f = 59.289
    body.fix = True
    body.sig = None

    c0 = hits["cymbal"][0]
    c0.lt[0] = [-74.0, 0.5132]
    c0.lt[5] = [-84.32, 0.1609]
    c0.lt_fixed[0] = c0.lt_fixed[5] = True

    c6 = hits["cymbal"][6]
    tell_mode(c6.ring, 8284.462, 0.1715, complex(-0.0846523, 0.052094), near=8284.462)
    tell_mode(c6.strike, 8477.668, 0.2845, complex(-0.0644461, 0.0442035), near=8477.668)


# ---------------------------------------------------------------------------
# Extremes of the ranges: the value nearest to each end is moved onto it

def plant(entries, target, setter):
    """entries: (value, key, object); the one nearest the target takes it."""
    if not entries:
        raise SystemExit("nothing to hold the value %r" % target)
    if any(v == target for v, _, _ in entries):
        return None
    e = min(entries, key=lambda x: (abs(x[0] - target), x[1]))
    setter(e[2], target)
    return e[2]


def cell_hits(hits, set_name, is_open):
    return [h for h in hits[set_name] if h.open == is_open]


def plant_modes(hs, attr, lo_hi, field, used):
    lo, hi = lo_hi
    for target in (lo, hi):
        if any(getattr(m, field) == target for h in hs for m in getattr(h, attr)):
            continue
        entries = []
        for h in hs:
            for i, m in enumerate(getattr(h, attr)):
                if m.fix or id(m) in used:
                    continue
                entries.append((getattr(m, field), (h.index, i), m))

        def setter(m, v):
            setattr(m, field, v)
            m.sig = None
            used.add(id(m))
        plant(entries, target, setter)


def plant_amplitude(hs, attr, cap):
    best = None
    for h in hs:
        m0 = strike_mode0(h) if attr == "strike" else ring_mode0(h)
        if m0 is not None:
            continue
        for m in getattr(h, attr):
            if best is None or abs(m.A) > abs(best[1].A):
                best = (h, m)
    h, m = best
    scale_mode(m, cap / abs(m.A))
    m.pin = True
    return h


def band_fits(h, b, pk):
    """A band may take a planted peak when it then holds at most 25 % of its
    hit's energy in the first 50 ms."""
    bd = h.bands[b]
    e = sum(v * v * g for v, g in zip(band_envelope(bd, N50), GROWTH[b]))
    return 10.0 ** (pk / 10.0) * e <= N50 * 10.0 ** (h.db / 10.0) * 0.25


def plant_cells(hits):
    touched = set()
    used = set()
    for (s, o), cell in CELLS.items():
        hs = cell_hits(hits, s, o)
        plant_modes(hs, "ring", cell["rf"], "f", used)
        plant_modes(hs, "ring", cell["rT"], "T", used)
        touched.add(plant_amplitude(hs, "ring", cell["ra"]))
        if cell["sf"] is not None:
            plant_modes(hs, "strike", cell["sf"], "f", used)
            plant_modes(hs, "strike", cell["sT"], "T", used)
            touched.add(plant_amplitude(hs, "strike", cell["sa"]))
        lo, hi = cell["pk"]
        for target in (lo, hi):
            if any(bd.pk == target for h in hs for bd in h.bands):
                continue
            entries = [(bd.pk, (h.index, b), (h, b)) for h in hs for b, bd in enumerate(h.bands)
                       if not bd.pin]

            def setter(hb, v):
                h, b = hb
                bd = h.bands[b]
                bd.pk = v
                bd.pin = True
                # a peak far above the hit's level is a short crackle: shorten the
                # band until it no longer carries the hit
                while not band_fits(h, b, v):
                    if bd.fd <= NB_FAST[0] and bd.tail <= -24.0 and bd.rise <= 0.0003:
                        raise SystemExit("%s %d: band %d cannot hold %r dB" % (h.set, h.index, b, v))
                    bd.fd = max(NB_FAST[0], bd.fd * 0.8)
                    bd.tail = max(-24.0, bd.tail - 1.0)
                    eq = bd.pt == bd.rise
                    bd.rise = max(0.0003, bd.rise * 0.8)
                    if eq:
                        bd.pt = bd.rise
            plant(entries, target, setter)
        if cell["lv"] is not None:
            for idx, rng_ in ((0, cell["lv"]), (1, cell["ld"])):
                for target in rng_:
                    entries = [(h.lt[b][idx], (h.index, b), (h, b)) for h in hs for b in range(NB)
                               if h.lt[b][0] > -150.0 and not h.lt_fixed[b]]
                    if any(h.lt[b][idx] == target for h in hs for b in range(NB) if h.lt[b][0] > -150.0):
                        continue

                    def setter(hb, v, idx=idx):
                        hb[0].lt[hb[1]][idx] = v
                        hb[0].lt_fixed[hb[1]] = True
                    plant(entries, target, setter)
    # timing of the noise, over the whole table
    allbands = [(h, b, bd) for s in SET_NAMES for h in hits[s] for b, bd in enumerate(h.bands)]
    for target in NB_TIME:
        entries = [(bd.rise, (h.set, h.index, b), bd) for h, b, bd in allbands
                   if bd.pt == bd.rise and not bd.fixed]

        def setter(bd, v):
            bd.pt = bd.rise = v
            bd.fixed = True
        plant(entries, target, setter)
    for field, rng_ in (("fd", NB_FAST), ("tail", NB_TAIL)):
        for target in rng_:
            entries = [(getattr(bd, field), (h.set, h.index, b), bd) for h, b, bd in allbands if not bd.fixed]

            def setter(bd, v, field=field):
                setattr(bd, field, v)
                bd.fixed = True
            plant(entries, target, setter)


# ---------------------------------------------------------------------------
# Building the whole table

def strike_counts(set_name):
    lo, hi = STRIKE_COUNT[set_name]
    rng = Rng(set_name, "strike counts")
    n = len(DB[set_name])
    counts = [lo + int(rng.u() * (hi - lo + 1)) for _ in range(n)]
    told = []
    if set_name == "barrel":
        counts[0] = counts[11] = 16
        told = [0, 11]
    free = [i for i in range(n) if i not in told]
    if lo not in counts:
        counts[free[1]] = lo
    if hi not in counts:
        counts[free[-2]] = hi
    return counts


def equal_bands():
    """Which bands start with the strike (peak time = rise): exactly NB_EQUAL."""
    keys = []
    for s in SET_NAMES:
        for i in range(len(DB[s])):
            for b in range(NB):
                u = -1.0 if (s, i, b) == ("barrel", 0, 0) else Rng(s, i, b, "onset").u()
                keys.append((u, s, i, b))
    keys.sort()
    eq = set((s, i, b) for (_, s, i, b) in keys[:NB_EQUAL])
    return eq


def silent_high_bands():
    """The barrel's damped hits whose late noise leaves out bands 4 and 5."""
    damped = [i for i, k in enumerate(KINDS["barrel"]) if k == "d" and i != 11]
    damped.sort(key=lambda i: Rng("barrel", i, "late bands").u())
    return set([11] + damped[:LT_NONE_HITS - 1])


PLANTED = set()


def collect_planted():
    for cell in CELLS.values():
        for key in ("rf", "rT", "sf", "sT", "pk", "lv", "ld"):
            if cell.get(key):
                PLANTED.update(cell[key])
    PLANTED.update(NB_TIME + NB_FAST + NB_TAIL)
    PLANTED.update([0.16505, 0.9188, 0.1715, 0.2845, 0.001429, 0.1004, 0.101, 0.1609, 0.5132])


def sig_round(x, n):
    if x in PLANTED or x == 0.0:
        return x
    return float("%.*g" % (n, x))


def dec_round(x, n):
    if x in PLANTED:
        return x
    return round(x, n) + 0.0


def round_timing(h):
    """Rounds everything but the amplitudes, before the last calibration: the
    envelopes' sampled peaks depend on the exact rise."""
    for m in h.ring + h.strike:
        if not m.fix:
            m.f = dec_round(m.f, 3)
            m.T = sig_round(m.T, 4)
        m.sig = None
    for bd in h.bands:
        if bd.fixed and bd.pin:
            continue
        eq = bd.pt == bd.rise
        bd.rise = dec_round(bd.rise, 5)
        bd.pt = bd.rise if eq else max(dec_round(bd.pt, 5), bd.rise + 0.0001)
        bd.fd = sig_round(bd.fd, 4)
        bd.tail = dec_round(bd.tail, 3)
    for b in range(NB):
        if h.has_lt and h.lt[b][0] > -150.0:
            h.lt[b] = [dec_round(h.lt[b][0], 2), sig_round(h.lt[b][1], 4)]


def round_levels(h):
    for m in h.ring + h.strike:
        m.A = complex(sig_round(m.A.real, 6), sig_round(m.A.imag, 6))
        m.sig = None
    for bd in h.bands:
        if not (bd.fixed and bd.pin):
            bd.pk = dec_round(bd.pk, 3)


def order_hit(h):
    """Strongest first: ring modes by amplitude at the ring's start, strike modes by
    their energy in the first 50 ms."""
    ensure_signals(h)
    h.ring.sort(key=lambda m: -abs(m.A))
    h.strike.sort(key=lambda m: -energy50(m))


def build(log):
    global GROWTH, J01, J11
    GROWTH = [noise_growth(b, NOISE_END) for b in range(NB)]
    for b in range(NB):
        if abs(GROWTH[b][-1] - 1.0) > 0.03:
            raise SystemExit("band %d: the band gain does not give unit rms" % b)
    J01 = bessel_zeros(0, 4.0)[0]
    J11 = bessel_zeros(1, 5.0)[0]
    collect_planted()

    eq = equal_bands()
    silent = silent_high_bands()
    hits = {}
    for s in SET_NAMES:
        counts = strike_counts(s) if s in STRIKE_COUNT else None
        hs = []
        for i, db in enumerate(DB[s]):
            h = HitDesc(s, i, KINDS[s][i] == "o", db)
            if s == "cymbal":
                cymbal_hit(h)
            else:
                drum_hit(h, counts)
            shape_noise(h, [(s, i, b) in eq for b in range(NB)])
            shape_late(h, s == "barrel" and i in silent)
            hs.append(h)
        hits[s] = hs
    log("shaped the hits")
    apply_telling(hits)

    def settle(first):
        for s in SET_NAMES:
            for h in hits[s]:
                ensure_signals(h)
                be = band_energies(h)
                le = late_energies(h)
                k = calibrate_strike(h, be)
                fit_ring(h, be, le, (k if h.strike else None) if first else 1.0)
    settle(True)
    log("calibrated")
    plant_cells(hits)
    for s in SET_NAMES:
        for h in hits[s]:
            round_timing(h)
    settle(False)
    log("held the ranges' ends and calibrated again")
    for s in SET_NAMES:
        for h in hits[s]:
            smooth_join(h)
    log("smoothed the joins")
    for s in SET_NAMES:
        for h in hits[s]:
            unbias(h)
    log("aimed the noise-borne hits at their rendered level")
    for s in SET_NAMES:
        for h in hits[s]:
            round_levels(h)
            order_hit(h)
    return hits


# ---------------------------------------------------------------------------
# Confirmation: the hit rendered sample by sample as the engine does, with noise

def render_exact(h, seed):
    buf = [0.0] * NEND
    pi = math.pi
    for m in h.strike:
        wb = 2.0 * pi * m.f / SR
        if wb >= 0.95 * pi:
            continue
        rr = math.exp(-6.9 / (max(m.T, 0.001) * SR))
        re, im = m.A.real, m.A.imag
        c = 2.0 * rr * math.cos(wb)
        r2 = rr * rr
        a1 = re
        a2 = (re * math.cos(wb) + im * math.sin(wb)) / rr
        for t in range(NEND):
            buf[t] += a1 * FD[t]
            y = c * a1 - r2 * a2
            a2 = a1
            a1 = y
    x = seed
    z = [[0.0] * 4 for _ in range(NB)]
    st = []
    for bd in h.bands:
        pk = 10.0 ** (bd.pk / 20.0)
        nrise = max(1.0, bd.rise * SR)
        st.append([pk, nrise, bd.pt * SR - nrise, math.exp(-1.0 / (bd.fd * SR)),
                   pk * 10.0 ** (bd.tail / 20.0), 0.0, 0.0])
    for t in range(NEND):
        s = 0.0
        for b in range(NB):
            x ^= (x << 13) & 0xFFFFFFFF
            x ^= x >> 17
            x ^= (x << 5) & 0xFFFFFFFF
            wn = 2.0 * (x / 4294967296.0) - 1.0
            q = st[b]
            env = 0.0
            if q[0] != 0.0 and t >= q[2]:
                if t < q[2] + q[1]:
                    at = 0.5 - 0.5 * math.cos(pi * (t - q[2]) / q[1])
                    q[5] = q[0] * at
                    q[6] = q[4] * at
                else:
                    q[5] *= q[3]
                    q[6] *= NDS
                env = q[5] + q[6]
            c0, _, c2, c3, c4 = COEF[b]
            zz = z[b]
            u = c0 * wn + zz[0]
            zz[0] = -c3 * u + zz[1]
            zz[1] = c2 * wn - c4 * u
            u2 = c0 * u + zz[2]
            zz[2] = -c3 * u2 + zz[3]
            zz[3] = c2 * u - c4 * u2
            s += u2 * NBK[b] * env
        buf[t] += s
    for m in h.ring:
        wb = 2.0 * pi * m.f / SR
        if wb * 1.2 >= 0.9 * pi:
            continue
        rr = math.exp(-6.9 / (max(m.T, 0.01) * SR))
        re, im = m.A.real, m.A.imag
        c = 2.0 * rr * math.cos(wb)
        r2 = rr * rr
        a1 = re
        a2 = (re * math.cos(wb) + im * math.sin(wb)) / rr
        for tr in range(NEND - N50):
            buf[N50 + tr] += a1 * XF[tr]
            y = c * a1 - r2 * a2
            a2 = a1
            a1 = y
    if h.has_lt:
        lz = [[0.0] * 4 for _ in range(NB)]
        lE = [10.0 ** (h.lt[b][0] / 20.0) if h.lt[b][0] >= -150.0 else 0.0 for b in range(NB)]
        lD = [math.exp(-1.0 / (max(h.lt[b][1], 0.002) * SR)) for b in range(NB)]
        for tr in range(NEND - N50):
            s = 0.0
            for b in range(NB):
                env = 0.0
                if lE[b] != 0.0:
                    env = lE[b]
                    if tr >= NXF:
                        lE[b] *= lD[b]
                if env < 1e-7:
                    continue
                x ^= (x << 13) & 0xFFFFFFFF
                x ^= x >> 17
                x ^= (x << 5) & 0xFFFFFFFF
                wn = 2.0 * (x / 4294967296.0) - 1.0
                c0, _, c2, c3, c4 = COEF[b]
                zz = lz[b]
                u = c0 * wn + zz[0]
                zz[0] = -c3 * u + zz[1]
                zz[1] = c2 * wn - c4 * u
                u2 = c0 * u + zz[2]
                zz[2] = -c3 * u2 + zz[3]
                zz[3] = c2 * u - c4 * u2
                s += u2 * NBK[b] * env
            buf[N50 + tr] += s * XF[tr]
    return buf


def levels_of(buf):
    lvl = 10.0 * math.log10(sum(v * v for v in buf[:N50]) / N50)
    wins = [10.0 * math.log10(max(1e-30, sum(v * v for v in buf[a:z]) / WIN)) for (a, z) in WINDOWS]
    return lvl, wins


def max_step(wins):
    return max(abs(wins[i + 1] - wins[i]) for i in range(len(wins) - 1))


def xorshift(x):
    x ^= (x << 13) & 0xFFFFFFFF
    x ^= x >> 17
    x ^= (x << 5) & 0xFFFFFFFF
    return x


def engine_starts(n):
    """The generator states a freshly prepared engine (seed 7) may render a first
    hit from: after 0, 1, 2 ... draws of the hit choice."""
    out = [7]
    while len(out) < n:
        out.append(xorshift(out[-1]))
    return out


def other_seeds(n, key):
    rng = Rng("seeds", key)
    return [int(rng.u() * 4294967295.0) or 1 for _ in range(n)]


SEEDS = engine_starts(4) + other_seeds(4, "confirm")


def confirm(hits):
    """Returns per hit: expected level error, worst rendered error, expected and
    worst rendered join step."""
    rows = []
    for s in SET_NAMES:
        for h in hits[s]:
            ensure_signals(h)
            be = band_energies(h)
            le = late_energies(h)
            lvl, wins = measure(h, be, le)
            werr = 0.0
            wstep = 0.0
            for seed in SEEDS:
                l2, w2 = levels_of(render_exact(h, seed))
                werr = max(werr, abs(l2 - h.db))
                wstep = max(wstep, max_step(w2))
            rows.append((h, lvl - h.db - h.offset, werr, max_step(wins), wstep))
    return rows


BIAS_SEEDS = 12


def unbias(h):
    """The level of a noise burst, taken in decibels, lies on average below the
    level of its expected energy, and its spread is widest where noise carries the
    hit. Where it carries most of the first 50 ms, aim the expected energy so that
    rendered hits average the hit's level."""
    ensure_signals(h)
    be = band_energies(h)
    en = sum(10.0 ** (bd.pk / 10.0) * be[i][0] for i, bd in enumerate(h.bands))
    if en < 0.5 * N50 * 10.0 ** (h.db / 10.0):
        return
    errs = []
    for seed in engine_starts(4) + other_seeds(BIAS_SEEDS, (h.set, h.index)):
        errs.append(levels_of(render_exact(h, seed))[0] - h.db)
    h.offset = -sum(errs) / len(errs)
    calibrate_strike(h, be)
    fit_ring(h, be, late_energies(h), 1.0)


# ---------------------------------------------------------------------------
# The facts the table must hold

def fail(msg):
    raise SystemExit("table check failed: " + msg)


def check_facts(hits):
    n_equal = 0
    n_none = 0
    for s in SET_NAMES:
        hs = hits[s]
        if len(hs) != len(DB[s]):
            fail("%s count" % s)
        for h in hs:
            if len(h.ring) != (29 if (s, h.index) == ("barrel", 15) else RING_COUNT[s]):
                fail("%s %d ring count %d" % (s, h.index, len(h.ring)))
            if s == "cymbal":
                if len(h.strike) != (64 if h.open else 0):
                    fail("cymbal %d strike count" % h.index)
            else:
                lo, hi = STRIKE_COUNT[s]
                if not lo <= len(h.strike) <= hi:
                    fail("%s %d strike count %d" % (s, h.index, len(h.strike)))
            if h.has_lt != ((not h.open) and s != "frame"):
                fail("%s %d late noise" % (s, h.index))
            for bd in h.bands:
                if not (NB_TIME[0] <= bd.rise <= bd.pt <= NB_TIME[1]):
                    fail("%s %d noise timing" % (s, h.index))
                if not (NB_FAST[0] <= bd.fd <= NB_FAST[1] and NB_TAIL[0] <= bd.tail <= NB_TAIL[1]):
                    fail("%s %d noise decay or tail" % (s, h.index))
                n_equal += bd.pt == bd.rise
            for b in range(NB):
                if h.lt[b][0] == LT_NONE:
                    n_none += 1
                    if not (s == "barrel" and not h.open and b >= 4 and h.lt[b][1] == LT_NONE_DECAY):
                        fail("%s %d: a band without late noise out of place" % (s, h.index))
        lens = [len(h.strike) for h in hs]
        if s in STRIKE_COUNT and (min(lens), max(lens)) != STRIKE_COUNT[s]:
            fail("%s strike counts %d to %d" % (s, min(lens), max(lens)))
    if n_equal != NB_EQUAL:
        fail("%d bands start with the strike" % n_equal)
    if n_none != 16:
        fail("%d late-noise entries of -200 dB" % n_none)
    for (s, o), cell in CELLS.items():
        hs = cell_hits(hits, s, o)

        def span(vals, lo_hi, what):
            if (min(vals), max(vals)) != tuple(lo_hi):
                fail("%s %s %s: %r to %r" % (s, o, what, min(vals), max(vals)))
        span([m.f for h in hs for m in h.ring], cell["rf"], "ring f")
        span([m.T for h in hs for m in h.ring], cell["rT"], "ring T")
        if max(abs(m.A) for h in hs for m in h.ring) > cell["ra"] * 1.00001 or \
                abs(max(abs(m.A) for h in hs for m in h.ring) - cell["ra"]) > cell["ra"] * 1e-5:
            fail("%s %s ring amplitude" % (s, o))
        if cell["sf"] is not None:
            span([m.f for h in hs for m in h.strike], cell["sf"], "strike f")
            span([m.T for h in hs for m in h.strike], cell["sT"], "strike T")
            if abs(max(abs(m.A) for h in hs for m in h.strike) - cell["sa"]) > cell["sa"] * 1e-5:
                fail("%s %s strike amplitude" % (s, o))
        span([bd.pk for h in hs for bd in h.bands], cell["pk"], "noise peak")
        if cell["lv"] is not None:
            span([h.lt[b][0] for h in hs for b in range(NB) if h.lt[b][0] > -150.0], cell["lv"], "late level")
            span([h.lt[b][1] for h in hs for b in range(NB) if h.lt[b][0] > -150.0], cell["ld"], "late decay")
    allb = [bd for s in SET_NAMES for h in hits[s] for bd in h.bands]
    for vals, lo_hi, what in (([bd.rise for bd in allb], NB_TIME, "rise"), ([bd.pt for bd in allb], NB_TIME, "peak time"),
                              ([bd.fd for bd in allb], NB_FAST, "fast decay"), ([bd.tail for bd in allb], NB_TAIL, "tail")):
        if (min(vals), max(vals)) != lo_hi:
            fail("noise %s %r to %r" % (what, min(vals), max(vals)))
    b0 = hits["barrel"][0]
    if (b0.ring[0].f, b0.ring[0].T, b0.ring[0].A) != (363.984, 0.9188, complex(0.0259969, 0.0319607)):
        fail("barrel 0 ring mode 0")
    if (b0.strike[0].f, b0.strike[0].T, b0.strike[0].A) != (188.144, 0.16505, complex(0.183844, 0.0122598)):
        fail("barrel 0 strike mode 0")
    if len(b0.strike) != 16 or len(hits["barrel"][11].strike) != 16:
        fail("barrel 0 and 11 strike counts")
    low = min((m.f, h.index) for h in hits["barrel"] + hits["tiny"] + hits["frame"] + hits["cymbal"] for m in h.ring)
    if low != (59.289, 15) or hits["barrel"][15].set != "barrel":
        fail("lowest ring mode %r" % (low,))
    c6 = hits["cymbal"][6]
    if (c6.ring[0].f, c6.ring[0].T, c6.ring[0].A) != (8284.462, 0.1715, complex(-0.0846523, 0.052094)):
        fail("cymbal 6 ring mode 0")
    if (c6.strike[0].f, c6.strike[0].T, c6.strike[0].A) != (8477.668, 0.2845, complex(-0.0644461, 0.0442035)):
        fail("cymbal 6 strike mode 0")
    for s in ("barrel", "tiny", "frame"):
        if max(m.f for h in hits[s] for m in h.ring) >= 4100.0:
            fail("%s rings above 4100 Hz" % s)


# ---------------------------------------------------------------------------
# Output

HEADER = "generated with: python3 tools/gen_table.py"


def num(x):
    x = float(x)
    if x == 0.0:
        return "0.0"
    r = repr(x)
    return r


def cpp_array(name, vals):
    lines = ["const double %s[%d] = {" % (name, len(vals))]
    for i in range(0, len(vals), 6):
        lines.append("    " + ", ".join(num(v) for v in vals[i:i + 6]) + ",")
    lines.append("};")
    return lines


def write_cpp(hits):
    out = ["// " + HEADER,
           "// The measured-instrument table's arrays: every fitted hit's ring modes, strike",
           "// modes, strike noise and late noise. Do not edit by hand; change the generator",
           "// and run it again (page/js/table.js comes from the same run).",
           "",
           "#include \"RwkTable.h\"",
           "",
           "namespace rwk",
           "{",
           "namespace",
           "{"]
    for s in SET_NAMES:
        for h in hits[s]:
            p = "%s%02d" % (s, h.index)
            out.append("// %s, hit %d" % (s, h.index))
            out += cpp_array(p + "_f", [m.f for m in h.ring])
            out += cpp_array(p + "_T", [m.T for m in h.ring])
            out += cpp_array(p + "_ar", [m.A.real for m in h.ring])
            out += cpp_array(p + "_ai", [m.A.imag for m in h.ring])
            if h.strike:
                out += cpp_array(p + "_sf", [m.f for m in h.strike])
                out += cpp_array(p + "_sT", [m.T for m in h.strike])
                out += cpp_array(p + "_sar", [m.A.real for m in h.strike])
                out += cpp_array(p + "_sai", [m.A.imag for m in h.strike])
            out.append("")
        out.append("const Hit %sHits[%d] = {" % (s, len(hits[s])))
        for h in hits[s]:
            p = "%s%02d" % (s, h.index)
            if h.strike:
                sk = "{ %d, %s_sf, %s_sT, %s_sar, %s_sai }" % (len(h.strike), p, p, p, p)
            else:
                sk = "{ 0, nullptr, nullptr, nullptr, nullptr }"
            nb = ", ".join("{ %s }" % ", ".join(num(v) for v in (bd.pk, bd.pt, bd.rise, bd.fd, bd.tail))
                           for bd in h.bands)
            lt = ", ".join("{ %s, %s }" % (num(a), num(b)) for a, b in h.lt)
            out.append("    { %s, %s, %d, %s_f, %s_T, %s_ar, %s_ai," % (
                "true" if h.open else "false", num(h.db), len(h.ring), p, p, p, p))
            out.append("      %s," % sk)
            out.append("      { %s }," % nb)
            out.append("      %s, { %s } }," % ("true" if h.has_lt else "false", lt))
        out.append("};")
        out.append("")
    out.append("} // namespace")
    out.append("")
    out.append("const TableSet TABLE_SETS[NSETS] = {")
    for s in SET_NAMES:
        out.append("    { %d, %sHits }," % (len(hits[s]), s))
    out.append("};")
    out.append("} // namespace rwk")
    return "\n".join(out) + "\n"


def js_list(vals):
    return "[" + ", ".join(num(v) for v in vals) + "]"


def write_js(hits):
    out = ["// " + HEADER,
           "// The measured-instrument table in the page's form: per set its fitted hits in",
           "// the engine's order, each with \"open\" (the first kind of hit) and its measured",
           "// values. Do not edit by hand; plugin/Source/RwkTableData.cpp comes from the",
           "// same run.",
           "",
           "var RWK_TABLE = {\"sets\": {"]
    for si, s in enumerate(SET_NAMES):
        out.append("\"%s\": {\"hits\": [" % s)
        for hi_, h in enumerate(hits[s]):
            sk = "{\"n\": %d, \"f\": %s, \"T\": %s, \"ar\": %s, \"ai\": %s}" % (
                len(h.strike), js_list([m.f for m in h.strike]), js_list([m.T for m in h.strike]),
                js_list([m.A.real for m in h.strike]), js_list([m.A.imag for m in h.strike]))
            nb = "[" + ", ".join(js_list((bd.pk, bd.pt, bd.rise, bd.fd, bd.tail)) for bd in h.bands) + "]"
            lt = "[" + ", ".join(js_list(row) for row in h.lt) + "]"
            rec = ("{\"open\": %s, \"db\": %s, \"nf\": %d,\n \"f\": %s,\n \"T\": %s,\n \"ar\": %s,\n \"ai\": %s,\n"
                   " \"sk\": %s,\n \"nb\": %s,\n \"hasLt\": %s, \"lt\": %s}") % (
                "true" if h.open else "false", num(h.db), len(h.ring),
                js_list([m.f for m in h.ring]), js_list([m.T for m in h.ring]),
                js_list([m.A.real for m in h.ring]), js_list([m.A.imag for m in h.ring]),
                sk, nb, "true" if h.has_lt else "false", lt)
            out.append(rec + ("," if hi_ + 1 < len(hits[s]) else ""))
        out.append("]}" + ("," if si + 1 < len(SET_NAMES) else ""))
    out.append("}};")
    out.append("")
    out.append("if (typeof module !== \"undefined\") module.exports = RWK_TABLE;")
    return "\n".join(out) + "\n"


def write_files(root, hits):
    for rel, text in ((CPP_PATH, write_cpp(hits)), (JS_PATH, write_js(hits))):
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="ascii", newline="\n") as fh:
            fh.write(text)


def main():
    ap = argparse.ArgumentParser(description="Generates the measured-instrument table.")
    ap.add_argument("--out", help="write the files under this folder instead of the repository")
    ap.add_argument("--check", action="store_true",
                    help="generate into a temporary folder and compare with the committed files")
    ap.add_argument("--quiet", action="store_true", help="print only the summary")
    args = ap.parse_args()
    t0 = time.time()

    def log(msg):
        if not args.quiet:
            print("%6.1f s  %s" % (time.time() - t0, msg), flush=True)

    hits = build(log)
    check_facts(hits)
    log("all stated facts hold")
    rows = confirm(hits)
    bad = [r for r in rows if abs(r[1]) > LEVEL_LIMIT or r[2] > LEVEL_LIMIT or r[3] > JOIN_LIMIT or r[4] > JOIN_LIMIT]
    if not args.quiet:
        for h, e, we, js, wjs in rows:
            print("  %-6s %2d %s db %7.2f  level error %+6.3f (rendered worst %5.3f)  join step %4.2f (rendered worst %4.2f)"
                  % (h.set, h.index, "o" if h.open else "d", h.db, e, we, js, wjs))
    for s in SET_NAMES:
        rs = [r for r in rows if r[0].set == s]
        print("%-6s worst level error %.3f dB expected, %.3f dB rendered; worst join step %.2f dB expected, %.2f dB rendered"
              % (s, max(abs(r[1]) for r in rs), max(r[2] for r in rs), max(r[3] for r in rs), max(r[4] for r in rs)))
    if bad:
        for h, e, we, js, wjs in bad:
            print("out of bounds: %s %d level %+.3f / %.3f join %.2f / %.2f" % (h.set, h.index, e, we, js, wjs))
        return 1

    if args.check:
        with tempfile.TemporaryDirectory() as tmp:
            write_files(tmp, hits)
            differ = []
            for rel in (CPP_PATH, JS_PATH):
                with open(os.path.join(tmp, rel), "rb") as fh:
                    new = fh.read()
                try:
                    with open(os.path.join(ROOT, rel), "rb") as fh:
                        old = fh.read()
                except OSError:
                    old = None
                if new != old:
                    differ.append(rel)
            for rel in differ:
                print("differs from the generator's output: " + rel)
            print("generated in %.1f s" % (time.time() - t0))
            return 1 if differ else 0
    root = args.out if args.out else ROOT
    write_files(root, hits)
    print("wrote %s and %s under %s in %.1f s" % (CPP_PATH, JS_PATH, root, time.time() - t0))
    return 0


if __name__ == "__main__":
    sys.exit(main())
