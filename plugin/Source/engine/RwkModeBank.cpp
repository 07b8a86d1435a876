#include "RwkModeBank.h"

namespace rwk
{
// Chooses the lightest exact weighting for a stretch and runs the oscillators:
// multiplying by 1 is exact, so the lighter weightings give the same bits as the
// full product. With k2 at 1 its product is left out, and with every gain[i] at
// 1 (unitGain) theirs too.
void ModeBank::run (const Kernels& kernels, double* out, int len, const StretchWeights& w)
{
    ModeJob j { out, len, listed, count, output, previous, coefficient, radiusSquared, w.shape, w.gain, w.g, w.k2 };
    const auto modes = [&kernels, &j] (Weight weight) { kernels.modes[static_cast<int> (weight)] (j); };
    if (! w.unitShape && w.unitGain && w.k2 == 1.0)
        modes (Weight::faded);
    else if ((! w.unitShape || w.glides) && w.k2 == 1.0)
        modes (Weight::shaped);
    else if (! w.unitShape || w.glides)
        modes (Weight::perSample);
    else if (w.g == 1.0 && w.k2 == 1.0)
        modes (Weight::none);
    else if (w.k2 == 1.0)
        modes (Weight::scaled);
    else if (w.g == 1.0)
    {
        // (y * 1) * k2 is y * k2.
        j.k1 = w.k2;
        modes (Weight::scaled);
    }
    else
        modes (Weight::constant);
}
} // namespace rwk
