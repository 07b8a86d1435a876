#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>

class RwkMeters;

// What the page's messages need of the processor, on the message thread: the
// parameters in table order, the state version, the request queue, the meters
// and the recorded sample rate.
class RwkPageLink
{
public:
    virtual ~RwkPageLink() = default;

    // Raised by every parameter change and every state load; compare for inequality only.
    virtual int32_t currentStateVersion() const = 0;
    // The plain value of parameter `index` (PARAM_SPECS order), as the tree holds it.
    virtual float plainValue (int index) const = 0;
    // The parameter object of that index, through which the page sets it like a host.
    virtual juce::RangedAudioParameter& parameter (int index) const = 0;
    // Never blocks; a request that finds 511 waiting is dropped.
    virtual void postUiMessage (int type, int note, float value) = 0;
    virtual RwkMeters& meters() = 0;
    // The rate the framework recorded for the processor, 0 while none is.
    virtual double recordedSampleRate() const = 0;
};
