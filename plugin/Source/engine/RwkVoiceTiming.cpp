/*
 * Turns the ring's start and cross-fade times into whole samples at the pitch ratio, and fills a
 * piece's cross-fade samples with the cosine.
 */
#include "RwkVoiceTiming.h"
#include "RwkConstants.h"

#include <algorithm>
#include <cmath>

namespace rwk
{
void VoiceTiming::start (double sr, double r, double ringStartTime, double crossFadeTime)
{
    // Rounded to the nearest sample: 0.01 s at 48000 Hz and r = 2 gives 240.
    mStart = static_cast<int32_t> (std::floor (ringStartTime * sr / r + 0.5));
    // At least one sample, so the cosine's division by mx never divides by zero.
    mXf = std::max (1, static_cast<int32_t> (std::floor (crossFadeTime * sr / r + 0.5)));
    rendered = 0.0;
    age = 0.0;
}

void VoiceTiming::crossFadeOver (CosineCurves& fades, int n, double* fade) const
{
    const double pos = rendered;
    const double ms = mStart;
    const double mx = mXf;
    // w0 and w1 bound the piece's samples inside the cross-fade: pos 200, ms 240, mx 96, n 64
    // gives w0 40, w1 64, d0 0.
    const int w0 = static_cast<int> (std::clamp (ms - pos, 0.0, static_cast<double> (n)));
    const int w1 = static_cast<int> (std::clamp (ms + mx - pos, 0.0, static_cast<double> (n)));
    // (pos + i) - ms is the whole number of samples since the ring's start.
    const long d0 = static_cast<long> ((pos + w0) - ms);
    const double* curve = w1 > w0 ? fades.values (0.0, mx, d0 + (w1 - w0)) : nullptr;
    // Where the curve table gives no values, each sample's cosine is computed directly.
    if (curve != nullptr)
        std::copy (curve + d0, curve + d0 + (w1 - w0), fade + w0);
    else
        for (int i = w0; i < w1; ++i)
            fade[i] = std::cos (PI * ((pos + i) - ms) / mx);
}
} // namespace rwk
