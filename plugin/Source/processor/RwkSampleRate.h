#pragma once

#include "engine/RwkTable.h"

namespace rwk
{
// The rates a sound card or a host runs at. Outside them every time in
// samples (the ring's start, the room's length, the limiter's look-ahead, the
// filters' coefficients) is meaningless or without bound: zero or a vanishing
// rate leaves the framework's convolution resampling forever, a huge one
// asks for a response longer than memory.
inline constexpr double LOWEST_RATE = 8000.0;
inline constexpr double HIGHEST_RATE = 768000.0;

// The rate every stage of the processor plays at when a host asks for a rate:
// the rate itself, or the table's own (as the engine plays a rate that is not
// a positive number) for one outside the range above, negative, zero, not a
// number and the infinities included.
inline double playableRate (double sampleRate)
{
    return sampleRate >= LOWEST_RATE && sampleRate <= HIGHEST_RATE ? sampleRate : TABLE_RATE;
}
} // namespace rwk
