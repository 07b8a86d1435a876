#pragma once

// The kernels of the wide registers, written once over a set of lane operations
// S (S::L doubles per register; RwkKernelsAvx2.cpp and RwkKernelsAvx512.cpp
// each define theirs and include this file, and RwkKernelsSse2Strike.cpp takes
// the strike noise in SSE2's registers). Everything here has internal
// linkage: each of those files is compiled for its own instruction set, and no
// copy of this code may be shared between them or with the rest of the program.
//
// The orders of the scalar reading stay as they are:
// - a mode's output at a sample is added into out[i] after every earlier mode's
//   output at that sample; the recursion runs L modes per register, and every L
//   samples the L x L block of outputs is transposed, so that one register holds
//   one mode's outputs at L consecutive samples and the additions happen one
//   mode at a time across L samples at once;
// - a noise band's biquads run with the bands side by side in a register; the
//   bands' terms are added into the sample's sum one band at a time in band
//   order, and the draws come from the one generator in band order.
// Adding -0.0 leaves every value as it is (also a zero of either sign), so a
// band that is skipped adds -0.0.

#include "RwkKernels.h"
#ifdef __AVX2__
#include "RwkKernelsBands.h"   // its draws ahead need AVX2's integer registers
#endif
#include "RwkKernelsScalar.h"
#include "RwkKernelsSteps.h"

#include <immintrin.h>

#include <cmath>
#include <cstdint>
#include <utility>

namespace
{
using rwk::ModeJob;
using rwk::Weight;

#ifdef __AVX__
// Four registers of four doubles: r[s] lane m becomes r[m] lane s.
inline void transpose4 (__m256d (&r)[4])
{
    const __m256d t0 = _mm256_unpacklo_pd (r[0], r[1]);
    const __m256d t1 = _mm256_unpackhi_pd (r[0], r[1]);
    const __m256d t2 = _mm256_unpacklo_pd (r[2], r[3]);
    const __m256d t3 = _mm256_unpackhi_pd (r[2], r[3]);
    r[0] = _mm256_permute2f128_pd (t0, t2, 0x20);
    r[1] = _mm256_permute2f128_pd (t1, t3, 0x20);
    r[2] = _mm256_permute2f128_pd (t0, t2, 0x31);
    r[3] = _mm256_permute2f128_pd (t1, t3, 0x31);
}
#endif

// ---------------------------------------------------------------------------
// Mode oscillators.

template <class S, Weight W>
inline typename S::V weightedLanes (typename S::V y, typename S::V w1, typename S::V w2,
                                    typename S::V k1, typename S::V k2)
{
    if constexpr (W == Weight::none)
        return y;
    else if constexpr (W == Weight::constant)
        return S::mul (S::mul (y, k1), k2);
    else if constexpr (W == Weight::shaped)
        return S::mul (S::mul (y, w1), w2);
    else if constexpr (W == Weight::faded)
        return S::mul (y, w1);
    else if constexpr (W == Weight::scaled)
        return S::mul (y, k1);
    else
        return S::mul (S::mul (S::mul (y, w1), w2), k2);
}

template <Weight W>
inline double weightedSample (double y, const ModeJob& j, int i)
{
    if constexpr (W == Weight::none)
        return y;
    else if constexpr (W == Weight::constant)
        return y * j.k1 * j.k2;
    else if constexpr (W == Weight::shaped)
        return y * j.shape[i] * j.gain[i];
    else if constexpr (W == Weight::faded)
        return y * j.shape[i];
    else if constexpr (W == Weight::scaled)
        return y * j.k1;
    else
        return y * j.shape[i] * j.gain[i] * j.k2;
}

// G registers of S::L modes (the last holding R of them, its other lanes idle at
// zero) over the whole job, then their states stored back.
template <class S, Weight W, int G, int R>
void modeGroups (const ModeJob& j, const int* idx)
{
    using V = typename S::V;
    constexpr int L = S::L;

    V s1[G], s2[G], cc[G], rq[G];
    for (int g = 0; g < G; ++g)
    {
        const int k = g == G - 1 ? R : L;
        s1[g] = S::gather (j.y1, idx + g * L, k);
        s2[g] = S::gather (j.y2, idx + g * L, k);
        cc[g] = S::gather (j.c, idx + g * L, k);
        rq[g] = S::gather (j.r2, idx + g * L, k);
    }
    [[maybe_unused]] const V k1 = S::set1 (j.k1);
    [[maybe_unused]] const V k2 = S::set1 (j.k2);

    double* const out = j.out;
    int i = 0;
    for (; i + L <= j.len; i += L)
    {
        V acc = S::load (out + i);
        [[maybe_unused]] V w1 {}, w2 {};
        if constexpr (W == Weight::perSample || W == Weight::shaped)
        {
            w1 = S::load (j.shape + i);
            w2 = S::load (j.gain + i);
        }
        else if constexpr (W == Weight::faded)
            w1 = S::load (j.shape + i);
        for (int g = 0; g < G; ++g)
        {
            V o[L];
            for (int s = 0; s < L; ++s)
            {
                o[s] = s1[g];
                const V y = S::sub (S::mul (cc[g], s1[g]), S::mul (rq[g], s2[g]));
                s2[g] = s1[g];
                s1[g] = y;
            }
            S::transpose (o);
            const int k = g == G - 1 ? R : L;
            for (int m = 0; m < k; ++m)
                acc = S::add (acc, weightedLanes<S, W> (o[m], w1, w2, k1, k2));
        }
        S::store (out + i, acc);
    }

    // The last few samples one at a time, lane by lane.
    for (; i < j.len; ++i)
    {
        double acc = out[i];
        for (int g = 0; g < G; ++g)
        {
            alignas (64) double lane[L];
            S::store (lane, s1[g]);
            const int k = g == G - 1 ? R : L;
            for (int m = 0; m < k; ++m)
                acc += weightedSample<W> (lane[m], j, i);
            const V y = S::sub (S::mul (cc[g], s1[g]), S::mul (rq[g], s2[g]));
            s2[g] = s1[g];
            s1[g] = y;
        }
        out[i] = acc;
    }

    for (int g = 0; g < G; ++g)
    {
        const int k = g == G - 1 ? R : L;
        S::scatter (j.y1, idx + g * L, k, s1[g]);
        S::scatter (j.y2, idx + g * L, k, s2[g]);
    }
}

// The instantiations for every number of groups and of modes in the last one.
template <class S, Weight W>
struct GroupTable
{
    void (*fn[S::GROUPS][S::L]) (const ModeJob&, const int*);
};

template <class S, Weight W, int G, int... R>
constexpr void fillRow (GroupTable<S, W>& t, std::integer_sequence<int, R...>)
{
    ((t.fn[G - 1][R] = modeGroups<S, W, G, R + 1>), ...);
}

template <class S, Weight W, int... G>
constexpr GroupTable<S, W> makeGroupTable (std::integer_sequence<int, G...>)
{
    GroupTable<S, W> t {};
    (fillRow<S, W, G + 1> (t, std::make_integer_sequence<int, S::L> {}), ...);
    return t;
}

// The modes in passes of S::GROUPS registers, each pass over the whole job
// before the next: the order of additions is the modes' order.
template <class S, Weight W>
void modes (const ModeJob& j)
{
    static constexpr GroupTable<S, W> table = makeGroupTable<S, W> (std::make_integer_sequence<int, S::GROUPS> {});
    constexpr int PASS = S::GROUPS * S::L;
    int k = 0;
    for (; k + PASS <= j.count; k += PASS)
        table.fn[S::GROUPS - 1][S::L - 1] (j, j.idx + k);
    const int left = j.count - k;
    if (left > 0)
    {
        const int groups = (left + S::L - 1) / S::L;
        table.fn[groups - 1][left - (groups - 1) * S::L - 1] (j, j.idx + k);
    }
}

// ---------------------------------------------------------------------------
// Noise bands, a voice to a lane: the noises of up to S::L voices run side by
// side, each lane drawing from its own generator state (the state its voice's
// first draw of the piece starts from), running its own bands' filters and adding
// into its own samples, in the order its voice alone would.

// Per-voice values gathered into lanes and stored back; lanes past the k voices idle.
template <class S, class Job>
struct VoiceLanes
{
    using V = typename S::V;
    const Job* jobs;
    int k;

    template <class F>
    V get (F value, double idle) const
    {
        alignas (64) double a[S::L];
        for (int l = 0; l < S::L; ++l)
            a[l] = l < k ? value (jobs[l]) : idle;
        return S::load (a);
    }

    template <class F>
    void put (V x, F place) const
    {
        alignas (64) double a[S::L];
        S::store (a, x);
        for (int l = 0; l < k; ++l)
            place (jobs[l]) = a[l];
    }

    typename S::I seeds() const
    {
        alignas (64) uint32_t a[S::L] = {};
        for (int l = 0; l < k; ++l)
            a[l] = jobs[l].seed;
        return S::iload (a);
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
                for (int l = 0; l < k; ++l)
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
    PairCoefficients<S> pair[NB];
    V gain[NB];
    V z[NB][4];
    const VoiceLanes<S, Job>& lanes;

    LaneFilters (const rwk::BandFilters& bands, const VoiceLanes<S, Job>& voices) : lanes (voices)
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
    // (u2 * nbG[b]); with a mask, only its lanes keep their new states.
    template <bool MASKED>
    V run (int b, V s, [[maybe_unused]] typename S::M on)
    {
        V next[4];
        const V u2 = biquadPair<S> (pair[b], z[b], s, next);
        for (int m = 0; m < 4; ++m)
        {
            if constexpr (MASKED)
                z[b][m] = S::blend (on, z[b][m], next[m]);
            else
                z[b][m] = next[m];
        }
        return S::mul (u2, gain[b]);
    }
};

// Samples whose results a group keeps before adding them: a stretch of the
// strike noise's envelopes of eight voices takes 12 KiB of the stack.
constexpr int NOISE_STRETCH = 32;

// ---------------------------------------------------------------------------
// Strike noise.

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
        for (int l = 0; l < k; ++l)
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

template <class S>
void strikeNoiseGroup (const rwk::StrikeNoiseJob* jobs, int k, int n, double nDs,
                       const rwk::BandFilters& bands)
{
    using V = typename S::V;
    constexpr int L = S::L;
    using Job = rwk::StrikeNoiseJob;
    const VoiceLanes<S, Job> lanes { jobs, k };
    LaneFilters<S, Job> filters (bands, lanes);
    LaneEnvelopes<L> envelopes (jobs, k);

    V gs = lanes.get ([] (const Job& j) { return j.g; }, 1.0);
    const V gT = lanes.get ([] (const Job& j) { return j.gT; }, 1.0);
    const V gk = lanes.get ([] (const Job& j) { return j.gk; }, 0.0);
    const V sp = lanes.get ([] (const Job& j) { return j.sp; }, 0.0);
    unsigned glideBits = 0;
    for (int l = 0; l < k; ++l)
        glideBits |= (jobs[l].gk != 0.0 ? 1u : 0u) << l;
    const typename S::M glides = S::maskOf (glideBits);
    typename S::I x = lanes.seeds();

    // Lanes in which hit band q decays, and the lanes whose every band decays or
    // has no level: their bands stay as they are for the rest of the call.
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
        unsigned rising = 0;
        for (int l = 0; l < k; ++l)
        {
            const unsigned bit = 1u << l;
            if (settled & bit)
                continue;
            const Job& j = jobs[l];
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
            gs = S::blend (glides, gs, S::add (gs, S::mul (S::sub (gT, gs), gk)));
            S::store (res + i * L, S::mul (S::mul (sum, gs), sp));
        }
        lanes.add (res, a0, len, strikeFrom);
    }
    envelopes.save (jobs, k);
    filters.save();
}

// How many voices the next group takes: S::L while more than a narrow register's
// lanes are left, then all that are left in one narrow group. The lanes are
// independent, so the grouping changes no bit.
template <class S, class N>
inline int groupSize (int left)
{
    if (left > N::L)
        return left < S::L ? left : S::L;
    return left;
}

template <class S, class N>
void strikeNoise (const rwk::StrikeNoiseJob* jobs, int count, int n, double nDs,
                  const rwk::BandFilters& bands)
{
#ifdef __AVX2__
    // A few voices: each with its bands side by side. Many: a voice to a lane,
    // where every lane carries a band's whole arithmetic. (SSE2's two lanes gain
    // nothing from the bands side by side.)
    if (count <= 3)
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

// ---------------------------------------------------------------------------
// Late noise.

inline int lateFrom (const rwk::LateNoiseJob& j, int a0)
{
    return j.i0 > a0 ? j.i0 - a0 : 0;
}

// HITS has bit h set where hit h has a level in some lane: a hit whose every
// level is 0 adds nothing to any band's sum and stays 0, so its levels are left
// out of the registers and of the arithmetic.
template <class S, unsigned HITS>
void lateNoiseGroup (const rwk::LateNoiseJob* jobs, int k, int n, const rwk::BandFilters& bands)
{
    using V = typename S::V;
    using M = typename S::M;
    constexpr int L = S::L;
    using Job = rwk::LateNoiseJob;
    const VoiceLanes<S, Job> lanes { jobs, k };
    LaneFilters<S, Job> filters (bands, lanes);

    // A level of 0 adds nothing to its band's sum (0 + 0 and e + 0 are what
    // skipping it gives) and stays 0 when it decays, so every level is taken.
    V level[2][NB], fall[2][NB];
    for (int h = 0; h < 2; ++h)
        for (int b = 0; b < NB; ++b)
        {
            if (! ((HITS >> h) & 1u))
                continue;
            const int q = h * NB + b;
            level[h][b] = lanes.get ([=] (const Job& j) { return j.lE[q]; }, 0.0);
            fall[h][b] = lanes.get ([=] (const Job& j) { return j.lD[q]; }, 0.0);
        }
    // An idle lane starts after the piece.
    const V start = lanes.get ([] (const Job& j) { return static_cast<double> (j.i0); }, n);
    const V t0 = lanes.get ([] (const Job& j) { return j.t0; }, 0.0);
    const V mx = lanes.get ([] (const Job& j) { return j.mx; }, 1.0);
    V gl = lanes.get ([] (const Job& j) { return j.g; }, 1.0);
    const V gT = lanes.get ([] (const Job& j) { return j.gT; }, 1.0);
    const V gk = lanes.get ([] (const Job& j) { return j.gk; }, 0.0);
    unsigned glideBits = 0;
    int first = n, fadeEnd = 0;
    for (int l = 0; l < k; ++l)
    {
        glideBits |= (jobs[l].gk != 0.0 ? 1u : 0u) << l;
        first = jobs[l].i0 < first ? jobs[l].i0 : first;
        const double end = jobs[l].i0 + (jobs[l].mx - jobs[l].t0);
        fadeEnd = end > fadeEnd ? static_cast<int> (end < n ? end : n) : fadeEnd;
    }
    const M glides = S::maskOf (glideBits);
    const unsigned all = (1u << k) - 1u;
    typename S::I x = lanes.seeds();

    const V zero = S::set1 (0.0);
    const V skip = S::set1 (-0.0);
    const V one = S::set1 (1.0);
    const V floor = S::set1 (LATE_FLOOR);

    alignas (64) double res[NOISE_STRETCH * L];
    for (int a0 = first; a0 < n; a0 += NOISE_STRETCH)
    {
        const int len = n - a0 < NOISE_STRETCH ? n - a0 : NOISE_STRETCH;
        for (int ii = 0; ii < len; ++ii)
        {
            const int i = a0 + ii;
            const V at = S::set1 (static_cast<double> (i));
            const M run = S::notLess (at, start);
            const V t = S::add (t0, S::sub (at, start));
            V xf = one;
            if (i < fadeEnd)
            {
                alignas (64) double tl[L], ml[L], fl[L];
                S::store (tl, t);
                S::store (ml, mx);
                for (int l = 0; l < L; ++l)
                    fl[l] = l < k && tl[l] >= 0.0 && tl[l] < ml[l] ? 0.5 - 0.5 * jobs[l].fade[i] : 1.0;
                xf = S::load (fl);
            }
            // Levels are held during the fade-in and decay after it.
            const M decays = S::both (run, S::notLess (t, mx));
            const bool steady = S::bits (decays) == all;

            V sum = zero;
            for (int b = 0; b < NB; ++b)
            {
                // A level is never -0.0 (products of non-negative numbers), so
                // with one hit 0 + level is the level itself.
                V e;
                if constexpr (HITS == 3u)
                    e = S::add (S::add (zero, level[0][b]), level[1][b]);
                else
                    e = level[HITS == 1u ? 0 : 1][b];
                for (int h = 0; h < 2; ++h)
                {
                    if (! ((HITS >> h) & 1u))
                        continue;
                    const V d = S::mul (level[h][b], fall[h][b]);
                    level[h][b] = steady ? d : S::blend (decays, level[h][b], d);
                }
                const M on = S::both (run, S::notLess (e, floor));
                const unsigned onBits = S::bits (on);
                if (onBits == 0)
                    continue;   // sum + -0.0 is sum
                const auto drawn = S::istep (x);
                if (onBits == all)
                {
                    x = drawn;
                    sum = S::add (sum, S::mul (filters.template run<false> (b, S::drawOf (x), S::maskOf (0)), e));
                }
                else
                {
                    x = S::iblend (on, x, drawn);
                    const V u2 = filters.template run<true> (b, S::drawOf (x), on);
                    sum = S::add (sum, S::blend (on, skip, S::mul (u2, e)));
                }
            }
            gl = S::blend (S::both (run, glides), gl, S::add (gl, S::mul (S::sub (gT, gl), gk)));
            S::store (res + ii * L, S::mul (S::mul (sum, xf), gl));
        }
        lanes.add (res, a0, len, lateFrom);
    }

    for (int h = 0; h < 2; ++h)
        for (int b = 0; b < NB; ++b)
        {
            if (! ((HITS >> h) & 1u))
                continue;
            const int q = h * NB + b;
            lanes.put (level[h][b], [=] (const Job& j) -> double& { return j.lE[q]; });
        }
    filters.save();
}

// The voices' hits that have a level, as lateNoiseGroup's HITS.
inline unsigned lateHits (const rwk::LateNoiseJob* jobs, int k)
{
    unsigned hits = 0;
    for (int l = 0; l < k; ++l)
        for (int h = 0; h < 2; ++h)
            for (int b = 0; b < NB; ++b)
                hits |= (jobs[l].lE[h * NB + b] != 0.0 ? 1u : 0u) << h;
    return hits;
}

template <class S>
void lateNoiseOfHits (const rwk::LateNoiseJob* jobs, int k, int n, const rwk::BandFilters& bands)
{
    const unsigned hits = lateHits (jobs, k);
    if (hits == 1u)
        lateNoiseGroup<S, 1u> (jobs, k, n, bands);
    else if (hits == 2u)
        lateNoiseGroup<S, 2u> (jobs, k, n, bands);
    else
        lateNoiseGroup<S, 3u> (jobs, k, n, bands);
}

#ifdef __AVX2__
// Up to how many voices left over after the full groups run with their bands side
// by side, their filter steps taken in turn. Measured on the late noise alone: three
// voices so take 0.86 of a four-lane group's time with AVX-512 (a four-lane group
// there costs about what an eight-lane one does); with AVX2, two voices take 0.76 of
// a group's, and three, whose filter states no longer fit its sixteen registers, more.
template <class S>
constexpr int FEW_BY_BANDS = S::L >= 8 ? 3 : 2;
#endif

// The voices in groups, in the order given.
template <class S, class N>
void lateNoiseInOrder (const rwk::LateNoiseJob* jobs, int count, int n, const rwk::BandFilters& bands)
{
    for (int v = 0; v < count;)
    {
        const int k = groupSize<S, N> (count - v);
#ifdef __AVX2__
        // A few voices left over: each with its bands side by side, where a group
        // runs six registers of bands whatever number of its lanes is used. They
        // take one call, their filter steps in turn.
        static_assert (FEW_BY_BANDS<S> <= bands::MOST_BAND_VOICES);
        if (k <= FEW_BY_BANDS<S>)
        {
            bands::lateNoiseBands<S> (jobs + v, k, n, bands);
            v += k;
            continue;
        }
#endif
        if (k > N::L)
            lateNoiseOfHits<S> (jobs + v, k, n, bands);
        else
            lateNoiseOfHits<N> (jobs + v, k, n, bands);
        v += k;
    }
}

// How many of a voice's bands are at or above the floor as its piece starts.
inline int bandsAbove (const rwk::LateNoiseJob& j)
{
    int on = 0;
    for (int b = 0; b < NB; ++b)
        on += (0.0 + j.lE[b]) + j.lE[NB + b] >= LATE_FLOOR ? 1 : 0;
    return on;
}

// Most voices a piece has (the engine's voices).
constexpr int MOST_VOICES = 16;

template <class S, class N>
void lateNoise (const rwk::LateNoiseJob* given, int count, int n, const rwk::BandFilters& bands)
{
    // A group skips a band only where it is under the floor in every lane, so the
    // voices with fewer bands above it go first and share the groups. Each lane
    // draws from its own voice's state and writes only its own voice's values:
    // which lane a voice takes changes no bit.
    rwk::LateNoiseJob jobs[MOST_VOICES];
    if (count > MOST_VOICES)
        return lateNoiseInOrder<S, N> (given, count, n, bands);
    int on[MOST_VOICES];
    for (int v = 0; v < count; ++v)
    {
        const int b = bandsAbove (given[v]);
        int w = v;
        for (; w > 0 && on[w - 1] > b; --w)
        {
            on[w] = on[w - 1];
            jobs[w] = jobs[w - 1];
        }
        on[w] = b;
        jobs[w] = given[v];
    }
    lateNoiseInOrder<S, N> (jobs, count, n, bands);
}

// S's modes and noises, with the last few voices' noises in N's narrower
// registers (N is S where there is no narrower set).
template <class S, class N = S>
constexpr rwk::Kernels kernelSet (rwk::KernelWidth width, const char* name)
{
    return { width,
             name,
             { modes<S, Weight::none>, modes<S, Weight::constant>, modes<S, Weight::perSample>,
               modes<S, Weight::shaped>, modes<S, Weight::faded>, modes<S, Weight::scaled> },
             strikeNoise<S, N>,
             lateNoise<S, N>,
             S::mix };
}
} // namespace
