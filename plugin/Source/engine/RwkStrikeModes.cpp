#include "RwkStrikeModes.h"

#include <algorithm>

namespace rwk
{
namespace
{
constexpr double STRIKE_CUT = 0.95 * PI;
constexpr double MIN_STRIKE_T = 0.001;
} // namespace

void StrikeModes::silence (int j)
{
    std::fill (on + j * HIT_MODES, on + (j + 1) * HIT_MODES, 0);
}

void StrikeModes::startHit (int j, const Modes& modes, double w, double r, double cf, double sr)
{
    silence (j);
    bank.startHit (
        j, modes, w, r, cf, sr, [] (double wb) { return wb >= STRIKE_CUT; },
        [r] (double T) { return std::max (T / r, MIN_STRIKE_T); }, [this] (int o) { on[o] = 1; });
}

bool StrikeModes::render (const Kernels& kernels, const VoiceTiming& timing, const double* fade,
                          const double* gains, const GainGlide& glide, double sp, int n, double* out)
{
    if (! timing.strikeModesSound())
        return false;

    const double pos = timing.position();
    const double ms = timing.ringStart();
    const double mx = timing.crossFade();
    const double g = glide.gain();
    const bool glides = glide.glides();

    // Past the fade's end the modes add exactly nothing, and no later piece runs
    // them again, so the piece stops there.
    const int end = static_cast<int> (std::min (static_cast<double> (n), ms + mx - pos));
    double shape[STRETCH], gain[STRETCH];
    const bool unitGain = ! glides && g == 1.0;

    for (int a = 0; a < end && bank.soundingCount() > 0; a += STRETCH)
    {
        const int len = std::min (STRETCH, end - a);
        // Before the fade with no glide every factor is 1: nothing to fill.
        bool unitShape = true;
        const bool filled = glides || pos + (a + len) > ms;
        for (int i = 0; filled && i < len; ++i)
        {
            const double t = pos + (a + i);
            double fd;
            if (t < ms)
                fd = 1.0;
            else if (t < ms + mx)
                fd = 0.5 + 0.5 * fade[a + i];
            else
                fd = 0.0;
            shape[i] = fd;
            unitShape = unitShape && fd == 1.0;
            gain[i] = unitGain ? sp : g;
        }
        // At a gain of exactly 1, ((y * shape) * 1) * sp is (y * shape) * sp.
        bank.run (kernels, out + a, len,
                  { unitShape, glides, unitGain && sp == 1.0, shape, glides ? gains + a : gain, g,
                    unitGain && ! unitShape ? 1.0 : sp });
    }
    return true;
}
} // namespace rwk
