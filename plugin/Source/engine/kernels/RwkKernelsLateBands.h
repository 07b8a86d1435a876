#pragma once

// The late noise of up to three voices, each with its six bands side by side
// (RwkKernelsBandDraws.h), in the order RwkKernelsLateSteps.h gives. A band draws
// only at the samples where its level is at or above the floor, so a stretch
// first runs the levels and finds which bands draw, then makes its draws at once
// (from the eight runs where there are many), hands each band that draws its own
// one in band order, and runs the filters on them.
// Internal linkage only: included by the files compiled for AVX2 and for AVX-512.

#include "RwkKernels.h"
#include "RwkKernelsBandDraws.h"
#include "RwkKernelsLateSteps.h"

namespace
{
namespace bands
{
// For every set of bands that draw at a sample (bit b for band b), where each
// band's draw stands among the sample's draws.
struct DrawRanks
{
    alignas (32) int32_t r[64][8];
};

constexpr DrawRanks RANKS = []
{
    DrawRanks t {};
    for (int m = 0; m < 64; ++m)
    {
        int k = 0;
        for (int b = 0; b < NB; ++b)
        {
            t.r[m][b] = k;
            k += (m >> b) & 1;
        }
    }
    return t;
}();

// Fewer draws than this in a stretch are made one after the other.
constexpr int DRAWS_AHEAD = 48;

// The voice of the kernel below: its levels, filter states and draws, a stretch
// at a time, with HITS as HitLevels has it.
template <class S, unsigned HITS>
struct LateBandVoice
{
    using V = typename S::V;
    static constexpr int L = S::L;
    static constexpr int P = BandCoefficients<S>::P;
    static constexpr int W = BandCoefficients<S>::W;
    static_assert (W == 8, "a sample's draws are handed out eight lanes at a time");

    using Levels = HitLevels<S, HITS>;

    const rwk::LateNoiseJob* j;
    V level[P][2], fall[P][2];
    V z[P][4];
    double gl;
    uint32_t x;
    int a0, len;   // the stretch, from the voice's first sample of late noise

    alignas (64) double env[STRETCH * W];
    alignas (64) double term[STRETCH * W];
    double fade[STRETCH];
    unsigned drawing[STRETCH];
    alignas (32) uint32_t d[DRAWS_ROOM];
    alignas (32) uint32_t lanes[STRETCH * W];

    void load (const rwk::LateNoiseJob& job)
    {
        j = &job;
        alignas (64) double lv[2][W] = {}, fl[2][W] = {};
        for (int h = 0; h < 2; ++h)
            for (int b = 0; b < NB; ++b)
            {
                lv[h][b] = job.lE[h * NB + b];
                fl[h][b] = job.lD[h * NB + b];
            }
        for (int p = 0; p < P; ++p)
            for (int h = 0; h < 2; ++h)
            {
                level[p][h] = S::load (lv[h] + p * L);
                fall[p][h] = S::load (fl[h] + p * L);
            }
        loadBandStates<S> (job.z, z);
        for (uint32_t& draw : d)
            draw = 0u;
        gl = job.g;
        x = job.seed;
    }

    // Stretch number s of the voice's late noise over a piece of n samples; false
    // once the voice's late noise is past the piece.
    bool at (int s, int n)
    {
        a0 = j->i0 + s * STRETCH;
        len = a0 >= n ? 0 : (n - a0 < STRETCH ? n - a0 : STRETCH);
        return len > 0;
    }

    // The stretch's levels and fades, and which bands draw at each sample; returns
    // how many draws the stretch takes. The levels and the job's numbers are held
    // in locals: a store of a double could otherwise be their change, and they
    // would be read again at every sample.
    int levelsAndFades()
    {
        const V floor = S::set1 (LATE_FLOOR);
        const double t0 = j->t0, mx = j->mx, i0 = static_cast<double> (j->i0);
        const double* const fadeIn = j->fade;
        V lv[P][2], fl[P][2];
        for (int p = 0; p < P; ++p)
            for (int h = 0; h < 2; ++h)
            {
                lv[p][h] = level[p][h];
                fl[p][h] = fall[p][h];
            }
        int draws = 0;
        for (int ii = 0; ii < len; ++ii)
        {
            const int i = a0 + ii;
            const double t = t0 + (static_cast<double> (i) - i0);
            const bool decays = ! (t < mx);
            unsigned on = 0;
            for (int p = 0; p < P; ++p)
            {
                const V e = Levels::sum (lv[p]);
                if (decays)
                    Levels::decay (lv[p], fl[p], S::maskOf (0), true);
                on |= S::bits (S::notLess (e, floor)) << (p * L);
                S::store (env + ii * W + p * L, e);
            }
            on &= (1u << NB) - 1u;
            drawing[ii] = on;
            draws += __builtin_popcount (on);
            fade[ii] = fadeWeight (t, mx, fadeIn, i);
        }
        for (int p = 0; p < P; ++p)
            for (int h = 0; h < 2; ++h)
                level[p][h] = lv[p][h];
        return draws;
    }

    // The stretch's draws, each band that draws handed its own in band order.
    void handOutDraws (int draws)
    {
        if (draws == 0)
            return;
        if (draws >= DRAWS_AHEAD)
            drawStretch (x, d);
        else
            drawSerial (x, d, draws);
        x = d[draws - 1];
        int next = 0;
        for (int ii = 0; ii < len; ++ii)
        {
            const __m256i got = _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (d + next));
            const __m256i rank = _mm256_load_si256 (reinterpret_cast<const __m256i*> (RANKS.r[drawing[ii]]));
            _mm256_store_si256 (reinterpret_cast<__m256i*> (lanes + ii * W), _mm256_permutevar8x32_epi32 (got, rank));
            next += __builtin_popcount (drawing[ii]);
        }
    }

    // Sample ii's step of register p of bands, its filter states zz held by the caller.
    void filter (const BandCoefficients<S>& k, int p, int ii, V (&zz)[4])
    {
        constexpr unsigned FULL = (1u << L) - 1u;
        const unsigned used = p * L + L <= NB ? FULL : (1u << (NB - p * L)) - 1u;
        const unsigned on = (drawing[ii] >> (p * L)) & FULL;
        double* tp = term + ii * W + p * L;
        if (on == 0)
        {
            S::store (tp, S::set1 (-0.0));
            return;
        }
        const V e = S::load (env + ii * W + p * L);
        const V s = S::drawOf (S::iload (lanes + ii * W + p * L));
        V next[4];
        const V u2 = biquadPair<S> (k.pair[p], zz, s, next);
        const V pr = S::mul (S::mul (u2, k.gain[p]), e);
        if (on == used)
        {
            takeStep<S, false> (zz, next, S::maskOf (on));
            S::store (tp, pr);
        }
        else
        {
            const auto mask = S::maskOf (on);
            takeStep<S, true> (zz, next, mask);
            S::store (tp, S::blend (mask, S::set1 (-0.0), pr));
        }
    }

    // The stretch's sums in band order, into the voice's samples; nothing for a
    // voice whose late noise is past the piece (its stretch starts beyond the samples).
    void sums()
    {
        if (len == 0)
            return;
        double* out = j->out + a0;
        const double gT = j->gT, gk = j->gk;
        const bool glides = gk != 0.0;
        double g = gl;
        for (int ii = 0; ii < len; ++ii)
        {
            const double sum = bandSum (term + ii * W);
            if (glides)
                g = glide<Scalar> (g, gT, gk);
            out[ii] += (sum * fade[ii]) * g;
        }
        gl = g;
    }

    void save() const
    {
        alignas (64) double lv[2][W];
        for (int p = 0; p < P; ++p)
            for (int h = 0; h < 2; ++h)
                S::store (lv[h] + p * L, level[p][h]);
        for (int h = 0; h < 2; ++h)
            if (Levels::has (h))
                for (int b = 0; b < NB; ++b)
                    j->lE[h * NB + b] = lv[h][b];
        saveBandStates<S> (z, j->z);
    }
};

// VOICES voices' late noise, each with its bands side by side. A voice's filter
// steps wait on each other, a sample after another (an addition, a product and an
// addition long); different voices' do not, so a sample's steps of every voice are
// taken in turn, each voice's states in its own registers. (The count of jobs,
// VOICES, is given again as a late-noise kernel's group is.)
template <class S, unsigned HITS, int VOICES>
void lateNoiseBands (const rwk::LateNoiseJob* jobs, int, int n, const rwk::BandFilters& filters)
{
    using Voice = LateBandVoice<S, HITS>;
    using V = typename S::V;
    const BandCoefficients<S> k (filters);
    Voice vc[VOICES];
#pragma GCC unroll 4
    for (int v = 0; v < VOICES; ++v)
        vc[v].load (jobs[v]);

    for (int s = 0;; ++s)
    {
        bool any = false, even = true;
#pragma GCC unroll 4
        for (int v = 0; v < VOICES; ++v)
        {
            if (vc[v].at (s, n))
            {
                any = true;
                vc[v].handOutDraws (vc[v].levelsAndFades());
            }
            even = even && vc[v].len == vc[0].len;
        }
        if (! any)
            break;
        for (int p = 0; p < Voice::P; ++p)
        {
            V zz[VOICES][4];
#pragma GCC unroll 4
            for (int v = 0; v < VOICES; ++v)
                for (int m = 0; m < 4; ++m)
                    zz[v][m] = vc[v].z[p][m];
            if (even)
            {
                for (int ii = 0; ii < vc[0].len; ++ii)
#pragma GCC unroll 4
                    for (int v = 0; v < VOICES; ++v)
                        vc[v].filter (k, p, ii, zz[v]);
            }
            else
            {
#pragma GCC unroll 4
                for (int v = 0; v < VOICES; ++v)
                    for (int ii = 0; ii < vc[v].len; ++ii)
                        vc[v].filter (k, p, ii, zz[v]);
            }
#pragma GCC unroll 4
            for (int v = 0; v < VOICES; ++v)
                for (int m = 0; m < 4; ++m)
                    vc[v].z[p][m] = zz[v][m];
        }
#pragma GCC unroll 4
        for (int v = 0; v < VOICES; ++v)
            vc[v].sums();
    }
#pragma GCC unroll 4
    for (int v = 0; v < VOICES; ++v)
        vc[v].save();
}

// Most voices lateNoiseBands takes at once.
constexpr int MOST_BAND_VOICES = 3;
} // namespace bands
} // namespace
