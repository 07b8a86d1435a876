#pragma once

#include <juce_dsp/juce_dsp.h>

#include <atomic>

#include "RwkRoom.h"

// The room the hits sound in: the convolution with a response generated from
// `size`, the send buffer it processes in place, and the dry and wet gains
// with their 50 ms ramps. Responses are built off the audio thread (by the
// processor's tick or a preparation) and loaded by the block.
class RwkRoomStage
{
public:
    // Thread that prepares, never during a block: the convolution, the send
    // buffer and the ramps for the rate and the longest block.
    void prepare (const juce::dsp::ProcessSpec& spec);

    // Any thread but the audio thread, holding the build flag: posts a new
    // response for the size and rate, unless the size has not moved since the
    // last build (or is no number). forgetSize makes the next build happen.
    void build (double size, double sampleRate);
    void forgetSize() { lastRoomSize.store (-1.0, std::memory_order_relaxed); }
    bool sizeMoved (double size) const;

    // The build flag. A preparation waits for a running build to end and holds
    // the flag through its own; the tick skips its build while a preparation
    // waits or holds it, so a preparation waits for one running build at most.
    void beginPreparationBuild();
    bool tryBeginTickBuild();
    void endBuild() { roomBuilding.store (false); }

    // While no block runs (a preparation) or on the audio thread: a response
    // built since the last call goes into the convolution.
    void loadWaitingResponse();

    // Audio thread. The one allocation a block may make: a block longer than
    // prepared grows the send buffer. Until process, its two channels are free
    // scratch space.
    void reserve (int n);
    float* scratch (int channel) { return roomBuffer.getWritePointer (channel); }

    // Audio thread: the room on the block's dry mix, in place; right is null
    // for a mono output, which hears the left room channel only. wet is the
    // `wet` parameter's plain value.
    void process (float* left, float* right, int n, float wet);

private:
    void convolve (int n);
    void mix (float* left, float* right, int n);
    void restart();

    friend struct RwkProcessorProbe;  // the tests look inside (tests/support/ProcessorProbe.h)

    juce::dsp::Convolution room { juce::dsp::Convolution::NonUniform { rwk::ROOM_HEAD_SAMPLES } };
    // The room send, processed in place by the convolution; between blocks
    // also the scratch right channel of a mono rendering.
    juce::AudioBuffer<float> roomBuffer;
    // The size of the last build; -1 makes the next build happen.
    std::atomic<double> lastRoomSize { -1.0 };
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> dryGain;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> wetGain;

    // Taken by whoever builds the room; the audio thread never touches it.
    std::atomic<bool> roomBuilding { false };
    // Preparations waiting for the flag.
    std::atomic<int> roomPreparesWaiting { 0 };
    // Built responses wait here until the audio thread (or a preparation, while
    // no block runs) loads them into the room.
    RwkRoomHandOver roomHandOver;
    // The block size the convolution was prepared for; longer blocks go
    // through it in pieces of this length. 0 before the first preparation.
    int roomBlockSize = 0;
    // Responses synthesised so far (one per build that did not return early).
    std::atomic<int> roomBuildCount { 0 };
};
