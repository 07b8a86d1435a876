#!/usr/bin/python3
"""Figures of recorded small struck metal that guide the finger cymbals.

  /usr/bin/python3 tools/table/fit_cymbals.py [--out tools/table/cymbal_fit.json]

No recording of finger cymbals is at hand; the nearest are a triangle (Debian's
General MIDI sound font, fluid-soundfont-gm, MIT licence), a small bell and a
splash cymbal with its choke (Debian's hydrogen-drumkits, kit "The Black Pearl
1.0", GPL), each at 48 kHz, a stereo pair summed.  Their pitches and partial
ratios are their own; what the cymbals take from them is how struck metal shares
its sound out and how it moves:

  ringing   (triangle and bell, every level) over 10-610 ms, partials above 500 Hz
            (peaks within 1 % of a stronger one are part of it): the level of
            the strongest six against the strongest, the strongest one's share
            of the energy; for each partial within 15 dB of the strongest, its
            60 dB decay time (a straight line through its level) and its beat:
            the level less that line, its strongest rate within 1-8 Hz and its
            swing there (dB), and the amplitude of a second line a beat away
            that would swing it so;
  crunched  (the splash's choke, every level) the 10 ms level against its peak
            at 20 to 400 ms, the decay time after the grab (where the level
            falls through -6 to -30 dB), and the share of its first 50 ms in
            each of the table's six noise bands, from the softest to the
            hardest take.

Writes one JSON file that the table generator reads with the standard library
only; it names each file it read with its checksum.  Needs numpy and scipy.
"""

import argparse
import hashlib
import json
import os

import numpy as np
import scipy.io.wavfile as wavfile
import scipy.signal as sg

import soundfont

SR = 48000
HERE = os.path.dirname(os.path.abspath(__file__))
KIT = "/usr/share/hydrogen/data/drumkits/The Black Pearl 1.0"
LEVELS = ("Softest", "Soft", "Med", "Hard", "Hardest")
BAND_FC = [1341.640786499874, 2323.7900077244503, 3674.234614174767,
           5612.486080160912, 8774.964387392121, 14071.247279470288]
BAND_Q = [1.6770509831248424, 1.9364916731037085, 2.449489742783178,
          2.244994432064365, 2.19374109684803, 2.0101781827814698]
T0, T1 = 0.01, 0.61


def read_wav(path):
    """(48 kHz mono samples, sha256 of the file)."""
    with open(path, "rb") as fh:
        digest = hashlib.sha256(fh.read()).hexdigest()
    rate, x = wavfile.read(path)
    x = x.astype(float) / (32768.0 if x.dtype == np.int16 else 1.0)
    if x.ndim > 1:
        x = x.mean(axis=1)
    if rate != SR:
        g = np.gcd(SR, rate)
        x = sg.resample_poly(x, SR // g, rate // g)
    return x, digest


def onset(x):
    """From 1 ms before the first sample whose 0.25 ms RMS reaches -40 dB re its maximum."""
    e = np.sqrt(np.convolve(x * x, np.ones(12) / 12, mode="same"))
    return x[max(0, int(np.argmax(e > 0.01 * e.max())) - 48):]


def level_track(x, win):
    n = len(x)
    e = np.abs(sg.hilbert(np.concatenate([x, np.zeros(n)]))[:n]) ** 2
    e = np.convolve(e, np.ones(win) / win, mode="same")
    return 10 * np.log10(e / e.max() + 1e-30)


def partials(x):
    """[(f, energy share)] of T0..T1 above 500 Hz, strongest first."""
    seg = x[int(T0 * SR):int(T1 * SR)]
    nfft = 1 << 19
    P = np.abs(np.fft.rfft(seg * np.hanning(len(seg)), nfft)) ** 2
    f = np.fft.rfftfreq(nfft, 1 / SR)
    m = (f > 500) & (f < 20000)
    tot = P[m].sum()
    pk = sg.argrelmax(np.where(m, P, 0), order=3)[0]
    pk = sorted(pk[P[pk] > P[m].max() * 1e-4], key=lambda i: -P[i])
    out = []
    for i in pk:
        if any(abs(f[i] - g) <= 0.01 * g for g, _ in out):
            continue
        near = (f > f[i] * 0.99) & (f < f[i] * 1.01)
        out.append((float(f[i]), float(P[near].sum() / tot)))
    return out


def partial_motion(x, fc):
    """The partial's (+-1 %) 60 dB decay time, and its beat: the strongest rate of its level
    less the straight line within 1-8 Hz, and the swing (dB) of that part of it."""
    seg = x[:int((T1 + 0.1) * SR)]
    n = len(seg)
    X = np.fft.fft(seg, 2 * n)
    f = np.fft.fftfreq(2 * n, 1 / SR)
    y = np.fft.ifft(X * ((f > fc * 0.99) & (f < fc * 1.01)) * 2)[:n]
    L = 10 * np.log10(np.abs(y[::SR // 1000]) ** 2 + 1e-30)
    t = np.arange(len(L)) / 1000.0
    sel = (t >= T0) & (t < T1)
    slope, icpt = np.polyfit(t[sel], L[sel], 1)
    res = (L - (slope * t + icpt))
    sos = sg.butter(2, [1.0, 8.0], btype="band", fs=1000.0, output="sos")
    rb = sg.sosfiltfilt(sos, res)[sel]
    F = np.abs(np.fft.rfft(rb * np.hanning(len(rb)), 1 << 14))
    ff = np.fft.rfftfreq(1 << 14, 1 / 1000.0)
    band = (ff >= 1.0) & (ff <= 8.0)
    swing = float(rb.max() - rb.min())
    g = 10 ** (swing / 20)
    return dict(f=round(fc, 1), T60=round(float(-60.0 / slope), 4) if slope < 0 else None,
                beat_hz=round(float(ff[band][np.argmax(F[band])]), 2), swing_db=round(swing, 2),
                partner=round((g - 1) / (g + 1), 3))


def ringing(x):
    x = onset(x)
    ps = partials(x)
    top = ps[0][1]
    near = [(f, s) for f, s in ps if 10 * np.log10(s / top) >= -15.0]
    return dict(share_pct=round(100 * top, 1),
                levels_db=[round(float(10 * np.log10(s / top)), 2) for _, s in ps[:6]],
                partials=[partial_motion(x, f) for f, _ in near[:8]])


def band_filter(b, x):
    w = BAND_FC[b] * 2 * np.pi / SR
    alpha = np.sin(w) / (2 * BAND_Q[b])
    a0 = 1 + alpha
    bb, aa = [alpha / a0, 0.0, -alpha / a0], [1.0, -2 * np.cos(w) / a0, (1 - alpha) / a0]
    return sg.lfilter(bb, aa, sg.lfilter(bb, aa, x))


def choke(x):
    x = onset(x)
    L = level_track(x, 480)
    pts = (0.02, 0.05, 0.08, 0.1, 0.15, 0.2, 0.3, 0.4)
    ip = int(np.argmax(L))
    after = L[ip:]
    a = ip + int(np.argmax(after < -6.0))
    z = ip + int(np.argmax(after < -30.0))
    t = np.arange(a, z) / SR
    slope = np.polyfit(t, L[a:z], 1)[0]
    s50 = x[:int(0.05 * SR)]
    e = [float(np.sum(band_filter(b, s50) ** 2)) for b in range(6)]
    tot = sum(e)
    return dict(level_db={"%d ms" % round(p * 1000): round(float(L[int(p * SR)]), 1) for p in pts},
                grab_s=round(a / SR, 4), T60_after_grab=round(float(-60.0 / slope), 4),
                bands_db=[round(10 * np.log10(v / tot), 2) for v in e],
                level50_db=round(float(10 * np.log10(np.mean(s50 ** 2))), 2))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--out", default=os.path.join(HERE, "cymbal_fit.json"))
    args = ap.parse_args()
    files = {}
    out = dict(method=__doc__.split("\n\n", 2)[2].split("\n\nWrites")[0], sources=files, ringing={}, crunched={})
    tri, digest = soundfont.read(["Triangle"])
    files["triangle"] = dict(file=os.path.basename(soundfont.SOUND_FONT), package="fluid-soundfont-gm", licence="MIT",
                             sha256=digest, samples=tri["Triangle"][1], rate_hz=44100)
    out["ringing"]["triangle"] = ringing(tri["Triangle"][0])
    for kind, stem, into in (("bell", "PaisteBell", "ringing"), ("choke", "ZildjianSplashChoke", "crunched")):
        for lv in LEVELS:
            name = "%s %s" % (kind, lv.lower())
            path = os.path.join(KIT, "%s-%s.wav" % (stem, lv))
            x, digest = read_wav(path)
            files[name] = dict(file=os.path.relpath(path, "/usr/share/hydrogen/data/drumkits"), package="hydrogen-drumkits",
                               licence="GPL", sha256=digest)
            out[into][name] = ringing(x) if into == "ringing" else choke(x)
    for name, r in out["ringing"].items():
        print("%-16s share %5.1f %%  levels %s  beats %s" % (name, r["share_pct"], r["levels_db"],
                                                          [(p["beat_hz"], p["swing_db"]) for p in r["partials"]]))
    for name, r in out["crunched"].items():
        print("%-16s grab at %.3f s, T60 after %.3f s, bands %s" % (name, r["grab_s"], r["T60_after_grab"], r["bands_db"]))
    with open(args.out, "w", encoding="ascii", newline="\n") as fh:
        json.dump(out, fh, indent=1, sort_keys=True)
        fh.write("\n")


if __name__ == "__main__":
    main()
