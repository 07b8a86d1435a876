#pragma once

#include <gtest/gtest.h>

#include "processor/RwkProcessor.h"
#include "../support/ProcessorProbe.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

// Drives the processor as a host would, without one: prepare, blocks with MIDI,
// parameter changes, the timer called by hand.
namespace rwktest
{
inline constexpr float CEILING = 0.8912509f;

// The two fixed output gains, as the output applies them to one sample.
inline float fixedGains (float x)
{
    return (x * 1.44f) * 0.70794576f;
}

std::unique_ptr<RwkProcessor> makeProcessor();

// Sets a parameter's plain value the way the host and the page do.
void setPlain (RwkProcessor& proc, int index, float value);
float plain (const RwkProcessor& proc, int index);

void addNoteOn (juce::MidiBuffer& midi, int pos, int note, int velocity, int channel = 1);
void addController (juce::MidiBuffer& midi, int pos, int controller, int value, int channel = 1);
void addPitchWheel (juce::MidiBuffer& midi, int pos, int lsb, int msb, int channel = 1);
void addBytes (juce::MidiBuffer& midi, int pos, std::initializer_list<int> bytes);

// A saved state's block around the given XML text: magic, length, text, zero.
juce::MemoryBlock wrapStateText (const std::string& xml);

// One block of n samples and chans channels, starting from silence.
juce::AudioBuffer<float> runBlock (RwkProcessor& proc, int n, juce::MidiBuffer midi = {}, int chans = 2);
// Blocks of blockSize without events for about the given number of samples.
void runSilence (RwkProcessor& proc, int samples, int blockSize, int chans = 2);

// The newest count samples of the waveform ring, oldest first.
std::vector<float> waveTail (const RwkProcessor& proc, int count);

// Runs silent blocks until the room has taken a response of expectedSize
// samples and its cross-fade to it is over. False only after minutes without:
// the wait is for the convolution's loader thread, however busy the machine.
bool settleRoom (RwkProcessor& proc, int expectedSize, int blockSize, int chans = 2);

// An engine prepared at the rate and given the processor's parameter values as
// the first block after a preparation hands them over.
std::unique_ptr<RwkEngine> referenceEngine (const RwkProcessor& proc, double sampleRate);

// Renders n samples in pieces of the given lengths (which must add up to n)
// into two channels.
void renderPieces (RwkEngine& engine, std::vector<float>& L, std::vector<float>& R,
                   std::initializer_list<int> pieces);

// Deterministic generator for the tests' own random inputs.
struct Rng
{
    uint64_t s;
    explicit Rng (uint64_t seed) : s (seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint32_t next()
    {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return static_cast<uint32_t> (s >> 16);
    }
    double uniform() { return next() / 4294967296.0; }
    int below (int n) { return static_cast<int> (uniform() * n); }
};
} // namespace rwktest
