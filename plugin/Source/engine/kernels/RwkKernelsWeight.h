#pragma once

// What each Weight (RwkKernels.h) multiplies an oscillator's output by, in which
// order, and which of the job's factors it reads: the one place the weightings'
// arithmetic is written, for a register of S::L samples or, with Scalar, for one.
// Multiplying by 1 is exact, so each lighter weighting gives the bits of the full
// product where its left-out factors are 1.
// Internal linkage only: included by files compiled for different instruction sets.

#include "RwkKernels.h"

namespace
{
template <class S, rwk::Weight W>
struct Weighting
{
    using V = typename S::V;
    using Weight = rwk::Weight;
    static constexpr bool SHAPED = W == Weight::perSample || W == Weight::shaped || W == Weight::faded;
    static constexpr bool GAINED = W == Weight::perSample || W == Weight::shaped;

    V k1, k2;
    V shape {}, gain {};   // the per-sample factors at the samples last read

    explicit Weighting (const rwk::ModeJob& j) : k1 (S::set1 (j.k1)), k2 (S::set1 (j.k2)) {}

    // The per-sample factors from sample i on.
    void readAt (const rwk::ModeJob& j, int i)
    {
        if constexpr (SHAPED)
            shape = S::load (j.shape + i);
        if constexpr (GAINED)
            gain = S::load (j.gain + i);
    }

    V operator() (V y) const
    {
        if constexpr (W == Weight::none)
            return y;
        else if constexpr (W == Weight::constant)
            return S::mul (S::mul (y, k1), k2);
        else if constexpr (W == Weight::perSample)
            return S::mul (S::mul (S::mul (y, shape), gain), k2);
        else if constexpr (W == Weight::shaped)
            return S::mul (S::mul (y, shape), gain);
        else if constexpr (W == Weight::faded)
            return S::mul (y, shape);
        else
            return S::mul (y, k1);   // scaled
    }
};
} // namespace
