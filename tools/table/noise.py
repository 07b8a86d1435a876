"""The strike's noise in the six bands and the damped hits' late noise.

Barrel and tiny hits take their recording's band levels (what the modes leave of
its first 50 ms); frame and cymbal hits a share of their modes' energy per band.
A harder stroke makes more noise against the modes (10 dB from the softest hit of a
kind to the hardest) and tilts it upward (the hand's shorter contact reaches
higher, 6 dB more in the top band than in the lowest); on the cymbals, whose
sound is mostly above the bands' lowest, 14 dB each."""

import math

from .facts import N50, NB, NB_FAST, NB_TIME
from .model import Band
from .physics import Rng
from .render import GROWTH, band_envelope

SPREAD_FD = 5.0     # the barrel's fitted fast decay, spread over the contact
SPREAD_RISE = 2.5
LOUDER = 10.0   # dB more noise against the modes from the softest hit to the hardest
# the cymbals, by kind (ringing, crunched): the ringing pair's noise stays a small share of
# its partials at every force, so that where the pair is tuned its brightness moves with
# the partials alike at every force; a crunched pair's noise is its sound
CYMBAL_TILT = {True: 8.0, False: 8.0}
CYMBAL_LOUDER = {True: 14.0, False: 14.0}

# band levels against the modes' energy over the first 50 ms, dB
SHARE = {
    ("frame", True): [-21.0, -24.0, -28.0, -32.0, -36.0, -42.0],
    ("frame", False): [-20.0, -18.0, -17.0, -17.0, -18.0, -21.0],
    ("cymbal", True): [-50.0, -48.0, -44.0, -36.0, -27.0, -19.0],
}
# crunched cymbals: the pressed pair's sizzle, spread over the bands as the recorded
# choke's first 50 ms is (the median of its takes), decaying as slowly as the table lets
# a burst decay (e in 30 ms: a T60 of 0.21 s, near the choke's after the grab), so that
# its first 50 ms is a sizzle rather than a click; the ring takes it on from 50 ms
# (pressed.py), and by 80 ms, where the engine stops the burst, it lies under the ring.
CRUNCH_FD = 0.03
CRUNCH_TAIL = (-40.0, -32.0)


CRUNCH_UP = 6.0   # dB from band 0 to band 5: the pair is far smaller than the splash


def crunch_shares():
    """The recorded choke's band shares (the median of its takes), tilted up for the
    smaller pair."""
    from .cymbal import fit
    takes = list(fit()["crunched"].values())
    return [sorted(t["bands_db"][b] for t in takes)[len(takes) // 2] + CRUNCH_UP * b / 5.0 for b in range(NB)]


def unit_energy(band):
    env = band_envelope(band, N50)
    return sum(v * v * g for v, g in zip(env, GROWTH[band.bi]))


def shape_noise(h, equal, modes_energy):
    rng = Rng(h.set, h.index, "noise")
    tilt = (CYMBAL_TILT[h.open] if h.set == "cymbal" else 6.0) * (h.force - 0.5)
    if (h.set, h.open) == ("cymbal", False):
        # the softest press sounds as the recorded choke does; harder ones brighter
        tilt = CYMBAL_TILT[False] * h.force
    louder = CYMBAL_LOUDER[h.open] if h.set == "cymbal" else LOUDER
    bands = []
    for b in range(NB):
        rise = min(max(rng.uni(0.0003, 0.0014) * (1.25 - 0.1 * b), NB_TIME[0]), NB_TIME[1])
        pt = rise if equal[b] else min(NB_TIME[1], rise + rng.uni(0.0001, 0.0012))
        if h.noise_fit is not None:
            fit = h.noise_fit[b]
            if h.set == "barrel":
                # the fit resolves the residual's burst only to a millisecond or so, and
                # on the larger head a burst that short stands out of its slower modes
                # as a click: the hand's noise is spread over the contact and the
                # skin's settling after it (the same energy, a lower peak); the small
                # head settles within the fitted time
                fd = min(max(fit["fast_decay_s"] * SPREAD_FD * (1.0 + h.force) * rng.jit(0.1), 0.005), 0.025)
                rise = min(rise * SPREAD_RISE, NB_TIME[1] - (0.0 if equal[b] else 0.0002))
                pt = rise if equal[b] else min(NB_TIME[1], max(pt * SPREAD_RISE, rise + 0.0001))
            else:
                fd = min(max(fit["fast_decay_s"] * 3.0 * (1.0 + h.force) * rng.jit(0.1), 0.003), 0.012)
            tail = rng.uni(-26.0, -16.0)
            share = fit["level_db"] + h.level_fit
            energy = 10.0 ** (share / 10.0) * N50
        elif (h.set, h.open) == ("cymbal", False):
            fd = CRUNCH_FD
            tail = rng.uni(*CRUNCH_TAIL)
            energy = 10.0 ** (crunch_shares()[b] / 10.0) * N50 * 1e-3
        else:
            # a harder stroke's noise lasts longer as well as louder
            fd = min(max(math.exp(rng.uni(math.log(0.004), math.log(0.012))) * (0.5 + 1.5 * h.force),
                         NB_FAST[0]), NB_FAST[1])
            tail = rng.uni(-26.0, -14.0)
            energy = 10.0 ** (SHARE[(h.set, h.open)][b] / 10.0) * modes_energy
        energy *= 10.0 ** ((tilt * (b / 5.0 - 0.5) + louder * (h.force - 0.5)
                            + 0.5 * max(-2.0, min(2.0, rng.gauss()))) / 10.0)
        band = Band(0.0, pt, rise, fd, tail)
        band.bi = b
        band.pk = 10.0 * math.log10(energy / unit_energy(band))
        bands.append(band)
    h.bands = bands


LATE = {
    "barrel": dict(off=[-44.0, -50.0, -53.0, -56.0, -60.0, -64.0], decay=(0.06, 0.08)),
    "tiny": dict(off=[-38.0, -42.0, -46.0, -50.0, -54.0, -58.0], decay=(0.1049, 0.13)),
    # the pressed pair's sizzle, which goes on beside its ring where its burst has died: 28
    # to 31 dB a band under the hit's level (the louder hits held at the kind's top), filling
    # the spectrum between the ring's lines
    "cymbal": dict(off=[-31.0, -30.0, -29.0, -28.0, -28.0, -29.0], decay=(0.1154, 0.12)),
}


def shape_late(h, none45, lt_none, lt_none_decay):
    if h.open or h.set == "frame":
        return
    rng = Rng(h.set, h.index, "late")
    h.has_lt = True
    cell = h.cell
    d = LATE[h.set]
    for b in range(NB):
        if none45 and b >= 4:
            h.lt[b] = [lt_none, lt_none_decay]
            h.lt_fixed[b] = True
            continue
        # a harder crunch makes a louder burst but hardly more sizzle after it: the
        # softest pressed pair's sizzle lies 3 dB nearer its burst than the hardest's
        soft = 3.0 * (1.0 - h.force) ** 1.5 if h.set == "cymbal" else 0.0
        lv = h.db + d["off"][b] + soft + 2.0 * rng.jit(1.0) - 2.0
        dec = rng.uni(*d["decay"])
        h.lt[b] = [min(max(lv, cell["lv"][0]), cell["lv"][1]), min(max(dec, cell["ld"][0]), cell["ld"][1])]
