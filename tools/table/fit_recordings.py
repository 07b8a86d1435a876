#!/usr/bin/python3
"""Modal fit of the recorded hand drums that guide the barrel and tiny sets.

  /usr/bin/python3 tools/table/fit_recordings.py [--sf2 PATH] [--out tools/table/fitted.json]

Reads raw sample data from Debian's General MIDI sound font (fluid-soundfont-gm,
FluidR3_GM.sf2, MIT licence): the open conga tone, the closed slap, the low bongo
and the bongo rim stroke.  Each recording (stereo halves summed, resampled from
44.1 to 48 kHz) is fitted as a sum of decaying sinusoids:

  ring    the recording from 50 ms on, by the matrix pencil (decimated to 12 kHz,
          0.35 s): frequency, 60 dB decay time and complex amplitude at 50 ms of
          each mode, strongest first;
  strike  the strongest ring modes that decay slowly (T at least 0.15 s) traced
          back to the first sample; what they leave of the first 50 ms, by the
          matrix pencil again at 48 kHz: the strike's own modes;
  noise   what the modes leave of the first 50 ms, in the table's six noise
          bands: per band its level (dB rms against the recording's first 50 ms),
          the time of its peak and its fast decay.

Writes one JSON file that the table generator reads (it needs only the standard
library); the file names the sound font's checksum and the samples it came from.
Needs numpy and scipy.
"""

import argparse
import json
import os

import numpy as np
import scipy.signal as sg

import soundfont

SR = 48000
HERE = os.path.dirname(os.path.abspath(__file__))
BAND_FC = [1341.640786499874, 2323.7900077244503, 3674.234614174767,
           5612.486080160912, 8774.964387392121, 14071.247279470288]
BAND_Q = [1.6770509831248424, 1.9364916731037085, 2.449489742783178,
          2.244994432064365, 2.19374109684803, 2.0101781827814698]

# sample name, what it guides, ring order, strike order
RECORDINGS = [
    ("High Conga", "barrel open: the open conga tone", 40, 24),
    ("Closed Slap", "barrel damped: the closed slap of a conga", 40, 24),
    ("Low Bongo", "tiny open: the low bongo's open tone", 40, 24),
    ("Bongo Rim", "tiny damped: the bongo's rim stroke, the hand stopping the head", 40, 24),
]


def onset(x):
    """1 ms before the first sample whose 0.25 ms RMS reaches -40 dB re its maximum."""
    e = np.sqrt(np.convolve(x * x, np.ones(12) / 12, mode="same"))
    return max(0, int(np.argmax(e > 0.01 * e.max())) - 48)


def pencil(x, fs, order):
    """Matrix pencil: poles and real-signal complex amplitudes of x[n] = sum Re(A z^n)."""
    n = len(x)
    L = n // 3
    Y = np.array([x[i:i + L + 1] for i in range(n - L)])
    _, s, Vh = np.linalg.svd(Y, full_matrices=False)
    M = min(order, int(np.sum(s > s[0] * 1e-4)))
    V = Vh[:M].conj().T
    V1, V2 = V[:-1], V[1:]
    z = np.linalg.eigvals(np.linalg.pinv(V1) @ V2)
    z = z[(np.imag(z) > 1e-6) & (np.abs(z) < 1.0) & (np.abs(z) > 0.5)]
    k = np.arange(n)
    cols = []
    for zz in z:
        p = zz ** k
        cols += [p.real, -p.imag]
    if not cols:
        return []
    A = np.array(cols).T
    coef, *_ = np.linalg.lstsq(A, x, rcond=None)
    modes = []
    for i, zz in enumerate(z):
        amp = complex(coef[2 * i], coef[2 * i + 1])
        f = float(np.angle(zz) * fs / (2 * np.pi))
        T = float(-6.9 / (np.log(np.abs(zz)) * fs))
        modes.append((f, T, amp))
    return modes


def mode_signal(f, T, amp, t):
    return np.real(amp * np.exp((-6.9 / T + 2j * np.pi * f) * t))


def band_noise(res, total):
    """Level (dB against the mean square total), peak time and fast decay of the
    residual in each of the six noise bands."""
    rows = []
    for fc, q in zip(BAND_FC, BAND_Q):
        w = fc * 2 * np.pi / SR
        alpha = np.sin(w) / (2 * q)
        b = np.array([alpha, 0.0, -alpha]) / (1 + alpha)
        a = np.array([1.0, -2 * np.cos(w) / (1 + alpha), (1 - alpha) / (1 + alpha)])
        y = sg.lfilter(b, a, sg.lfilter(b, a, res))
        env = np.sqrt(np.convolve(y * y, np.ones(24) / 24, mode="same"))
        ipk = int(np.argmax(env))
        after = env[ipk:]
        below = np.nonzero(after < env[ipk] / np.e)[0]
        fd = (below[0] if len(below) else len(after)) / SR
        rows.append(dict(level_db=float(10 * np.log10(np.mean(y ** 2) / total + 1e-30)),
                         peak_s=ipk / SR, fast_decay_s=fd))
    return rows


def fit(x):
    x = x[onset(x):]
    x = x / np.abs(x[:int(0.05 * SR)]).max()
    n50 = int(0.05 * SR)
    # ring: 50 ms to 400 ms, decimated to 12 kHz (the drums' modes lie below 5 kHz)
    dec = 4
    seg = x[n50:n50 + int(0.35 * SR)]
    y = sg.decimate(seg, dec, ftype="fir", zero_phase=True)
    ring = pencil(y, SR / dec, RING_ORDER)
    ring = [(f, T, a) for f, T, a in ring if 40.0 < f < 5000.0 and 0.005 < T < 20.0]
    ring.sort(key=lambda m: -abs(m[2]) ** 2 * m[1])
    # the strongest slow ring modes sound from the first sample: traced back, they
    # leave the strike's own modes as the residual of the first 50 ms
    tone = [m for m in ring if m[1] >= TONE_T][:TONES]
    t = np.arange(n50) / SR - 0.05
    res = x[:n50] - sum((mode_signal(f, T, a, t) for f, T, a in tone), np.zeros(n50))
    strike = pencil(res, SR, STRIKE_ORDER)
    strike = [(f, T, a) for f, T, a in strike if 30.0 < f < 20000.0 and 0.0005 < T < 20.0]
    t0 = np.arange(n50) / SR
    left = res - sum((mode_signal(f, T, a, t0) for f, T, a in strike), np.zeros(n50))

    def energy_strike(m):
        f, T, a = m
        return abs(a) ** 2 * T * (1.0 - np.exp(-13.8 * 0.05 / T))
    strike.sort(key=lambda m: -energy_strike(m))
    e50 = float(np.mean(x[:n50] ** 2))
    env = np.sqrt(np.convolve(x * x, np.ones(240) / 240, mode="same"))
    return dict(
        level50_db=float(10 * np.log10(e50)),
        envelope_peak_s=float(np.argmax(env[:n50]) / SR),
        ring=[dict(f=round(f, 3), T=round(T, 5), ar=round(a.real, 6), ai=round(a.imag, 6), tone=(f, T, a) in tone)
              for f, T, a in ring],
        strike=[dict(f=round(f, 3), T=round(T, 5), ar=round(a.real, 6), ai=round(a.imag, 6)) for f, T, a in strike],
        noise_share_db=float(10 * np.log10(np.mean(left ** 2) / e50 + 1e-30)),
        noise=band_noise(left, e50),
        ring_fit_error_db=float(10 * np.log10(
            np.mean((seg[:len(y) * dec] - sum((mode_signal(f, T, a, np.arange(len(seg)) / SR) for f, T, a in ring),
                                               np.zeros(len(seg)))[:len(y) * dec]) ** 2) / np.mean(seg ** 2))))


RING_ORDER = 80
STRIKE_ORDER = 12
TONES = 6            # ring modes that sound from the first sample
TONE_T = 0.15        # and decay slowly enough to be traced back 50 ms


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--sf2", default=soundfont.SOUND_FONT)
    ap.add_argument("--out", default=os.path.join(HERE, "fitted.json"))
    args = ap.parse_args()
    samples, digest = soundfont.read([r[0] for r in RECORDINGS], args.sf2)
    out = dict(source=dict(file=os.path.basename(args.sf2), package="fluid-soundfont-gm", licence="MIT",
                           sha256=digest, rate_hz=44100, resampled_to_hz=SR,
                           method="matrix pencil: ring from 50 ms (0.35 s at 12 kHz), strike on the first 50 ms "
                                  "less the slow ring modes traced back, band noise of what is left; amplitudes re the "
                                  "recording's peak in its first 50 ms"),
               recordings={})
    for name, why, _, _ in RECORDINGS:
        x, parts = samples[name]
        r = fit(x)
        r["samples"] = parts
        r["guides"] = why
        out["recordings"][name] = r
        print("%-12s ring %2d modes (fit error %.1f dB), strike %2d modes, noise %.1f dB; strongest ring %.1f Hz T %.3f s"
              % (name, len(r["ring"]), r["ring_fit_error_db"], len(r["strike"]), r["noise_share_db"],
                 r["ring"][0]["f"], r["ring"][0]["T"]))
    with open(args.out, "w", encoding="ascii", newline="\n") as fh:
        json.dump(out, fh, indent=1, sort_keys=True)
        fh.write("\n")


if __name__ == "__main__":
    main()
