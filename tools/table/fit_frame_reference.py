#!/usr/bin/python3
"""Figures of recorded large drums that set the frame drum's balance.

  /usr/bin/python3 tools/table/fit_frame_reference.py [--kits DIR] [--out tools/table/frame_reference.json]

Reads Debian's hydrogen-drumkits, kit "circAfrique v4" (CC BY-SA 3.0, see the
kit's drumkit.xml): the five djembe basses and the sangban's and dununba's head
hits (low centre strokes: one partial at the drum's pitch leads) and the five
djembe slaps (strokes near the rim: a cluster of head modes).  The frame drum's
modes come from the physics of an air-loaded head (drums.py, frame.py); these
recordings give what that physics leaves open: how long the leading partial
rings, how far under it the next partial lies and how much faster it dies, and
how loud the hand's hiss is 10 to 20 ms into the hit.

Each recording (channels summed, resampled from 44.1 to 48 kHz, from 1 ms before
its onset) is fitted from 50 ms on as a sum of decaying sinusoids (the matrix
pencil of fit_recordings.py, 0.3 s decimated to 12 kHz).  Per recording:

  lead    the mode with the most energy (|A|^2 T): frequency, 60 dB decay time;
  next    in the spectrum of 30 to 310 ms (Hann window), the strongest peak more
          than 10 % from the strongest one (what a close pair of lines around the
          pitch is, the partial itself, lies within): its level against the
          strongest (dB); and the decay time of the fitted mode nearest to it
          against the leading mode's;
  hiss    the level above 2 kHz (8th-order high-pass) from 10 to 20 ms against
          the recording's highest 1 ms RMS, dB.

The medians over each group are what the generator reads.  Writes one JSON file
(standard library only to read) naming every file and its checksum.
"""

import argparse
import hashlib
import json
import os
import wave

import numpy as np
import scipy.signal as sg

from fit_recordings import pencil

SR = 48000
HERE = os.path.dirname(os.path.abspath(__file__))
KITS = "/usr/share/hydrogen/data/drumkits"
KIT = "circAfrique v4"
GROUPS = {
    "centre": ["Djembe1 Bass", "Djembe2 Bass", "Djembe3 Bass", "Djembe4 Bass", "Djembe5 Bass",
               "Sangban1 Head Hit", "Dununba1 Head Hit"],
    "edge": ["Djembe1 Slap", "Djembe2 Slap", "Djembe3 Slap", "Djembe4 Slap", "Djembe5 Slap"],
}


def read_wav(path):
    with wave.open(path, "rb") as w:
        rate, ch, width = w.getframerate(), w.getnchannels(), w.getsampwidth()
        raw = w.readframes(w.getnframes())
    if width != 2:
        raise SystemExit("%s: %d-byte samples, 16-bit expected" % (path, width))
    x = np.frombuffer(raw, dtype="<i2").astype(float).reshape(-1, ch).sum(axis=1)
    return rate, x


def from_onset(x, rate):
    e = np.sqrt(np.convolve(x * x, np.ones(12) / 12, mode="same"))
    i = int(np.argmax(e > 0.01 * e.max()))
    return x[max(0, i - rate // 1000):]


def hiss(x):
    w = SR // 1000
    peak = np.convolve(x * x, np.ones(w) / w, mode="same").max()
    y = sg.sosfilt(sg.butter(8, 2000.0, "high", fs=SR, output="sos"), x)
    seg = y[int(0.01 * SR):int(0.02 * SR)]
    return float(10 * np.log10(np.mean(seg ** 2) / peak))


def fit(x):
    n50 = int(0.05 * SR)
    seg = x[n50:n50 + int(0.3 * SR)]
    y = sg.decimate(seg, 4, ftype="fir", zero_phase=True)
    modes = [(f, T, a) for f, T, a in pencil(y, SR / 4, 40) if 40.0 < f < 5000.0 and 0.005 < T < 20.0]
    modes.sort(key=lambda m: -abs(m[2]) ** 2 * m[1])
    lf, lT, _ = modes[0]
    f, P = spectrum(x, 0.03, 0.31)
    m = f > 30.0
    top = int(np.argmax(np.where(m, P, 0.0)))
    peaks, _ = sg.find_peaks(P)
    peaks = [p for p in peaks if m[p] and abs(f[p] / f[top] - 1.0) > 0.1]
    nxt = max(peaks, key=lambda p: P[p])
    nT = min(modes[1:], key=lambda md: abs(np.log(md[0] / f[nxt])))[1]
    return dict(lead_hz=round(lf, 2), lead_T_s=round(lT, 4), next_hz=round(float(f[nxt]), 2),
                next_db=round(float(10 * np.log10(P[nxt] / P[top])), 2), next_T_ratio=round(nT / lT, 4),
                hiss_db=round(hiss(x), 2))


def spectrum(x, t0, t1, nfft=1 << 17):
    seg = x[int(t0 * SR):int(t1 * SR)]
    return np.fft.rfftfreq(nfft, 1 / SR), np.abs(np.fft.rfft(seg * np.hanning(len(seg)), nfft)) ** 2


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--kits", default=KITS)
    ap.add_argument("--out", default=os.path.join(HERE, "frame_reference.json"))
    args = ap.parse_args()
    kit = os.path.join(args.kits, KIT)
    out = dict(source=dict(package="hydrogen-drumkits", kit=KIT, licence="CC BY-SA 3.0", rate_hz=44100,
                           resampled_to_hz=SR,
                           method="matrix pencil from 50 ms (0.3 s at 12 kHz): the leading mode (most |A|^2 T) and "
                                  "the strongest mode more than 4 % from it; hiss: above 2 kHz, 10-20 ms, re the "
                                  "highest 1 ms RMS"),
               recordings={}, medians={})
    for group, names in GROUPS.items():
        rows = []
        for name in names:
            path = os.path.join(kit, name + ".wav")
            with open(path, "rb") as fh:
                digest = hashlib.sha256(fh.read()).hexdigest()
            rate, x = read_wav(path)
            x = sg.resample_poly(from_onset(x, rate), SR // 300, rate // 300)
            r = fit(x / np.abs(x).max())
            r.update(file=name + ".wav", sha256=digest, group=group)
            out["recordings"][name] = r
            rows.append(r)
            print("%-18s lead %6.1f Hz T %.2f s, next %6.1f Hz %+5.1f dB T x%.2f, hiss %+5.1f dB"
                  % (name, r["lead_hz"], r["lead_T_s"], r["next_hz"], r["next_db"], r["next_T_ratio"], r["hiss_db"]))
        out["medians"][group] = {k: round(float(np.median([r[k] for r in rows])), 4)
                                 for k in ("lead_hz", "lead_T_s", "next_db", "next_T_ratio", "hiss_db")}
        print("%-6s medians %s" % (group, out["medians"][group]))
    with open(args.out, "w", encoding="ascii", newline="\n") as fh:
        json.dump(out, fh, indent=1, sort_keys=True)
        fh.write("\n")


if __name__ == "__main__":
    main()
