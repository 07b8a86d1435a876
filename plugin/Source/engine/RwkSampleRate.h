#pragma once

#include "RwkTable.h"

namespace rwk
{
// The rates a sound card or a host runs at. Outside them every time in
// samples (the ring's start, the room's length, the limiter's look-ahead, the
// filters' coefficients) is meaningless or without bound: zero or a vanishing
// rate leaves the framework's convolution resampling forever, a huge one
// asks for a response longer than memory.
inline constexpr double LOWEST_RATE = 8000.0;
inline constexpr double HIGHEST_RATE = 768000.0;

// The rate the instrument plays at when asked for a rate: the rate itself, or
// the table's own for one that is not a number in the range above (negative,
// zero, not a number and the infinities included).
inline double playableRate (double sampleRate)
{
    return sampleRate >= LOWEST_RATE && sampleRate <= HIGHEST_RATE ? sampleRate : TABLE_RATE;
}
} // namespace rwk
