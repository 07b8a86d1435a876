#include "RwkProcessor.h"

#include "editor/RwkEditor.h"
#include "RwkFinite.h"
#include "RwkStateText.h"
#include "RwkSampleRate.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

namespace
{
const juce::Identifier stateType { "RATTLEWICK" };

constexpr int TIMER_MS = 33;
constexpr int RENDER_PIECE = RwkEngine::MAX_BLOCK;  // the engine's scratch buffer
constexpr double ROOM_SIZE_EPSILON = 1e-6;
constexpr double RAMP_SECONDS = 0.05;
constexpr float GAIN_A = 1.44f;
constexpr float GAIN_B = 0.70794576f;               // -3 dB
constexpr float VEL_SCALE = 1.0f / 127.0f;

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

void stopAllVoices (RwkEngine& engine)
{
    for (int i = 0; i < RwkEngine::NV; ++i)
        engine.v[(size_t) i].active = false;
}

float peakOf (const float* x, int n)
{
    float m = 0.0f;
    for (int i = 0; i < n; ++i)
        m = std::max (m, std::abs (x[i]));
    return m;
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
} // namespace

RwkProcessor::RwkProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      valueTreeState (*this, nullptr, stateType, createParameterLayout())
{
    for (int j = 0; j < rwk::NUM_PARAMS; ++j)
    {
        const juce::String id (rwk::PARAM_SPECS[j].id);
        lastRawValues[(size_t) j] = std::numeric_limits<double>::quiet_NaN();
        rawValues[(size_t) j] = valueTreeState.getRawParameterValue (id);
        params[(size_t) j] = valueTreeState.getParameter (id);
        valueTreeState.addParameterListener (id, this);
    }

    // The compressor keeps its framework defaults (ratio 1: unity gain) until
    // the first preparation, but gets its two channels' state now, so that a
    // block arriving before any preparation passes it unchanged instead of
    // reaching into state that does not exist yet.
    compressor.prepare ({ 48000.0, 512, 2 });

    startTimer (TIMER_MS);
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

void RwkProcessor::prepareToPlay (double hostSampleRate, int samplesPerBlock)
{
    // Every stage plays at one rate, decided here: a rate no sound card runs
    // at would hang the convolution's preparation or ask the room for an
    // impossible length, so it plays as the table's own, as the engine does.
    const double newSampleRate = rwk::playableRate (hostSampleRate);
    const int m = std::max (1, samplesPerBlock);
    const juce::dsp::ProcessSpec spec { newSampleRate, (juce::uint32) m, 2 };

    // A host may prepare on a thread other than the message thread. The
    // timer's room build must not overlap any of this (it reads the rate and
    // posts a response that would replace the one built below), so wait for a
    // running one to end; the timer skips its builds while we wait or hold it.
    // No block runs during a preparation, so the audio thread never waits here.
    roomPreparesWaiting.fetch_add (1);
    while (! tryBeginRoomBuild())
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    roomPreparesWaiting.fetch_sub (1);

    sampleRate.store (newSampleRate, std::memory_order_relaxed);
    engine.prepare (newSampleRate);
    lastRawValues.fill (std::numeric_limits<double>::quiet_NaN());

    room.prepare (spec);
    roomBlockSize = m;

    compressor.prepare (spec);
    compressor.setThreshold (-6.0f);
    compressor.setRatio (8.0f);
    compressor.setAttack (2.0f);
    compressor.setRelease (200.0f);

    limiter.prepare (newSampleRate);
    setLatencySamples (limiter.lookahead);
    bypassFade.prepare (newSampleRate);

    roomBuffer.setSize (2, m);

    dryGain.reset (newSampleRate, RAMP_SECONDS);
    wetGain.reset (newSampleRate, RAMP_SECONDS);

    lastRoomSize.store (-1.0, std::memory_order_relaxed);
    buildRoom();
    // No block runs now, so the response can go into the room from here.
    loadWaitingRoom();

    endRoomBuild();
}

void RwkProcessor::releaseResources() {}

void RwkProcessor::renderSpan (float* L, float* R, int from, int to)
{
    while (from < to)
    {
        const int k = std::min (to - from, RENDER_PIECE);
        engine.process (L + from, R + from, k);
        from += k;
    }
}

void RwkProcessor::restartRoom()
{
    // The convolution's history and both gain ramps may hold what spoilt the
    // block; they start again from silence at the mix they were heading for.
    room.reset();
    const float dry = dryGain.getTargetValue();
    const float wet = wetGain.getTargetValue();
    dryGain.setCurrentAndTargetValue (std::isfinite (dry) ? dry : 1.0f);
    wetGain.setCurrentAndTargetValue (std::isfinite (wet) ? wet : 0.0f);
}

void RwkProcessor::loadWaitingRoom()
{
    roomHandOver.take ([this] (juce::AudioBuffer<float>&& response, double rate)
    {
        room.loadImpulseResponse (std::move (response), rate,
                                  juce::dsp::Convolution::Stereo::yes,
                                  juce::dsp::Convolution::Trim::no,
                                  juce::dsp::Convolution::Normalise::no);
    });
}

void RwkProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    const auto t0 = juce::Time::getHighResolutionTicks();

    const int n = buffer.getNumSamples();
    const int chans = buffer.getNumChannels();

    // mute: a raw value that echoes the timer's latest wheel hand-over leaves
    // the engine alone, because the engine already has the wheel's value.
    {
        const float r = rawValues[rwk::P_MUTE]->load();
        const double last = lastRawValues[rwk::P_MUTE];
        if (! std::isnan (r) && (double) r != last)
        {
            if (std::isnan (last) || r != modWheelParamValue.load())
                engine.p[rwk::P_MUTE] = rwk::clamp ((double) r, 0.0, 1.0);
            lastRawValues[rwk::P_MUTE] = (double) r;
        }
    }

    for (int j = 1; j < rwk::NUM_PARAMS; ++j)
    {
        const double r = (double) rawValues[(size_t) j]->load();
        if (! std::isnan (r) && r != lastRawValues[(size_t) j])
        {
            engine.p[j] = rwk::clamp (r, rwk::PARAM_SPECS[j].min, rwk::PARAM_SPECS[j].max);
            lastRawValues[(size_t) j] = r;
        }
    }

    // The page's requests act at the block's first sample, after its parameter
    // values and before its MIDI events.
    {
        const int ready = uiFifo.getNumReady();
        const auto scope = uiFifo.read (ready);
        const auto handle = [this] (const UiMessage& msg)
        {
            switch (msg.type)
            {
                case UiMessageType::noteOn:    engine.noteOn (msg.note, (double) msg.value); break;
                case UiMessageType::pitchBend:
                    // A bend that is no number would retune every sounding mode to none.
                    if (! std::isnan (msg.value))
                        engine.bendV = rwk::clamp ((double) msg.value, -1.0, 1.0);
                    break;
                case UiMessageType::panic:     stopAllVoices (engine); break;
                default: break;
            }
        };
        for (int i = 0; i < scope.blockSize1; ++i)
            handle (uiQueue[(size_t) (scope.startIndex1 + i)]);
        for (int i = 0; i < scope.blockSize2; ++i)
            handle (uiQueue[(size_t) (scope.startIndex2 + i)]);
    }

    // The one allocation a block may make: a block longer than prepared.
    if (roomBuffer.getNumChannels() < 2 || roomBuffer.getNumSamples() < n)
        roomBuffer.setSize (2, n, false, false, true);

    // A buffer without channels still advances the instrument (notes, the
    // generator's draws), rendered into the scratch channels, and outputs nothing.
    const bool hasOutput = chans >= 1;
    const bool stereo = chans >= 2;
    float* const L = hasOutput ? buffer.getWritePointer (0) : roomBuffer.getWritePointer (0);
    float* const R = stereo ? buffer.getWritePointer (1) : roomBuffer.getWritePointer (1);

    int done = 0;
    for (const auto event : midi)
    {
        const int pos = std::clamp (event.samplePosition, 0, n);
        if (pos > done)
        {
            renderSpan (L, R, done, pos);
            done = pos;
        }

        if (event.numBytes < 3)
            continue;

        const juce::uint8* d = event.data;
        switch (d[0] & 0xF0)
        {
            case 0x90:
                if (d[2] != 0)
                    engine.noteOn (d[1], (double) ((float) d[2] * VEL_SCALE));
                break;

            case 0xE0:
            {
                const int w = ((d[2] << 7) | d[1]) - 8192;
                engine.bendV = rwk::clamp (w / 8192.0, -1.0, 1.0);
                break;
            }

            case 0xB0:
                if (d[1] == 123 || d[1] == 120)
                {
                    stopAllVoices (engine);
                }
                else if (d[1] == 1)
                {
                    // The engine follows the wheel at once; the parameter follows
                    // at the timer's next tick. lastRawValues[mute] still holds
                    // the parameter's value, so the next blocks see no change.
                    const float v = (float) d[2] / 127.0f;
                    engine.p[rwk::P_MUTE] = std::min (1.0, (double) v);
                    pendingModWheel.store (v);
                }
                break;

            default:
                break;
        }
    }
    renderSpan (L, R, done, n);
    midi.clear();

    // A mono output hears both rendered channels folded into one.
    if (chans == 1)
        for (int i = 0; i < n; ++i)
            L[i] = (L[i] + R[i]) * 0.5f;

    // A hit whose state holds what is no number is stopped rather than heard:
    // neither the waveform nor any stage after it ever sees such a sample.
    if (! rwk::keepFinite (L, R, n))
        stopAllVoices (engine);

    // The waveform ring keeps the dry instrument mix, before the room.
    {
        int idx = waveWritePos.load();
        const bool folded = chans == 1;
        for (int i = 0; i < n; ++i)
        {
            wave[(size_t) idx].store (folded ? L[i] : (L[i] + R[i]) * 0.5f, std::memory_order_relaxed);
            idx = (idx + 1) & (WAVE_SIZE - 1);
        }
        waveWritePos.store (idx);
    }

    if (hasOutput)
    {
        // A host can leave the parameter holding no number; the room then
        // keeps the mix it was heading for.
        const float w = rawValues[rwk::P_WET]->load();
        if (! std::isnan (w))
        {
            dryGain.setTargetValue (w * -0.4f + 1.0f);
            wetGain.setTargetValue (w * 0.9f);
        }

        // A response built since the last block goes into the room here, on
        // this thread: the room must not be loaded while another thread processes.
        loadWaitingRoom();

        float* const send0 = roomBuffer.getWritePointer (0);
        float* const send1 = roomBuffer.getWritePointer (1);
        std::copy (L, L + n, send0);
        std::copy (stereo ? R : L, (stereo ? R : L) + n, send1);

        // The room is fed at most the block size it was prepared for: its
        // cross-fade between responses has no room for more.
        juce::dsp::AudioBlock<float> send (roomBuffer);
        if (n == 0 || roomBlockSize <= 0)
        {
            auto whole = send.getSubBlock (0, (size_t) n);
            room.process (juce::dsp::ProcessContextReplacing<float> (whole));
        }
        else
        {
            for (int a = 0; a < n; a += roomBlockSize)
            {
                auto piece = send.getSubBlock ((size_t) a, (size_t) std::min (roomBlockSize, n - a));
                room.process (juce::dsp::ProcessContextReplacing<float> (piece));
            }
        }

        for (int i = 0; i < n; ++i)
        {
            const float dg = dryGain.getNextValue();
            const float wg = wetGain.getNextValue();
            L[i] = L[i] * dg + send0[i] * wg;
            if (stereo)
                R[i] = R[i] * dg + send1[i] * wg;
        }
        if (! rwk::keepFinite (L, stereo ? R : nullptr, n))
            restartRoom();

        for (int c = 2; c < chans; ++c)
            buffer.clear (c, 0, n);

        for (int c = 0; c < std::min (2, chans); ++c)
        {
            float* x = buffer.getWritePointer (c);
            for (int i = 0; i < n; ++i)
                x[i] = compressor.processSample (c, x[i]);
        }
        // An envelope that is no number would stay so until the next preparation.
        if (! rwk::keepFinite (L, stereo ? R : nullptr, n))
            compressor.reset();

        for (int i = 0; i < n; ++i)
            L[i] *= GAIN_A;
        if (stereo)
            for (int i = 0; i < n; ++i)
                R[i] *= GAIN_A;
        for (int i = 0; i < n; ++i)
            L[i] *= GAIN_B;
        if (stereo)
            for (int i = 0; i < n; ++i)
                R[i] *= GAIN_B;
        rwk::keepFinite (L, stereo ? R : nullptr, n);  // the gains can overflow a huge sample

        limiter.process (L, stereo ? R : nullptr, n);
        bypassFade.process (L, stereo ? R : nullptr, n, blockBypassed);

        const float m0 = peakOf (L, n);
        const float m1 = stereo ? peakOf (R, n) : 0.0f;
        level.store (std::max ({ level.load(), m0, m1 }));
    }

    viz[0].store ((float) engine.nAct, std::memory_order_relaxed);
    viz[1].store ((float) engine.nOsc, std::memory_order_relaxed);
    viz[2].store ((float) engine.lastNote, std::memory_order_relaxed);
    viz[3].store ((float) engine.load, std::memory_order_relaxed);
    viz[4].store ((float) engine.lastHit, std::memory_order_relaxed);
    viz[5].store ((float) engine.p[rwk::P_MUTE], std::memory_order_relaxed);
    viz[6].store ((float) engine.lastDrum, std::memory_order_relaxed);
    viz[7].store (0.0f, std::memory_order_relaxed);

    if (n > 0)
    {
        const double elapsed = (double) (juce::Time::getHighResolutionTicks() - t0)
                               / (double) juce::Time::getHighResolutionTicksPerSecond();
        const double duration = n / sampleRate.load (std::memory_order_relaxed);
        const float ratio = (float) (elapsed / duration);
        load.store (0.95f * load.load() + 0.05f * ratio);
    }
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
    const auto scope = uiFifo.write (1);
    if (scope.blockSize1 > 0)
        uiQueue[(size_t) scope.startIndex1] = UiMessage { type, note, value };
    else if (scope.blockSize2 > 0)
        uiQueue[(size_t) scope.startIndex2] = UiMessage { type, note, value };
}

void RwkProcessor::timerCallback()
{
    // Only the newest wheel value since the last tick is handed over.
    const float v = pendingModWheel.exchange (-1.0f);
    if (v >= 0.0f && params[rwk::P_MUTE] != nullptr)
    {
        auto* mute = params[rwk::P_MUTE];
        const float q = mute->convertTo0to1 (v);
        // Stored before the raw value changes, so a block that sees the new raw
        // value also sees what it is the echo of.
        modWheelParamValue.store (mute->convertFrom0to1 (q));
        mute->setValueNotifyingHost (q);
    }

    if (const auto* size = rawValues[rwk::P_SIZE])
    {
        const double s = (double) size->load();
        if (std::abs (s - lastRoomSize.load (std::memory_order_relaxed)) > ROOM_SIZE_EPSILON
            && roomPreparesWaiting.load() == 0
            && tryBeginRoomBuild())  // a preparation that holds it builds the room itself
        {
            buildRoom();
            endRoomBuild();
        }
    }
}

void RwkProcessor::buildRoom()
{
    const double s = (double) rawValues[rwk::P_SIZE]->load();
    // A size that is no number (a host can leave one) builds nothing: the room keeps its response.
    if (std::isnan (s) || std::abs (s - lastRoomSize.load (std::memory_order_relaxed)) < ROOM_SIZE_EPSILON)
        return;
    lastRoomSize.store (s, std::memory_order_relaxed);

    const double sr = sampleRate.load (std::memory_order_relaxed);
    roomHandOver.post (rwk::makeRoomResponse (s, sr), sr);
    roomBuildCount.fetch_add (1);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new RwkProcessor();
}
