#include "LookaheadLimiter.h"

#include "RwkFinite.h"

#include <algorithm>
#include <cmath>

namespace
{
// -1 dBFS: the float nearest 10^(-1/20).
constexpr float CEILING = 0.8912509f;

inline float clampToCeiling (float x, float c)
{
    return x < -c ? -c : (x > c ? c : x);
}
} // namespace

void LookaheadLimiter::prepare (double sampleRate)
{
    const long r = std::lround (0.0015 * sampleRate);  // halves away from zero
    lookahead = std::max (1, static_cast<int> (r));
    window = lookahead + 1;
    ceiling = CEILING;
    releaseCoef = 1.0f - std::exp (-1.0f / (static_cast<float> (sampleRate) * 0.1f));

    // resize keeps the allocation when it is large enough.
    const auto w = static_cast<size_t> (window);
    delayL.resize (w);
    delayR.resize (w);
    targetGains.resize (w);
    windowMins.resize (w);

    reset();
}

void LookaheadLimiter::reset() noexcept
{
    std::fill (delayL.begin(), delayL.end(), 0.0f);
    std::fill (delayR.begin(), delayR.end(), 0.0f);
    std::fill (targetGains.begin(), targetGains.end(), 1.0f);
    std::fill (windowMins.begin(), windowMins.end(), 1.0f);

    pos = 0;
    belowCount = 0;
    gain = 1.0f;
}

void LookaheadLimiter::process (float* left, float* right, int numSamples)
{
    if (window == 0)
        return;

    // The running sum is rebuilt every block so that its rounding never drifts.
    double sum = 0.0;
    for (int k = 0; k < window; ++k)
        sum += static_cast<double> (windowMins[(size_t) k]);

    float* const tg = targetGains.data();
    float* const wm = windowMins.data();
    float* const dl = delayL.data();
    float* const dr = delayR.data();

    for (int i = 0; i < numSamples; ++i)
    {
        const float l = left[i];
        const float r = right != nullptr ? right[i] : l;

        const float peak = std::max (std::abs (r), std::abs (l));
        const float t = peak > ceiling ? ceiling / peak : 1.0f;

        belowCount += (t < 1.0f ? 1 : 0) - (tg[pos] < 1.0f ? 1 : 0);
        tg[pos] = t;
        dl[pos] = l;
        dr[pos] = r;

        // The sliding minimum costs a scan only while some gain in the window is below 1.
        float m = 1.0f;
        if (belowCount > 0)
            for (int k = 0; k < window; ++k)
                m = std::min (m, tg[k]);

        sum += static_cast<double> (m - wm[pos]);
        wm[pos] = m;

        const float a = std::min (1.0f, static_cast<float> (sum / window));

        if (gain > a)
            gain = a;  // instant attack: the ramp already started lookahead samples early
        else
            gain = gain + (a - gain) * releaseCoef;

        if (++pos == window)
            pos = 0;

        // The slot after the newest holds the sample written lookahead samples ago.
        left[i] = clampToCeiling (gain * dl[pos], ceiling);
        if (right != nullptr)
            right[i] = clampToCeiling (dr[pos] * gain, ceiling);
    }

    // Such a sample would otherwise stay in the rings for a whole window.
    if (! rwk::keepFinite (left, right, numSamples))
        reset();
}
