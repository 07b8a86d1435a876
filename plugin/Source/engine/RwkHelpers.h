#pragma once

#include "RwkTable.h"

#include <cmath>

// Small operations that note-on, rendering and the processor share.

namespace rwk
{
// A value that is not a number gives the lower bound, so nothing clamped is
// ever left without a number; every other value, the infinities included,
// gives what it always did.
inline double clamp (double x, double a, double b)
{
    return x >= a ? (x > b ? b : x) : a;
}

inline double dbToLin (double d)
{
    return std::pow (10.0, d / 20.0);
}

// Instrument index of a note: the highest instrument whose lowest note is at most
// the note, or -1 outside the kit's range.
inline int drumFor (int note)
{
    if (note < NOTE_LO || note > NOTE_HI)
        return -1;
    int d = 0;
    for (int i = 0; i < NDRUMS; ++i)
        if (DRUM_LO[i] <= note)
            d = i;
    return d;
}
} // namespace rwk
