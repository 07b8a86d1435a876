#include "RwkBypassFade.h"

#include <algorithm>
#include <cmath>
#include <cstring>

void RwkBypassFade::prepare (double sampleRate)
{
    const int newLength = (int) std::max (1.0, std::round (FADE_SECONDS * sampleRate));
    position = (int) std::lround ((double) position * newLength / length);
    length = newLength;
}

void RwkBypassFade::process (float* left, float* right, int numSamples, bool bypassed)
{
    const int target = bypassed ? 0 : length;
    int i = 0;
    for (; i < numSamples && position != target; ++i)
    {
        position += bypassed ? -1 : 1;
        const float g = gain();
        left[i] *= g;
        if (right != nullptr)
            right[i] *= g;
    }

    // Silence is written, not multiplied, so nothing of the signal underneath
    // can leak through (a signed zero or worse).
    if (position == 0 && i < numSamples)
    {
        std::memset (left + i, 0, sizeof (float) * (size_t) (numSamples - i));
        if (right != nullptr)
            std::memset (right + i, 0, sizeof (float) * (size_t) (numSamples - i));
    }
}
