/*
 * Turns a hit's table rows into per-band late-noise levels and per-sample decay factors at
 * note-on; lOn turns true only when some band gets a level.
 */
#include "RwkLateNoise.h"
#include "RwkHelpers.h"

#include <algorithm>
#include <cmath>

namespace rwk
{
namespace
{
constexpr double MIN_LATE_T = 0.002;
constexpr double LATE_ABSENT_DB = -150.0;   // the table's -200 marks a band without late noise
} // namespace

void LateNoise::begin()
{
    lOn = false;
    for (double& z : lz)
        z = 0.0;
}

void LateNoise::silence (int j)
{
    std::fill (lE + j * NB, lE + (j + 1) * NB, 0.0);
}

void LateNoise::startHit (int j, const Hit& hit, double w, double r, double decayScale, double sr)
{
    for (int b = 0; b < NB; ++b)
    {
        const int q = j * NB + b;
        if (! hit.hasLt || hit.lt[b][0] < LATE_ABSENT_DB)
        {
            lE[q] = 0.0;
            continue;
        }
        lE[q] = dbToLin (hit.lt[b][0]) * w;
        // The level falls by e every T seconds; T is floored at 0.002 s, so at 48000 Hz the factor
        // is never below e^(-1/96).
        lD[q] = std::exp (-1.0 / (std::max (hit.lt[b][1] / r * decayScale, MIN_LATE_T) * sr));
        lOn = true;
    }
}
} // namespace rwk
