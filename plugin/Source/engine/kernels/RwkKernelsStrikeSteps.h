#pragma once

// The strike noise's envelopes, the same whatever the layout of the registers:
// a band's envelope read literally, one value at a time (where a band rises in a
// stretch), the decaying envelopes of a register of bands, and where a hit's band
// stands over a stretch.
// Internal linkage only: included by files compiled for different instruction sets.

#include "RwkKernels.h"
#include "RwkKernelsNoise.h"
#include "engine/RwkConstants.h"

#include <cmath>

namespace
{
using rwk::PI;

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

// The two hits' envelopes of one register of bands: each lane of a hit decays
// (on), or is off and then holds its envelopes and adds -0.0; full is every lane
// of the register on, none is no lane.
template <class S>
struct HitEnvelopes
{
    using V = typename S::V;
    V fast[2], tail[2], fd[2];
    typename S::M on[2];
    bool full[2], none[2];

    // The next sample's envelope, (0 + (fast0 + tail0)) + (fast1 + tail1) over the hits that decay.
    V step (V ds, V zero, V skip)
    {
        V e = zero;
        for (int h = 0; h < 2; ++h)
        {
            if (none[h])
                continue;   // e + -0.0 is e
            const V f = S::mul (fast[h], fd[h]);
            const V t = S::mul (tail[h], ds);
            fast[h] = full[h] ? f : S::blend (on[h], fast[h], f);
            tail[h] = full[h] ? t : S::blend (on[h], tail[h], t);
            const V sum = S::add (fast[h], tail[h]);
            e = S::add (e, full[h] ? sum : S::blend (on[h], skip, sum));
        }
        return e;
    }
};
} // namespace
