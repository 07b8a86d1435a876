"""What the barrel and tiny sets keep of a hand's stroke at every size and tuning.

The fit of the recorded congas and bongos gives each hit its modes and its noise at
the recording's own pitch; an instrument plays the set shifted in pitch (the Middle
drum six semitones down, the Very small drum five up) and the player tunes it
further, up to 9 semitones either way.  The strike's modes follow the pitch in
frequency and in pace, its noise keeps its own frequencies and timing.  Four things
must hold wherever the set is played:

  hiss     above 2 kHz, 10 to 20 ms after the hit, an open stroke lies at least 24 dB
           under its peak (the recorded conga -24.6 dB, the bongos -25.8 to -36.2): the
           hand's noise is over within a few milliseconds, and the head's higher
           partials, which the highest tuning lifts above 2 kHz, die fast (a mode's
           radiation damping grows with its frequency);
  join     the ring's modes that the strike does not carry fade in at the ring's start:
           near each of them the strike must already sound, or they must be weak, so
           that no third of an octave rises by more than a beat does (about 12 dB);
  late     a damped hit's late noise fades in with the ring; tuned down, the ring starts
           after the strike's noise has stopped, so the late noise lies far enough under
           the hit that it cannot be heard as a second onset there;
  onset    an open conga stroke swells in over a few milliseconds (the recorded conga
           takes 5.1 ms from 10 to 90 % of its envelope's peak, the tumba 4.1): the
           strike's strongest modes start from nothing, each paired with a copy of
           opposite sign that dies within the rise.
"""

import cmath
import math

from .facts import BAND_FC, N50, NB, SR
from .model import Mode

# The pitch ratios each set is played at: the instruments' size shifts with `tune`
# (-3..+3) and their own tuning (-6..+6) at its ends.
RATIOS = {
    "barrel": (2.0 ** ((-6.0 - 6.0) / 12.0), 2.0 ** (6.0 / 12.0)),   # Middle drum at -6 .. Barrel drum at +6
    "tiny": (2.0 ** (-6.0 / 12.0), 2.0 ** ((5.0 + 6.0) / 12.0)),     # Tiny drum at -6 .. Very small drum at +6
}
HISS_HZ = 1700.0         # a 2 kHz high-pass still passes most of 1.7 kHz
HISS_AT = 0.010          # s after the hit: where the hiss is heard
HISS_UNDER = 38.0        # dB: each high mode's aim under the hit's strongest strike mode there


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


# The onset of the barrel set's open strokes: 10 to 90 % in about 3.2 ms at the fit's
# own pitch (2.3 ms at the Barrel drum's highest tuning, 6.4 ms at the Middle drum's
# lowest: a strike's pace follows its pitch).
ONSET_RATE = 700.0     # 1/s: the paired copy dies as e^(-rate t) faster than its mode
ONSET_SHARE = 0.9      # of the strike's early amplitude swells in; the rest sets on at once
FD_CAP = {True: 0.004, False: 0.006}      # s: the hand's noise is over within a few ms
TAIL_CAP = {True: -30.0, False: -24.0}    # dB under the band's peak


# of the noise's rise and tilt with force that the hand drums keep: the bongo's open tone,
# whose modes change little with force, takes more of it, so that its brightness still follows
NOISE_SPAN = {"barrel": 0.6, "tiny": 0.8}


def quiet_noise(h):
    """The hand's noise: short, its tail low, so that 10 ms in it lies far under the
    head's tone (open strokes) or under the slap's own ring (damped ones); and it grows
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
        bd.pk = 10.0 * math.log10(10.0 ** ((share + NOISE_SPAN[h.set] * grow) / 10.0) * N50 / unit_energy(bd))
        bd.fd = min(bd.fd, FD_CAP[h.open])
        bd.tail = min(bd.tail, TAIL_CAP[h.open])


def _held_end(h, m):
    cell = h.cell
    return m.f in cell["sf"] or m.T in cell["sT"]


def _early(m, span=0.01):
    return _energy(m.A, m.T, 0.0, span)


def onset_companions(h):
    """Each of the strike's strongest modes gets a copy of opposite sign and a faster
    decay: together they start from nothing and swell in as 1 - e^(-rate t).  The
    copies take the places of the strike's quiet fillers, then of its weakest modes."""
    Tlo = h.cell["sT"][0] * 1.02
    strike = h.strike
    real = [m for m in _sounding(strike) if m.tag not in ("onset", "zero")]
    total = sum(_early(m) for m in real)
    order = sorted(real, key=lambda m: -_early(m))
    fillers = [m for m in strike if m.tag == "mark" and not _held_end(h, m)]
    paired, acc = [], 0.0
    for m in order:
        if acc >= ONSET_SHARE * total:
            break
        paired.append(m)
        acc += _early(m)
    spare = sorted((m for m in real if m not in paired and not m.pin and m.link is None and m.tag != "told"),
                   key=_early)
    for m in paired:
        if fillers:
            out = fillers.pop(0)
        elif spare and _early(spare[0]) < 0.1 * _early(m):
            out = spare.pop(0)
        else:
            break
        strike.remove(out)
        T = max(1.0 / (1.0 / m.T + ONSET_RATE / 6.9), Tlo)
        c = Mode(m.f, T, -m.A, "onset")
        c.pin = m.pin
        c.fix = m.fix
        strike.append(c)


TOLD_LATE = ("barrel", 11)   # its late noise is stated to the digit
LATE_UNDER = 36.0      # dB: a late-noise band's strongest third of an octave under the ring's, after the join


def _third_share(b):
    """The share of band b's noise power that falls in its strongest third of an octave."""
    from .render import COEF
    c0, _, c2, c3, c4 = COEF[b]
    fc = BAND_FC[b]
    tot = best = 0.0
    grid = [fc * 2.0 ** (k / 96.0) for k in range(-400, 400)]
    p = []
    for f in grid:
        z = cmath.exp(-2j * math.pi * f / SR)
        H = (c0 + c2 * z * z) / (1.0 + c3 * z + c4 * z * z)
        p.append(abs(H) ** 4 * f)      # per log-frequency step
    tot = sum(p)
    best = max(sum(p[i:i + 32]) for i in range(len(p) - 32))
    return best / tot


def _sounding(modes):
    """The modes that are heard: an antiphase pair that holds a stated largest amplitude
    cancels itself, and a quiet marker holding a range's end is 100 dB down."""
    return [m for m in modes if m.tag not in ("peak", "mark")]


def _ring_top_third(h, span=0.010):
    after = [(m.f, _energy(m.A, m.T, XF_S, XF_S + span)) for m in _sounding(h.ring)]
    return max(sum(e for g, e in after if f / THIRD <= g <= f * THIRD) for f, _ in after)


def quiet_late(hs):
    """A damped hit's late noise lies LATE_UNDER dB under its ring's strongest third of
    an octave just after the join (at every tuning: the late noise follows the pitch in
    pace, as the ring does).  The kind's loudest stated late-noise level goes to the
    band where it stands least above that (the told rows keep theirs)."""
    lo, hi = hs[0].cell["lv"]
    span = 0.010
    room = []
    for h in hs:
        if (h.set, h.index) == TOLD_LATE:
            continue
        top = _ring_top_third(h, span)
        for b in range(NB):
            if h.lt[b][0] <= -150.0:
                continue
            # the band's level (dB rms) at which its strongest third lies LATE_UNDER under the ring's
            allowed = 10.0 * math.log10(top * 10.0 ** (-LATE_UNDER / 10.0) / (span * _third_share(b)))
            room.append((allowed, h.index, b, h))
    best = max(room, key=lambda e: (e[0], -e[1], -e[2]))
    for allowed, _, b, h in room:
        if (h, b) == (best[3], best[2]):
            h.lt[b][0] = hi
        elif h.lt[b][0] > allowed:
            h.lt[b][0] = max(round(allowed, 2), lo)


def zero_start(h):
    """The strike's modes start together from nothing: one short mode at the hit's main
    tone takes back what their sum holds at the first sample, so the hit sets on
    without a step (a step's spectrum falls only as 1/f: it would make every hit's
    very start bright alike, whatever the stroke).  The bongo's open tone keeps its
    fitted start: its click is part of the stroke and grows with force."""
    strike = h.strike
    step = sum(m.A.real for m in _sounding(strike))
    cap = h.cell["sa"] * 0.95
    if abs(step) < 1e-9 or abs(step) > cap:
        return
    fillers = [m for m in strike if m.tag == "mark" and not _held_end(h, m)]
    spare = sorted((m for m in _sounding(strike) if not m.pin and m.link is None and m.tag not in ("told", "onset", "zero")),
                   key=_early)
    if fillers:
        out = fillers[0]
    elif spare and _early(spare[0]) < 0.01 * sum(_early(m) for m in _sounding(strike)):
        out = spare[0]
    else:
        return
    strike.remove(out)
    main = max(_sounding(h.ring), key=lambda m: abs(m.A))
    T = max(0.006, h.cell["sT"][0] * 1.05)
    strike.append(Mode(main.f, T, complex(-step, 0.0), "zero"))


def rezero(h):
    """After the calibration (which holds the told rows' modes and may scale the short
    modes alone), the short mode takes back what is left of the step."""
    for z in h.strike:
        if z.tag == "zero":
            z.A -= complex(sum(m.A.real for m in _sounding(h.strike)), 0.0)
            z.sig = None
