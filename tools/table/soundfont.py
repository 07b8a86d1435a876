"""Raw sample data from Debian's General MIDI sound font (fluid-soundfont-gm,
FluidR3_GM.sf2, MIT licence), read with no player envelope, loop or filter: the
named samples, a stereo pair's halves summed, resampled from 44.1 to 48 kHz.
The table's fit of the recorded drums and the sound tests' comparison with the
recordings both read them here."""
import hashlib
import struct

import numpy as np
import scipy.signal as sg

SOUND_FONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"


def _chunks(b):
    """The RIFF chunks of the file by id, lists opened: {id: (offset, size)}."""
    out = {}

    def walk(off, end):
        while off + 8 <= end:
            cid = b[off:off + 4].decode("latin1")
            sz = struct.unpack("<I", b[off + 4:off + 8])[0]
            if cid == "LIST":
                walk(off + 12, off + 8 + sz)
            else:
                out[cid] = (off + 8, sz)
            off += 8 + sz + (sz & 1)

    walk(12, len(b))
    return out


def read(names, path=SOUND_FONT):
    """({name: (48 kHz samples, the font's sample names summed)}, the file's sha256)."""
    with open(path, "rb") as f:
        b = f.read()
    ch = _chunks(b)
    o, sz = ch["shdr"]
    smpl = ch["smpl"][0]
    headers = {}
    for i in range(sz // 46):
        name, start, end, _ls, _le, rate = struct.unpack("<20sIIIII", b[o + 46 * i:o + 46 * i + 40])
        headers[name.split(b"\0")[0].decode("latin1")] = (start, end, rate)
    out = {}
    for w in names:
        parts = [w] if w in headers else [w + "(L)", w + "(R)"]
        xs = []
        for p in parts:
            start, end, rate = headers[p]
            if rate != 44100:
                raise ValueError("%s: recorded at %d Hz" % (p, rate))
            xs.append(np.frombuffer(b, dtype="<i2", count=end - start, offset=smpl + 2 * start) / 32768.0)
        out[w] = (sg.resample_poly(np.mean(xs, axis=0), 160, 147), parts)
    return out, hashlib.sha256(b).hexdigest()
