#pragma once

#include "RwkCosineCurves.h"
#include "RwkGainGlide.h"
#include "RwkTable.h"
#include "engine/kernels/RwkKernels.h"

#include <cstdint>

namespace rwk
{
// The strike's noise: six bands of filtered noise, each band's envelope from the
// two hits (a raised-cosine rise, then a fast decay and a tail). It runs in
// the pieces that start in its window, six draws per sample, and keeps the
// fitted timing whatever the instrument's size or pitch.
class StrikeNoise
{
public:
    static constexpr int BANDS = 2 * NB;   // hit j's band b at j * 6 + b

    // Hit j's bands from the hit's fitted bands, weighted by w; a silent hit's
    // bands are off (their other values are set all the same).
    void startHit (int j, const double (&bands)[NB][5], double w, bool silent, double sr);
    // Both hits set up: the filters start from rest.
    void clearFilters();

    // The kernels' job for a piece of n samples from the voice's sample pos into
    // out, drawing from seed on; the rises' curves of the bands that rise in the
    // piece are taken from rises into curve and first (arrays of BANDS).
    StrikeNoiseJob job (double* out, double pos, int n, uint32_t seed, const GainGlide& glide, double sp,
                        CosineCurves& rises, const double** curve, long* first);

    double filterState (int z) const { return nz[z]; }
    double fastEnvelope (int q) const { return ne[q]; }
    double tailLevel (int q) const { return nTl[q]; }
    double tailEnvelope (int q) const { return nTe[q]; }
    double peakLevel (int q) const { return nPk[q]; }
    double riseStart (int q) const { return nT0[q]; }
    double riseLength (int q) const { return nRise[q]; }
    double fastDecay (int q) const { return nD[q]; }

private:
    double nz[4 * NB] = {};      // nz: the bands' filter states, band b's two biquads at b * 4 .. b * 4 + 3
    double ne[BANDS] = {};       // ne: fast envelope
    double nTl[BANDS] = {};      // nTl: tail level
    double nTe[BANDS] = {};      // nTe: tail envelope
    double nPk[BANDS] = {};      // nPk: peak level; 0 means the band is off for that hit
    double nT0[BANDS] = {};      // nT0: sample at which the band's envelope starts
    double nRise[BANDS] = {};    // nRise: the envelope's rise, samples
    double nD[BANDS] = {};       // nD: per-sample factor of the fast decay
};
} // namespace rwk
