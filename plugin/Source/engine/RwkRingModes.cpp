#include "RwkRingModes.h"

#include <algorithm>
#include <cmath>

namespace rwk
{
namespace
{
constexpr double RING_CUT = 0.9 * PI;   // ring modes stop at 0.375 of the rate (with the 1.2 margin)
constexpr double MIN_RING_T = 0.01;
constexpr double RING_END = 1e-6;
} // namespace

void RingModes::silence (int j)
{
    std::fill (env + j * HIT_MODES, env + (j + 1) * HIT_MODES, 0.0);
}

void RingModes::startHit (int j, const Hit& hit, double w, double r, double timeScale, double cf, double sr)
{
    silence (j);
    bank.startHit (
        j, Modes { hit.nf, hit.f, hit.T, hit.ar, hit.ai }, w, r, cf, sr,
        [] (double wb) { return wb * 1.2 >= RING_CUT; },
        [timeScale] (double T) { return std::max (T * timeScale, MIN_RING_T); },
        [this, &hit, w] (int o) {
            const int i = o % HIT_MODES;
            const double re = hit.ar[i] * w;
            const double im = hit.ai[i] * w;
            env[o] = std::sqrt (re * re + im * im);
            rb[o] = std::pow (bank.radiusOf (o), 128.0);
        });
}

void RingModes::listSounding()
{
    bank.listWhere (env);
    span = -1.0;
}

double RingModes::amplitudeSum() const
{
    double sum = 0.0;
    for (int k = 0; k < bank.soundingCount(); ++k)
        sum += env[bank.sounding()[k]];
    return sum;
}

int RingModes::render (const Kernels& kernels, const VoiceTiming& timing, const double* fade, const double* gains,
                       const GainGlide& glide, int n, double* out)
{
    if (bank.soundingCount() == 0)
        return 0;

    const double pos = timing.position();
    const double ms = timing.ringStart();
    const double mx = timing.crossFade();
    const int i0 = timing.ringOffset();
    const double g = glide.gain();

    // The ring fades in over the cross-fade; its gain copy starts from the call's
    // gain at the ring's first sample, which is the voice's glide where the ring
    // sounds from the piece's start.
    const bool glides = glide.glides();
    const bool ownGlide = glides && i0 > 0;
    double shape[STRETCH], gain[STRETCH];
    double gm = g;
    for (int a = i0; a < n; a += STRETCH)
    {
        const int len = std::min (STRETCH, n - a);
        // Past the fade-in with no glide every factor is 1: nothing to fill.
        bool unitShape = true;
        const bool filled = glides || pos + a - ms < mx;
        for (int i = 0; filled && i < len; ++i)
        {
            const double t = pos + (a + i) - ms;
            const double xf = t < mx ? 0.5 - 0.5 * fade[a + i] : 1.0;
            shape[i] = xf;
            unitShape = unitShape && xf == 1.0;
            if (ownGlide)
                gm = GainGlide::step (gm, glide.target(), glide.factor());
            gain[i] = gm;
        }
        bank.run (kernels, out + a, len,
                  { unitShape, glides, ! glides && g == 1.0, shape, glides && ! ownGlide ? gains + a : gain, g, 1.0 });
    }
    return decay (n - i0);
}

int RingModes::decay (int rendered)
{
    // Pieces of one length repeat one power per mode: it is kept while the span
    // stays (every mode that sounds now sounded when it was taken).
    const double s = rendered / 128.0;
    if (span != s)
    {
        span = s;
        for (int k = 0; k < bank.soundingCount(); ++k)
        {
            const int o = bank.sounding()[k];
            fallOverSpan[o] = std::pow (rb[o], s);
        }
    }
    return bank.keepWhere ([this] (int o) {
        env[o] = env[o] * fallOverSpan[o];
        if (env[o] < RING_END)
        {
            env[o] = 0.0;
            return false;
        }
        return true;
    });
}
} // namespace rwk
