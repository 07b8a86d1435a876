#pragma once

// The last step of the output while the host can bypass the instrument. The
// instrument goes on playing underneath a bypass (notes, requests, the room and
// every stage keep their time), and this only turns the output down to silence
// and back up again in a short straight line, so that neither switch makes a
// step and ending a bypass never brings back a hit from before it. Plain C++;
// allocates nothing.
class RwkBypassFade
{
public:
    static constexpr double FADE_SECONDS = 0.005;

    // Sets the fade's length for a sample rate; a fade that is under way keeps
    // its place along it, and a bypass that is on stays silent.
    void prepare (double sampleRate);

    // Scales the samples in place: the gain moves one step per sample toward 0
    // while bypassed and toward 1 otherwise. right may be null.
    void process (float* left, float* right, int numSamples, bool bypassed);

    float gain() const { return (float) position / (float) length; }

    int length = 240;    // samples of a whole fade
    int position = 240;  // steps up from silence: length is fully heard, 0 silent
};
