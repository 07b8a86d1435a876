"""The ring of a pressed (crunched) pair of finger cymbals, and the one line it keeps.

The pressed pair sounds the partials of the ringing pair (cymbal.py), damped by
the fingers to the decay of a recorded splash's choke after the grab: the ring
carries on the pair's sizzle where its burst of noise fades, from the level
that burst has reached when the ring starts (RING_OVER), so that the hit decays
as one sound, as the recorded choke does.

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
from .model import Mode
from .physics import Rng
from .render import COEF, GROWTH, band_envelope, fade_ring

# Expected figures, leaving room for the noise: a rendered burst's 5 and 10 ms windows
# stray by a dB or so either way of them.
STEP_MAX = 0.9        # dB: the drop where the engine stops the burst (80 or 85.3 ms)
SWELL_MAX = 0.8       # dB: the rise as the ring fades in over the burst (10 ms windows)
SWELL_LOW_MAX = 2.5   # dB: the same tuned down by `tune`'s range
LINE = 1.0            # the (5,0) mode's amplitude over the others' (the fingers hardly damp it)
EVEN = 0.75           # the pressed ring's amplitudes: the free ring's to this power
CAP_USE = 0.9         # of the kind's largest ring amplitude, for the hit's strongest ring mode
FDS = tuple(0.03 - 0.00125 * k for k in range(17))
OVERS = [0.5 * k for k in range(-8, 17)]


def pressed_ring(h, parts, ring_count, T60):
    """The crunched hit's ring from the pair's partials: each decays in about the
    choke's T60, the higher ones a little sooner (the fingers damp them more); the
    fingers even the partials out (the pressed plates' strongest modes are damped
    most), so the ring's amplitudes are the free ring's to the power EVEN, but for
    the (5,0) mode, which the fingers at the cup hardly touch (keep_line)."""
    cell = h.cell
    rlo, rhi = cell["rf"]
    Tlo, Thi = cell["rT"]
    rng = Rng(h.set, h.index, "pressed")
    ring = []
    main = max((p for p in parts if p[3] == "5,0"), key=lambda p: abs(p[2]))
    for f, _T, A, tag in parts:
        T = T60 * (8000.0 / f) ** 0.15 * rng.jit(0.08)
        a = abs(A) ** EVEN * A / abs(A) * (LINE if (f, A) == (main[0], main[2]) else 1.0)
        ring.append(Mode(min(max(f, rlo), rhi), min(max(T, Tlo), Thi), a, tag))
    ring.sort(key=lambda m: -abs(m.A))
    h.ring = ring[:ring_count]
    h.spare_ring = ring[ring_count:]
    h.strike = []
    h.spare_strike = []


def _burst(h, n):
    """Expected power of the strike noise at each of the first n samples (the noise
    running on to n)."""
    out = [0.0] * n
    for b, bd in enumerate(h.bands):
        env = band_envelope(bd, n)
        pw = 10.0 ** (bd.pk / 10.0)
        g = GROWTH[b]
        for t in range(n):
            out[t] += pw * env[t] * env[t] * g[min(t, NOISE_END - 1)]
    return out


def _fades(n, r):
    """The ring's start, and its fade-in squared at each sample, at pitch ratio r (48 kHz)."""
    ms = int(math.floor(0.05 * SR / r + 0.5))
    mx = max(1, int(math.floor(0.02 * SR / r + 0.5)))
    return ms, mx, [0.0] * ms + [(0.5 - 0.5 * math.cos(math.pi * tr / mx)) ** 2 if tr < mx else 1.0 for tr in range(n - ms)]


def _ring(h, n, r):
    """Expected power of the ring alone and of the late noise alone at pitch ratio r."""
    ms, mx, xf2 = _fades(n, r)
    ring = [0.0] * n
    for m in h.ring:
        p = abs(m.A) ** 2 / 2.0
        k = math.exp(-2.0 * 6.9 / (m.T * SR))
        for t in range(ms, n):
            ring[t] += p * xf2[t]
            p *= k
    late = [0.0] * n
    if h.has_lt:
        for b in range(NB):
            if h.lt[b][0] <= -150.0:
                continue
            p = 10.0 ** (h.lt[b][0] / 10.0)
            d = math.exp(-2.0 / (max(h.lt[b][1] / r, 0.002) * SR))
            for t in range(ms, n):
                late[t] += p * xf2[t]
                if t - ms >= mx:
                    p *= d
    return ring, late


def _swell(p, win=480):
    """The most the 10 ms level rises over its running lowest after its peak."""
    acc, sm = 0.0, []
    for t, v in enumerate(p):
        acc += v - (p[t - win] if t >= win else 0.0)
        sm.append(acc / win)
    top = max(range(len(sm)), key=lambda t: sm[t])
    low, worst = sm[top], 0.0
    for v in sm[top:]:
        if v <= 0.0:
            break
        low = min(low, v)
        worst = max(worst, 10.0 * math.log10(v / low))
    return worst


def envelope_figures(B, ring, late, k2, stop):
    """(the step where the burst stops at 80 and 85.3 ms, the swell with the burst
    stopped at `stop` samples) of an expected envelope: burst B, ring scaled by k2 in
    power, late noise."""
    R = [k2 * a + b for a, b in zip(ring, late)]
    step = max(10.0 * math.log10(sum(B[e - 240:e]) / sum(R[e - 240:e]) + 1.0) for e in (NOISE_END, 4096))
    return step, _swell([(B[t] if t < stop else 0.0) + R[t] for t in range(len(B))])


def _set_fd(h, fd):
    """Every free band of the burst decays with fd; its energy stays as it was."""
    from .noise import unit_energy
    for bd in h.bands:
        if bd.pin or bd.fd == fd:
            continue
        e = unit_energy(bd)
        bd.fd = fd
        bd.pk += 10.0 * math.log10(e / unit_energy(bd))


def _scale_ring(h, k):
    for m in h.ring + h.spare_ring:
        m.A *= k
        m.sig = None


def fit_burst(h):
    """The burst decays as slowly as the ring can take it on (the slower the burst, the
    less its first 50 ms peak over its level): for each decay from the slowest, the ring's
    level over the burst at its start that meets the step where the burst stops at the
    instrument's own pitch and tuned down by `tune`'s range (the ring then starts later,
    nearer the burst's end), and the swell there, with the hit's strongest ring mode under
    the kind's largest amplitude; of those, the level whose swell is least when the
    instrument is tuned a half octave down.  Returns (fd, ring over burst dB, the worst
    step, the swell at its own pitch, the swell tuned a half octave down)."""
    n = 9600
    cap = h.cell["ra"] * CAP_USE
    ring0 = sum(abs(m.A) ** 2 / 2.0 for m in h.ring)
    top0 = max(abs(m.A) for m in h.ring)
    own, low, down = (_ring(h, n, r) for r in (1.0, 2.0 ** (-3 / 12), 2.0 ** (-6 / 12)))
    best = None
    for fd in FDS:
        _set_fd(h, fd)
        B = _burst(h, n)
        # the hit's level is its burst's: the calibration's scale, known ahead
        scale = N50 * 10.0 ** (h.db / 10.0) / sum(B[:N50])
        Bs = [v * scale for v in B]
        b50 = burst_power_at_ring(h)
        for over in OVERS:
            k2 = b50 * 10.0 ** (over / 10.0) / ring0
            if top0 * math.sqrt(k2 * scale) > cap:
                break
            step, swell = envelope_figures(Bs, own[0], own[1], k2 * scale, 4096)
            step_low, swell_low = envelope_figures(Bs, low[0], low[1], k2 * scale, 4096)
            # by how much the figures miss their bounds (0 where all hold)
            miss = max(max(step, step_low) - STEP_MAX, swell - SWELL_MAX, swell_low - SWELL_LOW_MAX, 0.0)
            dn = max(envelope_figures(Bs, down[0], down[1], k2 * scale, stop)[1] for stop in (NOISE_END, 4096))
            if best is None or (miss, dn) < (best[5], best[4]):
                best = (fd, over, max(step, step_low), swell, dn, miss)
        if best is not None and best[5] == 0.0:
            break
    _set_fd(h, best[0])
    _scale_ring(h, math.sqrt(burst_power_at_ring(h) * 10.0 ** (best[1] / 10.0) / ring0))
    return best[:5]


def burst_power_at_ring(h):
    """The strike noise's expected power where the ring starts (50 ms)."""
    p = 0.0
    for b, bd in enumerate(h.bands):
        env = band_envelope(bd, N50 + 1)[N50]
        p += 10.0 ** (bd.pk / 10.0) * env * env * GROWTH[b][N50]
    return p


T0, T1 = 0.03, 0.31              # the span whose strongest line is the hit's pitch
# dB the line stands over the strongest rival, expected: rendered, the rivals' noise
# moves the lead by a few dB either way, and the line stands 15.5 to 20.6 dB over the
# median of the third of an octave around it (30-610 ms) over the six hits
LEAD = 5.0
# s: the line rings no longer than this (60 dB), so that the pressed pair falls silent within
# 0.6 s as its kind does, and by 0.75 s tuned down half an octave, where its late noise
# decays the slower
LINE_T_MAX = 0.45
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


def keep_line(h, t_max=LINE_T_MAX):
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
