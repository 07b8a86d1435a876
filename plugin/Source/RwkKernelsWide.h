#pragma once

// The kernels of the wide registers, written once over a set of lane operations
// S (S::L doubles per register; RwkKernelsAvx2.cpp and RwkKernelsAvx512.cpp
// each define theirs and include this file). Everything here has internal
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

#include <cmath>
#include <cstdint>
#include <utility>

namespace
{
using rwk::ModeJob;
using rwk::Weight;

constexpr double PI = 3.141592653589793;
constexpr int NB = 6;
constexpr double LATE_FLOOR = 1e-7;
constexpr int ENV_STRETCH = 64;   // samples of strike-noise envelope computed ahead

// ---------------------------------------------------------------------------
// The generator: 32-bit xorshift (13, 17, 5). Every step is linear over the
// bits, so six steps at once are the exclusive or of six steps applied to each
// byte on its own: four table look-ups instead of a chain of eighteen
// operations, which takes the generator off the loop's critical path.

constexpr uint32_t step (uint32_t x)
{
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

struct SixSteps
{
    uint32_t t[4][256];
};

constexpr SixSteps makeSixSteps()
{
    SixSteps s {};
    for (int p = 0; p < 4; ++p)
        for (uint32_t v = 0; v < 256; ++v)
        {
            uint32_t x = v << (8 * p);
            for (int k = 0; k < NB; ++k)
                x = step (x);
            s.t[p][v] = x;
        }
    return s;
}

constexpr SixSteps SIX_STEPS = makeSixSteps();

inline uint32_t sixSteps (uint32_t x)
{
    return SIX_STEPS.t[0][x & 255u] ^ SIX_STEPS.t[1][(x >> 8) & 255u]
         ^ SIX_STEPS.t[2][(x >> 16) & 255u] ^ SIX_STEPS.t[3][x >> 24];
}

static_assert (step (step (step (step (step (step (0x12345678u)))))) == (SIX_STEPS.t[0][0x78] ^ SIX_STEPS.t[1][0x56] ^ SIX_STEPS.t[2][0x34] ^ SIX_STEPS.t[3][0x12]));

// The six draws of one sample, in band order, from the generator's state x;
// returns the state after them. The draws stay in registers: a vector load of
// values just stored one by one would wait for the stores.
inline uint32_t sixDraws (uint32_t x, uint32_t (&d)[8])
{
    uint32_t y = x;
    for (int b = 0; b < NB; ++b)
    {
        y = step (y);
        d[b] = y;
    }
    d[6] = d[7] = 0;
    return sixSteps (x);
}

// The draws of the bands whose bit is set, in band order; the other bands' slots
// hold a value that is not used.
inline uint32_t someDraws (uint32_t x, unsigned bits, uint32_t (&d)[8])
{
    for (int b = 0; b < NB; ++b)
    {
        if ((bits >> b) & 1u)
            x = step (x);
        d[b] = x;
    }
    d[6] = d[7] = 0;
    return x;
}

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
        if constexpr (W == Weight::perSample)
        {
            w1 = S::load (j.shape + i);
            w2 = S::load (j.gain + i);
        }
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
// Noise bands: bands side by side, S::L per register.

template <class S>
struct Bands
{
    static constexpr int L = S::L;
    static constexpr int NR = (NB + L - 1) / L;   // registers for six bands
    static constexpr int LANES = NR * L;
    using V = typename S::V;

    // Per-band values (one per band, b at b * stride), the idle lanes at zero.
    static void load (V (&r)[NR], const double* p, int stride, double sign = 1.0)
    {
        alignas (64) double a[LANES] = {};
        for (int b = 0; b < NB; ++b)
            a[b] = sign * p[b * stride];
        for (int k = 0; k < NR; ++k)
            r[k] = S::load (a + k * L);
    }

    static void store (double* p, int stride, const V (&r)[NR])
    {
        alignas (64) double a[LANES];
        for (int k = 0; k < NR; ++k)
            S::store (a + k * L, r[k]);
        for (int b = 0; b < NB; ++b)
            p[b * stride] = a[b];
    }

    // The sample's sum: 0 plus each band's term in band order.
    static double sum (const V (&t)[NR])
    {
        alignas (64) double a[LANES];
        for (int k = 0; k < NR; ++k)
            S::store (a + k * L, t[k]);
        double s = 0.0;
        for (int b = 0; b < NB; ++b)
            s = s + a[b];
        return s;
    }
};

// The two band-pass biquads of every band at once, with the bands' coefficients.
template <class S>
struct BandFilter
{
    using B = Bands<S>;
    using V = typename S::V;
    static constexpr int NR = B::NR;

    V c0[NR], c2[NR], nc3[NR], c4[NR], gain[NR];
    V z0[NR], z1[NR], z2[NR], z3[NR];
    double* z;

    BandFilter (const rwk::BandFilters& bands, double* states) : z (states)
    {
        B::load (c0, bands.nbC + 0, 5);
        B::load (c2, bands.nbC + 2, 5);
        B::load (nc3, bands.nbC + 3, 5, -1.0);   // the negation is exact
        B::load (c4, bands.nbC + 4, 5);
        B::load (gain, bands.nbG, 1);
        B::load (z0, z + 0, 4);
        B::load (z1, z + 1, 4);
        B::load (z2, z + 2, 4);
        B::load (z3, z + 3, 4);
    }

    void save() const
    {
        B::store (z + 0, 4, z0);
        B::store (z + 1, 4, z1);
        B::store (z + 2, 4, z2);
        B::store (z + 3, 4, z3);
    }

    // One step of register k's bands on their white noise wn: u2 of each band,
    // weighted by its gain (u2 * nbG[b]).
    V run (int k, V wn)
    {
        const V u = S::add (S::mul (c0[k], wn), z0[k]);
        z0[k] = S::add (S::mul (nc3[k], u), z1[k]);
        z1[k] = S::sub (S::mul (c2[k], wn), S::mul (c4[k], u));
        const V u2 = S::add (S::mul (c0[k], u), z2[k]);
        z2[k] = S::add (S::mul (nc3[k], u2), z3[k]);
        z3[k] = S::sub (S::mul (c2[k], u), S::mul (c4[k], u2));
        return S::mul (u2, gain[k]);
    }

    // The same step where only the bands of the mask run; the others keep
    // their states.
    V runMasked (int k, V wn, typename S::M on)
    {
        const V a0 = z0[k], a1 = z1[k], a2 = z2[k], a3 = z3[k];
        const V t = run (k, wn);
        z0[k] = S::blend (on, a0, z0[k]);
        z1[k] = S::blend (on, a1, z1[k]);
        z2[k] = S::blend (on, a2, z2[k]);
        z3[k] = S::blend (on, a3, z3[k]);
        return t;
    }
};

// The strike noise's envelopes of ENV_STRETCH samples or fewer, band b of sample
// i at env[i * LANES + b].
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

// The scalar reading, for stretches in which a band rises.
template <int LANES>
void envelopesOneByOne (const rwk::StrikeNoiseJob& j, double tA, int len, double* ne, double* nTe,
                        double* env)
{
    for (int i = 0; i < len; ++i)
    {
        const double t = tA + i;
        for (int b = 0; b < NB; ++b)
        {
            double e = 0.0;
            for (int k = 0; k < 2; ++k)
            {
                const int q = k * NB + b;
                if (j.nPk[q] == 0.0 || t < j.nT0[q])
                    continue;
                if (t < j.nT0[q] + j.nRise[q])
                {
                    const double at = 0.5 - 0.5 * std::cos (PI * (t - j.nT0[q]) / j.nRise[q]);
                    ne[q] = j.nPk[q] * at;
                    nTe[q] = j.nTl[q] * at;
                }
                else
                {
                    ne[q] = ne[q] * j.nD[q];
                    nTe[q] = nTe[q] * j.nDs;
                }
                e = e + (ne[q] + nTe[q]);
            }
            env[i * LANES + b] = e;
        }
    }
}

// Every band of the stretch off or decaying: the envelopes side by side.
template <class S>
void envelopesSideBySide (const rwk::StrikeNoiseJob& j, const Slot* slot, int len, double* ne,
                          double* nTe, double* env)
{
    using B = Bands<S>;
    using V = typename S::V;
    constexpr int NR = B::NR;
    V fast[2][NR], tail[2][NR], fd[2][NR], on[2][NR];
    for (int k = 0; k < 2; ++k)
    {
        B::load (fast[k], ne + k * NB, 1);
        B::load (tail[k], nTe + k * NB, 1);
        B::load (fd[k], j.nD + k * NB, 1);
        double o[NB];
        for (int b = 0; b < NB; ++b)
            o[b] = slot[k * NB + b] == Slot::decay ? 1.0 : 0.0;
        B::load (on[k], o, 1);
    }
    const V ds = S::set1 (j.nDs);
    const V zero = S::set1 (0.0);
    const V skip = S::set1 (-0.0);
    const V one = S::set1 (1.0);

    typename S::M run[2][NR];
    for (int k = 0; k < 2; ++k)
        for (int r = 0; r < NR; ++r)
            run[k][r] = S::notLess (on[k][r], one);

    for (int i = 0; i < len; ++i)
        for (int r = 0; r < NR; ++r)
        {
            V e = zero;
            for (int k = 0; k < 2; ++k)
            {
                fast[k][r] = S::blend (run[k][r], fast[k][r], S::mul (fast[k][r], fd[k][r]));
                tail[k][r] = S::blend (run[k][r], tail[k][r], S::mul (tail[k][r], ds));
                e = S::add (e, S::blend (run[k][r], skip, S::add (fast[k][r], tail[k][r])));
            }
            S::store (env + i * B::LANES + r * S::L, e);
        }

    for (int k = 0; k < 2; ++k)
    {
        B::store (ne + k * NB, 1, fast[k]);
        B::store (nTe + k * NB, 1, tail[k]);
    }
}

template <class S>
void strikeNoise (const rwk::StrikeNoiseJob& j)
{
    using B = Bands<S>;
    using V = typename S::V;
    constexpr int NR = B::NR;

    BandFilter<S> filter (j.bands, j.z);
    double ne[2 * NB], nTe[2 * NB];
    for (int q = 0; q < 2 * NB; ++q)
    {
        ne[q] = j.ne[q];
        nTe[q] = j.nTe[q];
    }
    uint32_t x = *j.seed;
    double gs = j.g;
    alignas (64) double env[ENV_STRETCH * B::LANES];

    for (int a = 0; a < j.n; a += ENV_STRETCH)
    {
        const int len = j.n - a < ENV_STRETCH ? j.n - a : ENV_STRETCH;
        const double tA = j.pos + a;
        const double tB = j.pos + (a + len - 1);
        Slot slot[2 * NB];
        bool rises = false;
        for (int q = 0; q < 2 * NB; ++q)
        {
            slot[q] = slotIn (j, q, tA, tB);
            rises = rises || slot[q] == Slot::rise;
        }
        if (rises)
            envelopesOneByOne<B::LANES> (j, tA, len, ne, nTe, env);
        else
            envelopesSideBySide<S> (j, slot, len, ne, nTe, env);

        for (int i = 0; i < len; ++i)
        {
            uint32_t d[8];
            x = sixDraws (x, d);
            V t[NR];
            for (int r = 0; r < NR; ++r)
                t[r] = S::mul (filter.run (r, S::noise (d, r)), S::load (env + i * B::LANES + r * S::L));
            const double sum = B::sum (t);
            if (j.gk != 0.0)
                gs = gs + (j.gT - gs) * j.gk;
            j.out[a + i] += sum * gs * j.sp;
        }
    }

    for (int q = 0; q < 2 * NB; ++q)
    {
        j.ne[q] = ne[q];
        j.nTe[q] = nTe[q];
    }
    filter.save();
    *j.seed = x;
}

// The late noise of up to S::L voices side by side, a voice to a lane: each lane
// draws from its own state, runs its own bands' filters and adds into its own
// samples, in the order its voice alone would.
template <class S>
void lateNoiseGroup (const rwk::LateNoiseJob* jobs, int k, int n, const rwk::BandFilters& bands)
{
    using V = typename S::V;
    using M = typename S::M;
    constexpr int L = S::L;

    alignas (64) double a[L];
    auto lanes = [&] (auto value, double idle) {
        for (int l = 0; l < L; ++l)
            a[l] = l < k ? value (jobs[l]) : idle;
        return S::load (a);
    };

    V level[2][NB], fall[2][NB], z[NB][4];
    for (int b = 0; b < NB; ++b)
    {
        for (int h = 0; h < 2; ++h)
        {
            level[h][b] = lanes ([=] (const rwk::LateNoiseJob& j) { return j.lE[h * NB + b]; }, 0.0);
            fall[h][b] = lanes ([=] (const rwk::LateNoiseJob& j) { return j.lD[h * NB + b]; }, 0.0);
        }
        for (int m = 0; m < 4; ++m)
            z[b][m] = lanes ([=] (const rwk::LateNoiseJob& j) { return j.z[b * 4 + m]; }, 0.0);
    }
    // An idle lane starts after the piece.
    const V start = lanes ([] (const rwk::LateNoiseJob& j) { return static_cast<double> (j.i0); }, n);
    const V t0 = lanes ([] (const rwk::LateNoiseJob& j) { return j.t0; }, 0.0);
    const V mx = lanes ([] (const rwk::LateNoiseJob& j) { return j.mx; }, 1.0);
    V gl = lanes ([] (const rwk::LateNoiseJob& j) { return j.g; }, 1.0);
    const V gT = lanes ([] (const rwk::LateNoiseJob& j) { return j.gT; }, 1.0);
    const V gk = lanes ([] (const rwk::LateNoiseJob& j) { return j.gk; }, 0.0);
    unsigned glideBits = 0;
    uint32_t seeds[L] = {};
    int first = n, fadeEnd = 0;
    for (int l = 0; l < k; ++l)
    {
        glideBits |= (jobs[l].gk != 0.0 ? 1u : 0u) << l;
        seeds[l] = jobs[l].seed;
        first = jobs[l].i0 < first ? jobs[l].i0 : first;
        const double end = jobs[l].i0 + (jobs[l].mx - jobs[l].t0);
        fadeEnd = end > fadeEnd ? static_cast<int> (end < n ? end : n) : fadeEnd;
    }
    const M glides = S::maskOf (glideBits);
    const unsigned all = (1u << k) - 1u;
    typename S::I x = S::iload (seeds);

    V c0[NB], c2[NB], nc3[NB], c4[NB], gain[NB];
    for (int b = 0; b < NB; ++b)
    {
        c0[b] = S::set1 (bands.nbC[b * 5 + 0]);
        c2[b] = S::set1 (bands.nbC[b * 5 + 2]);
        nc3[b] = S::set1 (-bands.nbC[b * 5 + 3]);
        c4[b] = S::set1 (bands.nbC[b * 5 + 4]);
        gain[b] = S::set1 (bands.nbG[b]);
    }
    const V zero = S::set1 (0.0);
    const V skip = S::set1 (-0.0);
    const V one = S::set1 (1.0);
    const V floor = S::set1 (LATE_FLOOR);

    constexpr int STRETCH = 64;
    alignas (64) double res[STRETCH * L];
    for (int a0 = first; a0 < n; a0 += STRETCH)
    {
        const int len = n - a0 < STRETCH ? n - a0 : STRETCH;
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
                    fl[l] = tl[l] < ml[l] ? 0.5 - 0.5 * std::cos (PI * tl[l] / ml[l]) : 1.0;
                xf = S::load (fl);
            }
            // Levels are held during the fade-in and decay after it.
            const M decays = S::both (run, S::notLess (t, mx));
            const bool steady = S::bits (decays) == all;

            V sum = zero;
            for (int b = 0; b < NB; ++b)
            {
                const V e = S::add (S::add (zero, level[0][b]), level[1][b]);
                for (int h = 0; h < 2; ++h)
                {
                    const V d = S::mul (level[h][b], fall[h][b]);
                    level[h][b] = steady ? d : S::blend (decays, level[h][b], d);
                }
                const M on = S::both (run, S::notLess (e, floor));
                const unsigned onBits = S::bits (on);
                if (onBits == 0)
                    continue;
                const auto drawn = S::istep (x);
                x = onBits == all ? drawn : S::iblend (on, x, drawn);
                const V wn = S::noiseOf (x);

                const V u = S::add (S::mul (c0[b], wn), z[b][0]);
                const V z0 = S::add (S::mul (nc3[b], u), z[b][1]);
                const V z1 = S::sub (S::mul (c2[b], wn), S::mul (c4[b], u));
                const V u2 = S::add (S::mul (c0[b], u), z[b][2]);
                const V z2 = S::add (S::mul (nc3[b], u2), z[b][3]);
                const V z3 = S::sub (S::mul (c2[b], u), S::mul (c4[b], u2));
                const V term = S::mul (S::mul (u2, gain[b]), e);
                if (onBits == all)
                {
                    z[b][0] = z0;
                    z[b][1] = z1;
                    z[b][2] = z2;
                    z[b][3] = z3;
                    sum = S::add (sum, term);
                }
                else
                {
                    z[b][0] = S::blend (on, z[b][0], z0);
                    z[b][1] = S::blend (on, z[b][1], z1);
                    z[b][2] = S::blend (on, z[b][2], z2);
                    z[b][3] = S::blend (on, z[b][3], z3);
                    sum = S::add (sum, S::blend (on, skip, term));
                }
            }
            gl = S::blend (S::both (run, glides), gl, S::add (gl, S::mul (S::sub (gT, gl), gk)));
            S::store (res + ii * L, S::mul (S::mul (sum, xf), gl));
        }
        for (int l = 0; l < k; ++l)
        {
            double* out = jobs[l].out;
            const int from = jobs[l].i0 > a0 ? jobs[l].i0 - a0 : 0;
            for (int ii = from; ii < len; ++ii)
                out[a0 + ii] += res[ii * L + l];
        }
    }

    alignas (64) double back[L];
    auto store = [&] (V value, auto place) {
        S::store (back, value);
        for (int l = 0; l < k; ++l)
            place (jobs[l]) = back[l];
    };
    for (int b = 0; b < NB; ++b)
    {
        for (int h = 0; h < 2; ++h)
            store (level[h][b], [=] (const rwk::LateNoiseJob& j) -> double& { return j.lE[h * NB + b]; });
        for (int m = 0; m < 4; ++m)
            store (z[b][m], [=] (const rwk::LateNoiseJob& j) -> double& { return j.z[b * 4 + m]; });
    }
}

template <class S>
void lateNoise (const rwk::LateNoiseJob* jobs, int count, int n, const rwk::BandFilters& bands)
{
    for (int v = 0; v < count; v += S::L)
        lateNoiseGroup<S> (jobs + v, count - v < S::L ? count - v : S::L, n, bands);
}

template <class S>
constexpr rwk::Kernels kernelSet (rwk::KernelWidth width, const char* name)
{
    return { width,
             name,
             { modes<S, Weight::none>, modes<S, Weight::constant>, modes<S, Weight::perSample> },
             strikeNoise<S>,
             lateNoise<S> };
}
} // namespace
