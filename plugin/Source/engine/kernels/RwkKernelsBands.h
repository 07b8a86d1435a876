#pragma once

// One voice's noise with its six bands side by side in the registers (S::L bands
// a register, the lanes past the sixth idle at zero): its strike noise, and its
// late noise further down (of up to three voices at once, their filter steps in
// turn). A voice struck on its own, or a few left over from the full groups of
// voices, have no neighbours to share a register with, and a voice's draws are
// one serial chain of the generator: here the draws of a stretch come first, from
// eight independent runs of the generator that start where a jump ahead puts
// them, then the filters run on them, band by band in the lanes.
//
// What the scalar reading of the strike noise does, and in its order, for every value:
// - draw k of the stretch is the generator's state after k + 1 steps;
// - each band's two biquads, envelope and product (u2 * gain) * env;
// - the sample's sum 0 + p0 + p1 + ... + p5, one band at a time in band order;
// - the gain's glide, then (sum * gain) * strike level added into the sample.
//
// Internal linkage: included by the files compiled for AVX2 and for AVX-512.

#include "RwkKernels.h"
#include "RwkKernelsScalar.h"
#include "RwkKernelsSteps.h"

#include <immintrin.h>

#include <cstdint>

namespace
{
namespace bands
{
constexpr int STRETCH = 32;                    // samples whose draws are made at once
constexpr int RUNS = 8;                        // independent runs of the generator
constexpr int RUN = NB * STRETCH / RUNS;       // draws of each run
static_assert (RUN * RUNS == NB * STRETCH && RUN % 8 == 0);
static_assert (NB == 6, "a sample's sum below adds six bands");

// The generator is linear over the bits: any number of steps is the exclusive or
// of those steps applied to each four-bit digit of the state on its own.
struct Jump
{
    uint32_t t[8][16];
};

constexpr Jump makeJump (int count)
{
    Jump j {};
    for (int p = 0; p < 8; ++p)
        for (uint32_t v = 0; v < 16; ++v)
        {
            uint32_t x = v << (4 * p);
            for (int k = 0; k < count; ++k)
                x = step (x);
            j.t[p][v] = x;
        }
    return j;
}

struct Jumps
{
    Jump run[RUNS];   // run r starts r * RUN steps after the stretch's state
};

constexpr Jumps makeJumps()
{
    Jumps s {};
    for (int r = 0; r < RUNS; ++r)
        s.run[r] = makeJump (r * RUN);
    return s;
}

constexpr Jumps JUMPS = makeJumps();

inline uint32_t jump (const Jump& j, uint32_t x)
{
    uint32_t r = 0;
    for (int p = 0; p < 8; ++p)
        r ^= j.t[p][(x >> (4 * p)) & 15u];
    return r;
}

// Rows r[0..7] of eight 32-bit lanes: lane s of row k becomes lane k of row s.
inline void transpose8 (__m256i (&r)[8])
{
    __m256i t[8], u[8];
    for (int k = 0; k < 8; k += 2)
    {
        t[k] = _mm256_unpacklo_epi32 (r[k], r[k + 1]);
        t[k + 1] = _mm256_unpackhi_epi32 (r[k], r[k + 1]);
    }
    for (int k = 0; k < 8; k += 4)
    {
        u[k] = _mm256_unpacklo_epi64 (t[k], t[k + 2]);
        u[k + 1] = _mm256_unpackhi_epi64 (t[k], t[k + 2]);
        u[k + 2] = _mm256_unpacklo_epi64 (t[k + 1], t[k + 3]);
        u[k + 3] = _mm256_unpackhi_epi64 (t[k + 1], t[k + 3]);
    }
    for (int k = 0; k < 4; ++k)
    {
        r[k] = _mm256_permute2x128_si256 (u[k], u[k + 4], 0x20);
        r[k + 4] = _mm256_permute2x128_si256 (u[k], u[k + 4], 0x31);
    }
}

// The NB * STRETCH draws after state x, in order, into d; returns the state after them.
inline uint32_t drawStretch (uint32_t x, uint32_t* d)
{
    alignas (32) uint32_t starts[RUNS];
    for (int r = 0; r < RUNS; ++r)
        starts[r] = jump (JUMPS.run[r], x);
    __m256i s = _mm256_load_si256 (reinterpret_cast<const __m256i*> (starts));
    // Block b of eight steps: row k holds every run's draw 8 b + k; transposed,
    // row r holds run r's draws 8 b .. 8 b + 7, which are the stretch's draws
    // r * RUN + 8 b onwards.
    for (int b = 0; b < RUN / 8; ++b)
    {
        __m256i row[8];
        for (int k = 0; k < 8; ++k)
        {
            s = stepLanes (s);
            row[k] = s;
        }
        transpose8 (row);
        for (int r = 0; r < RUNS; ++r)
            _mm256_storeu_si256 (reinterpret_cast<__m256i*> (d + r * RUN + 8 * b), row[r]);
    }
    return d[NB * STRETCH - 1];
}

// The draws one after the other, for a stretch shorter than STRETCH.
inline uint32_t drawSerial (uint32_t x, uint32_t* d, int count)
{
    for (int k = 0; k < count; ++k)
    {
        x = step (x);
        d[k] = x;
    }
    return x;
}

// The bands' filter coefficients and gains side by side, in P registers of S::L
// bands (the lanes past the sixth idle at zero).
template <class S>
struct BandCoefficients
{
    static constexpr int L = S::L;
    static constexpr int P = (NB + L - 1) / L;
    static constexpr int W = P * L;
    using V = typename S::V;
    PairCoefficients<S> pair[P];
    V gain[P];

    explicit BandCoefficients (const rwk::BandFilters& filters)
    {
        alignas (64) double cl[6][W] = {};
        for (int b = 0; b < NB; ++b)
        {
            for (int m = 0; m < 5; ++m)
                cl[m][b] = filters.nbC[b * 5 + m];
            cl[5][b] = filters.nbG[b];
        }
        for (int p = 0; p < P; ++p)
        {
            pair[p].set (S::load (cl[0] + p * L), S::load (cl[2] + p * L), S::load (cl[3] + p * L),
                         S::load (cl[4] + p * L));
            gain[p] = S::load (cl[5] + p * L);
        }
    }
};

// One voice's side of the kernel below: its filter states, envelopes and draws.
template <class S>
struct BandVoice
{
    static constexpr int L = S::L;
    static constexpr int P = (NB + L - 1) / L;   // registers of bands
    static constexpr int W = P * L;              // lanes, the idle ones included
    using V = typename S::V;

    const rwk::StrikeNoiseJob* j;
    V z[P][4];
    alignas (64) double ne[2][W], nTe[2][W], nD[2][W];
    double gs;
    uint32_t x;
    Slot slot[2 * NB];
    bool rises;
    // Two spare draws past the end: a register's idle lanes read them.
    alignas (32) uint32_t d[NB * STRETCH + 8];
    alignas (64) double env[STRETCH * W];
    alignas (64) double term[STRETCH * W];

    void load (const rwk::StrikeNoiseJob& job)
    {
        j = &job;
        alignas (64) double zl[4][W] = {};
        for (int b = 0; b < NB; ++b)
            for (int m = 0; m < 4; ++m)
                zl[m][b] = job.z[b * 4 + m];
        for (int p = 0; p < P; ++p)
            for (int m = 0; m < 4; ++m)
                z[p][m] = S::load (zl[m] + p * L);
        for (int h = 0; h < 2; ++h)
            for (int b = 0; b < W; ++b)
            {
                const bool band = b < NB;
                ne[h][b] = band ? job.ne[h * NB + b] : 0.0;
                nTe[h][b] = band ? job.nTe[h * NB + b] : 0.0;
                nD[h][b] = band ? job.nD[h * NB + b] : 0.0;
            }
        // A stretch shorter than STRETCH leaves the draws after its own as they
        // are: idle lanes read noise 0 or an earlier draw, and add nothing.
        for (uint32_t& draw : d)
            draw = 0x80000000u;
        gs = job.g;
        x = job.seed;
    }

    // The stretch's draws and its bands' slots; a rise is read literally, band
    // by band, and the lanes' envelopes follow it.
    void begin (int a0, int len, double nDs)
    {
        x = len == STRETCH ? drawStretch (x, d) : drawSerial (x, d, NB * len);
        const double tA = j->pos + a0, tB = j->pos + (a0 + len - 1);
        rises = false;
        for (int q = 0; q < 2 * NB; ++q)
        {
            slot[q] = slotIn (*j, q, tA, tB);
            rises = rises || slot[q] == Slot::rise;
        }
        if (! rises)
            return;
        double e1[2 * NB], e2[2 * NB];
        for (int h = 0; h < 2; ++h)
            for (int b = 0; b < NB; ++b)
            {
                e1[h * NB + b] = ne[h][b];
                e2[h * NB + b] = nTe[h][b];
            }
        for (int i = 0; i < len; ++i)
        {
            for (int b = 0; b < NB; ++b)
                env[i * W + b] = strikeEnvelope (*j, nDs, tA + i, b, e1, e2);
            for (int b = NB; b < W; ++b)
                env[i * W + b] = 0.0;
        }
        for (int h = 0; h < 2; ++h)
            for (int b = 0; b < NB; ++b)
            {
                ne[h][b] = e1[h * NB + b];
                nTe[h][b] = e2[h * NB + b];
            }
    }

    // The stretch's sums, one band at a time in band order, into the voice's samples.
    void end (int a0, int len)
    {
        double* out = j->out + a0;
        for (int i = 0; i < len; ++i)
        {
            const double* t = term + i * W;
            const double sum = (((((0.0 + t[0]) + t[1]) + t[2]) + t[3]) + t[4]) + t[5];
            if (j->gk != 0.0)
                gs = gs + (j->gT - gs) * j->gk;
            out[i] += sum * gs * j->sp;
        }
    }

    void save() const
    {
        for (int h = 0; h < 2; ++h)
            for (int b = 0; b < NB; ++b)
            {
                j->ne[h * NB + b] = ne[h][b];
                j->nTe[h * NB + b] = nTe[h][b];
            }
        for (int p = 0; p < P; ++p)
        {
            alignas (64) double zl[4][L];
            for (int m = 0; m < 4; ++m)
                S::store (zl[m], z[p][m]);
            for (int l = 0; l < L && p * L + l < NB; ++l)
                for (int m = 0; m < 4; ++m)
                    j->z[(p * L + l) * 4 + m] = zl[m][l];
        }
    }
};

// One voice's strike noise over n samples.
template <class S>
void strikeNoiseBands (const rwk::StrikeNoiseJob& job, int n, double nDs, const rwk::BandFilters& filters)
{
    using V = typename S::V;
    using Voice = BandVoice<S>;
    constexpr int L = S::L;
    constexpr int P = Voice::P;
    constexpr int W = Voice::W;

    const BandCoefficients<S> k (filters);
    const V ds = S::set1 (nDs);
    const V skip = S::set1 (-0.0);
    const V zero = S::set1 (0.0);

    Voice vc;
    vc.load (job);
    for (int a0 = 0; a0 < n; a0 += STRETCH)
    {
        const int len = n - a0 < STRETCH ? n - a0 : STRETCH;
        vc.begin (a0, len, nDs);

        for (int p = 0; p < P; ++p)
        {
            // The decaying bands' envelopes, advanced a sample at a time.
            HitEnvelopes<S> he;
            for (int h = 0; h < 2; ++h)
            {
                unsigned bits = 0;
                for (int l = 0; l < L && p * L + l < NB; ++l)
                    bits |= (vc.slot[h * NB + p * L + l] == Slot::decay ? 1u : 0u) << l;
                const int used = NB - p * L < L ? NB - p * L : L;
                he.on[h] = S::maskOf (bits);
                he.full[h] = bits == (1u << used) - 1u;
                he.none[h] = bits == 0 || vc.rises;
                he.fast[h] = S::load (vc.ne[h] + p * L);
                he.tail[h] = S::load (vc.nTe[h] + p * L);
                he.fd[h] = S::load (vc.nD[h] + p * L);
            }
            V (&z)[4] = vc.z[p];
            for (int i = 0; i < len; ++i)
            {
                const V e = vc.rises ? S::load (vc.env + i * W + p * L) : he.step (ds, zero, skip);
                const V s = S::drawOf (S::iload (vc.d + i * NB + p * L));
                V next[4];
                const V u2 = biquadPair<S> (k.pair[p], z, s, next);
                for (int m = 0; m < 4; ++m)
                    z[m] = next[m];
                S::store (vc.term + i * W + p * L, S::mul (S::mul (u2, k.gain[p]), e));
            }
            if (! vc.rises)
                for (int h = 0; h < 2; ++h)
                {
                    S::store (vc.ne[h] + p * L, he.fast[h]);
                    S::store (vc.nTe[h] + p * L, he.tail[h]);
                }
        }
        vc.end (a0, len);
    }
    vc.save();
}

// ---------------------------------------------------------------------------
// One voice's late noise with its six bands side by side. A band draws only at
// the samples where its level is at or above the floor, so a stretch first runs
// the levels and finds which bands draw, then makes its draws at once (from the
// eight runs where there are many), hands each band that draws its own one in
// band order, and runs the filters on them.
//
// What the scalar reading does, and in its order, for every value:
// - a band's level is (0 + the first hit's) + the second hit's, where both hits
//   have levels, or the one hit's; each hit's level decays once the ring's
//   fade-in is over, after the sample has read it;
// - at or above the floor: the next draw, the biquads, (u2 * gain) * level;
//   below it: no draw, the filters hold, and the band adds nothing;
// - the sample's sum 0 + p0 + ... + p5 in band order, then (sum * fade) * gain
//   after the gain's glide, added into the sample.

// For every set of bands that draw at a sample (bit b for band b), where each
// band's draw stands among the sample's draws.
struct DrawRanks
{
    alignas (32) int32_t r[64][8];
};

constexpr DrawRanks makeRanks()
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
}

constexpr DrawRanks RANKS = makeRanks();

// Fewer draws than this in a stretch are made one after the other.
constexpr int DRAWS_AHEAD = 48;

// The voice of the kernel below: its levels, filter states and draws, a stretch at
// a time. HITS has bit h set where hit h has a level; a hit whose every level is 0
// adds nothing to any band's level and stays 0, so it is left out.
template <class S, unsigned HITS>
struct LateBandVoice
{
    using V = typename S::V;
    static constexpr int L = S::L;
    static constexpr int P = BandCoefficients<S>::P;
    static constexpr int W = BandCoefficients<S>::W;
    static_assert (W == 8, "a sample's draws are handed out eight lanes at a time");
    static constexpr int SINGLE = HITS == 1u ? 0 : 1;   // the hit that has levels, where one has

    const rwk::LateNoiseJob* j;
    V level[2][P], fall[2][P], z[P][4];
    double gl;
    uint32_t x;
    int a0, len;   // the stretch, from the voice's first sample of late noise

    alignas (64) double env[STRETCH * W];
    alignas (64) double term[STRETCH * W];
    double fade[STRETCH];
    unsigned drawing[STRETCH];
    alignas (32) uint32_t d[NB * STRETCH + 8];   // eight spare: a sample reads eight
    alignas (32) uint32_t lanes[STRETCH * W];

    void load (const rwk::LateNoiseJob& job)
    {
        j = &job;
        alignas (64) double lv[2][W] = {}, fl[2][W] = {}, zl[4][W] = {};
        for (int b = 0; b < NB; ++b)
        {
            for (int h = 0; h < 2; ++h)
            {
                lv[h][b] = job.lE[h * NB + b];
                fl[h][b] = job.lD[h * NB + b];
            }
            for (int m = 0; m < 4; ++m)
                zl[m][b] = job.z[b * 4 + m];
        }
        for (int p = 0; p < P; ++p)
        {
            for (int h = 0; h < 2; ++h)
            {
                level[h][p] = S::load (lv[h] + p * L);
                fall[h][p] = S::load (fl[h] + p * L);
            }
            for (int m = 0; m < 4; ++m)
                z[p][m] = S::load (zl[m] + p * L);
        }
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

    // The stretch's levels, which bands draw, and their draws handed out in band order.
    // The levels and the job's numbers are held in locals: a store of a double could
    // otherwise be their change, and they would be read again at every sample.
    void levelsAndDraws()
    {
        const V zero = S::set1 (0.0);
        const V floor = S::set1 (LATE_FLOOR);
        const double t0 = j->t0, mx = j->mx, i0 = static_cast<double> (j->i0);
        const double* const fadeIn = j->fade;
        V lv[2][P], fl[2][P];
        for (int h = 0; h < 2; ++h)
            for (int p = 0; p < P; ++p)
            {
                lv[h][p] = level[h][p];
                fl[h][p] = fall[h][p];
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
                V e;
                if constexpr (HITS == 3u)
                    e = S::add (S::add (zero, lv[0][p]), lv[1][p]);
                else
                    e = lv[SINGLE][p];
                if (decays)
                    for (int h = 0; h < 2; ++h)
                        if ((HITS >> h) & 1u)
                            lv[h][p] = S::mul (lv[h][p], fl[h][p]);
                on |= S::bits (S::notLess (e, floor)) << (p * L);
                S::store (env + ii * W + p * L, e);
            }
            on &= (1u << NB) - 1u;
            drawing[ii] = on;
            draws += __builtin_popcount (on);
            fade[ii] = t >= 0.0 && t < mx ? 0.5 - 0.5 * fadeIn[i] : 1.0;
        }
        for (int h = 0; h < 2; ++h)
            for (int p = 0; p < P; ++p)
                level[h][p] = lv[h][p];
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
            for (int m = 0; m < 4; ++m)
                zz[m] = next[m];
            S::store (tp, pr);
        }
        else
        {
            const auto mask = S::maskOf (on);
            for (int m = 0; m < 4; ++m)
                zz[m] = S::blend (mask, zz[m], next[m]);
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
            const double* t = term + ii * W;
            const double sum = (((((0.0 + t[0]) + t[1]) + t[2]) + t[3]) + t[4]) + t[5];
            if (glides)
                g = g + (gT - g) * gk;
            out[ii] += (sum * fade[ii]) * g;
        }
        gl = g;
    }

    void save() const
    {
        alignas (64) double lv[2][W], zl[4][W];
        for (int p = 0; p < P; ++p)
        {
            for (int h = 0; h < 2; ++h)
                S::store (lv[h] + p * L, level[h][p]);
            for (int m = 0; m < 4; ++m)
                S::store (zl[m] + p * L, z[p][m]);
        }
        for (int b = 0; b < NB; ++b)
        {
            for (int h = 0; h < 2; ++h)
                if ((HITS >> h) & 1u)
                    j->lE[h * NB + b] = lv[h][b];
            for (int m = 0; m < 4; ++m)
                j->z[b * 4 + m] = zl[m][b];
        }
    }
};

// VOICES voices' late noise, each with its bands side by side. A voice's filter
// steps wait on each other, a sample after another (an addition, a product and an
// addition long); different voices' do not, so a sample's steps of every voice are
// taken in turn, each voice's states in its own registers.
template <class S, unsigned HITS, int VOICES>
void lateNoiseBandsOf (const rwk::LateNoiseJob* jobs, int n, const rwk::BandFilters& filters)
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
                vc[v].levelsAndDraws();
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

// The hits that have levels in any of the voices, as lateNoiseBandsOf's HITS.
template <class S, int VOICES>
void lateNoiseBandsOfVoices (const rwk::LateNoiseJob* jobs, int n, const rwk::BandFilters& filters)
{
    unsigned hits = 0;
    for (int v = 0; v < VOICES; ++v)
        for (int h = 0; h < 2; ++h)
            for (int b = 0; b < NB; ++b)
                hits |= (jobs[v].lE[h * NB + b] != 0.0 ? 1u : 0u) << h;
    if (hits == 1u)
        lateNoiseBandsOf<S, 1u, VOICES> (jobs, n, filters);
    else if (hits == 2u)
        lateNoiseBandsOf<S, 2u, VOICES> (jobs, n, filters);
    else
        lateNoiseBandsOf<S, 3u, VOICES> (jobs, n, filters);
}

// Most voices lateNoiseBands takes at once.
constexpr int MOST_BAND_VOICES = 3;

// count voices' late noise, each with its bands side by side, MOST_BAND_VOICES
// at a time.
template <class S>
void lateNoiseBands (const rwk::LateNoiseJob* jobs, int count, int n, const rwk::BandFilters& filters)
{
    for (; count >= MOST_BAND_VOICES; jobs += MOST_BAND_VOICES, count -= MOST_BAND_VOICES)
        lateNoiseBandsOfVoices<S, MOST_BAND_VOICES> (jobs, n, filters);
    if (count == 2)
        lateNoiseBandsOfVoices<S, 2> (jobs, n, filters);
    else if (count == 1)
        lateNoiseBandsOfVoices<S, 1> (jobs, n, filters);
}
} // namespace bands
} // namespace
