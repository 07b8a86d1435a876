#pragma once

// What the strike noise and the late noise share, whatever the layout of their
// registers (a voice to a lane, or a voice's bands side by side): a band's pair
// of band-pass biquads on the draws, and the gain's glide.
// Internal linkage only: included by files compiled for different instruction sets.

#include "RwkKernelsRegisters.h"
#include "engine/RwkTable.h"

namespace
{
using rwk::NB;   // noise bands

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
// centred draw s: their states z are stepped into z1, and the second's output
// u2 is returned.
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

// The biquads' step taken into their states, with MASKED only in the lanes of
// the mask: a band that does not draw holds its states.
template <class S, bool MASKED>
inline void takeStep (typename S::V (&z)[4], const typename S::V (&next)[4], [[maybe_unused]] typename S::M on)
{
    for (int m = 0; m < 4; ++m)
    {
        if constexpr (MASKED)
            z[m] = S::blend (on, z[m], next[m]);
        else
            z[m] = next[m];
    }
}

// One step of the gain's glide toward its target.
template <class S>
inline typename S::V glide (typename S::V g, typename S::V gT, typename S::V gk)
{
    return S::add (g, S::mul (S::sub (gT, g), gk));
}
} // namespace
