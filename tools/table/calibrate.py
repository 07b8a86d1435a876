"""Level calibration: every hit, rendered alone at 48 kHz (weight 1, pitch ratio 1,
strike level 1), has an RMS level over its first 2400 samples equal to its db.

Everything of a hit that is not held (telling rows, planted ends) is scaled by
one factor, modes in amplitude and noise bands in power, so the calibration keeps
the hit's own balance and the join from strike to ring.  The noise is taken at its
expected energy; where the noise carries most of the first 50 ms (the crunched
cymbals) the aim is corrected by the average level of rendered noise."""

import math

from .facts import N50, NEND
from .model import scale_mode
from .render import GROWTH, band_envelope, engine_starts, levels_of, mode_signal, other_seeds, render_exact


def ensure_signals(h):
    for m in h.strike:
        if m.sig is None:
            m.sig = mode_signal(m.f, m.T, m.A, NEND, 0.001)
    for m in h.ring:
        if m.sig is None:
            m.sig = mode_signal(m.f, m.T, m.A, NEND - N50, 0.01)


def band_energy50(bd, b):
    env = band_envelope(bd, N50)
    return sum(v * v * g for v, g in zip(env, GROWTH[b]))


def sums(modes):
    out = [0.0] * N50
    for m in modes:
        s = m.sig
        for t in range(N50):
            out[t] += s[t]
    return out


def modes_energy50(h):
    ensure_signals(h)
    return sum(v * v for v in sums(h.strike))


def calibrate(h):
    """Scales the free parts so that the expected level of the first 50 ms is db;
    a noise band that would leave its kind's range stays at the range's edge."""
    for _ in range(20):
        k = scale_once(h)
        lo, hi = h.cell["pk"]
        out = [bd for bd in h.bands if not bd.pin and not (lo + 0.01 <= bd.pk <= hi - 0.01)]
        if not out:
            return k
        over = max((bd.pk for bd in out), default=lo) - (hi - 0.5)
        if h.set == "cymbal" and over > 0.0:
            # a sizzle whose loudest band reaches the top keeps its balance across the
            # bands: every free band steps down with it, and the modes carry the rest
            for bd in h.bands:
                if not bd.pin:
                    bd.pk = max(bd.pk - over, lo + 0.5)
                    bd.pin = True
            continue
        for bd in out:
            bd.pk = min(max(bd.pk, lo + 0.5), hi - 0.5)
            bd.pin = True
    return k


def scale_once(h):
    ensure_signals(h)
    target = N50 * 10.0 ** ((h.db + h.offset) / 10.0)
    free = [m for m in h.strike if not m.pin]
    pins = [m for m in h.strike if m.pin]
    F = sums(free)
    P = sums(pins)
    a = sum(v * v for v in F)
    b = 2.0 * sum(x * y for x, y in zip(F, P))
    c = sum(v * v for v in P)
    be = [band_energy50(bd, i) for i, bd in enumerate(h.bands)]
    nfree = sum(10.0 ** (bd.pk / 10.0) * be[i] for i, bd in enumerate(h.bands) if not bd.pin)
    npin = sum(10.0 ** (bd.pk / 10.0) * be[i] for i, bd in enumerate(h.bands) if bd.pin)
    A = a + nfree
    rest = target - c - npin
    if A <= 0.0 or rest <= 0.0:
        raise SystemExit("%s %d: the held parts alone are louder than the hit" % (h.set, h.index))
    k = (-b + math.sqrt(b * b + 4.0 * A * rest)) / (2.0 * A)
    for m in free:
        scale_mode(m, k)
        if m.link is not None and not m.link.pin:
            scale_mode(m.link, k)
    for m in h.ring + h.spare_ring:
        if not m.pin and m.link is None:
            scale_mode(m, k)
    for m in h.spare_strike:
        scale_mode(m, k)
    dk = 20.0 * math.log10(k)
    for bd in h.bands:
        if not bd.pin:
            bd.pk += dk
    return k


def expected_level(h):
    ensure_signals(h)
    e = sum(v * v for v in sums(h.strike))
    e += sum(10.0 ** (bd.pk / 10.0) * band_energy50(bd, i) for i, bd in enumerate(h.bands))
    return 10.0 * math.log10(e / N50)


BIAS_SEEDS = 12


def unbias(h):
    """A noise burst's level taken in decibels lies on average below the level of
    its expected energy; where noise carries the hit, aim so that rendered hits
    average the hit's level."""
    ensure_signals(h)
    en = sum(10.0 ** (bd.pk / 10.0) * band_energy50(bd, i) for i, bd in enumerate(h.bands))
    if en < 0.3 * N50 * 10.0 ** (h.db / 10.0):
        return
    errs = [levels_of(render_exact(h, seed))[0] - h.db
            for seed in engine_starts(4) + other_seeds(BIAS_SEEDS, (h.set, h.index))]
    h.offset = -sum(errs) / len(errs)
    calibrate(h)


def join_change(h):
    """How much the strike-to-ring cross-fade changes the hit, dB: per 5 ms window
    from 45 to 75 ms, the level of the modes as the engine joins them against the
    level of the same modes had each sounded on as one oscillator, from its strike
    half to its ring half at 50 ms (the beats of the modes themselves, and a ring
    that decays more slowly than the strike, are no fault of the join)."""
    from .render import FD, XF, WINDOWS
    ensure_signals(h)
    worst = 0.0
    for a, z in WINDOWS:
        ej = ec = 0.0
        for t in range(a, z):
            xj = xc = 0.0
            for m in h.strike:
                v = m.sig[t]
                xj += v * FD[t]
                if m.link is None:
                    xc += v * FD[t]
                elif t < N50:
                    xc += v
            if t >= N50:
                tr = t - N50
                for m in h.ring:
                    v = m.sig[tr]
                    xj += v * XF[tr]
                    xc += v if m.link is not None else v * XF[tr]
            ej += xj * xj
            ec += xc * xc
        worst = max(worst, abs(10.0 * math.log10((ej + 1e-30) / (ec + 1e-30))))
    return worst
