#pragma once

#include <juce_dsp/juce_dsp.h>

#include "LookaheadLimiter.h"
#include "RwkBypassFade.h"

// The fixed stages after the room: the compressor, the two output gains, the
// look-ahead limiter (whose look-ahead is the processor's latency) and the
// host's bypass fade. None of them can be adjusted by the user.
class RwkOutputStage
{
public:
    // The compressor keeps its framework defaults (ratio 1: unity gain) until
    // the first preparation, but gets its two channels' state now, so that a
    // block arriving before any preparation passes it unchanged instead of
    // reaching into state that does not exist yet.
    RwkOutputStage();

    // Thread that prepares, never during a block.
    void prepare (const juce::dsp::ProcessSpec& spec);
    int latency() const { return limiter.lookahead; }

    // Audio thread, on the block after the room; right is null for a mono
    // output. bypassed: the host's bypass is on for this block.
    void process (float* left, float* right, int n, bool bypassed);

private:
    void compress (float* left, float* right, int n);

    friend struct RwkProcessorProbe;  // the tests look inside (tests/support/ProcessorProbe.h)

    juce::dsp::Compressor<float> compressor;
    LookaheadLimiter limiter;
    RwkBypassFade bypassFade;
};
