"""The frame drum: a large head with no kettle, struck at the centre or near the rim.

Modes.  An air-loaded head: (0,1) at the drum's pitch (19 semitones under the
barrel drum's main tone), (1,1) 1.78 times higher (the air's mass lowers (0,1)
most), (m,1) against (1,1) from the measured row of a 65 cm head without a
kettle (1.48, 1.92, 2.36, 2.78 for m = 2..5, beyond that the ideal ratio times
1.22), the modes with more nodal circles 15 % above their ideal place.

A stroke.  A mode sounds with |J_m(j_mn r/a)| at the strike radius (the centre
stroke a little off the middle, the edge stroke at 0.8 to 0.86 of the radius),
less the more it lies above (0,1) (a large head radiates its low modes best) and
through the hand's contact, a pulse that shortens with force, so that a harder
hit is brighter; hits of one kind are one stroke at different forces, so that
neighbouring hits sound alike and brightness follows level smoothly.

Decay.  Radiation damping grows with frequency: a mode rings for about as many
periods as the next.  The centre stroke's leading partial rings as long as the
recorded large drums' (frame_reference.json: five djembe basses, a sangban and
a dununba), the next partial lies as far under it and dies as much faster as
theirs; the edge stroke's modes ring as many periods as the recorded djembe
slaps' leading modes.  The hand's hiss 10 to 20 ms into the hit lies as far
under the hit's peak as in those recordings.

Every mode that rings also sounds from the first sample (a strike mode linked to
it): the strike has room for 12 to 16, so only the strongest modes ring
audibly; the rest of the 64 ring places hold the other halves of the split
doublets (the head's uneven tension, 0.3 to 1 Hz apart, 26 dB under their
partner) and the head's further modes, 45 dB under the hit's strongest, so that
no part of the ring switches on at its start.  Modes too fast to ring, within
the strike's range, sound in the strike alone.
"""

import cmath
import json
import math
import os

from .facts import N50, NB, NB_FAST, NB_TIME, SR
from .model import Band, Mode, force_of
from .physics import Rng, bessel_zeros, besselj, membrane_modes

PITCH = 363.984 * 2.0 ** (-19.0 / 12.0)   # the barrel drum's main tone, 19 semitones down
AIR_11 = 1.78                             # (1,1) over (0,1)
M1 = {2: 1.48 / 1.340, 3: 1.92 / 1.665, 4: 2.36 / 1.980, 5: 2.78 / 2.289}
RADIUS = {True: (0.08, 0.10), False: (0.825, 0.835)}   # one place, a little off from hit to hit
TILT = {True: 0.7, False: 0.7}           # radiation: amplitude falls as (f01 / f)^TILT
# the hand's contact: a pulse that shortens from the softest stroke of a kind to the
# hardest (s); the fingers near the rim touch shorter than the palm at the centre
TOUCH = {True: (0.0020, 0.0015), False: (0.0011, 0.0008)}
PARTNER_DB = -26.0
QUIET_DB = -45.0
FAST_T = 0.045                            # a mode dying faster than this sounds in the strike only
RING_PLACES = 61                          # 64 less the places the ranges' ends may take

_REF = None


def reference():
    """The recorded drums' medians, per kind (frame_reference.json)."""
    global _REF
    if _REF is None:
        with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "frame_reference.json"),
                  encoding="ascii") as fh:
            _REF = json.load(fh)
    return _REF


def ratio(m, n, j, j11):
    """Frequency over (0,1)."""
    if (m, n) == (0, 1):
        return 1.0
    if n == 1:
        return AIR_11 * j / j11 * M1.get(m, 1.22 if m > 1 else 1.0)
    return AIR_11 * j / j11 * 1.15


def head_modes(f01, fmax):
    j11 = bessel_zeros(1, 5.0)[0]
    out = []
    for (m, n, j) in membrane_modes(60.0):
        f = f01 * ratio(m, n, j, j11)
        if f <= fmax:
            out.append((m, n, j, f))
    out.sort(key=lambda x: x[3])
    return out


def touch(f, f_ref, tau):
    """The amplitude a contact of tau seconds gives a mode at f against f_ref: the
    smooth envelope of a half-sine pulse's spectrum, falling as f^-2 above 1/(2 tau)."""
    def P(x):
        return 1.0 / (1.0 + (2.0 * x * tau) ** 2)
    return P(f) / P(f_ref)


def line(A, T, span=(0.03, 0.31)):
    """A mode's line height in a spectrum of span (Hann window), from its amplitude at
    the first sample and its decay (what the measure of a hit's partials sees)."""
    a, b = span
    k = 6.9 / T
    s = 0.0
    for i in range(56):
        t = a + (b - a) * (i + 0.5) / 56
        s += math.exp(-k * t) * math.sin(math.pi * (t - a) / (b - a)) ** 2
    return abs(A) * s


def frame_hit(h, nk):
    cell = h.cell
    ref = reference()["medians"]["centre" if h.open else "edge"]
    rng = Rng(h.set, h.index, "frame")
    h.force = force_of(h)
    f01 = PITCH * rng.jit(0.002)
    rho = rng.uni(*RADIUS[h.open])
    phi = rng.uni(0.0, math.pi)
    rlo, rhi = cell["rf"]
    slo, shi = cell["sf"]
    Tlo, Thi = cell["rT"]
    sTlo = cell["sT"][0]
    tau = TOUCH[h.open][0] * (TOUCH[h.open][1] / TOUCH[h.open][0]) ** h.force

    comps = []
    for (m, n, j, f) in head_modes(f01 * Rng(h.set, h.open, "tuning").jit(0.002), rhi):
        a = abs(besselj(m, j * rho)) * (f01 / f) ** TILT[h.open] * touch(f, f01, tau)
        if h.open:
            # the leading partial rings as the recordings' do; the others as much
            # shorter as the recordings' next partial, in periods beyond it
            T = ref["lead_T_s"] if (m, n) == (0, 1) else \
                ref["lead_T_s"] * ref["next_T_ratio"] * math.sqrt(f01 * 2.9 / f)
        else:
            cycles = ref["lead_T_s"] * ref["lead_hz"]
            T = cycles / f * (0.5 if m == 0 else 1.0)
        T *= Rng(h.set, h.open, "decay", m, n).jit(0.04) * rng.jit(0.02)
        comps.append(dict(m=m, n=n, f=f, T=T, a=a))

    # the centre stroke's upper partials stand as far under its leading one as the
    # recordings' next partial does, at the hardest stroke; softer strokes lie lower
    if h.open:
        lead_c = next(c for c in comps if (c["m"], c["n"]) == (0, 1))
        uppers = [c for c in comps if c is not lead_c and c["T"] >= FAST_T]
        hardest = TOUCH[True][1]
        hard = max(line(c["a"] * touch(c["f"], f01, hardest) / touch(c["f"], f01, tau), c["T"]) for c in uppers)
        want = line(lead_c["a"], lead_c["T"]) * 10.0 ** (ref["next_db"] / 20.0)
        k = want / hard
        for c in comps:
            if c is not lead_c:
                c["a"] *= k

    ring, strike, quiet = [], [], []
    strongest = max(c["a"] for c in comps)
    for c in comps:
        c["T"] = min(max(c["T"], Tlo), Thi) if c["T"] >= FAST_T else max(c["T"], sTlo * 1.05)
    # the modes that ring audibly: the strongest lines of the first 0.3 s within the
    # strike's range, as many as it has room for beside its fast modes
    fast = [c for c in comps if c["T"] < FAST_T and slo <= c["f"] <= shi]
    fast.sort(key=lambda c: -c["a"] ** 2 * c["T"])
    fast = fast[:max(2, nk // 4)]
    slow = [c for c in comps if c["T"] >= FAST_T and rlo <= c["f"]]
    slow.sort(key=lambda c: -line(c["a"], c["T"]))
    room = nk - 1 - len(fast)   # a place more for the ranges' ends
    sounding = [c for c in slow if slo <= c["f"] <= shi][:room]
    # the head starts from rest: every mode in sine phase, so the hit's first sample is
    # nought and its start carries no step (a step would brighten a soft hit at random)
    ph0 = -1j
    for c in sounding:
        tag = "m%d,%d" % (c["m"], c["n"])
        split = Rng(h.set, "split", c["m"], c["n"]).uni(0.3, 1.0) if c["m"] else 0.0
        A = c["a"] * ph0
        s = Mode(c["f"] - 0.5 * split, c["T"], A, tag)
        r = Mode(s.f, c["T"], A * cmath.exp(complex(-6.9 / c["T"], 2.0 * math.pi * s.f) * N50 / SR), tag)
        s.link, r.link = r, s
        strike.append(s)
        ring.append(r)
        if c["m"]:
            # the other half of the doublet: much weaker (the head's tension is nearly
            # even), so that its beat is slow and shallow
            p = Mode(c["f"] + 0.5 * split, c["T"], r.A * 10.0 ** (PARTNER_DB / 20.0) *
                     cmath.exp(1j * 2.0 * math.pi * (phi * c["m"] / math.pi)), tag)
            quiet.append(p)
    for c in fast:
        strike.append(Mode(c["f"], c["T"], c["a"] * ph0, "fast%d,%d" % (c["m"], c["n"])))
    # the rest of the head, far under the hit: it fills the ring's places
    rest = [c for c in slow if c not in sounding]
    q = 10.0 ** (QUIET_DB / 20.0) * strongest
    spare = [Mode(c["f"], c["T"], q * (f01 / c["f"]) * cmath.exp(complex(-6.9 / c["T"], 2.0 * math.pi * c["f"]) * N50 / SR)
                  * ph0, "m%d,%d" % (c["m"], c["n"])) for c in rest]
    extra = quiet + spare
    h.ring = ring + extra[:RING_PLACES - len(ring)]
    h.spare_ring = extra[RING_PLACES - len(ring):]
    h.strike = strike
    # fill's further strike places: quiet fast modes of the head's upper range
    h.spare_strike = [Mode(rng.uni(0.4, 0.9) * shi, rng.uni(sTlo * 1.05, 0.03), q * cmath.exp(1j * rng.uni(0.0, 6.283)),
                           "fast") for _ in range(4)]
    h.noise_fit = None


# ---------------------------------------------------------------------------
# The hand's noise

# band levels against each other (dB): the centre stroke's palm thuds, the edge
# stroke's fingers crack higher, up to the top band (which the softest edge stroke
# hardly reaches: the kind's lowest band level, 51 dB down, is its)
BAND_TILT = {True: [0.0, -3.0, -7.0, -11.0, -15.0, -21.0], False: [0.0, 1.0, 1.0, 0.0, -3.0, -19.0]}
TAIL = {True: -22.0, False: -18.0}   # the tail under the burst, dB (it falls at 25 ms)
HISS_FORCE = 2.0      # dB more hiss against the peak from the softest hit of a kind to the hardest
TILT_FORCE = {True: 4.0, False: 4.0}   # dB more in the top band than in the lowest, softest to hardest
TILT_AT = {True: 0.5, False: 1.0}      # the force whose balance BAND_TILT is: the edge stroke's hardest
# at most this share of the first 50 ms: the modes carry the hit's level; the edge
# stroke's noise, which peaks all together in its first 2 ms, less, for its crest
NOISE_SHARE = {True: 0.15, False: 0.12}
# dB the loudest hit's loudest band keeps under the kind's highest peak level: the edge
# stroke's noise peaks all together within its first 2 ms, which sets its crest
HEADROOM = {True: 0.6, False: 1.6}
LOUDER = {True: 3.0, False: 1.0}         # dB more noise against the hit's level from the softest hit to the hardest


def frame_noise(h, equal, growth, envelope):
    """The six bands' envelopes and balance, smooth in force, at the level at which the
    hiss above 2 kHz from 10 to 20 ms lies under the hit's 1 ms peak as far as in the
    recordings (harder strokes a little more), unless that would make the noise carry
    more than NOISE_SHARE of the first 50 ms (at the hardest stroke; softer strokes
    as much less as LOUDER says), or lift a band over its kind's highest
    peak level: the loudest hit's loudest band may just reach it, and softer hits lie
    as much lower against their own level as LOUDER says, so that the balance of
    noise and modes moves smoothly with force."""
    from .model import kind_dbs
    ref = reference()["medians"]["centre" if h.open else "edge"]
    rng = Rng(h.set, h.index, "noise")
    bands = []
    for b in range(NB):
        rise = min(max(rng.uni(0.0004, 0.0012) * (1.25 - 0.1 * b), NB_TIME[0]), NB_TIME[1])
        pt = rise if equal[b] else min(NB_TIME[1], rise + rng.uni(0.0001, 0.0008))
        fd = min(max(0.004 + 0.003 * h.force, NB_FAST[0]), NB_FAST[1]) * rng.jit(0.05)
        bd = Band(0.0, pt, rise, fd, TAIL[h.open] + 2.0 * h.force + rng.uni(-0.5, 0.5))
        bd.bi = b
        bd.pk = BAND_TILT[h.open][b] + TILT_FORCE[h.open] * (h.force - TILT_AT[h.open]) * b / 5.0
        bands.append(bd)
    n = N50
    w = int(SR / 1000)
    sig = [sum(m.sig[t] for m in h.strike) for t in range(n)]
    e_modes = sum(v * v for v in sig)
    unit = []
    for b, bd in enumerate(bands):
        env = envelope(bd, n)
        unit.append([10.0 ** (bd.pk / 10.0) * env[t] ** 2 * growth[b][t] for t in range(n)])
    noise = [sum(u[t] for u in unit) for t in range(n)]
    e_noise = sum(noise)
    lo, hi = int(0.01 * SR), int(0.02 * SR)
    hiss_unit = sum(sum(u[lo:hi]) * (0.05 if b == 0 else 1.0) for b, u in enumerate(unit)) / (hi - lo)

    def run(v):
        acc = [0.0]
        for x in v:
            acc.append(acc[-1] + x)
        return [(acc[t + w] - acc[t]) / w for t in range(n - w)]
    mp, np_ = run([v * v for v in sig]), run(noise)

    def hiss_db(g):
        return 10.0 * math.log10(g * hiss_unit / max(a + g * b for a, b in zip(mp, np_)))
    want = ref["hiss_db"] + HISS_FORCE * (h.force - 0.5)
    lo_g, hi_g = 1e-9 * e_modes / e_noise, e_modes / e_noise
    for _ in range(60):
        g = math.sqrt(lo_g * hi_g)
        lo_g, hi_g = (g, hi_g) if hiss_db(g) < want else (lo_g, g)
    g = min(g, NOISE_SHARE[h.open] * 10.0 ** (LOUDER[h.open] * (h.force - 1.0) / 10.0) * e_modes / e_noise)
    # the highest band against the hit's level once calibrated
    top = max(bd.pk for bd in bands)
    top_rel = h.cell["pk"][1] - HEADROOM[h.open] - max(kind_dbs(h.set, h.open)) + LOUDER[h.open] * (h.force - 1.0)
    for _ in range(3):
        rel = top + 10.0 * math.log10(g) - 10.0 * math.log10((e_modes + g * e_noise) / n)
        if rel > top_rel:
            g *= 10.0 ** ((top_rel - rel) / 10.0)
    for bd in bands:
        bd.pk += 10.0 * math.log10(g)
    rel = top + 10.0 * math.log10(g) - 10.0 * math.log10((e_modes + g * e_noise) / n)
    if not h.open and h.db == max(kind_dbs(h.set, h.open)) and h.db + rel < h.cell["pk"][1] - 3.0:
        # the kind's highest peak level will be held by a short click in band 0 of
        # its loudest stroke (plant.plant_noise), in place of that band's noise: its
        # neighbour carries that noise instead
        p0 = 10.0 ** (bands[0].pk / 10.0)
        bands[1].pk = 10.0 * math.log10(10.0 ** (bands[1].pk / 10.0) + 0.2 * p0)
    h.bands = bands
