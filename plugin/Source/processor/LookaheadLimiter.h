#pragma once

#include <vector>

// The last stage of the output: a look-ahead peak limiter that holds every
// sample within -1 dBFS. The signal is delayed by the look-ahead, so the gain
// can start falling before a peak arrives: the mean of the sliding minimum of
// the target gains falls in a straight line and reaches a lone peak's gain
// exactly when the peak leaves the delay. Both channels share one gain, so the
// stereo image does not move. Plain C++; prepare sizes the rings and process
// allocates nothing.
class LookaheadLimiter
{
public:
    // Sets the limiter up for a sample rate: a look-ahead of 1.5 ms (at least
    // one sample), the rings cleared, the gain back at 1.
    void prepare (double sampleRate);

    // Limits the samples in place. right may be null for a mono output: the
    // peak is then taken from the left channel alone. Does nothing until the
    // limiter has been prepared.
    // A block whose output would hold a sample that is not a finite number
    // (handed in, or left in the rings) comes out silent instead, and the
    // limiter starts afresh as after its preparation.
    void process (float* left, float* right, int numSamples);

    // Back to the state a preparation leaves, at the same rate; allocates nothing.
    void reset() noexcept;

    int lookahead = 0;          // look-ahead and delay, samples: the reported latency
    int window = 0;             // length of each ring; 0 means not prepared
    int pos = 0;                // ring position the next sample is written to
    int belowCount = 0;         // entries of targetGains below 1
    float ceiling = 1.0f;       // largest output magnitude
    float releaseCoef = 0.0f;   // share of the distance to the target recovered per sample
    float gain = 1.0f;          // gain applied to the delayed signal
    std::vector<float> delayL;
    std::vector<float> delayR;          // the left signal again for a mono output
    std::vector<float> targetGains;     // per input sample, the gain that brings it to the ceiling, or 1
    std::vector<float> windowMins;      // per input sample, the smallest target gain in the window then
};
