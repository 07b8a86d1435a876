#include "RwkPageMessages.h"

#include "shared/RwkMeters.h"
#include "shared/RwkPageLink.h"
#include "shared/RwkParams.h"
#include "shared/RwkUiMessage.h"
#include "processor/RwkSampleRate.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace rwk::page
{
namespace
{
const juce::Identifier tId ("t");
const juce::Identifier pId ("p");
const juce::Identifier kId ("k");
const juce::Identifier vId ("v");
const juce::Identifier nId ("n");
const juce::Identifier textId ("text");
const juce::Identifier levelId ("level");
const juce::Identifier rateId ("rate");
const juce::Identifier vizId ("viz");
const juce::Identifier waveId ("wave");

// A missing field, or any field of a payload that is not an object, reads as
// void: 0, empty text or false.
juce::var field (const juce::var& payload, const juce::Identifier& name)
{
    return payload.getProperty (name, juce::var());
}

double asNumber (const juce::var& v) { return (double) v; }

// The framework's conversion cuts toward zero; a number beyond the range of int
// would be undefined there, so it stops at the range's ends instead.
int asInteger (const juce::var& v)
{
    if (v.isDouble())
    {
        const double d = (double) v;
        if (std::isnan (d))
            return 0;
        if (d >= (double) std::numeric_limits<int>::max())
            return std::numeric_limits<int>::max();
        if (d <= (double) std::numeric_limits<int>::min())
            return std::numeric_limits<int>::min();
    }
    return (int) v;
}

// Text such as "nan" converts to a value that is no number; as a bend it would
// retune every sounding mode to none, so no such value becomes a request.
void request (RwkPageLink& processor, int type, int note, double value)
{
    if (std::isnan (value))
        return;
    processor.postUiMessage (type, note, (float) value);
}

// Sets the parameter named k to v as the page asks, and says how many times
// that alone raised the state version: 1 when the plain value moved to the
// page's value, 0 when nothing moved, -1 when it moved elsewhere (a change
// from the host to the same parameter landed meanwhile).
int setParameter (RwkPageLink& processor, const juce::String& k, double v)
{
    // Text such as "nan" converts to a number that is none: it would reach the
    // parameter and the saved state, so it changes nothing.
    if (std::isnan (v))
        return 0;

    for (int i = 0; i < rwk::NUM_PARAMS; ++i)
    {
        if (k == rwk::PARAM_SPECS[i].id)
        {
            auto& param = processor.parameter (i);
            const float before = processor.plainValue (i);
            const float q = param.convertTo0to1 ((float) v);
            param.setValueNotifyingHost (q);
            const float after = processor.plainValue (i);
            if (after == before)
                return 0;
            // The page's value as the parameter keeps it, give or take the
            // rounding of the range's two conversions.
            const float wanted = param.convertFrom0to1 (q);
            const auto& spec = rwk::PARAM_SPECS[i];
            return std::abs (after - wanted) <= 1e-6 * (spec.max - spec.min) ? 1 : -1;
        }
    }
    return 0;
}
} // namespace

juce::DynamicObject::Ptr makeState (RwkPageLink& processor, int& lastStateVersion)
{
    lastStateVersion = processor.currentStateVersion();

    juce::DynamicObject::Ptr values (new juce::DynamicObject());
    for (int i = 0; i < rwk::NUM_PARAMS; ++i)
        values->setProperty (rwk::PARAM_SPECS[i].id, (double) processor.plainValue (i));

    juce::DynamicObject::Ptr message (new juce::DynamicObject());
    message->setProperty (tId, "state");
    message->setProperty (pId, juce::var (values.get()));
    return message;
}

juce::DynamicObject::Ptr makeTick (RwkPageLink& processor)
{
    juce::DynamicObject::Ptr message (new juce::DynamicObject());
    message->setProperty (tId, "tick");
    auto& meters = processor.meters();
    message->setProperty (levelId, (double) meters.takeLevel());

    // The rate the host gave, as the spectrum's axis; 48 kHz before any (0),
    // and for a rate the processor does not play at (which as a number, an
    // infinity say, could not even be written as JSON): it plays those at 48 kHz.
    message->setProperty (rateId, rwk::playableRate (processor.recordedSampleRate()));

    // The engine's load slot carries the processor's own smoothed load.
    juce::Array<juce::var> viz;
    viz.ensureStorageAllocated (RwkMeters::VIZ_SIZE);
    for (int i = 0; i < RwkMeters::VIZ_SIZE; ++i)
        viz.add ((double) (i == rwk::STATUS_LOAD ? meters.currentLoad() : meters.status (i)));
    message->setProperty (vizId, viz);

    // Oldest first: the write position is the next sample the audio thread
    // overwrites, so the copy starts there.
    const int w = meters.waveWritePosition();
    juce::Array<juce::var> wave;
    wave.ensureStorageAllocated (RwkMeters::WAVE_SIZE);
    for (int k = 0; k < RwkMeters::WAVE_SIZE; ++k)
        wave.add ((double) meters.waveSample ((w + k) % RwkMeters::WAVE_SIZE));
    message->setProperty (waveId, wave);

    return message;
}

void handleMessage (RwkPageLink& processor, const juce::var& payload,
                    bool& pageReady, int& lastStateVersion,
                    const SendState& sendState, const CopyText& copyText)
{
    const auto t = field (payload, tId).toString();

    if (t == "ready")
    {
        pageReady = true;
        sendState();
    }
    else if (t == "set")
    {
        const double v = asNumber (field (payload, vId));
        const auto k = field (payload, kId).toString();
        const auto before = processor.currentStateVersion();
        const int raises = setParameter (processor, k, v);
        const auto after = processor.currentStateVersion();
        // The page shows its own change already, so that alone needs no
        // "state" back. Any other change since the last "state", before or
        // while this one was made, still goes out with the next tick.
        if (lastStateVersion == before && raises >= 0
            && (uint32_t) after - (uint32_t) before == (uint32_t) raises)
            lastStateVersion = after;
    }
    else if (t == "on")
    {
        const double v = asNumber (field (payload, vId));
        const int n = asInteger (field (payload, nId));
        request (processor, UiMessageType::noteOn, n, v);
    }
    else if (t == "off")
    {
        request (processor, UiMessageType::noteOff, asInteger (field (payload, nId)), 0.0);
    }
    else if (t == "cc")
    {
        request (processor, UiMessageType::controller, 0, asNumber (field (payload, vId)));
    }
    else if (t == "at")
    {
        request (processor, UiMessageType::aftertouch, 0, asNumber (field (payload, vId)));
    }
    else if (t == "bend")
    {
        request (processor, UiMessageType::pitchBend, 0, asNumber (field (payload, vId)));
    }
    else if (t == "sus")
    {
        request (processor, UiMessageType::sustain, 0, (bool) field (payload, vId) ? 1.0 : 0.0);
    }
    else if (t == "panic")
    {
        request (processor, UiMessageType::panic, 0, 0.0);
    }
    else if (t == "copy")
    {
        copyText (field (payload, textId).toString());
    }
}

void timerStep (RwkPageLink& processor, bool pageReady, int lastStateVersion,
                const SendState& sendState, const Emit& emit)
{
    if (! pageReady)
        return;

    if (processor.currentStateVersion() != lastStateVersion)
        sendState();

    emit (makeTick (processor));
}
} // namespace rwk::page
