#pragma once

#include "RwkTable.h"
#include "engine/kernels/RwkKernels.h"

#include <cstdint>

namespace rwk
{
// The late noise of damped hits: six bands of filtered noise that fade in with
// the ring, held through the fade-in and decaying after it, until a piece in
// which no band reaches the floor.
class LateNoise
{
public:
    static constexpr int BANDS = 2 * NB;   // hit j's band b at j * 6 + b

    // No band sounds yet, and the filters start from rest.
    void begin();
    // Hit j has no late noise.
    void silence (int j);
    // Hit j's late noise, weighted by w, its decays shortened by the pitch
    // ratio r and multiplied by decayScale; bands the table marks absent stay off.
    void startHit (int j, const Hit& hit, double w, double r, double decayScale, double sr);

    bool sounds() const { return lOn; }
    // A piece in which no band reached the floor: the late noise has ended for good.
    void end() { lOn = false; }

    // The kernels' job for the samples from i0 on of a piece into out, the ring's
    // start lying t0 samples before out[i0]: fade and mx are the cross-fade's,
    // seed the generator's state before its first draw, g the gain copy at out[i0].
    LateNoiseJob job (double* out, const double* fade, int i0, double t0, double mx, uint32_t seed, double g,
                      double gT, double gk)
    {
        return { out, fade, i0, t0, mx, seed, lz, lE, lD, g, gT, gk };
    }

    double filterState (int z) const { return lz[z]; }
    double level (int q) const { return lE[q]; }
    double decay (int q) const { return lD[q]; }

private:
    double lz[4 * NB] = {};   // lz: the bands' filter states, as the strike noise's
    double lE[BANDS] = {};    // lE: level; 0 means off
    double lD[BANDS] = {};    // lD: per-sample factor of the decay
    bool lOn = false;         // lOn: the voice still has late noise
};
} // namespace rwk
