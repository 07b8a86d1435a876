"""Recorded percussion, read as 48 kHz mono from its onset on, each with its provenance:

- Debian's General MIDI sound font (fluid-soundfont-gm, FluidR3_GM.sf2, MIT licence): the
  raw sample data of its drum kit, with no player envelope, loop or filter, a stereo pair
  summed, resampled from 44.1 to 48 kHz. The reader is the table generator's own
  (tools/table/soundfont.py), so that the tests hear what the fit heard.
- Debian's hydrogen-drumkits: the kits' WAV files (44.1 kHz), channels summed and
  resampled the same way; each kit's licence is the one its drumkit.xml states.
"""
import hashlib
import os
import re
import sys
import warnings

import numpy as np
import scipy.io.wavfile
import scipy.signal as sg

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "table"))
import soundfont  # noqa: E402

SOUND_FONT = soundfont.SOUND_FONT
DRUMKITS = "/usr/share/hydrogen/data/drumkits"


def samples(names, path=SOUND_FONT):
    """{name: 48 kHz samples} for the named samples of the font."""
    return {w: x for w, (x, _parts) in soundfont.read(names, path)[0].items()}


def font_provenance(path=SOUND_FONT):
    with open(path, "rb") as fh:
        digest = hashlib.sha256(fh.read()).hexdigest()
    return dict(file=os.path.basename(path), package="fluid-soundfont-gm", licence="MIT", sha256=digest)


def kit_licence(kit, root=DRUMKITS):
    """The licence a kit's drumkit.xml states."""
    with open(os.path.join(root, kit, "drumkit.xml"), encoding="utf-8") as fh:
        m = re.search(r"<license>([^<]*)</license>", fh.read())
    return m.group(1).strip() if m else "not stated"


def kit_sample(kit, name, root=DRUMKITS):
    """(48 kHz samples, provenance) of the kit's sample `name` (its WAV file without .wav):
    the channels summed, full scale 1."""
    path = os.path.join(root, kit, name + ".wav")
    with open(path, "rb") as fh:
        digest = hashlib.sha256(fh.read()).hexdigest()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", scipy.io.wavfile.WavFileWarning)   # the kits' files carry extra chunks
        rate, x = scipy.io.wavfile.read(path)
    scale = {np.dtype("int16"): 32768.0, np.dtype("int32"): 2.0 ** 31}.get(x.dtype, 1.0)
    x = x.astype(float) / scale
    if x.ndim == 2:
        x = x.mean(axis=1)
    g = np.gcd(int(rate), 48000)
    x = sg.resample_poly(x, 48000 // g, int(rate) // g)
    return x, dict(file="%s/%s.wav" % (kit, name), package="hydrogen-drumkits", licence=kit_licence(kit, root),
                   sha256=digest)


def have_kits(root=DRUMKITS):
    return os.path.isdir(root)
