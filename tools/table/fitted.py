"""The modal fit of the recorded hand drums (tools/table/fitted.json, written by
fit_recordings.py from the General MIDI sound font), read with the standard
library only."""

import json
import os

PATH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fitted.json")

_DATA = None


def recording(name):
    """One recording's fit: its ring modes (amplitude at 50 ms), strike modes
    (amplitude at the first sample), band noise and level, in the recording's own
    scale (its first 50 ms peak at 1)."""
    global _DATA
    if _DATA is None:
        with open(PATH, encoding="ascii") as fh:
            _DATA = json.load(fh)
    return _DATA["recordings"][name]


def modes(rows):
    return [(r["f"], r["T"], complex(r["ar"], r["ai"])) for r in rows]


def tones(rows):
    """Which ring modes of the fit sound from the first sample."""
    return [bool(r.get("tone")) for r in rows]
