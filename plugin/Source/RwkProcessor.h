#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

#include "RwkParams.h"
#include "RwkUiMessage.h"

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

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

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

    // Raised by every parameter change and every state load; the editor only
    // compares it for inequality, so wrapping around is harmless.
    std::atomic<int32_t> stateVersion { 1 };
    std::atomic<float> level { 0.0f };
    std::atomic<float> load { 0.0f };
    std::array<std::atomic<float>, VIZ_SIZE> viz {};
    std::array<std::atomic<float>, WAVE_SIZE> wave {};
    std::atomic<int32_t> waveWritePos { 0 };

    juce::AudioProcessorValueTreeState valueTreeState;

    std::array<double, rwk::NUM_PARAMS> lastRawValues {};
    std::array<std::atomic<float>*, rwk::NUM_PARAMS> rawValues {};
    std::array<juce::RangedAudioParameter*, rwk::NUM_PARAMS> params {};

    static constexpr int UI_QUEUE_SIZE = 512;
    juce::AbstractFifo uiFifo { UI_QUEUE_SIZE };
    std::array<UiMessage, UI_QUEUE_SIZE> uiQueue;

private:
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RwkProcessor)
};
