#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

#include "engine/RwkEngine.h"
#include "shared/RwkParams.h"

// The parameters' way into the engine. At each block's start the values that
// changed since the last block go to the engine; the MIDI mod wheel moves the
// engine's `mute` at once and the parameter at the processor's next tick.
class RwkParameterSync
{
public:
    // Finds the tree's 26 parameters by id, in table order, and registers the
    // listener with each.
    void connect (juce::AudioProcessorValueTreeState& tree,
                  juce::AudioProcessorValueTreeState::Listener& listener);
    void disconnect (juce::AudioProcessorValueTreeState& tree,
                     juce::AudioProcessorValueTreeState::Listener& listener);

    // After a preparation the next block hands every value over again.
    void forgetHandedOver();

    // Audio thread, at the block's start.
    void handToEngine (RwkEngine& engine);
    // Audio thread, MIDI controller 1 (value 0..1).
    void followModWheel (RwkEngine& engine, float value);

    // Message thread, the processor's tick: hands the newest wheel value since
    // the last tick to the `mute` parameter.
    void handOverModWheel();

    float plainValue (int index) const { return rawValues[(size_t) index]->load(); }
    juce::RangedAudioParameter& parameter (int index) const { return *params[(size_t) index]; }

private:
    void handMuteToEngine (RwkEngine& engine);

    friend struct RwkProcessorProbe;  // the tests look inside (tests/support/ProcessorProbe.h)

    // Per parameter, the raw value last handed to the engine; NaN: none yet.
    std::array<double, rwk::NUM_PARAMS> lastRawValues {};
    // The tree's plain values and parameter objects, fixed once connected.
    std::array<std::atomic<float>*, rwk::NUM_PARAMS> rawValues {};
    std::array<juce::RangedAudioParameter*, rwk::NUM_PARAMS> params {};
    // -1: nothing pending; otherwise the newest wheel value the tick has not
    // yet handed to `mute`.
    std::atomic<float> pendingModWheel { -1.0f };
    // -1 until the first hand-over; then the value `mute` reports after the
    // latest one, so the block can tell the echo from a real change.
    std::atomic<float> modWheelParamValue { -1.0f };
};
