"""Sound measures of one hit: 48 kHz mono, from its onset (see `onset`).

The same code measures the engine's hits and the recordings, so that a figure of one
can be set beside a figure of the other.
"""
import numpy as np
import scipy.signal as sg
import scipy.stats

SR = 48000
DRUM_BANDS = (63, 125, 250, 500, 1000, 2000, 4000, 8000)


def onset(x):
    """From 1 ms before the first sample whose 0.25 ms RMS reaches -40 dB re its maximum:
    the engine's hits start at sample 0, a recording after some silence."""
    e = np.sqrt(np.convolve(x * x, np.ones(12) / 12, mode="same"))
    i = int(np.argmax(e > 0.01 * e.max()))
    return x[max(0, i - 48):]


def level_track(x, win):
    """Level (dB re its maximum) of the analytic signal's power smoothed over `win` samples:
    the amplitude envelope without the carrier's ripple."""
    n = len(x)
    e = np.abs(sg.hilbert(np.concatenate([x, np.zeros(n)]))[:n]) ** 2   # padded: no wrap-around
    e = np.convolve(e, np.ones(win) / win, mode="same")
    return 10 * np.log10(e / e.max() + 1e-30)


def spectrum(x, t0, t1, nfft=1 << 17):
    """Power spectrum of t0..t1 s (Hann window), dB re its maximum, and its frequencies."""
    seg = x[int(t0 * SR):int(t1 * SR)]
    X = np.abs(np.fft.rfft(seg * np.hanning(len(seg)), nfft)) ** 2
    return np.fft.rfftfreq(nfft, 1 / SR), 10 * np.log10(X / (X.max() + 1e-300) + 1e-30)


def crest(x, t1=0.05):
    """Peak over RMS of the first 50 ms, dB: a unipolar click reads high, a tone burst low."""
    s = x[:int(t1 * SR)]
    return float(20 * np.log10(np.abs(s).max() / np.sqrt(np.mean(s * s))))


def strongest_partial(x, t0=0.03, t1=0.31):
    """The strongest spectral line of t0..t1 s above 30 Hz (Hz), and the share of that span's
    energy within +-2 % of it or within the window's main lobe (+-2 / span), whichever is
    wider (%): a low partial's energy spreads over the lobe, whatever its frequency."""
    t1 = min(t1, len(x) / SR)
    f, S = spectrum(x, t0, t1)
    P = 10 ** (S / 10)
    m = (f > 30) & (f < 20000)
    fp = float(f[m][np.argmax(P[m])])
    near = np.abs(f - fp) <= max(0.02 * fp, 2 / (t1 - t0))
    return fp, float(100 * P[near].sum() / P[m].sum())


def octave_bands(x, t0, t1, centres=DRUM_BANDS):
    """Energy of each octave band of t0..t1 s, dB re the strongest band."""
    f, S = spectrum(x, t0, min(t1, len(x) / SR))
    P = 10 ** (S / 10)
    E = np.array([P[(f >= c / np.sqrt(2)) & (f < c * np.sqrt(2))].sum() for c in centres])
    return {c: float(10 * np.log10(e / E.max() + 1e-30)) for c, e in zip(centres, E)}


def low_bands(x, t0, t1):
    """The louder of the 63 and 125 Hz octave bands of t0..t1 s, dB re the strongest band."""
    b = octave_bands(x, t0, t1)
    return max(b[63], b[125])


def decay_time(x, thr):
    """Time (s) after which the envelope (5 ms smoothing) stays below `thr` dB re its maximum;
    infinite when the sound ends before it does."""
    L = level_track(x, 240)
    above = np.nonzero(L > thr)[0]
    if len(above) and above[-1] >= len(L) - 240:
        return float("inf")
    return float((above[-1] + 1) / SR) if len(above) else 0.0


def swell(x, win_s, floor_db=-50.0):
    """After the envelope's peak (`win_s` seconds of smoothing), the most it rises above the
    lowest level it reached since, dB: 0 for a sound that only decays. Followed until the
    level first falls `floor_db` under the peak."""
    L = level_track(x, int(round(win_s * SR)))
    tail = L[int(np.argmax(L)):]
    below = np.nonzero(tail < floor_db)[0]
    tail = tail[:below[0]] if len(below) else tail
    return float(np.max(tail - np.minimum.accumulate(tail)))


def centroid(x, t1=0.05):
    """Amplitude-weighted spectral centroid of the first 50 ms above 30 Hz, Hz."""
    f, S = spectrum(x, 0.0, t1, 1 << 14)
    A = 10 ** (S / 20)
    m = f > 30
    return float((f[m] * A[m]).sum() / A[m].sum())


def fast_modulation(x, t0=0.03, t1=1.0, cut=10.0):
    """Envelope modulation faster than `cut` Hz over t0..t1 s: the level (dB, analytic signal with
    2 ms smoothing, one value a millisecond) less its own slow course (zero-phase low-pass at
    `cut`); returns the depth, the amplitude of a sine of the same RMS (dB), and the strongest
    rate (Hz)."""
    fr = 48
    L = level_track(x[:int((t1 + 0.2) * SR)], 96)[fr // 2::fr]
    sos = sg.butter(4, cut, btype="low", fs=SR / fr, output="sos")
    dev = (L - sg.sosfiltfilt(sos, L))[int(t0 * SR / fr):int(t1 * SR / fr)]
    F = np.abs(np.fft.rfft(dev * np.hanning(len(dev)), 1 << 14))
    ff = np.fft.rfftfreq(1 << 14, fr / SR)
    m = ff > cut
    return float(np.sqrt(2 * np.mean(dev ** 2))), float(ff[m][np.argmax(F[m])])


def tonal_peak(x, t0=0.03, t1=0.61):
    """How far the strongest spectral line of t0..t1 s stands out of its neighbourhood, dB: the
    averaged spectrum's (12 Hz bins) highest point over the median of the third of an octave
    around it. Noise reads a few dB, a ringing partial far more."""
    seg = x[int(t0 * SR):int(min(t1, len(x) / SR) * SR)]
    f, P = sg.welch(seg, SR, nperseg=4096, noverlap=3072)
    m = (f > 300) & (f < 20000)
    best = 0.0
    for i in np.nonzero(m)[0]:
        around = (f > f[i] * 2 ** (-1 / 6)) & (f < f[i] * 2 ** (1 / 6))
        best = max(best, 10 * np.log10(P[i] / np.median(P[around])))
    return float(best)


# The engine runs a hit's strike noise in the pieces of a block that start within its first
# 80 ms: the noise stops at 80 ms where the host's blocks divide 3840 samples (32 to 256),
# at the end of the piece holding 80 ms otherwise (85.3 ms in pieces of 512).
NOISE_ENDS = (3840, 4096)


def noise_end_step(x, rest, ends=NOISE_ENDS, win=0.005):
    """How far the level drops where the strike noise stops, dB: `rest` is the same hit with
    the same noise draws but its strike noise silenced, what keeps sounding once the strike
    noise stops. Over the `win` seconds just before each possible end, the hit's power over
    that of what keeps sounding: the step heard as the noise stops there (its natural decay
    within the window is taken as it is). The largest over `ends` (samples)."""
    w = int(round(win * SR))
    return float(max(10 * np.log10(np.mean(x[e - w:e] ** 2) / (np.mean(rest[e - w:e] ** 2) + 1e-300))
                     for e in ends))


def semitones(f, ref):
    return float(12 * np.log2(f / ref))


def spearman(a, b):
    """Rank correlation (ties share their mean rank)."""
    return float(scipy.stats.spearmanr(a, b)[0])
