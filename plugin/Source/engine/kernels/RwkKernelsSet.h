#pragma once

// A width's set of kernels, written once over its registers S (and N, narrower
// registers for the last few voices' noises, S itself where there are none):
// each entry of the table chooses its kernel and calls it. A width's file only
// instantiates kernelSet for its registers.
// Internal linkage only: each width's file is compiled for its instruction set.

#include "RwkKernels.h"
#include "RwkKernelsLateLanes.h"
#include "RwkKernelsModes.h"
#include "RwkKernelsStrikeLanes.h"
#ifdef __AVX2__
#include "RwkKernelsLateBands.h"   // their draws ahead need AVX2's integer registers
#include "RwkKernelsStrikeBands.h"
#endif

namespace
{
#ifdef __AVX2__
// Up to how many voices left over after the full groups run with their bands side
// by side, their filter steps taken in turn. Measured on the late noise alone: three
// voices so take 0.86 of a four-lane group's time with AVX-512 (a four-lane group
// there costs about what an eight-lane one does); with AVX2, two voices take 0.76 of
// a group's, and three, whose filter states no longer fit its sixteen registers, more.
template <class S>
constexpr int FEW_BY_BANDS = S::L >= 8 ? 3 : 2;

// A strike noise of this many voices or fewer runs each voice with its bands side
// by side; more run a voice to a lane, where every lane carries a band's whole
// arithmetic. (SSE2's two lanes gain nothing from the bands side by side.)
constexpr int FEW_STRIKES = 3;
#endif

template <class S, class N>
void strikeNoise (const rwk::StrikeNoiseJob* jobs, int count, int n, double nDs, const rwk::BandFilters& bands)
{
#ifdef __AVX2__
    if (count <= FEW_STRIKES)
    {
        for (int v = 0; v < count; ++v)
            bands::strikeNoiseBands<S> (jobs[v], n, nDs, bands);
        return;
    }
#endif
    for (int v = 0; v < count;)
    {
        const int k = groupSize<S, N> (count - v);
        if (k > N::L)
            strikeNoiseGroup<S> (jobs + v, k, n, nDs, bands);
        else
            strikeNoiseGroup<N> (jobs + v, k, n, nDs, bands);
        v += k;
    }
}

using LateKernel = void (*) (const rwk::LateNoiseJob* jobs, int k, int n, const rwk::BandFilters& bands);

// The late-noise kernels of a group by the hits that have levels in it (none
// taken as both): a voice to a lane, in S's registers and in N's.
template <class S, class N>
struct LateKernels
{
    LateKernel lanes[4] = { lateNoiseGroup<S, 3u>, lateNoiseGroup<S, 1u>, lateNoiseGroup<S, 2u>,
                            lateNoiseGroup<S, 3u> };
    LateKernel narrow[4] = { lateNoiseGroup<N, 3u>, lateNoiseGroup<N, 1u>, lateNoiseGroup<N, 2u>,
                             lateNoiseGroup<N, 3u> };
#ifdef __AVX2__
    // A few voices with their bands side by side, by the voices' number (1 to 3).
    static_assert (FEW_BY_BANDS<S> <= bands::MOST_BAND_VOICES);
    LateKernel fewByBands[4][4] = {
        {},
        { bands::lateNoiseBands<S, 3u, 1>, bands::lateNoiseBands<S, 1u, 1>, bands::lateNoiseBands<S, 2u, 1>,
          bands::lateNoiseBands<S, 3u, 1> },
        { bands::lateNoiseBands<S, 3u, 2>, bands::lateNoiseBands<S, 1u, 2>, bands::lateNoiseBands<S, 2u, 2>,
          bands::lateNoiseBands<S, 3u, 2> },
        { bands::lateNoiseBands<S, 3u, 3>, bands::lateNoiseBands<S, 1u, 3>, bands::lateNoiseBands<S, 2u, 3>,
          bands::lateNoiseBands<S, 3u, 3> }
    };
#endif

    LateKernel forGroup (const rwk::LateNoiseJob* jobs, int k) const
    {
        const unsigned hits = hitsWithLevels (jobs, k);
#ifdef __AVX2__
        // A few voices left over: each with its bands side by side, where a group
        // runs six registers of bands whatever number of its lanes is used.
        if (k <= FEW_BY_BANDS<S>)
            return fewByBands[k][hits];
#endif
        return k > N::L ? lanes[hits] : narrow[hits];
    }
};

// Jobs sorted at once; a call with more (the engine never makes one) is sorted
// this many at a time.
constexpr int SORTED_JOBS = 16;

template <class S, class N>
void lateNoise (const rwk::LateNoiseJob* given, int count, int n, const rwk::BandFilters& bands)
{
    static constexpr LateKernels<S, N> table {};
    // A group skips a band only where it is under the floor in every lane, so the
    // voices with fewer bands above it go first and share the groups. Each lane
    // draws from its own voice's state and writes only its own voice's values:
    // which lane a voice takes changes no bit.
    for (int from = 0; from < count; from += SORTED_JOBS)
    {
        const int sorted = count - from < SORTED_JOBS ? count - from : SORTED_JOBS;
        rwk::LateNoiseJob jobs[SORTED_JOBS];
        int on[SORTED_JOBS];
        for (int v = 0; v < sorted; ++v)
        {
            const int b = bandsAbove (given[from + v]);
            int w = v;
            for (; w > 0 && on[w - 1] > b; --w)
            {
                on[w] = on[w - 1];
                jobs[w] = jobs[w - 1];
            }
            on[w] = b;
            jobs[w] = given[from + v];
        }
        for (int v = 0; v < sorted;)
        {
            const int k = groupSize<S, N> (sorted - v);
            table.forGroup (jobs + v, k) (jobs + v, k, n, bands);
            v += k;
        }
    }
}

// S's modes and noises, with the last few voices' noises in N's narrower
// registers (N is S where there is no narrower set).
template <class S, class N = S>
constexpr rwk::Kernels kernelSet (rwk::KernelWidth width, const char* name)
{
    using rwk::Weight;
    return { width,
             name,
             { modes<S, Weight::none>, modes<S, Weight::constant>, modes<S, Weight::perSample>,
               modes<S, Weight::shaped>, modes<S, Weight::faded>, modes<S, Weight::scaled> },
             strikeNoise<S, N>,
             lateNoise<S, N>,
             S::mix };
}
} // namespace
