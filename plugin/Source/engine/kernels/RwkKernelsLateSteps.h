#pragma once

// The late noise's levels and fade, the same whatever the layout of the
// registers. What the scalar reading does, and in its order, for every value:
// - a band's level is (0 + the first hit's) + the second hit's, where both hits
//   have levels, or the one hit's; each hit's level decays once the ring's
//   fade-in is over, after the sample has read it;
// - at or above the floor: the next draw, the biquads, (u2 * gain) * level;
//   below it: no draw, the filters hold, and the band adds nothing;
// - the sample's sum 0 + p0 + ... + p5 in band order, then (sum * fade) * gain
//   after the gain's glide, added into the sample.
// Internal linkage only: included by files compiled for different instruction sets.

#include "RwkKernels.h"
#include "RwkKernelsNoise.h"

namespace
{
constexpr double LATE_FLOOR = 1e-7;   // a late-noise band below this is skipped

// The two hits' levels of a register of bands, level[h] and their decays fall[h]
// (held by the caller in plain registers, so that the compiler keeps them out of
// memory across the samples). HITS has bit h set where hit h has a level; a hit
// whose every level is 0 adds nothing to any band's level and stays 0, so it is
// left out of the registers and of the arithmetic.
template <class S, unsigned HITS>
struct HitLevels
{
    using V = typename S::V;
    static constexpr int ONE = HITS == 1u ? 0 : 1;   // the hit that has levels, where one has

    static constexpr bool has (int h) { return ((HITS >> h) & 1u) != 0; }

    // The bands' level. A level is never -0.0 (products of non-negative numbers),
    // so with one hit 0 + level is the level itself.
    static V sum (const V (&level)[2])
    {
        if constexpr (HITS == 3u)
            return S::add (S::add (S::set1 (0.0), level[0]), level[1]);
        else
            return level[ONE];
    }

    // Every lane's levels decay by a sample, or, unless all, only those of the mask's lanes.
    static void decay (V (&level)[2], const V (&fall)[2], typename S::M lanes, bool all)
    {
        for (int h = 0; h < 2; ++h)
            if (has (h))
            {
                const V d = S::mul (level[h], fall[h]);
                level[h] = all ? d : S::blend (lanes, level[h], d);
            }
    }
};

// A band's level from its two hits' levels, one band at a time.
inline double bandLevel (double first, double second)
{
    return HitLevels<OneDouble, 3u>::sum ({ first, second });
}

// The fade-in's weight at sample i, t samples after the ring's start; fade[i] is
// cos (pi t / mx) there, read only while the ring fades in.
inline double fadeWeight (double t, double mx, const double* fade, int i)
{
    return t >= 0.0 && t < mx ? 0.5 - 0.5 * fade[i] : 1.0;
}

// The hits that have a level in any of the k voices, as HitLevels' HITS.
inline unsigned hitsWithLevels (const rwk::LateNoiseJob* jobs, int k)
{
    unsigned hits = 0;
    for (int l = 0; l < k; ++l)
        for (int h = 0; h < 2; ++h)
            for (int b = 0; b < NB; ++b)
                hits |= (jobs[l].lE[h * NB + b] != 0.0 ? 1u : 0u) << h;
    return hits;
}

// How many of a voice's bands are at or above the floor as its piece starts.
inline int bandsAbove (const rwk::LateNoiseJob& j)
{
    int on = 0;
    for (int b = 0; b < NB; ++b)
        on += bandLevel (j.lE[b], j.lE[NB + b]) >= LATE_FLOOR ? 1 : 0;
    return on;
}
} // namespace
