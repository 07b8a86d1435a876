#pragma once

#include <juce_core/juce_core.h>

#include <functional>

class RwkPageLink;

// The page messages, both ways, apart from the web view that carries them: the
// editor keeps pageReady and lastStateVersion and hands them in, so the same
// code runs in the editor and in tests that have no web view.
namespace rwk::page
{
using Emit = std::function<void (juce::DynamicObject::Ptr)>;
using SendState = std::function<void()>;
using CopyText = std::function<void (const juce::String&)>;

// A "state" message with the 26 plain parameter values in table order. Reads
// the state version first and stores it in lastStateVersion, so a change that
// lands while the message is built goes out again with the next tick.
juce::DynamicObject::Ptr makeState (RwkPageLink& processor, int& lastStateVersion);

// A "tick" message: the level gathered since the last tick (taken and cleared),
// the recorded sample rate (48000 while none is), the status vector with the
// load in element 3 and the waveform ring oldest first.
juce::DynamicObject::Ptr makeTick (RwkPageLink& processor);

// One "toPlugin" event from the page. sendState is the editor's: it emits
// makeState's message. A "set" counts as sent only when the page was up to
// date before it and its own change is all that moved the state version, so
// a change from the host always reaches the page with the next tick.
void handleMessage (RwkPageLink& processor, const juce::var& payload,
                    bool& pageReady, int& lastStateVersion,
                    const SendState& sendState, const CopyText& copyText);

// The editor's 33 ms timer: nothing until the page is ready, then a "state"
// when the parameters have moved, always before the "tick".
void timerStep (RwkPageLink& processor, bool pageReady, int lastStateVersion,
                const SendState& sendState, const Emit& emit);
} // namespace rwk::page
