#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

#include "engine/RwkEngine.h"
#include "RwkOutputStage.h"
#include "RwkParameterSync.h"
#include "RwkRequestQueue.h"
#include "RwkRoomStage.h"
#include "shared/RwkMeters.h"
#include "shared/RwkPageLink.h"

// The instrument's audio processor: the 26 parameters and the saved state, and
// everything that sounds. A block runs its stages in turn: the parameters into
// the engine, the page's requests, the MIDI with the rendering, the room, the
// output stages and the meters.
class RwkProcessor : public juce::AudioProcessor,
                     public juce::AudioProcessorValueTreeState::Listener,
                     public RwkPageLink,
                     private juce::Timer
{
public:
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

    // The page's side of the processor (message thread; the editor is the
    // request queue's one producer).
    int32_t currentStateVersion() const override { return stateVersion.load(); }
    float plainValue (int index) const override { return parameters.plainValue (index); }
    juce::RangedAudioParameter& parameter (int index) const override { return parameters.parameter (index); }
    void postUiMessage (int type, int note, float value) override;
    RwkMeters& meters() override { return meterValues; }
    double recordedSampleRate() const override { return getSampleRate(); }

    // The processor's 33 ms tick on the message thread: hands the MIDI mod
    // wheel to `mute` and rebuilds the room when `size` has moved.
    void timerCallback() override;
    using juce::Timer::isTimerRunning;
    using juce::Timer::getTimerInterval;

    // Synthesises a new room response for the current `size` and sample rate,
    // unless `size` has not moved since the last build, and posts it for the
    // audio thread to load. Never on the audio thread; the caller holds the
    // room's build flag.
    void buildRoom();

    juce::AudioProcessorValueTreeState& getValueTreeState() noexcept { return valueTreeState; }

private:
    // The block's compute time since startTicks over the time its n samples last.
    float loadRatio (juce::int64 startTicks, int n) const;

    friend struct RwkProcessorProbe;  // the tests look inside (tests/support/ProcessorProbe.h)

    // Raised by every parameter change and every state load; the editor only
    // compares it for inequality, so wrapping around is harmless.
    std::atomic<int32_t> stateVersion { 1 };
    // level, load, viz, wave and waveWritePos: what the page shows.
    RwkMeters meterValues;

    juce::AudioProcessorValueTreeState valueTreeState;
    RwkEngine engine;
    // rawValues, params, lastRawValues and the mod wheel's hand-over.
    RwkParameterSync parameters;
    // uiFifo and uiQueue.
    RwkRequestQueue requests;
    // room, roomBuffer, lastRoomSize, dryGain and wetGain.
    RwkRoomStage roomStage;
    // compressor, limiter and the bypass fade.
    RwkOutputStage output;
    std::atomic<double> sampleRate { 48000.0 };

    // Whether the running block is bypassed (set by processBlockBypassed
    // around it). Audio thread only.
    bool blockBypassed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RwkProcessor)
};
