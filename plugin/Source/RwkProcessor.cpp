/*
 * Keeps the instrument's parameters and saved state and passes messages between the editor and the
 * processor. A value tree state holds one float parameter for each entry of rwk::PARAM_SPECS. The
 * constructor caches each parameter's raw value pointer and parameter object by spec index and
 * listens to all of them. Every parameter change and every state load raises the atomic
 * stateVersion, which the editor polls. The editor queues its note and controller requests through
 * postUiMessage.
 */
#include "RwkProcessor.h"

#include <limits>

namespace
{
// This is both the value tree's type and the root tag of the saved XML; setStateInformation
// ignores XML with any other tag, comparing without regard to case.
const juce::Identifier stateType { "RATTLEWICK" };

// Each spec becomes a linear float parameter (interval 0, skew 1) at parameter version 1, added in
// PARAM_SPECS order, so the index j in the constructor names the same parameter.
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
} // namespace

RwkProcessor::RwkProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      valueTreeState (*this, nullptr, stateType, createParameterLayout())
{
    // The three caches are indexed like PARAM_SPECS, and the pointers in them belong to
    // valueTreeState.
    for (int j = 0; j < rwk::NUM_PARAMS; ++j)
    {
        const juce::String id (rwk::PARAM_SPECS[j].id);
        lastRawValues[(size_t) j] = std::numeric_limits<double>::quiet_NaN();
        rawValues[(size_t) j] = valueTreeState.getRawParameterValue (id);
        params[(size_t) j] = valueTreeState.getParameter (id);
        valueTreeState.addParameterListener (id, this);
    }

    startTimer (33);
}

RwkProcessor::~RwkProcessor()
{
    // Nothing may reach a half-destroyed processor: the timer and the
    // parameter listeners go before any member does.
    stopTimer();
    for (const auto& spec : rwk::PARAM_SPECS)
        valueTreeState.removeParameterListener (spec.id, this);
}

const juce::String RwkProcessor::getName() const { return "Rattlewick"; }

void RwkProcessor::prepareToPlay (double, int)
{
    // NaN compares unequal to every value, itself included, so after each prepare no remembered
    // value matches any real parameter value.
    lastRawValues.fill (std::numeric_limits<double>::quiet_NaN());
}

void RwkProcessor::releaseResources() {}

void RwkProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    buffer.clear();
    midi.clear();
}

double RwkProcessor::getTailLengthSeconds() const { return 10.0; }
bool RwkProcessor::acceptsMidi() const { return true; }
bool RwkProcessor::producesMidi() const { return false; }

juce::AudioProcessorEditor* RwkProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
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
    // A null or empty block, data that holds no XML, or XML with a different root tag leaves the
    // current parameters as they are.
    if (data != nullptr && sizeInBytes > 0)
        if (const auto xml = getXmlFromBinary (data, sizeInBytes))
            if (xml->getTagName().equalsIgnoreCase (valueTreeState.state.getType().toString()))
                valueTreeState.replaceState (juce::ValueTree::fromXml (*xml));

    // Every load counts, good or bad, so the page is always sent the values again.
    stateVersion.fetch_add (1, std::memory_order_relaxed);
}

bool RwkProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // A layout with no output bus is refused before its main set is read; only a stereo or a mono
    // main output is accepted.
    if (layouts.outputBuses.isEmpty())
        return false;

    const auto& main = layouts.getMainOutputChannelSet();
    return main == juce::AudioChannelSet::stereo() || main == juce::AudioChannelSet::mono();
}

void RwkProcessor::parameterChanged (const juce::String&, float)
{
    // Relaxed ordering is enough here, because the counter only signals that something changed and
    // the editor then reads the plain values itself.
    stateVersion.fetch_add (1, std::memory_order_relaxed);
}

void RwkProcessor::postUiMessage (int type, int note, float value)
{
    // The FIFO has 512 slots and holds at most 511 messages; when it is full, both block sizes are
    // 0 and the message is dropped without notice.
    const auto scope = uiFifo.write (1);
    if (scope.blockSize1 > 0)
        uiQueue[(size_t) scope.startIndex1] = UiMessage { type, note, value };
    else if (scope.blockSize2 > 0)
        uiQueue[(size_t) scope.startIndex2] = UiMessage { type, note, value };
}

void RwkProcessor::timerCallback() {}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new RwkProcessor();
}
