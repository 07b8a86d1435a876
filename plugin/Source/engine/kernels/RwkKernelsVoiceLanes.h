#pragma once

// The noise bands with a voice to a lane: the noises of up to S::L voices run
// side by side, each lane drawing from its own generator state (the state its
// voice's first draw of the piece starts from), running its own bands' filters
// and adding into its own samples, in the order its voice alone would. The
// bands' terms are added into a sample's sum one band at a time in band order.
// Adding -0.0 leaves every value as it is (also a zero of either sign), so a
// band that is skipped adds -0.0.
// Internal linkage only: included by files compiled for different instruction sets.

#include "RwkKernels.h"
#include "RwkKernelsNoise.h"

#include <cstdint>

namespace
{
// Samples whose results a group keeps before adding them: a stretch of the
// strike noise's envelopes of eight voices takes 12 KiB of the stack.
constexpr int NOISE_STRETCH = 32;

// Per-voice values gathered into lanes and stored back; lanes past the k voices
// idle. (k is at most S::L; the loops over the voices say so to the compiler.)
template <class S, class Job>
struct VoiceLanes
{
    using V = typename S::V;
    const Job* jobs;
    int k;

    template <class F>
    V get (F value, double idle) const
    {
        alignas (V) double a[S::L];
        for (int l = 0; l < S::L; ++l)
            a[l] = l < k ? value (jobs[l]) : idle;
        return S::load (a);
    }

    template <class F>
    void put (V x, F place) const
    {
        alignas (V) double a[S::L];
        S::store (a, x);
        for (int l = 0; l < k && l < S::L; ++l)
            place (jobs[l]) = a[l];
    }

    typename S::I seeds() const
    {
        alignas (typename S::I) uint32_t a[S::STATES] = {};
        for (int l = 0; l < k && l < S::L; ++l)
            a[l] = jobs[l].seed;
        return S::iload (a);
    }

    // The lanes whose voices glide.
    typename S::M glides() const
    {
        unsigned bits = 0;
        for (int l = 0; l < k; ++l)
            bits |= (jobs[l].gk != 0.0 ? 1u : 0u) << l;
        return S::maskOf (bits);
    }

    // res[i * L + l] added into voice l's samples from..len-1 of the stretch at a0.
    // Where every voice takes the whole stretch, blocks of L samples are
    // transposed, so that each voice's L samples take one addition of registers
    // (each sample still gets the one sum out + res).
    void add (const double* res, int a0, int len, int (*from) (const Job&, int)) const
    {
        constexpr int L = S::L;
        bool whole = true;
        for (int l = 0; l < k; ++l)
            whole = whole && from (jobs[l], a0) == 0;
        int i0 = 0;
        if (whole)
            for (; i0 + L <= len; i0 += L)
            {
                V r[L];
                for (int s = 0; s < L; ++s)
                    r[s] = S::load (res + (i0 + s) * L);
                S::transpose (r);
                for (int l = 0; l < k && l < L; ++l)
                {
                    double* out = jobs[l].out + a0 + i0;
                    S::store (out, S::add (S::load (out), r[l]));
                }
            }
        for (int l = 0; l < k; ++l)
        {
            double* out = jobs[l].out;
            const int f = from (jobs[l], a0);
            for (int i = f > i0 ? f : i0; i < len; ++i)
                out[a0 + i] += res[i * L + l];
        }
    }
};

// The bands' two band-pass biquads (transposed direct form II) for the lanes'
// voices: the coefficients are every voice's, the states each voice's own.
template <class S, class Job>
struct LaneFilters
{
    using V = typename S::V;
    const VoiceLanes<S, Job> lanes;
    PairCoefficients<S> pair[NB];
    V gain[NB];
    V z[NB][4];

    LaneFilters (const rwk::BandFilters& bands, const Job* jobs, int k) : lanes { jobs, k }
    {
        for (int b = 0; b < NB; ++b)
        {
            pair[b].set (S::set1 (bands.nbC[b * 5 + 0]), S::set1 (bands.nbC[b * 5 + 2]),
                         S::set1 (bands.nbC[b * 5 + 3]), S::set1 (bands.nbC[b * 5 + 4]));
            gain[b] = S::set1 (bands.nbG[b]);
            for (int m = 0; m < 4; ++m)
                z[b][m] = lanes.get ([=] (const Job& j) { return j.z[b * 4 + m]; }, 0.0);
        }
    }

    void save() const
    {
        for (int b = 0; b < NB; ++b)
            for (int m = 0; m < 4; ++m)
                lanes.put (z[b][m], [=] (const Job& j) -> double& { return j.z[b * 4 + m]; });
    }

    // Band b's step on the centred draw s: u2 weighted by the band's gain
    // (u2 * nbG[b]); with MASKED, only the mask's lanes keep their new states.
    template <bool MASKED>
    V run (int b, V s, typename S::M on)
    {
        V next[4];
        const V u2 = biquadPair<S> (pair[b], z[b], s, next);
        takeStep<S, MASKED> (z[b], next, on);
        return S::mul (u2, gain[b]);
    }
};

// How many voices the next group takes: S::L while more than a narrow register's
// (N's) lanes are left, then all that are left in one narrow group. The lanes are
// independent, so the grouping changes no bit.
template <class S, class N>
inline int groupSize (int left)
{
    if (left > N::L)
        return left < S::L ? left : S::L;
    return left;
}
} // namespace
