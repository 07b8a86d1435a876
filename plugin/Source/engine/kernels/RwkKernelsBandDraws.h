#pragma once

// One voice's noise with its six bands side by side in the registers (S::L bands
// a register, the lanes past the sixth idle at zero). A voice struck on its own,
// or a few left over from the full groups of voices, have no neighbours to share
// a register with, and a voice's draws are one serial chain of the generator:
// here the draws of a stretch come first, from eight independent runs of the
// generator that start where a jump ahead puts them, then the filters run on
// them, band by band in the lanes. This file holds what the strike noise and the
// late noise so laid out share: the draws, the bands' coefficients and the sum.
// Internal linkage only: included by the files compiled for AVX2 and for AVX-512.

#include "RwkKernels.h"
#include "RwkKernelsJump.h"
#include "RwkKernelsNoise.h"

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

// Room for a stretch's draws and eight more: a sample's draws are read a register
// of states at a time (up to eight) from where its first draw stands, so up to
// eight past the last one are read, and not used.
constexpr int DRAWS_ROOM = NB * STRETCH + 8;

struct RunJumps
{
    Jump run[RUNS];   // run r starts r * RUN steps after the stretch's state
};

constexpr RunJumps RUN_JUMPS = []
{
    RunJumps s {};
    for (int r = 0; r < RUNS; ++r)
        s.run[r] = jumpOf (r * RUN);
    return s;
}();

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
        starts[r] = jumpFrom (RUN_JUMPS.run[r], x);
    States8 s;
    __builtin_memcpy (&s, starts, sizeof s);
    // Block b of eight steps: row k holds every run's draw 8 b + k; transposed,
    // row r holds run r's draws 8 b .. 8 b + 7, which are the stretch's draws
    // r * RUN + 8 b onwards.
    for (int b = 0; b < RUN / 8; ++b)
    {
        __m256i row[8];
        for (int k = 0; k < 8; ++k)
        {
            s = rwk::generatorStep (s);
            row[k] = (__m256i) s;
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
        x = rwk::generatorStep (x);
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
    static constexpr int P = (NB + L - 1) / L;   // registers of bands
    static constexpr int W = P * L;              // lanes, the idle ones included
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

// A sample's six band terms added one band at a time in band order: 0 + p0 + ... + p5.
inline double bandSum (const double* t)
{
    return (((((0.0 + t[0]) + t[1]) + t[2]) + t[3]) + t[4]) + t[5];
}

// A voice's filter states, z[b * 4 + m], into P registers of bands.
template <class S>
inline void loadBandStates (const double* z, typename S::V (&reg)[BandCoefficients<S>::P][4])
{
    constexpr int L = S::L, P = BandCoefficients<S>::P, W = BandCoefficients<S>::W;
    alignas (64) double zl[4][W] = {};
    for (int b = 0; b < NB; ++b)
        for (int m = 0; m < 4; ++m)
            zl[m][b] = z[b * 4 + m];
    for (int p = 0; p < P; ++p)
        for (int m = 0; m < 4; ++m)
            reg[p][m] = S::load (zl[m] + p * L);
}

template <class S>
inline void saveBandStates (const typename S::V (&reg)[BandCoefficients<S>::P][4], double* z)
{
    constexpr int L = S::L, P = BandCoefficients<S>::P, W = BandCoefficients<S>::W;
    alignas (64) double zl[4][W];
    for (int p = 0; p < P; ++p)
        for (int m = 0; m < 4; ++m)
            S::store (zl[m] + p * L, reg[p][m]);
    for (int b = 0; b < NB; ++b)
        for (int m = 0; m < 4; ++m)
            z[b * 4 + m] = zl[m][b];
}
} // namespace bands
} // namespace
