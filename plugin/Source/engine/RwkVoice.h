#pragma once

#include "RwkGainGlide.h"
#include "RwkLateNoise.h"
#include "RwkRingModes.h"
#include "RwkStrikeModes.h"
#include "RwkStrikeNoise.h"
#include "RwkTable.h"
#include "RwkVoiceTiming.h"

#include <cstdint>

namespace rwk
{
// What note-on works out for the voice that plays a note: two fitted hits of
// one set (j = 0 the first kind, 1 the second), their weights and how the
// instrument's tuning, size and wheel position play them.
struct VoiceNote
{
    int drum;
    const Hit* hits;          // the set's hits
    int32_t chosen[2];        // index within the set of hit j
    double weight[2];
    double ratio;             // pitch ratio r of the instrument's tuning and size
    double ringScale[2];      // hit j's ring times are multiplied by this
    double lateScale[2];      // and its late noise's decays (over r) by this
    double bend;              // bend factor the oscillators start tuned to
    double sampleRate;
};

// One sounding hit: the strike's modes and noise, the ring and its late noise,
// the gain glide and the voice's timing, each a part of its own.
class Voice
{
public:
    // Sets every part up for the note: the voice plays it from its first sample.
    void start (const VoiceNote& note);
    void stop() { playing = false; }
    // Another hit of the instrument: the gain glides toward keep times its target.
    void choke (double keep, double factor) { glider.choke (keep, factor); }

    // The sounding modes take the bend factor cf, when it has moved.
    void retune (double cf);

    // The piece's end: the voice's gain after its glide steps and its timing
    // advance; live is whether any part still sounded in the piece, and a voice
    // at a gain below 0.001 ends all the same.
    void finishPiece (const double* glideSteps, int n, bool live);

    // The voice's parts, for rendering (the engine) and reading (the tests).
    StrikeModes& strikeModes() { return strike; }
    StrikeNoise& strikeNoise() { return noise; }
    RingModes& ringModes() { return ring; }
    LateNoise& lateNoise() { return late; }
    const StrikeModes& strikeModes() const { return strike; }
    const StrikeNoise& strikeNoise() const { return noise; }
    const RingModes& ringModes() const { return ring; }
    const LateNoise& lateNoise() const { return late; }
    const GainGlide& glide() const { return glider; }
    const VoiceTiming& timing() const { return clock; }

    // What the processor, voice stealing and the tests read.
    bool active() const { return playing; }
    int drum() const { return instrument; }
    double age() const { return clock.samplesSinceStart(); }
    const Hit* hits() const { return H; }
    int32_t hit (int j) const { return chosen[j]; }
    double weight (int j) const { return w[j]; }
    double peak() const { return loudness; }
    double tunedTo() const { return cf; }

private:
    bool playing = false;          // active: the voice is sounding
    int32_t instrument = 3;        // drum: the instrument index of the hit
    const Hit* H = nullptr;        // H: the hits of the voice's set
    int32_t chosen[2] = { -1, -1 };   // h: index within the set of hit j
    double w[2] = { 0.0, 0.0 };    // w: weight of hit j
    double loudness = 0.0;         // peak: loudness estimate of the hit (voice stealing)
    double cf = 1.0;               // cf: the bend factor the oscillators are tuned to

    VoiceTiming clock;
    GainGlide glider;
    StrikeModes strike;
    StrikeNoise noise;
    RingModes ring;
    LateNoise late;
};
} // namespace rwk
