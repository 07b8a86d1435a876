/*
 * Turns the page's queued requests and the block's MIDI into engine calls. playRequests drains the
 * queue at once, dispatching each message by type. playMidi walks the MIDI buffer in order and
 * renders from the last rendered sample up to each event's clamped position before applying it, so
 * every event acts at its own sample. The mod wheel goes through the parameter sync rather than
 * straight to the engine.
 */
#include "RwkPlaying.h"

#include <algorithm>
#include <cmath>

namespace rwk
{
namespace
{
// Maps MIDI velocity 0..127 onto 0..1: 127 gives 1.0, 64 about 0.504.
constexpr float VEL_SCALE = 1.0f / 127.0f;

constexpr int NOTE_ON = 0x90, CONTROLLER = 0xB0, PITCH_WHEEL = 0xE0;
constexpr int MOD_WHEEL = 1, ALL_SOUND_OFF = 120, ALL_NOTES_OFF = 123;

void playRequest (const UiMessage& msg, RwkEngine& engine)
{
    switch (msg.type)
    {
        case UiMessageType::noteOn:
            engine.noteOn (msg.note, (double) msg.value);
            break;
        case UiMessageType::pitchBend:
            // A bend that is no number would retune every sounding mode to none.
            if (! std::isnan (msg.value))
                engine.setBend (clamp ((double) msg.value, -1.0, 1.0));
            break;
        case UiMessageType::panic:
            stopAllVoices (engine);
            break;
        default:
            break;
    }
}

void playMidiMessage (const juce::uint8* d, RwkEngine& engine, RwkParameterSync& parameters)
{
    // Only the status nibble is compared, so every MIDI channel plays alike.
    switch (d[0] & 0xF0)
    {
        case NOTE_ON:
            // Velocity 0 plays nothing; no note-off reaches the engine.
            if (d[2] != 0)
                engine.noteOn (d[1], (double) ((float) d[2] * VEL_SCALE));
            break;

        case PITCH_WHEEL:
        {
            // Fourteen bits, low seven in d[1]: 0x00,0x40 gives 0 (centre), 0x7F,0x7F gives 8191,
            // about +0.99988, and 0,0 gives -1.
            const int w = ((d[2] << 7) | d[1]) - 8192;
            engine.setBend (clamp (w / 8192.0, -1.0, 1.0));
            break;
        }

        case CONTROLLER:
            if (d[1] == ALL_NOTES_OFF || d[1] == ALL_SOUND_OFF)
                stopAllVoices (engine);
            else if (d[1] == MOD_WHEEL)
                parameters.followModWheel (engine, (float) d[2] / 127.0f);
            break;

        default:
            break;
    }
}
} // namespace

void stopAllVoices (RwkEngine& engine)
{
    engine.stopAll();
}

void playRequests (RwkRequestQueue& requests, RwkEngine& engine)
{
    requests.drain ([&engine] (const UiMessage& msg) { playRequest (msg, engine); });
}

void playMidi (const juce::MidiBuffer& midi, RwkEngine& engine, RwkParameterSync& parameters,
               float* L, float* R, int n)
{
    int done = 0;
    for (const auto event : midi)
    {
        const int pos = std::clamp (event.samplePosition, 0, n);
        // done never falls, so an event placed earlier than one already played renders nothing and
        // acts at done.
        if (pos > done)
        {
            engine.process (L + done, R + done, pos - done);
            done = pos;
        }
        // playMidiMessage reads d[2], so shorter messages are skipped.
        if (event.numBytes >= 3)
            playMidiMessage (event.data, engine, parameters);
    }
    if (n > done)
        engine.process (L + done, R + done, n - done);
}
} // namespace rwk
