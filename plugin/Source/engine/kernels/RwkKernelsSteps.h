#pragma once

// The steps a noise band takes a sample at a time, the same whatever the layout
// of its registers (a voice to a lane, or a voice's bands side by side): the
// generator's step, the two hits' strike-noise envelopes and the band's pair of
// band-pass biquads.
// Internal linkage only: included by files compiled for different instruction sets.

#include "RwkKernelsScalar.h"

#include <emmintrin.h>
#ifdef __AVX2__
#include <immintrin.h>
#endif

namespace
{
// The generator's step (the xorshift of step in RwkKernelsScalar.h) on every
// 32-bit lane at once: four states, or eight with AVX2.
inline __m128i stepLanes (__m128i x)
{
    x = _mm_xor_si128 (x, _mm_slli_epi32 (x, 13));
    x = _mm_xor_si128 (x, _mm_srli_epi32 (x, 17));
    return _mm_xor_si128 (x, _mm_slli_epi32 (x, 5));
}

#ifdef __AVX2__
inline __m256i stepLanes (__m256i x)
{
    x = _mm256_xor_si256 (x, _mm256_slli_epi32 (x, 13));
    x = _mm256_xor_si256 (x, _mm256_srli_epi32 (x, 17));
    return _mm256_xor_si256 (x, _mm256_slli_epi32 (x, 5));
}
#endif

// The two hits' envelopes of one register of bands: each lane of a hit decays
// (on), or is off and then holds its envelopes and adds -0.0; full is every lane
// of the register on, none is no lane.
template <class S>
struct HitEnvelopes
{
    using V = typename S::V;
    V fast[2], tail[2], fd[2];
    typename S::M on[2];
    bool full[2], none[2];

    // The next sample's envelope, (0 + (fast0 + tail0)) + (fast1 + tail1) over the hits that decay.
    V step (V ds, V zero, V skip)
    {
        V e = zero;
        for (int h = 0; h < 2; ++h)
        {
            if (none[h])
                continue;   // e + -0.0 is e
            const V f = S::mul (fast[h], fd[h]);
            const V t = S::mul (tail[h], ds);
            fast[h] = full[h] ? f : S::blend (on[h], fast[h], f);
            tail[h] = full[h] ? t : S::blend (on[h], tail[h], t);
            const V sum = S::add (fast[h], tail[h]);
            e = S::add (e, full[h] ? sum : S::blend (on[h], skip, sum));
        }
        return e;
    }
};

// The white noise is the centred draw over 2^31, wn = s / 2^31. A power of two
// scales exactly, so the scale goes into the two coefficients that weigh the
// noise: (c / 2^31) * s rounds the same product as c * (s / 2^31), as long as
// c / 2^31 is a normal number (a band-pass coefficient is far above the 2^-991
// under which it would not be), and no sample pays for scaling its draw.
constexpr double DRAW_SCALE = 1.0 / 2147483648.0;

// A band's pair of biquads: its coefficients 0, 2 and 4, the negated 3, and 0
// and 2 over 2^31 for the draw.
template <class S>
struct PairCoefficients
{
    using V = typename S::V;
    V c0, c2, nc3, c4, c0s, c2s;

    void set (V b0, V b2, V b3, V b4)
    {
        c0 = b0;
        c2 = b2;
        nc3 = S::sub (S::set1 (-0.0), b3);   // the negation is exact
        c4 = b4;
        c0s = S::mul (b0, S::set1 (DRAW_SCALE));
        c2s = S::mul (b2, S::set1 (DRAW_SCALE));
    }
};

// A band's two band-pass biquads in series (transposed direct form II) on the
// centred draw s: their states z are stepped in place into z1, and the second's
// output u2 is returned.
template <class S>
inline typename S::V biquadPair (const PairCoefficients<S>& k, const typename S::V (&z)[4], typename S::V s,
                                 typename S::V (&z1)[4])
{
    using V = typename S::V;
    const V c0 = k.c0, c2 = k.c2, nc3 = k.nc3, c4 = k.c4;
    const V u = S::add (S::mul (k.c0s, s), z[0]);
    z1[0] = S::add (S::mul (nc3, u), z[1]);
    z1[1] = S::sub (S::mul (k.c2s, s), S::mul (c4, u));
    const V u2 = S::add (S::mul (c0, u), z[2]);
    z1[2] = S::add (S::mul (nc3, u2), z[3]);
    z1[3] = S::sub (S::mul (c2, u), S::mul (c4, u2));
    return u2;
}
} // namespace
