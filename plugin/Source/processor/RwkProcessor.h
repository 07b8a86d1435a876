#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>

#include "LookaheadLimiter.h"
#include "RwkBypassFade.h"
#include "engine/RwkEngine.h"
#include "shared/RwkParams.h"
#include "RwkRoom.h"
#include "shared/RwkUiMessage.h"

// The instrument's audio processor: the 26 parameters and the saved state, and
// everything that sounds.
class RwkProcessor : public juce::AudioProcessor,
                     public juce::AudioProcessorValueTreeState::Listener,
                     private juce::Timer
{
public:
    static constexpr int VIZ_SIZE = 8;
    static constexpr int WAVE_SIZE = 2048;

    RwkProcessor();
    ~RwkProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double hostSampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    // The framework's VST3 wrapper calls this instead of processBlock while the
    // host's bypass (the wrapper's own bypass parameter) is on.
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlockBypassed;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;

    // Message thread only (the editor is the queue's one producer). Never
    // blocks; a request that finds 511 waiting is dropped.
    void postUiMessage (int type, int note, float value);

    // The processor's 33 ms tick on the message thread: hands the MIDI mod
    // wheel to `mute` and rebuilds the room when `size` has moved.
    void timerCallback() override;
    using juce::Timer::isTimerRunning;
    using juce::Timer::getTimerInterval;

    // Synthesises a new room response for the current `size` and sample rate,
    // unless `size` has not moved since the last build, and posts it for the
    // audio thread to load. Never on the audio thread; the caller holds the
    // room-build flag (see tryBeginRoomBuild).
    void buildRoom();

    // Raised by every parameter change and every state load; the editor only
    // compares it for inequality, so wrapping around is harmless.
    std::atomic<int32_t> stateVersion { 1 };
    std::atomic<float> level { 0.0f };
    std::atomic<float> load { 0.0f };
    std::array<std::atomic<float>, VIZ_SIZE> viz {};
    std::array<std::atomic<float>, WAVE_SIZE> wave {};
    std::atomic<int32_t> waveWritePos { 0 };

    juce::AudioProcessorValueTreeState valueTreeState;

    RwkEngine engine;

    std::array<double, rwk::NUM_PARAMS> lastRawValues {};
    std::array<std::atomic<float>*, rwk::NUM_PARAMS> rawValues {};
    std::array<juce::RangedAudioParameter*, rwk::NUM_PARAMS> params {};

    static constexpr int UI_QUEUE_SIZE = 512;
    juce::AbstractFifo uiFifo { UI_QUEUE_SIZE };
    std::array<UiMessage, UI_QUEUE_SIZE> uiQueue;

    // -1: nothing pending; otherwise the newest wheel value the timer has not
    // yet handed to `mute`.
    std::atomic<float> pendingModWheel { -1.0f };
    // -1 until the first hand-over; then the value `mute` reports after the
    // latest one, so the block can tell the echo from a real change.
    std::atomic<float> modWheelParamValue { -1.0f };

    juce::dsp::Convolution room { juce::dsp::Convolution::NonUniform { rwk::ROOM_HEAD_SAMPLES } };
    juce::dsp::Compressor<float> compressor;
    LookaheadLimiter limiter;
    juce::AudioBuffer<float> roomBuffer;
    std::atomic<double> lastRoomSize { -1.0 };
    std::atomic<double> sampleRate { 48000.0 };
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> dryGain;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> wetGain;

    // Taken by whoever builds the room: the timer skips its build while a
    // preparation holds it, a preparation waits for a running timer build to
    // end. The audio thread never touches it.
    std::atomic<bool> roomBuilding { false };
    // Preparations waiting for the flag; the timer starts no build meanwhile,
    // so a preparation waits for one running build at most.
    std::atomic<int> roomPreparesWaiting { 0 };
    // Built responses wait here until the audio thread (or a preparation, while
    // no block runs) loads them into the room.
    RwkRoomHandOver roomHandOver;
    // The block size the convolution was prepared for; longer blocks go
    // through it in pieces of this length. 0 before the first preparation.
    int roomBlockSize = 0;
    // Responses synthesised so far (one per build that did not return early).
    std::atomic<int> roomBuildCount { 0 };

    // The host's bypass: the output's fade, and whether the running block is
    // bypassed (set by processBlockBypassed around it). Audio thread only.
    RwkBypassFade bypassFade;
    bool blockBypassed = false;

    bool tryBeginRoomBuild() { return ! roomBuilding.exchange (true); }
    void endRoomBuild() { roomBuilding.store (false); }

private:
    void loadWaitingRoom();
    void restartRoom();
    void renderSpan (float* L, float* R, int from, int to);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RwkProcessor)
};
