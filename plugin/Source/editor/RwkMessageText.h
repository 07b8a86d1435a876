#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

// The editor's messages to the page as the text the page receives. The
// framework would write the same text; it writes every number through its
// general formatting, which for the silent waveform's 2048 zeros of every tick
// is most of what an idle editor costs the program. Here each zero takes its
// text from the framework once, and every other value is still the
// framework's own formatting of that one value.
namespace rwk::page
{
// The message as one line of JSON, byte for byte what
// juce::JSON::toString (message, true) writes.
juce::String messageText (const juce::var& message);

// The script that raises eventId on the page with that text as its object,
// wrapped and escaped as the framework's own events are.
juce::String eventScript (const juce::Identifier& eventId, const juce::String& json);

// Raises eventId on the page with the message while the view's own visible
// flag is set, as juce::WebBrowserComponent::emitEventIfBrowserIsVisible does;
// otherwise the message is dropped.
void emitEvent (juce::WebBrowserComponent& view, const juce::Identifier& eventId, const juce::var& message);
} // namespace rwk::page
