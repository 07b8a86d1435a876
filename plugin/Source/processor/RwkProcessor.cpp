#include "RwkProcessor.h"

#include "editor/RwkEditor.h"
#include "RwkFinite.h"
#include "RwkPlaying.h"
#include "RwkStateText.h"
#include "RwkSampleRate.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
const juce::Identifier stateType { "RATTLEWICK" };

constexpr int TIMER_MS = 33;

// The parameter specs by identifier, comparing character codes, the order in
// which the parameter tree keeps its parameters.
const std::array<const rwk::ParamSpec*, rwk::NUM_PARAMS>& sortedSpecs()
{
    static const auto sorted = [] {
        std::array<const rwk::ParamSpec*, rwk::NUM_PARAMS> a {};
        for (int j = 0; j < rwk::NUM_PARAMS; ++j)
            a[(size_t) j] = &rwk::PARAM_SPECS[j];
        std::sort (a.begin(), a.end(), [] (auto* x, auto* y) { return std::strcmp (x->id, y->id) < 0; });
        return a;
    }();
    return sorted;
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (const auto& spec : rwk::PARAM_SPECS)
        layout.add (std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID { spec.id, 1 },
            spec.name,
            juce::NormalisableRange<float> ((float) spec.min, (float) spec.max, 0.0f, 1.0f),
            (float) spec.def));

    return layout;
}

// A mono output hears both rendered channels folded into one.
void foldToMono (float* left, const float* right, int n)
{
    for (int i = 0; i < n; ++i)
        left[i] = (left[i] + right[i]) * 0.5f;
}

float peakOf (const float* x, int n)
{
    float m = 0.0f;
    for (int i = 0; i < n; ++i)
        m = std::max (m, std::abs (x[i]));
    return m;
}

RwkMeters::Status statusOf (const RwkEngine& engine)
{
    const RwkEngineStatus& status = engine.status();
    RwkMeters::Status s {};
    s[rwk::STATUS_HITS] = (float) status.nAct;
    s[rwk::STATUS_MODES] = (float) status.nOsc;
    s[rwk::STATUS_NOTE] = (float) status.lastNote;
    s[rwk::STATUS_LOAD] = (float) status.load;
    s[rwk::STATUS_HIT] = (float) status.lastHit;
    s[rwk::STATUS_MUTE] = (float) engine.parameter (rwk::P_MUTE);
    s[rwk::STATUS_DRUM] = (float) status.lastDrum;
    s[rwk::STATUS_SPARE] = 0.0f;
    return s;
}
} // namespace

RwkProcessor::RwkProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      valueTreeState (*this, nullptr, stateType, createParameterLayout())
{
    parameters.connect (valueTreeState, *this);
    startTimer (TIMER_MS);
}

RwkProcessor::~RwkProcessor()
{
    // Nothing may reach a half-destroyed processor: the timer and the
    // parameter listeners go before any member does.
    stopTimer();
    parameters.disconnect (valueTreeState, *this);
}

const juce::String RwkProcessor::getName() const { return "Rattlewick"; }

void RwkProcessor::prepareToPlay (double hostSampleRate, int samplesPerBlock)
{
    // Every stage plays at one rate, decided here: a rate no sound card runs
    // at would hang the convolution's preparation or ask the room for an
    // impossible length, so it plays as the table's own, as the engine does.
    const double newSampleRate = rwk::playableRate (hostSampleRate);
    const int m = std::max (1, samplesPerBlock);
    const juce::dsp::ProcessSpec spec { newSampleRate, (juce::uint32) m, 2 };

    // A host may prepare on a thread other than the message thread. The
    // tick's room build must not overlap any of this (it reads the rate and
    // posts a response that would replace the one built below), so wait for a
    // running one to end; the tick skips its builds while we wait or hold it.
    roomStage.beginPreparationBuild();

    sampleRate.store (newSampleRate, std::memory_order_relaxed);
    engine.prepare (newSampleRate);
    parameters.forgetHandedOver();

    roomStage.prepare (spec);
    output.prepare (spec);
    setLatencySamples (output.latency());

    roomStage.forgetSize();
    buildRoom();
    // No block runs now, so the response can go into the room from here.
    roomStage.loadWaitingResponse();

    roomStage.endBuild();
}

void RwkProcessor::releaseResources() {}

void RwkProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    const auto startTicks = juce::Time::getHighResolutionTicks();

    parameters.handToEngine (engine);
    // The page's requests act at the block's first sample, after its parameter
    // values and before its MIDI events.
    rwk::playRequests (requests, engine);

    const int n = buffer.getNumSamples();
    const int chans = buffer.getNumChannels();
    roomStage.reserve (n);

    // A buffer without channels still advances the instrument (notes, the
    // generator's draws), rendered into the scratch channels, and outputs nothing.
    float* const L = chans >= 1 ? buffer.getWritePointer (0) : roomStage.scratch (0);
    float* const R = chans >= 2 ? buffer.getWritePointer (1) : roomStage.scratch (1);
    rwk::playMidi (midi, engine, parameters, L, R, n);
    midi.clear();

    if (chans == 1)
        foldToMono (L, R, n);
    // A hit whose state holds what is no number is stopped rather than heard:
    // neither the waveform nor any stage after it ever sees such a sample.
    if (! rwk::keepFinite (L, R, n))
        rwk::stopAllVoices (engine);
    // The waveform keeps the dry instrument mix, before the room.
    meterValues.captureWave (L, chans == 1 ? nullptr : R, n);

    if (chans >= 1)
    {
        float* const right = chans >= 2 ? R : nullptr;
        roomStage.process (L, right, n, parameters.plainValue (rwk::P_WET));
        for (int c = 2; c < chans; ++c)
            buffer.clear (c, 0, n);
        output.process (L, right, n, blockBypassed);
        meterValues.raiseLevel (peakOf (L, n), right != nullptr ? peakOf (right, n) : 0.0f);
    }

    meterValues.storeStatus (statusOf (engine));
    if (n > 0)
        meterValues.smoothLoad (loadRatio (startTicks, n));
}

float RwkProcessor::loadRatio (juce::int64 startTicks, int n) const
{
    const double elapsed = (double) (juce::Time::getHighResolutionTicks() - startTicks)
                           / (double) juce::Time::getHighResolutionTicksPerSecond();
    const double duration = n / sampleRate.load (std::memory_order_relaxed);
    return (float) (elapsed / duration);
}

void RwkProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // A bypassed block is a whole block with its output faded out: the
    // instrument keeps the host's time, and the page's requests and the MIDI
    // act when they come, not all at once when the bypass ends. The latency
    // stays the limiter's look-ahead either way.
    blockBypassed = true;
    processBlock (buffer, midi);
    blockBypassed = false;
}

double RwkProcessor::getTailLengthSeconds() const { return 10.0; }
bool RwkProcessor::acceptsMidi() const { return true; }
bool RwkProcessor::producesMidi() const { return false; }

juce::AudioProcessorEditor* RwkProcessor::createEditor()
{
    return new RwkEditor (*this);
}

bool RwkProcessor::hasEditor() const { return true; }

int RwkProcessor::getNumPrograms() { return 1; }
int RwkProcessor::getCurrentProgram() { return 0; }
void RwkProcessor::setCurrentProgram (int) {}
const juce::String RwkProcessor::getProgramName (int) { return "Hand drums and finger cymbals"; }
void RwkProcessor::changeProgramName (int, const juce::String&) {}

void RwkProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // copyState takes the tree's own lock and flushes the parameter values into it.
    const auto state = valueTreeState.copyState();
    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void RwkProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data != nullptr && sizeInBytes > 0 && rwk::stateTextIsValidUtf8 (data, sizeInBytes)
        && rwk::stateTextIsWithinLimits (data, sizeInBytes))
        if (const auto xml = getXmlFromBinary (data, sizeInBytes))
            if (xml->getTagName().equalsIgnoreCase (valueTreeState.state.getType().toString()))
            {
                rwk::dropRepeatedAttributes (*xml);
                auto loaded = juce::ValueTree::fromXml (*xml);

                // A value that reads as not-a-number would pass the parameter's
                // range unclamped and reach the engine; such a child keeps the
                // parameter's current value instead. The tree takes a value from
                // any direct child whose id names a parameter, whatever its tag.
                for (auto child : loaded)
                {
                    if (child.getProperty ("value").isString())
                        child.setProperty ("value", rwk::tameExponent (child.getProperty ("value").toString()), nullptr);

                    const auto id = child.getProperty ("id").toString();
                    if (auto* raw = valueTreeState.getRawParameterValue (id))
                        if (child.hasProperty ("value") && std::isnan ((float) child.getProperty ("value")))
                            child.setProperty ("value", raw->load(), nullptr);
                }

                // A parameter that the loaded state does not mention keeps its
                // value: the tree would give the child it appends for it the
                // default, so the child is appended here with the current value,
                // in the tree's own (sorted) order of identifiers.
                for (const auto* spec : sortedSpecs())
                    if (! loaded.getChildWithProperty ("id", spec->id).isValid())
                        loaded.appendChild (juce::ValueTree ("PARAM", { { "id", spec->id },
                                                                        { "value", valueTreeState.getRawParameterValue (spec->id)->load() } }),
                                            nullptr);

                valueTreeState.replaceState (loaded);
            }

    // Every load counts, good or bad, so the page is always sent the values again.
    stateVersion.fetch_add (1, std::memory_order_relaxed);
}

bool RwkProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    if (layouts.outputBuses.isEmpty())
        return false;

    const auto& main = layouts.getMainOutputChannelSet();
    return main == juce::AudioChannelSet::stereo() || main == juce::AudioChannelSet::mono();
}

void RwkProcessor::parameterChanged (const juce::String&, float)
{
    stateVersion.fetch_add (1, std::memory_order_relaxed);
}

void RwkProcessor::postUiMessage (int type, int note, float value)
{
    requests.post (UiMessage { type, note, value });
}

void RwkProcessor::timerCallback()
{
    parameters.handOverModWheel();

    if (roomStage.sizeMoved ((double) parameters.plainValue (rwk::P_SIZE)) && roomStage.tryBeginTickBuild())
    {
        buildRoom();
        roomStage.endBuild();
    }
}

void RwkProcessor::buildRoom()
{
    roomStage.build ((double) parameters.plainValue (rwk::P_SIZE), sampleRate.load (std::memory_order_relaxed));
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new RwkProcessor();
}
