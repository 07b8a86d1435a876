#include "RwkOutputStage.h"

#include "RwkFinite.h"

namespace
{
// The compressor's make-up gain, 1.44 (about +3.2 dB), then a fixed trim of
// -3 dB (the float nearest 10^(-3/20)) ahead of the limiter: together about
// x1.0194. They stay two float multiplications in this order; one product of
// the two constants would round some samples differently.
constexpr float MAKE_UP_GAIN = 1.44f;
constexpr float TRIM_GAIN = 0.70794576f;

void applyOutputGains (float* x, int n)
{
    for (int i = 0; i < n; ++i)
        x[i] = (x[i] * MAKE_UP_GAIN) * TRIM_GAIN;
}
} // namespace

RwkOutputStage::RwkOutputStage()
{
    compressor.prepare ({ 48000.0, 512, 2 });
}

void RwkOutputStage::prepare (const juce::dsp::ProcessSpec& spec)
{
    compressor.prepare (spec);
    compressor.setThreshold (-6.0f);
    compressor.setRatio (8.0f);
    compressor.setAttack (2.0f);
    compressor.setRelease (200.0f);

    limiter.prepare (spec.sampleRate);
    bypassFade.prepare (spec.sampleRate);
}

void RwkOutputStage::process (float* left, float* right, int n, bool bypassed)
{
    compress (left, right, n);

    applyOutputGains (left, n);
    if (right != nullptr)
        applyOutputGains (right, n);
    rwk::keepFinite (left, right, n);  // the gains can overflow a huge sample

    limiter.process (left, right, n);
    bypassFade.process (left, right, n, bypassed);
}

void RwkOutputStage::compress (float* left, float* right, int n)
{
    for (int i = 0; i < n; ++i)
        left[i] = compressor.processSample (0, left[i]);
    if (right != nullptr)
        for (int i = 0; i < n; ++i)
            right[i] = compressor.processSample (1, right[i]);
    // An envelope that is no number would stay so until the next preparation.
    if (! rwk::keepFinite (left, right, n))
        compressor.reset();
}
