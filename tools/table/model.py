"""A hit under construction: its strike modes, ring modes and noise bands.

A mode that sounds through the whole hit is one oscillator seen twice: as a strike
mode from the first sample and as a ring mode from 50 ms on, with the ring's
amplitude the strike's 50 ms later.  The two halves are linked, so that whatever
scales or turns one does the same to the other and the cross-fade between them
adds up to the mode itself."""

import cmath
import math

from .facts import CELLS, N50, SR, NB


class Mode:
    __slots__ = ("f", "T", "A", "pin", "fix", "tag", "sig", "link")

    def __init__(self, f, T, A, tag=""):
        self.f = f
        self.T = T
        self.A = A
        self.pin = False    # amplitude held (telling rows, planted ends)
        self.fix = False    # frequency and decay held (telling rows)
        self.tag = tag
        self.sig = None
        self.link = None    # the other half of a mode that sounds in strike and ring


class Band:
    __slots__ = ("pk", "pt", "rise", "fd", "tail", "pin", "fixed", "bi")

    def __init__(self, pk, pt, rise, fd, tail):
        self.pk = pk
        self.pt = pt
        self.rise = rise
        self.fd = fd
        self.tail = tail
        self.pin = False    # peak level held
        self.fixed = False  # timing held
        self.bi = 0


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
        self.offset = 0.0        # dB aimed above db (noise-borne hits)
        self.force = 0.5         # 0 the softest hit of its kind, 1 the hardest
        self.spare_ring = []     # further modes of the fit, for places left free
        self.spare_strike = []
        self.noise_fit = None
        self.level_fit = 0.0

    @property
    def cell(self):
        return CELLS[(self.set, self.open)]


def later(A, f, T, seconds=N50 / SR):
    """A mode's complex amplitude the given time later."""
    return A * cmath.exp(complex(-6.9 / T, 2.0 * math.pi * f) * seconds)


def earlier(A, f, T, seconds=N50 / SR):
    return A * cmath.exp(complex(6.9 / T, -2.0 * math.pi * f) * seconds)


def through(strike_mode, ring_T=None):
    """The ring half of a mode that sounds from the first sample: same frequency,
    the amplitude it has reached at 50 ms, its own decay from there on."""
    r = Mode(strike_mode.f, ring_T if ring_T is not None else strike_mode.T,
             later(strike_mode.A, strike_mode.f, strike_mode.T), strike_mode.tag)
    r.link = strike_mode
    strike_mode.link = r
    return r


def relink(strike_mode):
    """After the strike half changed, the ring half follows it."""
    r = strike_mode.link
    if r is not None:
        r.f = strike_mode.f
        r.A = later(strike_mode.A, strike_mode.f, strike_mode.T)
        r.sig = None


def scale_mode(m, k):
    m.A *= k
    if m.sig is not None:
        m.sig = [v * k for v in m.sig]


def kind_dbs(set_name, is_open):
    from .facts import DB, KINDS
    return [DB[set_name][i] for i in range(len(DB[set_name])) if (KINDS[set_name][i] == "o") == is_open]


def force_of(h):
    """A hit's force within its kind, from its level: the loudest hit was struck hardest."""
    d = kind_dbs(h.set, h.open)
    lo, hi = min(d), max(d)
    return 0.5 if hi <= lo else (h.db - lo) / (hi - lo)


def contact(f, f_ref, force):
    """The hand's force against the head is a pulse about 4 ms long in a soft stroke
    and 1 ms in a hard one; its spectrum falls as f^-2 above 1/(2 tau).  The amplitude
    it gives a mode at f, relative to the one it gives f_ref (the smooth envelope of
    the pulse's spectrum, without the zeros of an exact half sine)."""
    tau = 0.0042 * (0.25 ** force)

    def P(x):
        return 1.0 / (1.0 + (2.0 * x * tau) ** 2)
    return P(f) / P(f_ref)
