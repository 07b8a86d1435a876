/*
 * Sets each band's envelope from the hit's fitted timings at note-on. For each piece, it finds the
 * bands whose raised-cosine rise overlaps the piece, fetches their curve values, and hands all
 * band state to the kernels.
 */
#include "RwkStrikeNoise.h"
#include "RwkHelpers.h"

#include <algorithm>
#include <cmath>

namespace rwk
{
void StrikeNoise::startHit (int j, const double (&bands)[NB][5], double w, bool silent, double sr)
{
    for (int b = 0; b < NB; ++b)
    {
        // peak level dB, peak time s, rise s, fast decay s, tail level dB
        const double* nb = bands[b];
        const int q = j * NB + b;
        nPk[q] = silent ? 0.0 : dbToLin (nb[0]) * w;
        // The rise is at least one sample and ends at the peak time: a peak at 0.01 s with a 0.004
        // s rise at 48000 Hz gives nRise 192 and nT0 480 - 192 = 288.
        nRise[q] = std::max (1.0, nb[2] * sr);
        nT0[q] = nb[1] * sr - nRise[q];
        nD[q] = std::exp (-1.0 / (nb[3] * sr));
        ne[q] = 0.0;
        // The tail is set relative to the peak, so a silent hit's tail is 0 too.
        nTl[q] = nPk[q] * dbToLin (nb[4]);
        nTe[q] = 0.0;
    }
}

void StrikeNoise::clearFilters()
{
    for (double& z : nz)
        z = 0.0;
}

StrikeNoiseJob StrikeNoise::job (double* out, double pos, int n, uint32_t seed, const GainGlide& glide, double sp,
                                 CosineCurves& rises, const double** curve, long* first)
{
    for (int q = 0; q < BANDS; ++q)
    {
        curve[q] = nullptr;
        first[q] = 0;
        // The band rises at the samples t with nT0 <= t < nT0 + nRise.
        const double t0 = nT0[q];
        const double end = nT0[q] + nRise[q];
        // Skips bands that are off, or whose rise window misses every sample from pos to pos + n -
        // 1.
        if (nPk[q] == 0.0 || ! (pos + (n - 1) >= t0 && pos < end))
            continue;
        first[q] = CosineCurves::firstSample (t0);
        // The curve covers the samples from the rise's first one up to the piece's end or the
        // rise's rounded-up end, whichever comes first.
        const double upTo = std::min (pos + n, std::ceil (end));
        curve[q] = rises.values (t0, nRise[q], static_cast<long> (upTo) - first[q]);
    }
    return { out, pos, seed, nz, ne, nTe, nPk, nT0, nRise, nD, nTl, glide.gain(), glide.target(), glide.factor(),
             sp, curve, first };
}
} // namespace rwk
