"""The one line a pressed (crunched) pair of finger cymbals keeps.

The fingers that crunch the pair hold it by the cup, where a rim mode with many
nodal diameters hardly moves (an (m,0) mode's displacement near the centre grows
as r^m): the (5,0) mode, the cymbals' strongest, is damped least and rings on
faintly above the sizzle, so that every crunched hit has the same pitch in it,
as one pair pressed again.  Its ring is capped in amplitude (the kind's largest
ring amplitude) and the louder hits reach that cap, so how far the line stands
out of the sizzle is set by how long it rings: the decay time is the shortest
that lifts the line LEAD dB over the strongest other line or noise in the
spectrum of 30-310 ms, and no longer, so that the line stays a faint ring in
the noise rather than a tone (it starts at the amplitude the hit already gives
it; only its decay is chosen).

The figures are expected values: the line's height in a Hann-windowed spectrum
of 30-310 ms against the expected height of the noise bands there (their
envelopes and filters as the engine renders them), in the same window.
"""

import cmath
import math

from .facts import BAND_FC, N50, NB, NBK, NOISE_END, NXF, SR
from .render import COEF, band_envelope, fade_ring

T0, T1 = 0.03, 0.31              # the span whose strongest line is the hit's pitch
# dB the line stands over the strongest rival, expected: rendered, the rivals' noise
# moves the lead by a few dB either way, and the line stands 15.5 to 20.6 dB over the
# median of the third of an octave around it (30-610 ms) over the six hits
LEAD = 7.0
NEAR = 2.0                       # Hz: modes this close to the line are part of it

_W = None


def window():
    """(first sample, Hann weights) of the 30-310 ms span."""
    global _W
    if _W is None:
        a, z = int(T0 * SR), int(T1 * SR)
        n = z - a
        _W = (a, [0.5 - 0.5 * math.cos(2.0 * math.pi * i / (n - 1)) for i in range(n)])
    return _W


def band_power(b, f):
    """The band's noise power density at f, for unit envelope (uniform noise of
    variance 1/3 through the band's two band-pass filters and its gain)."""
    c0, _, c2, c3, c4 = COEF[b]
    z = cmath.exp(-1j * 2.0 * math.pi * f / SR)
    h = (c0 + c2 * z * z) / (1.0 + c3 * z + c4 * z * z)
    return abs(h) ** 4 * NBK[b] * NBK[b] / 3.0


def noise_weights(h):
    """Per band: the window's squared weights times the squared envelopes of the
    band's strike noise and late noise, summed over the span."""
    a, w = window()
    n = a + len(w)
    out = []
    for b in range(NB):
        bd = h.bands[b]
        env = band_envelope(bd, min(n, NOISE_END))
        pk = 10.0 ** (bd.pk / 20.0)
        acc = sum((pk * env[t]) ** 2 * w[t - a] ** 2 for t in range(a, min(n, NOISE_END)))
        if h.has_lt and h.lt[b][0] > -150.0:
            lv = 10.0 ** (h.lt[b][0] / 20.0)
            d = math.exp(-1.0 / (max(h.lt[b][1], 0.002) * SR))
            for t in range(max(a, N50), n):
                tr = t - N50
                e = lv * fade_ring(tr) * (d ** (tr - NXF) if tr >= NXF else 1.0)
                acc += e * e * w[t - a] ** 2
        out.append(acc)
    return out


def noise_at(weights, f):
    return sum(band_power(b, f) * weights[b] for b in range(NB))


def line_height(A, T):
    """The expected height of a ring mode's line in the span's spectrum."""
    a, w = window()
    r = math.exp(-6.9 / (max(T, 0.01) * SR))
    acc = 0.0
    g = 1.0
    for t in range(N50, a + len(w)):
        tr = t - N50
        if t >= a:
            acc += w[t - a] * g * fade_ring(tr)
        g *= r
    return (abs(A) / 2.0) ** 2 * acc * acc


def strongest_noise_bin(weights):
    """The height the strongest noise bin of the span's spectrum reaches: each bin's
    power is exponentially distributed about its expected value, so the level that
    one bin of all is expected to exceed (the sum over bins of exp(-x / mean) is 1)."""
    df = SR / (window()[1].__len__())
    means = [noise_at(weights, 30.0 + df * k) for k in range(int((20000.0 - 30.0) / df))]
    top = max(means)
    lo, hi = top, top * 50.0
    for _ in range(60):
        mid = math.sqrt(lo * hi)
        n = sum(math.exp(-mid / m) for m in means if m > mid * 0.02)
        lo, hi = (mid, hi) if n > 1.0 else (lo, mid)
    return hi


def lines(h):
    """The hit's ring modes grouped into lines: modes closer than NEAR Hz sound as one."""
    out = []
    for m in sorted((m for m in h.ring if not m.pin), key=lambda m: m.f):
        if out and m.f - out[-1][-1].f <= NEAR:
            out[-1].append(m)
        else:
            out.append([m])
    return out


def keep_line(h, t_max):
    """Sets the decay of the crunched hit's (5,0) line: the shortest, up to t_max,
    that lifts it LEAD dB over every rival.  Returns the figures for the log:
    (the line's frequency, its decay, its lead in dB)."""
    main = max((m for m in h.ring if m.tag == "5,0" and not m.pin), key=lambda m: abs(m.A))
    weights = noise_weights(h)
    rival = strongest_noise_bin(weights)
    base = 0.0
    for group in lines(h):
        height = sum(line_height(m.A, m.T) for m in group if m is not main) + noise_at(weights, group[0].f)
        if main in group:
            base = height
        else:
            rival = max(rival, height)

    def lead(T):
        return 10.0 * math.log10((line_height(main.A, T) + base) / rival)
    lo, hi = main.T, t_max
    if lead(lo) >= LEAD:
        return main.f, main.T, lead(lo)
    if lead(hi) < LEAD:
        T = hi
    else:
        for _ in range(40):
            mid = 0.5 * (lo + hi)
            lo, hi = (mid, hi) if lead(mid) < LEAD else (lo, mid)
        T = hi
    # the mode keeps its amplitude at the ring's start; it only rings longer
    main.T = T
    main.sig = None
    return main.f, T, lead(T)
