#pragma once

// The late noise with a voice to a lane (RwkKernelsVoiceLanes.h), from each
// voice's ring start to the end of the piece, in the order RwkKernelsLateSteps.h
// gives.
// Internal linkage only: included by files compiled for different instruction sets.

#include "RwkKernels.h"
#include "RwkKernelsLateSteps.h"
#include "RwkKernelsVoiceLanes.h"

namespace
{
inline int lateFrom (const rwk::LateNoiseJob& j, int a0)
{
    return j.i0 > a0 ? j.i0 - a0 : 0;
}

// Where the lanes' voices stand in their late noise: where each starts, its time
// since the ring's start, its fade-in and its gain. An idle lane starts after the
// piece.
template <class S>
struct LateLaneTimes
{
    using V = typename S::V;
    using Job = rwk::LateNoiseJob;
    V start, t0, mx, gl, gT, gk;
    typename S::M glides;
    int first = 0;     // the first sample at which a lane's late noise runs
    int fadeEnd = 0;   // the sample after which no lane fades in

    LateLaneTimes (const VoiceLanes<S, Job>& lanes, int n)
        : start (lanes.get ([] (const Job& j) { return static_cast<double> (j.i0); }, n)),
          t0 (lanes.get ([] (const Job& j) { return j.t0; }, 0.0)),
          mx (lanes.get ([] (const Job& j) { return j.mx; }, 1.0)),
          gl (lanes.get ([] (const Job& j) { return j.g; }, 1.0)),
          gT (lanes.get ([] (const Job& j) { return j.gT; }, 1.0)),
          gk (lanes.get ([] (const Job& j) { return j.gk; }, 0.0)),
          glides (lanes.glides()),
          first (n)
    {
        for (int l = 0; l < lanes.k; ++l)
        {
            const Job& j = lanes.jobs[l];
            first = j.i0 < first ? j.i0 : first;
            const double end = j.i0 + (j.mx - j.t0);
            fadeEnd = end > fadeEnd ? static_cast<int> (end < n ? end : n) : fadeEnd;
        }
    }

    // The lanes' fade-in weights at sample i, t samples after their rings' starts.
    V fadeAt (const VoiceLanes<S, Job>& lanes, int i, V t) const
    {
        constexpr int L = S::L;
        alignas (V) double tl[L], ml[L], fl[L];
        S::store (tl, t);
        S::store (ml, mx);
        for (int l = 0; l < L; ++l)
            fl[l] = l < lanes.k ? fadeWeight (tl[l], ml[l], lanes.jobs[l].fade, i) : 1.0;
        return S::load (fl);
    }
};

// The bands' terms of a sample added in band order, in the lanes that run; each
// hit's level decays in the lanes of decays (every lane where steady). A band
// under the floor in a lane takes no draw there and holds its filters.
template <class S, unsigned HITS>
inline typename S::V lateBandsSum (typename S::V (&level)[NB][2], const typename S::V (&fall)[NB][2],
                                   LaneFilters<S, rwk::LateNoiseJob>& filters, typename S::I& x, typename S::M run,
                                   typename S::M decays, bool steady, unsigned all)
{
    using V = typename S::V;
    using Levels = HitLevels<S, HITS>;
    const V skip = S::set1 (-0.0);
    const V floor = S::set1 (LATE_FLOOR);
    V sum = S::set1 (0.0);
    for (int b = 0; b < NB; ++b)
    {
        const V e = Levels::sum (level[b]);
        Levels::decay (level[b], fall[b], decays, steady);
        const typename S::M on = S::both (run, S::notLess (e, floor));
        const unsigned onBits = S::bits (on);
        if (onBits == 0)
            continue;   // sum + -0.0 is sum
        const auto drawn = S::istep (x);
        if (onBits == all)
        {
            x = drawn;
            sum = S::add (sum, S::mul (filters.template run<false> (b, S::drawOf (x), on), e));
        }
        else
        {
            x = S::iblend (on, x, drawn);
            const V u2 = filters.template run<true> (b, S::drawOf (x), on);
            sum = S::add (sum, S::blend (on, skip, S::mul (u2, e)));
        }
    }
    return sum;
}

// The late noise of k voices, one a lane, over samples up to n.
template <class S, unsigned HITS>
void lateNoiseGroup (const rwk::LateNoiseJob* jobs, int k, int n, const rwk::BandFilters& bands)
{
    using V = typename S::V;
    using M = typename S::M;
    using Job = rwk::LateNoiseJob;
    LaneFilters<S, Job> filters (bands, jobs, k);
    const VoiceLanes<S, Job>& lanes = filters.lanes;
    LateLaneTimes<S> timing (lanes, n);
    using Levels = HitLevels<S, HITS>;
    V level[NB][2], fall[NB][2];
    for (int h = 0; h < 2; ++h)
        for (int b = 0; b < NB; ++b)
            if (Levels::has (h))
            {
                const int q = h * NB + b;
                level[b][h] = lanes.get ([=] (const Job& j) { return j.lE[q]; }, 0.0);
                fall[b][h] = lanes.get ([=] (const Job& j) { return j.lD[q]; }, 0.0);
            }
    const unsigned all = (1u << k) - 1u;
    typename S::I x = lanes.seeds();

    alignas (64) double res[NOISE_STRETCH * S::L];
    for (int a0 = timing.first; a0 < n; a0 += NOISE_STRETCH)
    {
        const int len = n - a0 < NOISE_STRETCH ? n - a0 : NOISE_STRETCH;
        for (int ii = 0; ii < len; ++ii)
        {
            const int i = a0 + ii;
            const V at = S::set1 (static_cast<double> (i));
            const M run = S::notLess (at, timing.start);
            const V t = S::add (timing.t0, S::sub (at, timing.start));
            const V xf = i < timing.fadeEnd ? timing.fadeAt (lanes, i, t) : S::set1 (1.0);
            // Levels are held during the fade-in and decay after it.
            const M decays = S::both (run, S::notLess (t, timing.mx));
            const V sum = lateBandsSum<S, HITS> (level, fall, filters, x, run, decays, S::bits (decays) == all, all);
            timing.gl = S::blend (S::both (run, timing.glides), timing.gl, glide<S> (timing.gl, timing.gT, timing.gk));
            S::store (res + ii * S::L, S::mul (S::mul (sum, xf), timing.gl));
        }
        lanes.add (res, a0, len, lateFrom);
    }

    for (int h = 0; h < 2; ++h)
        for (int b = 0; b < NB; ++b)
            if (Levels::has (h))
            {
                const int q = h * NB + b;
                lanes.put (level[b][h], [=] (const Job& j) -> double& { return j.lE[q]; });
            }
    filters.save();
}
} // namespace
