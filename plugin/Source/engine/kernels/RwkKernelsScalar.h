#pragma once

// What every width's kernels read the same way, one value at a time: the
// generator's step, a strike-noise band's envelope and where the band stands
// over a stretch. Internal linkage only:
// the files that include this are compiled for different instruction sets.

#include "RwkKernels.h"

#include <cmath>
#include <cstdint>

namespace
{
constexpr double PI = 3.141592653589793;
constexpr int NB = 6;                 // noise bands
constexpr double LATE_FLOOR = 1e-7;   // a late-noise band below this is skipped

// The 32-bit xorshift (13, 17, 5) of the engine's generator.
constexpr uint32_t step (uint32_t x)
{
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

// Band b's strike-noise envelope at the voice's sample t: each hit's raised-cosine
// rise, then its fast decay and its tail, summed over the hits that have begun.
// ne and nTe are the hits' envelopes (12 each), advanced by the sample.
inline double strikeEnvelope (const rwk::StrikeNoiseJob& j, double nDs, double t, int b, double* ne,
                              double* nTe)
{
    double env = 0.0;
    for (int k = 0; k < 2; ++k)
    {
        const int q = k * NB + b;
        if (j.nPk[q] == 0.0 || t < j.nT0[q])
            continue;
        if (t < j.nT0[q] + j.nRise[q])
        {
            const double c = j.rise[q] != nullptr ? j.rise[q][static_cast<long> (t) - j.riseFirst[q]]
                                                  : std::cos (PI * (t - j.nT0[q]) / j.nRise[q]);
            const double at = 0.5 - 0.5 * c;
            ne[q] = j.nPk[q] * at;
            nTe[q] = j.nTl[q] * at;
        }
        else
        {
            ne[q] = ne[q] * j.nD[q];
            nTe[q] = nTe[q] * nDs;
        }
        env = env + (ne[q] + nTe[q]);
    }
    return env;
}

// Where a hit's band stands over a stretch of the strike noise.
enum class Slot
{
    off,     // adds nothing and keeps its envelopes (no level, or before its rise)
    decay,   // past its rise for the whole stretch
    rise     // its rise lies in the stretch
};

inline Slot slotIn (const rwk::StrikeNoiseJob& j, int q, double tA, double tB)
{
    if (j.nPk[q] == 0.0 || tB < j.nT0[q])
        return Slot::off;
    if (tA >= j.nT0[q] && ! (tA < j.nT0[q] + j.nRise[q]))
        return Slot::decay;
    return Slot::rise;
}
} // namespace
