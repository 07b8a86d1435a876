"""Recorded hand percussion from Debian's General MIDI sound font (fluid-soundfont-gm,
FluidR3_GM.sf2, MIT licence): the raw sample data of its drum kit, with no player envelope,
loop or filter, a stereo pair summed, resampled from 44.1 to 48 kHz. The reader is the
table generator's own (tools/table/soundfont.py), so that the tests hear what the fit heard."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "table"))
import soundfont  # noqa: E402

SOUND_FONT = soundfont.SOUND_FONT


def samples(names, path=SOUND_FONT):
    """{name: 48 kHz samples} for the named samples of the font."""
    return {w: x for w, (x, _parts) in soundfont.read(names, path)[0].items()}
