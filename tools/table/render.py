"""The engine's sound of one hit at 48 kHz, alone, at unit weight and its own
pitch: strike modes fading from sample 2400 over 960 samples, the six noise bands
with their envelopes and band-pass pairs, ring modes fading in from sample 2400,
late noise; the noise drawn from the engine's own generator."""

import cmath
import math

from .facts import SR, N50, NXF, NEND, WIN, JOIN_FROM, NOISE_END, BAND_FC, BAND_Q, NBK, NB
from .physics import Rng

def band_coeffs(b):
    fc = BAND_FC[b]
    if 0.42 * SR < fc:
        fc = 0.42 * SR
    w = fc * 6.283185307179586 / SR
    alpha = math.sin(w) / (2.0 * BAND_Q[b])
    a0 = 1.0 + alpha
    return (alpha / a0, 0.0, -alpha / a0, -2.0 * math.cos(w) / a0, (1.0 - alpha) / a0)


COEF = [band_coeffs(b) for b in range(NB)]


def band_step(b, zz, wn):
    """Band b's two band-pass biquads (transposed direct form II) on white noise wn,
    their states zz stepped in place: the engine's arithmetic, in its order."""
    c0, _, c2, c3, c4 = COEF[b]
    u = c0 * wn + zz[0]
    zz[0] = -c3 * u + zz[1]
    zz[1] = c2 * wn - c4 * u
    u2 = c0 * u + zz[2]
    zz[2] = -c3 * u2 + zz[3]
    zz[3] = c2 * u - c4 * u2
    return u2


NDS = math.exp(-1.0 / (0.025 * SR))


def noise_growth(b, n):
    """Expected square of the band's output at each sample for uniform noise in
    [-1, 1) from a resting filter: the variance 1/3 times the running sum of the
    squared impulse response, times the band gain squared."""
    zz = [0.0] * 4
    out = []
    acc = 0.0
    for t in range(n):
        u2 = band_step(b, zz, 1.0 if t == 0 else 0.0)
        acc += u2 * u2
        out.append(acc * NBK[b] * NBK[b] / 3.0)
    return out


GROWTH = [noise_growth(b, NOISE_END) for b in range(NB)]


def fade_strike(t):
    if t < N50:
        return 1.0
    if t < N50 + NXF:
        return 0.5 + 0.5 * math.cos(math.pi * (t - N50) / NXF)
    return 0.0


def fade_ring(tr):
    if tr < NXF:
        return 0.5 - 0.5 * math.cos(math.pi * tr / NXF)
    return 1.0


FD = [fade_strike(t) for t in range(NEND)]
XF = [fade_ring(t) for t in range(NEND - N50)]
WINDOWS = [(JOIN_FROM + WIN * w, JOIN_FROM + WIN * (w + 1)) for w in range((NEND - JOIN_FROM) // WIN)]


def mode_signal(f, T, A, n, tmin):
    rr = math.exp(-6.9 / (max(T, tmin) * SR))
    p = rr * cmath.exp(1j * (2.0 * math.pi * f / SR))
    z = complex(A)
    out = [0.0] * n
    for t in range(n):
        out[t] = z.real
        z *= p
    return out


def band_envelope(band, n):
    """The band's envelope for a peak of 1 (it scales with the peak)."""
    nrise = max(1.0, band.rise * SR)
    t0 = band.pt * SR - nrise
    nd = math.exp(-1.0 / (band.fd * SR))
    tl = 10.0 ** (band.tail / 20.0)
    ne = nte = 0.0
    out = [0.0] * n
    for t in range(n):
        if t < t0:
            continue
        if t < t0 + nrise:
            at = 0.5 - 0.5 * math.cos(math.pi * (t - t0) / nrise)
            ne = at
            nte = tl * at
        else:
            ne *= nd
            nte *= NDS
        out[t] = ne + nte
    return out


def render_exact(h, seed):
    buf = [0.0] * NEND
    pi = math.pi
    for m in h.strike:
        wb = 2.0 * pi * m.f / SR
        if wb >= 0.95 * pi:
            continue
        rr = math.exp(-6.9 / (max(m.T, 0.001) * SR))
        re, im = m.A.real, m.A.imag
        c = 2.0 * rr * math.cos(wb)
        r2 = rr * rr
        a1 = re
        a2 = (re * math.cos(wb) + im * math.sin(wb)) / rr
        for t in range(NEND):
            buf[t] += a1 * FD[t]
            y = c * a1 - r2 * a2
            a2 = a1
            a1 = y
    x = seed
    z = [[0.0] * 4 for _ in range(NB)]
    st = []
    for bd in h.bands:
        pk = 10.0 ** (bd.pk / 20.0)
        nrise = max(1.0, bd.rise * SR)
        st.append([pk, nrise, bd.pt * SR - nrise, math.exp(-1.0 / (bd.fd * SR)),
                   pk * 10.0 ** (bd.tail / 20.0), 0.0, 0.0])
    for t in range(NEND):
        s = 0.0
        for b in range(NB):
            x = xorshift(x)
            wn = 2.0 * (x / 4294967296.0) - 1.0
            q = st[b]
            env = 0.0
            if q[0] != 0.0 and t >= q[2]:
                if t < q[2] + q[1]:
                    at = 0.5 - 0.5 * math.cos(pi * (t - q[2]) / q[1])
                    q[5] = q[0] * at
                    q[6] = q[4] * at
                else:
                    q[5] *= q[3]
                    q[6] *= NDS
                env = q[5] + q[6]
            s += band_step(b, z[b], wn) * NBK[b] * env
        buf[t] += s
    for m in h.ring:
        wb = 2.0 * pi * m.f / SR
        if wb * 1.2 >= 0.9 * pi:
            continue
        rr = math.exp(-6.9 / (max(m.T, 0.01) * SR))
        re, im = m.A.real, m.A.imag
        c = 2.0 * rr * math.cos(wb)
        r2 = rr * rr
        a1 = re
        a2 = (re * math.cos(wb) + im * math.sin(wb)) / rr
        for tr in range(NEND - N50):
            buf[N50 + tr] += a1 * XF[tr]
            y = c * a1 - r2 * a2
            a2 = a1
            a1 = y
    if h.has_lt:
        lz = [[0.0] * 4 for _ in range(NB)]
        lE = [10.0 ** (h.lt[b][0] / 20.0) if h.lt[b][0] >= -150.0 else 0.0 for b in range(NB)]
        lD = [math.exp(-1.0 / (max(h.lt[b][1], 0.002) * SR)) for b in range(NB)]
        for tr in range(NEND - N50):
            s = 0.0
            for b in range(NB):
                env = 0.0
                if lE[b] != 0.0:
                    env = lE[b]
                    if tr >= NXF:
                        lE[b] *= lD[b]
                if env < 1e-7:
                    continue
                x = xorshift(x)
                wn = 2.0 * (x / 4294967296.0) - 1.0
                s += band_step(b, lz[b], wn) * NBK[b] * env
            buf[N50 + tr] += s * XF[tr]
    return buf


def levels_of(buf):
    lvl = 10.0 * math.log10(sum(v * v for v in buf[:N50]) / N50)
    wins = [10.0 * math.log10(max(1e-30, sum(v * v for v in buf[a:z]) / WIN)) for (a, z) in WINDOWS]
    return lvl, wins


def max_step(wins):
    return max(abs(wins[i + 1] - wins[i]) for i in range(len(wins) - 1))


def xorshift(x):
    x ^= (x << 13) & 0xFFFFFFFF
    x ^= x >> 17
    x ^= (x << 5) & 0xFFFFFFFF
    return x


def engine_starts(n):
    """The generator states a freshly prepared engine (seed 7) may render a first
    hit from: after 0, 1, 2 ... draws of the hit choice."""
    out = [7]
    while len(out) < n:
        out.append(xorshift(out[-1]))
    return out


def other_seeds(n, key):
    rng = Rng("seeds", key)
    return [int(rng.u() * 4294967295.0) or 1 for _ in range(n)]


SEEDS = engine_starts(4) + other_seeds(4, "confirm")
