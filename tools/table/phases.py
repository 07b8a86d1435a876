"""The start phases of a drum's short strike modes.

The fit of a recording's first 50 ms leaves the phases of its short strike modes
open: the residual they model is matched about as well by many sets of phases,
and the physics of a hand's stroke (a contact lasting 1 to 4 ms, over which each
mode is pushed at its own point of its cycle) does not line them up either.  Set
as the fit happens to leave them, several strong short modes can meet in phase a
few milliseconds in and make one spike: a click, where a struck head gives a tone
burst.  Each free short mode (and on the frame drum each free mode, the two
halves of a doublet together) takes, in turn, the one of a few start phases with
which the first 50 ms comes out least peaky, weighed at every size its set is
played at (the strike follows the size in pitch and in time, its noise does not).
Amplitudes, frequencies and decays stay as they are: the hit's spectrum and its
level are untouched."""

import cmath
import math

from .facts import N50, NB, SR
from .render import GROWTH, band_envelope

STEPS = 8            # start phases tried per mode
PASSES = 2
PEAK_SPAN = 1440     # the spike lies in the first 30 ms at every size
NOISE_PEAK = 2.0     # a noise burst's peak, in its rms


def _free_groups(h):
    groups = {}
    for m in h.strike:
        if m.pin or m.fix or m.tag in ("told", "mark", "peak"):
            continue
        if h.set != "frame" and m.link is not None:
            continue      # a fitted mode that rings on keeps the fit's phase
        key = m.tag if (h.set == "frame" and m.tag.startswith("m")) else id(m)
        groups.setdefault(key, []).append(m)
    return list(groups.values())


def _signal(m, s, n):
    """The mode as a complex sequence at size factor s (pitch 1/s, decay s times
    longer): its real part is what sounds."""
    rr = math.exp(-6.9 / (max(m.T * s, 0.001) * SR))
    p = rr * cmath.exp(1j * (2.0 * math.pi * m.f / s / SR))
    z = complex(m.A)
    out = [0j] * n
    for t in range(n):
        out[t] = z
        z *= p
    return out


def _noise_sd(h, n):
    var = [0.0] * n
    for b, bd in enumerate(h.bands[:NB]):
        env = band_envelope(bd, n)
        pw = 10.0 ** (bd.pk / 10.0)
        g = GROWTH[b]
        for t in range(n):
            var[t] += pw * env[t] * env[t] * g[t]
    return [math.sqrt(v) for v in var]


def spread(h, sizes):
    groups = _free_groups(h)
    if not groups:
        return
    sd = _noise_sd(h, PEAK_SPAN)
    sd_e = sum(v * v for v in _noise_sd(h, N50))
    per_size = []
    for s in sizes:
        sig = {id(m): _signal(m, s, N50) for g in groups for m in g}
        total = [0.0] * N50
        for m in h.strike:
            x = sig[id(m)] if id(m) in sig else _signal(m, s, N50)
            for t in range(N50):
                total[t] += x[t].real
        per_size.append((sig, total))

    for _ in range(PASSES):
        for g in groups:
            own = []
            for sig, total in per_size:
                o = [sum(sig[id(m)][t] for m in g) for t in range(N50)]
                # the group's own part, taken out of every size's sum
                for t in range(N50):
                    total[t] -= o[t].real
                e_rest = sum(v * v for v in total)
                cross = sum(a * c for a, c in zip(total, o))
                e_abs = sum(abs(c) ** 2 for c in o)
                e_sq = sum(c * c for c in o)
                own.append((o, e_rest, cross, e_abs, e_sq))
            best, best_k = None, 0
            for k in range(STEPS):
                r = cmath.exp(1j * 2.0 * math.pi * k / STEPS)
                worst = 0.0
                for (sig, total), (o, e_rest, cross, e_abs, e_sq) in zip(per_size, own):
                    e = e_rest + 2.0 * (r * cross).real + 0.5 * (e_abs + (r * r * e_sq).real)
                    rms = math.sqrt((e + sd_e) / N50)
                    peak = max(abs(total[t] + (o[t] * r).real) + NOISE_PEAK * sd[t] for t in range(PEAK_SPAN))
                    worst = max(worst, peak / rms)
                if best is None or worst < best - 1e-9:
                    best, best_k = worst, k
            r = cmath.exp(1j * 2.0 * math.pi * best_k / STEPS)
            for m in g:
                m.A *= r
                m.sig = None
            for (sig, total), (o, *_rest) in zip(per_size, own):
                for m in g:
                    sig[id(m)] = [c * r for c in sig[id(m)]]
                for t in range(N50):
                    total[t] += (o[t] * r).real
