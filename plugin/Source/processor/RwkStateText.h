#pragma once

#include <juce_core/juce_core.h>

// Checks on the text of a saved state, made before the framework's XML reader
// sees it. The reader trusts its input in ways a damaged or crafted preset can
// exploit, so text that fails a check counts as text that does not parse.
namespace rwk
{
// The plug-in writes about 1.4 KB, two levels deep (the document element and
// one PARAM per parameter). These limits are far above that and still safe to
// parse, copy and save again on a host thread with a small stack.
inline constexpr int MAX_STATE_TEXT_BYTES = 1 << 20;
inline constexpr int MAX_STATE_DEPTH = 64;

// False when the text would be read past a broken multi-byte sequence.
bool stateTextIsValidUtf8 (const void* data, int sizeInBytes);

// False when the reader would nest deeper than MAX_STATE_DEPTH elements, when
// the text is longer than MAX_STATE_TEXT_BYTES, or when it declares a document
// type (whose entities can hide elements from this check) or holds a
// processing instruction after the prolog (which can make the reader loop
// forever). Never recurses.
bool stateTextIsWithinLimits (const void* data, int sizeInBytes);

// The framework's number reader overflows on an exponent of ten digits or
// more; any exponent of more than six digits (leading zeros not counted) is
// shortened to three nines, which says the same: beyond the range of a double.
juce::String tameExponent (const juce::String& text);

// An element that names one attribute twice is read by its first: the
// parameters take the first, but the text saved afterwards would keep the
// last. The later copies are dropped here, in every element, so what plays is
// what is saved and read back.
void dropRepeatedAttributes (juce::XmlElement& document);
} // namespace rwk
