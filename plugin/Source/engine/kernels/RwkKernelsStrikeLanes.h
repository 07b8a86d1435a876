#pragma once

// The strike noise with a voice to a lane (RwkKernelsVoiceLanes.h): six draws
// per sample, each band's envelope from the two hits, two biquads per band.
// Internal linkage only: included by files compiled for different instruction sets.

#include "RwkKernels.h"
#include "RwkKernelsStrikeSteps.h"
#include "RwkKernelsVoiceLanes.h"

namespace
{
// The lanes' band envelopes over a call, side by side: hit band q of lane l at
// [q][l], read from the jobs once and stored back once. Idle lanes hold 0.
template <int L>
struct LaneEnvelopes
{
    alignas (64) double fast[2 * NB][L];
    alignas (64) double tail[2 * NB][L];
    alignas (64) double fall[2 * NB][L];

    LaneEnvelopes (const rwk::StrikeNoiseJob* jobs, int k)
    {
        for (int q = 0; q < 2 * NB; ++q)
            for (int l = 0; l < L; ++l)
            {
                fast[q][l] = l < k ? jobs[l].ne[q] : 0.0;
                tail[q][l] = l < k ? jobs[l].nTe[q] : 0.0;
                fall[q][l] = l < k ? jobs[l].nD[q] : 0.0;
            }
    }

    void save (const rwk::StrikeNoiseJob* jobs, int k) const
    {
        for (int l = 0; l < k && l < L; ++l)   // k is at most L: the bound tells the compiler
            for (int q = 0; q < 2 * NB; ++q)
            {
                jobs[l].ne[q] = fast[q][l];
                jobs[l].nTe[q] = tail[q][l];
            }
    }
};

// Lane l's band envelopes over a stretch, read literally (for stretches in
// which a band rises): band b of sample i at env[(i * NB + b) * L].
template <int L>
void envelopesOneByOne (const rwk::StrikeNoiseJob& j, LaneEnvelopes<L>& lanes, int l, double nDs, double tA,
                        int len, double* env)
{
    double ne[2 * NB], nTe[2 * NB];
    for (int q = 0; q < 2 * NB; ++q)
    {
        ne[q] = lanes.fast[q][l];
        nTe[q] = lanes.tail[q][l];
    }
    for (int i = 0; i < len; ++i)
    {
        const double t = tA + i;
        for (int b = 0; b < NB; ++b)
            env[(i * NB + b) * L] = strikeEnvelope (j, nDs, t, b, ne, nTe);
    }
    for (int q = 0; q < 2 * NB; ++q)
    {
        lanes.fast[q][l] = ne[q];
        lanes.tail[q][l] = nTe[q];
    }
}

// The lanes' envelopes over a stretch in which no band rises: each band of each
// hit is off or decays throughout, decaying in the lanes of decays[q] (of the
// lanes all). A band that is off adds -0.0, and its envelopes are held.
template <class S>
void envelopesSideBySide (LaneEnvelopes<S::L>& lanes, const unsigned (&decays)[2 * NB], unsigned all,
                          double nDs, int len, double* env)
{
    using V = typename S::V;
    const V ds = S::set1 (nDs);
    const V zero = S::set1 (0.0);
    const V skip = S::set1 (-0.0);
    for (int b = 0; b < NB; ++b)
    {
        HitEnvelopes<S> he;
        for (int h = 0; h < 2; ++h)
        {
            const int q = h * NB + b;
            he.fast[h] = S::load (lanes.fast[q]);
            he.tail[h] = S::load (lanes.tail[q]);
            he.fd[h] = S::load (lanes.fall[q]);
            he.on[h] = S::maskOf (decays[q]);
            he.full[h] = decays[q] == all;
            he.none[h] = decays[q] == 0;
        }
        for (int i = 0; i < len; ++i)
        {
            const V e = he.step (ds, zero, skip);
            S::store (env + (i * NB + b) * S::L, e);
        }
        for (int h = 0; h < 2; ++h)
        {
            if (he.none[h])
                continue;
            const int q = h * NB + b;
            S::store (lanes.fast[q], he.fast[h]);
            S::store (lanes.tail[q], he.tail[h]);
        }
    }
}

inline int strikeFrom (const rwk::StrikeNoiseJob&, int)
{
    return 0;
}

// Where the lanes' bands stand over the stretch of len samples at a0: the lanes
// in which a band rises (returned), those in which hit band q decays (decays[q]),
// and those whose every band decays or has no level (settled), whose bands stay
// as they are for the rest of the call.
inline unsigned classifyStretch (const rwk::StrikeNoiseJob* jobs, int k, int a0, int len, unsigned (&decays)[2 * NB],
                                 unsigned& settled)
{
    unsigned rising = 0;
    for (int l = 0; l < k; ++l)
    {
        const unsigned bit = 1u << l;
        if (settled & bit)
            continue;
        const rwk::StrikeNoiseJob& j = jobs[l];
        Slot slot[2 * NB];
        bool rises = false, done = true;
        for (int q = 0; q < 2 * NB; ++q)
        {
            slot[q] = slotIn (j, q, j.pos + a0, j.pos + (a0 + len - 1));
            rises = rises || slot[q] == Slot::rise;
            done = done && (slot[q] == Slot::decay || j.nPk[q] == 0.0);
        }
        for (int q = 0; q < 2 * NB; ++q)
            decays[q] = (decays[q] & ~bit) | (! rises && slot[q] == Slot::decay ? bit : 0u);
        if (rises)
            rising |= bit;
        else if (done)
            settled |= bit;
    }
    return rising;
}

// The strike noise of k voices, one a lane, over n samples.
template <class S>
void strikeNoiseGroup (const rwk::StrikeNoiseJob* jobs, int k, int n, double nDs,
                       const rwk::BandFilters& bands)
{
    using V = typename S::V;
    constexpr int L = S::L;
    using Job = rwk::StrikeNoiseJob;
    LaneFilters<S, Job> filters (bands, jobs, k);
    const VoiceLanes<S, Job>& lanes = filters.lanes;
    LaneEnvelopes<L> envelopes (jobs, k);

    V gs = lanes.get ([] (const Job& j) { return j.g; }, 1.0);
    const V gT = lanes.get ([] (const Job& j) { return j.gT; }, 1.0);
    const V gk = lanes.get ([] (const Job& j) { return j.gk; }, 0.0);
    const V sp = lanes.get ([] (const Job& j) { return j.sp; }, 0.0);
    const typename S::M glides = lanes.glides();
    typename S::I x = lanes.seeds();

    const unsigned all = (1u << k) - 1u;
    unsigned decays[2 * NB] = {};
    unsigned settled = 0;

    alignas (64) double env[NOISE_STRETCH * NB * L];
    alignas (64) double res[NOISE_STRETCH * L];
    for (int a0 = 0; a0 < n; a0 += NOISE_STRETCH)
    {
        const int len = n - a0 < NOISE_STRETCH ? n - a0 : NOISE_STRETCH;
        // A voice in which a band rises over the stretch has all its envelopes
        // read one by one; the others' run side by side, with the rising
        // voices' lanes held (their envelopes kept, their results overwritten).
        const unsigned rising = classifyStretch (jobs, k, a0, len, decays, settled);
        if (rising != all)
            envelopesSideBySide<S> (envelopes, decays, all, nDs, len, env);
        for (int l = 0; l < k; ++l)
            if ((rising >> l) & 1u)
                envelopesOneByOne<L> (jobs[l], envelopes, l, nDs, jobs[l].pos + a0, len, env + l);

        for (int i = 0; i < len; ++i)
        {
            V sum = S::set1 (0.0);
            for (int b = 0; b < NB; ++b)
            {
                x = S::istep (x);
                const V u2 = filters.template run<false> (b, S::drawOf (x), S::maskOf (0));
                sum = S::add (sum, S::mul (u2, S::load (env + (i * NB + b) * L)));
            }
            gs = S::blend (glides, gs, glide<S> (gs, gT, gk));
            S::store (res + i * L, S::mul (S::mul (sum, gs), sp));
        }
        lanes.add (res, a0, len, strikeFrom);
    }
    envelopes.save (jobs, k);
    filters.save();
}
} // namespace
