"""What the tiny set's open strokes keep of a hand's stroke at every size and tuning.

The fit of the recorded bongos gives each hit its modes and its noise at the
recording's own pitch; an instrument plays the set shifted in pitch (the Very small
drum five semitones up) and the player tunes it further, up to 9 semitones either
way.  The strike's modes follow the pitch in frequency and in pace, its noise keeps
its own frequencies and timing.  Two things must hold wherever the set is played:

  hiss     above 2 kHz, 10 to 20 ms after the hit, an open stroke lies at least 24 dB
           under its peak (the recorded bongos -25.8 to -36.2): the hand's noise is
           over within a few milliseconds, and the head's higher partials, which the
           highest tuning lifts above 2 kHz, die fast (a mode's radiation damping
           grows with its frequency);
  join     the ring's modes that the strike does not carry fade in at the ring's start:
           near each of them the strike must already sound, or they must be weak, so
           that no third of an octave rises by more than a beat does (about 12 dB).

The barrel set and the damped strokes keep the fit as it is: the same rules there
made their crest factor, their join, and their brightness from hit to hit worse.
"""

import cmath
import math

from .facts import N50, SR

# The pitch ratios each set is played at: the instruments' size shifts with `tune`
# (-3..+3) and their own tuning (-6..+6) at its ends.
RATIOS = {
    "barrel": (2.0 ** ((-6.0 - 6.0) / 12.0), 2.0 ** (6.0 / 12.0)),   # Middle drum at -6 .. Barrel drum at +6
    "tiny": (2.0 ** (-6.0 / 12.0), 2.0 ** ((5.0 + 6.0) / 12.0)),     # Tiny drum at -6 .. Very small drum at +6
}
HISS_HZ = 1700.0         # a 2 kHz high-pass still passes most of 1.7 kHz
HISS_AT = 0.010          # s after the hit: where the hiss is heard
HISS_UNDER = 38.0        # dB: each high mode's aim under the hit's strongest strike mode there


# The kinds these rules shape: (set, open).
SHAPED = {("tiny", True)}


def shapes(h):
    return (h.set, h.open) in SHAPED


def pitch_range(h):
    return RATIOS[h.set]


def _strike_amp(m, t):
    return abs(m.A) * math.exp(-6.9 * t / m.T)


def fast_highs(h):
    """Strike modes that the highest tuning lifts above 2 kHz decay fast enough to lie
    HISS_UNDER dB under the strike's strongest mode 10 ms after the hit (at that
    tuning, i.e. 10 ms times the pitch ratio in the fit's own time)."""
    r_hi = pitch_range(h)[1]
    f_lo = HISS_HZ / r_hi
    t = HISS_AT * r_hi
    top = max((_strike_amp(m, t) for m in h.strike if m.f < f_lo), default=0.0)
    if top <= 0.0:
        return
    Tlo = h.cell["sT"][0] * 1.05
    aim = top * 10.0 ** (-HISS_UNDER / 20.0)
    for m in h.strike:
        if m.f < f_lo or m.pin or m.fix or _strike_amp(m, t) <= aim:
            continue
        if abs(m.A) <= aim:
            continue
        # the decay at which the mode reaches the aim at t
        T = 6.9 * t / math.log(abs(m.A) / aim)
        T = max(T, Tlo)
        if T < m.T:
            m.T = T
            m.sig = None
            if m.link is not None:
                # the mode no longer reaches the ring: its ring half goes with it
                m.link.A = m.A * cmath.exp(complex(-6.9 / m.T, 2.0 * math.pi * m.f) * (N50 / SR))
                m.link.sig = None


JOIN_RISE = 9.0        # dB: the most a third of an octave may rise across the join (a beat's 12.7, with room)
JOIN_FLOOR = 40.0      # dB under the strongest third of an octave: too faint to count
THIRD = 2.0 ** (1.0 / 6.0)
XF_S = 0.02            # the cross-fade, s (in the fit's own time at every tuning)


def _energy(A, T, a, b):
    """Energy of a mode of amplitude A at time 0 over a..b s (its mean square times the span)."""
    k = 2.0 * 6.9 / T
    return 0.5 * abs(A) ** 2 * (math.exp(-k * a) - math.exp(-k * b)) / k


def _join_energies(h, r):
    """Per ring mode: the strike's energy within a third of an octave of it over the 10 ms
    before the ring starts, and the ring's there over the 10 ms after the cross-fade, at
    pitch ratio r (times in the fit's own time: 10 ms of the player's time are 10 r ms)."""
    t0 = N50 / SR
    w = 0.010 * r
    before = [(m.f, _energy(m.A, m.T, t0 - w, t0)) for m in _sounding(h.strike)]
    after = [(m.f, _energy(m.A, m.T, XF_S, XF_S + w)) for m in _sounding(h.ring)]
    return before, after


def cover_join(h):
    """Ring modes the strike does not carry are held down where the strike does not
    already sound near them (at the set's lowest and highest pitch ratio, and its own)."""
    for _ in range(4):
        worst = 1.0
        for r in (pitch_range(h)[0], 1.0, pitch_range(h)[1]):
            before, after = _join_energies(h, r)

            def near(lst, f):
                return sum(e for g, e in lst if f / THIRD <= g <= f * THIRD)
            top = max(max(near(before, f), near(after, f)) for f, _ in before + after)
            floor = top * 10.0 ** (-JOIN_FLOOR / 10.0)
            for m in h.ring:
                if m.link is not None or m.pin:
                    continue
                a = near(after, m.f)
                if a <= floor:
                    continue
                allowed = max(near(before, m.f) * 10.0 ** (JOIN_RISE / 10.0), floor)
                if a > allowed:
                    k = math.sqrt(allowed / a)
                    worst = min(worst, k)
                    # only the modes the strike does not carry are held: they alone fade in
                    for n in h.ring:
                        if n.link is None and not n.pin and m.f / THIRD <= n.f <= m.f * THIRD:
                            n.A *= k
                            n.sig = None
                    after = [(n.f, _energy(n.A, n.T, XF_S, XF_S + 0.010 * r)) for n in _sounding(h.ring)]
        if worst > 0.999:
            return


FD_CAP = 0.004         # s: the hand's noise is over within a few ms
TAIL_CAP = -30.0       # dB under the band's peak


NOISE_SPAN = 0.6       # of the noise's rise and tilt with force that the hand drums keep


def quiet_noise(h):
    """The hand's noise: short, its tail low, so that 10 ms in it lies far under the
    head's tone; and it grows
    with force by less than a stick's (noise.py's LOUDER and tilt) and with no chance
    of its own, so that brightness follows force: hits a step of velocity apart, or
    chosen in turn at one velocity, differ in brightness by little and in order."""
    from .noise import LOUDER, unit_energy
    for b, bd in enumerate(h.bands):
        if bd.pin or bd.fixed:
            continue
        grow = 6.0 * (h.force - 0.5) * (b / 5.0 - 0.5) + LOUDER * (h.force - 0.5)
        share = h.noise_fit[b]["level_db"] + h.level_fit
        # the peak that carries the fit's share of the first 50 ms with the fitted
        # envelope (as noise.py shapes it, less its chance), kept as the envelope shortens
        bd.pk = 10.0 * math.log10(10.0 ** ((share + NOISE_SPAN * grow) / 10.0) * N50 / unit_energy(bd))
        bd.fd = min(bd.fd, FD_CAP)
        bd.tail = min(bd.tail, TAIL_CAP)


def _sounding(modes):
    """The modes that are heard: an antiphase pair that holds a stated largest amplitude
    cancels itself, and a quiet marker holding a range's end is 100 dB down."""
    return [m for m in modes if m.tag not in ("peak", "mark")]
