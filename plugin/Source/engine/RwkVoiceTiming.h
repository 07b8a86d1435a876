#pragma once

#include "RwkCosineCurves.h"

#include <cstdint>

namespace rwk
{
// Where a voice stands in its hit: the samples rendered since it started, where
// the ring starts (and the strike's modes begin to fade) and how long the
// strike-to-ring cross-fade lasts.
class VoiceTiming
{
public:
    // At the pitch ratio r the ring starts ringStartTime / r seconds in and fades in over crossFadeTime / r.
    void start (double sr, double r, double ringStartTime, double crossFadeTime);

    // The piece of n samples has been rendered.
    void advance (int n)
    {
        rendered += n;
        age += n;
    }

    double position() const { return rendered; }
    double samplesSinceStart() const { return age; }
    int32_t ringStart() const { return mStart; }
    int32_t crossFade() const { return mXf; }

    // The strike's modes sound (or fade) in a piece that starts here.
    bool strikeModesSound() const { return rendered < static_cast<double> (mStart + mXf); }
    // The ring sounds in a piece of n samples from here.
    bool ringReached (int n) const { return rendered + n > mStart; }
    // The sample of the piece at which the ring starts (0 where it already sounds).
    int ringOffset() const { return mStart > rendered ? static_cast<int> (mStart - rendered) : 0; }

    // The strike's fade-out, the ring's fade-in and the late noise's fade-in over
    // the cross-fade are one raised cosine: 0.5 + 0.5 c, 0.5 - 0.5 c, with
    // c = cos (pi (t - mStart) / mXf) taken once per sample; fade[i] is c at the
    // piece's samples inside the cross-fade (the others are left as they are).
    void crossFadeOver (CosineCurves& fades, int n, double* fade) const;

private:
    double rendered = 0.0;   // n: samples rendered since the hit started
    double age = 0.0;        // age: the same count, read by voice stealing
    int32_t mStart = 0;      // the ring starts and the strike's modes begin to fade
    int32_t mXf = 1;         // strike-to-ring cross-fade, samples
};
} // namespace rwk
