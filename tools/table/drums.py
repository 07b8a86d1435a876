"""The three membrane drums.

barrel, tiny  From the modal fit of recorded hand drums (fitted.json): the barrel
        drum's open hits from the open conga tone, its damped hits from the closed
        slap; the tiny drum's open hits from the low bongo, its damped hits from
        the bongo's rim stroke.  The recorded drums are larger or smaller than the
        table's, so their frequencies are moved onto the table's pitch (the barrel
        drum's main tone, (1,1), at 364 Hz; the tiny drum 7.4 semitones higher)
        and their time scaled with them (the recorded hit played faster or
        slower), which keeps the shape of its attack.
frame   An air-loaded head without a kettle, its balance from recorded large
        drums (frame.py, frame_reference.json).

Between the hits of one kind only what the stroke changes varies:
  place   a mode's amplitude follows |J_m(j_mn r/a)| at the strike radius, so a
          hit a little further in or out changes the balance of the modes;
  force   the hand's contact is a half-sine pulse that shortens from about 4 ms
          (soft) to 1 ms (hard), so a harder hit excites the higher modes more;
  tuning  0.2 % per hit (the head's tension), 0.1 % per mode; decays 4 %;
          the frame drum's doublets split by 0.3-1 Hz (uneven tension).
A damped hit keeps the palm on the head: the recorded slap already holds its
short decays; the late noise is the buzz of the hand on the head.
"""

import cmath
import math

from . import hand
from .facts import CELLS
from .fitted import modes as fitted_modes, recording, tones
from .model import Mode, contact, force_of, through
from .frame import frame_hit  # noqa: F401  (the frame drum's hits, built beside the others)
from .physics import Rng, bessel_zeros, besselj, membrane_modes

TUBE = {(1, 1): 1.92, (2, 1): 2.64, (0, 2): 2.76}   # a 10 cm head on a tube, ratio to (0,1)


def tube_ratio(m, n, j, j01):
    if (m, n) == (0, 1):
        return 1.0
    return TUBE.get((m, n), j / j01 * 1.21)


_TUBE_MODES = None


def tube_modes():
    """(m, n, j_mn, ratio to (1,1)) of a head on a tube."""
    global _TUBE_MODES
    if _TUBE_MODES is None:
        j01 = bessel_zeros(0, 4.0)[0]
        _TUBE_MODES = [(m, n, j, tube_ratio(m, n, j, j01) / TUBE[(1, 1)]) for (m, n, j) in membrane_modes(26.0)]
    return _TUBE_MODES


def place_gain(ratio, rho, rho_ref):
    """How much more a mode of that frequency ratio to (1,1) sounds when struck at
    radius rho than at rho_ref: the nearest membrane mode's shape there."""
    m, n, j, _ = min(tube_modes(), key=lambda x: abs(math.log(x[3] / ratio)))
    a = abs(besselj(m, j * rho)) + 0.05
    b = abs(besselj(m, j * rho_ref)) + 0.05
    return max(0.5, min(2.0, a / b))


# Per set and kind: the recording, where the table's main tone lies, the strike
# radius of the recording and the range of the table's hits, and the lowest mode
# of the fit kept (against the main tone: what lies under it in a recording of a
# slap or a rim stroke is the room and the stand, not the drum).
FIT = {
    ("barrel", True): dict(rec="High Conga", main=363.984, ref=292.7, rho=0.62, spread=0.06, low=0.45),
    # the slap keeps its recorded frequencies: moved with the open tone, its strongest
    # partials (1.1-1.4 kHz) would lie above the damped hits' strike range (to 1222 Hz)
    ("barrel", False): dict(rec="Closed Slap", main=292.7, ref=292.7, rho=0.5, spread=0.05, low=1.5),
    # the fit splits the bongo's main tone, beating with its neighbours, into one
    # line of a fast decay and weaker lines around it that ring on (cluster)
    ("tiny", True): dict(rec="Low Bongo", main=558.3, ref=592.6, rho=0.62, spread=0.03, low=0.45, cluster=True),
    ("tiny", False): dict(rec="Bongo Rim", main=558.3, ref=592.6, rho=0.8, spread=0.04, low=1.0),
}
MARKS = 3            # ring places left for the ends of the ranges
FORCE_SPAN = 0.5     # of the contact's range from the softest hit of a kind to the hardest


def fitted_hit(h, nk):
    """A barrel or tiny hit from its recording."""
    cfg = FIT[(h.set, h.open)]
    rec = recording(cfg["rec"])
    cell = h.cell
    rng = Rng(h.set, h.index, "fit")
    h.force = force_of(h)
    # a harder stroke is brighter, but only a little from one hit to the next (where the
    # hand's rules shape the kind): hits a velocity step apart, or chosen in turn at one
    # velocity, stay one stroke
    hand_force = 0.5 + FORCE_SPAN * (h.force - 0.5) if hand.shapes(h) else h.force
    fs = cfg["main"] / cfg["ref"] * rng.jit(0.002)
    ts = 1.0 / fs
    rho = cfg["rho"] + cfg["spread"] * (2.0 * rng.u() - 1.0)
    fmain = cfg["main"]
    rlo, rhi = cell["rf"]
    slo, shi = cell["sf"]
    Tlo, Thi = cell["rT"]
    sTlo, sThi = cell["sT"]

    def shaped(f, A, f_rec):
        g = place_gain(f_rec / cfg["ref"], rho, cfg["rho"]) * contact(f, fmain, hand_force) / contact(f, fmain, 0.5)
        return A * g

    ring = []
    toned = set()
    for (f0, T0, A0), is_tone in zip(fitted_modes(rec["ring"]), tones(rec["ring"])):
        f = f0 * fs * Rng(h.set, h.open, "mode", round(f0)).jit(0.001)
        if not (rlo <= f <= min(rhi, 4000.0)) or f < cfg["low"] * fmain:
            continue
        T = min(max(T0 * ts * rng.jit(0.04), Tlo), Thi)
        ring.append(Mode(f, T, shaped(f, A0, f0), "fit:%.1f" % f0))
        if is_tone:
            toned.add(id(ring[-1]))
    ring.sort(key=lambda m: -abs(m.A) ** 2 * m.T)
    nf = 29 if (h.set, h.index) == ("barrel", 15) else 32
    h.spare_ring = ring[nf - MARKS:]
    ring = ring[:nf - MARKS]

    fast = []
    for (f0, T0, A0) in fitted_modes(rec["strike"]):
        f = f0 * fs
        if not (slo <= f <= shi) or f < cfg["low"] * fmain:
            continue
        T = min(max(T0 * ts, sTlo), sThi)
        fast.append(Mode(f, T, shaped(f, A0, f0), "fast"))
    fast.sort(key=lambda m: -abs(m.A) ** 2 * m.T)
    # the strike carries the fit's slow ring modes from the first sample, and the
    # modes of what they leave of the recording's first 50 ms beside them
    tone = [m for m in ring if id(m) in toned and slo <= m.f <= shi][:nk - min(len(fast), nk // 2)]
    strike = []
    for r in tone:
        s = Mode(r.f, r.T, r.A * cmath.exp(complex(6.9 / r.T, -2.0 * math.pi * r.f) * 0.05), r.tag)
        s.link = r
        r.link = s
        strike.append(s)
    h.spare_strike = fast[nk - len(strike):]
    strike += fast[:nk - len(strike)]
    # a ring mode the strike has no place for fades in with the ring: together such
    # modes hold at most a quarter of the ring's start, so their fade-in adds at
    # most 1 dB to the join
    e_link = sum(abs(r.A) ** 2 for r in ring if r.link is not None)
    e_only = sum(abs(r.A) ** 2 for r in ring + h.spare_ring if r.link is None)
    if e_only > 0.25 * e_link:
        k = math.sqrt(0.25 * e_link / e_only)
        for r in ring + h.spare_ring:
            if r.link is None:
                r.A *= k
    h.cluster = fmain if cfg.get("cluster") else None
    h.ring = ring
    h.strike = strike
    h.noise_fit = rec["noise"]
    h.level_fit = rec["level50_db"]


def ring_as_cluster(h):
    """The main tone's ring decays as the cluster the fit split it into: a beating
    pair of close partials (the head's uneven tension) fitted as one line takes the
    beat's first fall as its decay, and the lines beside it ring on.  From the
    ring's start the main tone takes the median decay of the fit's modes within a
    semitone of it (when that is longer); its strike half keeps the fitted decay,
    so the first 50 ms stay as recorded.  Done once the leading line is chosen and
    its rivals held (lead), which weighs the lines as the fit gave them."""
    if getattr(h, "cluster", None) is None:
        return
    modes = h.ring + h.spare_ring
    main = min(modes, key=lambda m: abs(math.log(m.f / h.cluster)))
    near = sorted(m.T for m in modes if m is not main and abs(12.0 * math.log2(m.f / main.f)) <= 1.0)
    if not near:
        return
    k = len(near) // 2
    T = near[k] if len(near) % 2 else 0.5 * (near[k - 1] + near[k])
    if T > main.T:
        main.T = T
        main.sig = None


# The size factors at which a set is played (the instruments sharing it): the
# line that leads must lead at each of them.
SIZES = {"barrel": (1.0, 2.0 ** (6 / 12)), "tiny": (1.0, 2.0 ** (-5 / 12)), "frame": (1.0, 2.0 ** (7 / 12))}


def lead(hs):
    """One drum struck again sounds like itself: the mode that rings strongest in
    most hits of a kind leads in every one of them; a mode that would outring it
    in one hit (a place or a phase of the fit) is held at 0.6 of its amplitude.
    A mode's strength is its line's height in a spectrum of the first 0.3 s, the
    two halves of a doublet together; a strike mode that lasts is a line too.
    Both are weighed at every size the set is played at: a larger drum's strike
    lasts longer, so a slow strike mode gains on the ring there."""
    if not hs:
        return
    ring_exp = 0.7 if hs[0].open else 0.5
    strike_only = set()

    def amp(m, s):
        # the height of its line in a spectrum of the hit's first 0.3 s (Hann window)
        t0 = 0.05 * s
        total = 0.0
        for k in range(27):
            t = 0.04 + 0.01 * k
            w = math.sin(math.pi * (t - 0.03) / 0.28) ** 2
            if id(m) in strike_only:
                fade = min(1.0, max(0.0, (t0 + 0.02 * s - t) / (0.02 * s)))
                total += abs(m.A) * math.exp(-6.9 * t / (m.T * s)) * w * fade
            elif t >= t0:
                total += abs(m.A) * math.exp(-6.9 * (t - t0) / (m.T * s ** ring_exp)) * w
        return total

    def groups(h):
        g = {}
        for m in h.ring + h.spare_ring:
            g.setdefault(m.tag, []).append(m)
        for i, m in enumerate(h.strike + h.spare_strike):
            if m.link is None:
                strike_only.add(id(m))
                g.setdefault("strike:%d" % i, []).append(m)
        return g
    tops = {}
    for h in hs:
        g = groups(h)
        if g:
            t = max(sorted(g), key=lambda t: sum(amp(m, 1.0) for m in g[t]))
            tops[t] = tops.get(t, 0) + 1
    if not tops:
        return
    tag = max(sorted(tops), key=lambda t: tops[t])
    sizes = SIZES.get(hs[0].set, (1.0,))
    for h in hs:
        g = groups(h)
        if tag not in g:
            continue
        for t, ms in g.items():
            if t == tag:
                continue
            k = min(min(1.0, 0.6 * sum(amp(m, s) for m in g[tag]) / max(1e-30, sum(amp(m, s) for m in ms)))
                    for s in sizes)
            if k < 1.0:
                for m in ms:
                    m.A *= k
                    if m.link is not None:
                        m.link.A *= k
