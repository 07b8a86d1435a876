#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "engine/RwkEngine.h"
#include "RwkParameterSync.h"
#include "RwkRequestQueue.h"

// What plays the engine in a block: the page's requests, then the MIDI events
// at their sample positions with the engine rendering the stretches between.
namespace rwk
{
// Every voice falls silent at once.
void stopAllVoices (RwkEngine& engine);

// The requests waiting now act at the block's first sample: note-on, bend and
// panic; the other types are taken and ignored.
void playRequests (RwkRequestQueue& requests, RwkEngine& engine);

// Renders n samples into L and R, each event acting at its position (clamped
// into the block, never going back); an event at n or later acts after the
// whole block.
void playMidi (const juce::MidiBuffer& midi, RwkEngine& engine, RwkParameterSync& parameters,
               float* L, float* R, int n);
} // namespace rwk
