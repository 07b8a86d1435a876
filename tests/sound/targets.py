"""Sound measures of one hit (48 kHz mono, from its onset) beside those of measures.py: the
join of strike and ring, the lead of a drum's tone, the hiss of the crack, the onset's rise,
the brightness and level of the first 50 ms, and the partials of a ringing cymbal with their
beats. Each was tried on the recordings it stands for (recordings.py), and reads there what
those recordings are known to do.
"""
import numpy as np
import scipy.signal as sg

import measures as ms

SR = ms.SR
# Third-octave bands, centres 40 Hz x 2^(k/3) up to 16 kHz.
THIRD_OCTAVES = 40.0 * 2.0 ** (np.arange(27) / 3)


def ring_window(st, tune, dtune, rate=48000):
    """Where the engine starts a hit's ring and ends its cross-fade (s): 50 and 20 ms at the
    measured instrument's own size and pitch, scaled with the instrument's pitch ratio
    (its size shift `st` and the two tunings), rounded to the rate's samples."""
    r = 2.0 ** ((tune + dtune + st) / 12)
    start = np.floor(0.05 * rate / r + 0.5)
    return start / rate, (start + max(1.0, np.floor(0.02 * rate / r + 0.5))) / rate


def third_octaves(x, t0, t1, nfft=1 << 14):
    """Energy of each third-octave band of t0..t1 s (Hann window), linear."""
    seg = x[int(round(t0 * SR)):int(round(t1 * SR))]
    P = np.abs(np.fft.rfft(seg * np.hanning(len(seg)), nfft)) ** 2
    f = np.fft.rfftfreq(nfft, 1 / SR)
    return np.array([P[(f >= c * 2 ** (-1 / 6)) & (f < c * 2 ** (1 / 6))].sum() for c in THIRD_OCTAVES])


def join_rise(x, start, end, within=30.0, win=0.01):
    """Across the join of strike and ring: how much the band that rises most, among those
    within `within` dB of the strongest band, gains from the `win` seconds before `start` (the
    ring's start) to the `win` seconds after `end` (the cross-fade's end), dB; and its centre
    (Hz). The strongest band is the strongest of both spans."""
    before = third_octaves(x, start - win, start)
    after = third_octaves(x, end, end + win)
    ref = max(before.max(), after.max())
    rise = 10 * np.log10((after + 1e-30) / (before + 1e-30))
    rise[after < ref * 10 ** (-within / 10)] = -np.inf
    i = int(np.argmax(rise))
    return float(rise[i]), float(THIRD_OCTAVES[i])


def _peaks(S):
    return np.nonzero((S[1:-1] > S[:-2]) & (S[1:-1] >= S[2:]))[0] + 1


def tone_lead(x, t0=0.03, t1=0.31):
    """The drum's tone over t0..t1 s: the strongest partial (Hz), its share of the span's
    energy (%, as measures.strongest_partial) and how far the next strongest partial (a peak
    of the spectrum outside the strongest one's lobe) stands under it, dB."""
    t1 = min(t1, len(x) / SR)
    f, S = ms.spectrum(x, t0, t1)
    fp, share = ms.strongest_partial(x, t0, t1)
    lobe = max(0.02 * fp, 2 / (t1 - t0))
    others = [i for i in _peaks(S) if 30 < f[i] < 20000 and abs(f[i] - fp) > lobe]
    top = S[(f > 30) & (f < 20000)].max()
    return fp, share, float(top - max(S[i] for i in others))


def hiss(x, t0=0.01, t1=0.02, cut=2000.0):
    """The level above `cut` Hz at t0..t1 s after the hit (its loudest 1 ms RMS there, after an
    8th-order Butterworth high-pass) re the hit's peak (its loudest 1 ms RMS), dB."""
    sos = sg.butter(8, cut, btype="high", fs=SR, output="sos")
    rms = lambda y: np.sqrt(np.convolve(y * y, np.ones(48) / 48, mode="same"))   # noqa: E731
    high = rms(sg.sosfilt(sos, x))[int(t0 * SR):int(t1 * SR)]
    return float(20 * np.log10(high.max() / rms(x).max()))


def rise_time(x, lo=0.1, hi=0.9):
    """The onset's rise, ms: from the envelope's first reaching `lo` of its peak to its first
    reaching `hi` of it (analytic-signal amplitude, power smoothed over 0.25 ms)."""
    n = len(x)
    e = np.abs(sg.hilbert(np.concatenate([x, np.zeros(n)]))[:n]) ** 2
    e = np.sqrt(np.convolve(e, np.ones(12) / 12, mode="same"))
    head = e[:int(np.argmax(e)) + 1]
    return float((np.argmax(head >= hi * head[-1]) - np.argmax(head >= lo * head[-1])) * 1000 / SR)


def level50(x, t1=0.05):
    """RMS level of the first 50 ms, dB re full scale."""
    s = x[:int(t1 * SR)]
    return float(10 * np.log10(np.mean(s * s) + 1e-30))


def power_centroid(x, t1=0.05):
    """Spectral centroid of the first 50 ms above 30 Hz, weighted by power (Hann window), Hz:
    where the energy of the hit's start lies (the recorded low bongo's five levels read 257,
    273, 287, 296 and 289 Hz)."""
    f, S = ms.spectrum(x, 0.0, t1, 1 << 14)
    P = 10 ** (S / 10)
    m = f > 30
    return float((f[m] * P[m]).sum() / P[m].sum())


def attack_centroid(x, t1=0.05, flat=0.04):
    """Spectral centroid of the first 50 ms, 30 Hz to 20 kHz, weighted by amplitude, the window
    flat to 40 ms and falling as a half cosine to 50 ms, Hz: the hit's very start counts in
    full, so a bright attack reads bright."""
    n, k = int(t1 * SR), int(flat * SR)
    w = np.ones(n)
    w[k:] = 0.5 + 0.5 * np.cos(np.pi * np.arange(n - k) / (n - k))
    A = np.abs(np.fft.rfft(x[:n] * w, 1 << 14))
    f = np.fft.rfftfreq(1 << 14, 1 / SR)
    m = (f > 30) & (f < 20000)
    return float((f[m] * A[m]).sum() / A[m].sum())


def partials(x, t0=0.01, t1=0.61, fmin=500.0, merge=0.01, most=40):
    """The partials of t0..t1 s above `fmin`, strongest first: (Hz, share of the energy above
    `fmin`). A peak within `merge` of a stronger one is that one's; a partial's energy is that
    within `merge` of its frequency, less what a stronger partial has taken."""
    f, S = ms.spectrum(x, t0, min(t1, len(x) / SR))
    P = 10 ** (S / 10)
    above = f > fmin
    total = P[above].sum()
    free = above.copy()
    out = []
    for i in sorted((i for i in _peaks(S) if above[i]), key=lambda i: -S[i]):
        if any(abs(f[i] - fp) <= merge * fp for fp, _ in out):
            continue
        mine = free & (f >= f[i] * (1 - merge)) & (f <= f[i] * (1 + merge))
        free &= ~mine
        out.append((float(f[i]), float(P[mine].sum() / total)))
        if len(out) == most:
            break
    return sorted(out, key=lambda p: -p[1])


def beat(x, fc, t0=0.1, t1=1.6, floor=30.0, merge=0.01, rates=(1.0, 8.0)):
    """How the partial at `fc` beats: its level (the band within `merge` of it, analytic signal,
    10 ms smoothing) over t0..t1 s, or until it first falls `floor` dB under its highest, less
    its straight-line decay; the strongest peak of that remainder's spectrum between the
    `rates` (Hz), as the peak-to-peak swing (dB) of a sine of that amplitude, and its rate. A
    remainder whose spectrum only falls from the lower rate on (a bent decay, no beat) reads 0."""
    X = np.fft.rfft(x)
    f = np.fft.rfftfreq(len(x), 1 / SR)
    X[(f < fc * (1 - merge)) | (f > fc * (1 + merge))] = 0
    L = ms.level_track(np.fft.irfft(X, len(x)), 480)[::48]      # one value a millisecond
    seg = L[int(t0 * 1000):int(t1 * 1000)]
    gone = np.nonzero(seg < seg.max() - floor)[0]
    seg = seg[:gone[0]] if len(gone) else seg
    if len(seg) < 250:
        return 0.0, 0.0
    t = np.arange(len(seg)) / 1000
    rest = seg - np.polyval(np.polyfit(t, seg, 1), t)
    w = np.hanning(len(rest))
    F = np.abs(np.fft.rfft(rest * w, 1 << 15)) * 2 / w.sum()
    ff = np.fft.rfftfreq(1 << 15, 1 / 1000)
    inside = [i for i in _peaks(F) if rates[0] <= ff[i] <= rates[1]]
    if not inside:
        return 0.0, 0.0
    i = max(inside, key=lambda i: F[i])
    return float(2 * F[i]), float(ff[i])


def cymbal_ring(x, within=15.0, harmonic=0.03, swing=3.0):
    """The ring of a cymbal hit: the strongest partial's share (%); how many partials lie
    within `within` dB of it (itself counted); of the two next above the lowest of those, the
    larger distance of their ratio to it from a whole number (%; both under `harmonic` make a
    harmonic series); and how many of those partials beat by `swing` dB or more (see beat)."""
    P = partials(x)
    top = P[0][1]
    close = [p for p in P if 10 * np.log10(p[1] / top) >= -within]
    lows = sorted(f for f, _ in close)
    off = [abs(f / lows[0] - round(f / lows[0])) * 100 for f in lows[1:3]]
    beats = sum(beat(x, f)[0] >= swing for f, _ in close)
    return dict(share=100 * top, close=len(close), inharmonic=max(off) if len(off) == 2 else 0.0, beating=beats)
