#include "RwkRoom.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace
{
constexpr double TWO_PI = 6.283185307179586;
constexpr int NUM_REFLECTIONS = 12;
constexpr uint32_t ROOM_SEED = 99;

// Decay time to about -60 dB (exp(-6.9)), seconds: 0.4 at size 0, 3.0 at size 1.
double decayTime (double s)
{
    return 2.6 * s * s + 0.4;
}

// The build's own linear congruential generator, restarted for every build.
struct RoomRandom
{
    uint32_t e = ROOM_SEED;

    double draw()
    {
        e = e * 1664525u + 1013904223u;  // modulo 2^32 by unsigned wrap-around
        return static_cast<double> (e) / 4294967296.0;
    }
};

// Between exact anchors every ANCHOR samples, the three envelopes step by
// their constant ratio per sample, and the low-pass pole (the exponential of
// an exponential) by the exponential of its small change, from a short series.
// The rounding this gathers over one stretch is far below a float's.
constexpr int ANCHOR = 256;

// exp(d) for |d| < 0.01, to double precision.
double expOfSmall (double d)
{
    return 1.0 + d * (1.0 + d * (1.0 / 2.0) * (1.0 + d * (1.0 / 3.0) * (1.0 + d * (1.0 / 4.0) * (1.0 + d * (1.0 / 5.0)))));
}

// Low-passed noise whose cut-off falls from 9600 Hz toward 600 Hz, faded in
// over 12 ms and decaying to about -60 dB in T seconds, one draw per sample.
void renderNoise (float* x, int N, double T, double sr, RoomRandom& rnd)
{
    const double cutoffRatio = std::exp (-2.2 / (T * sr));
    const double fadeRatio = std::exp (-1.0 / (0.012 * sr));
    const double decayRatio = std::exp (-6.9 / (T * sr));
    // The pole's exponent moves by poleSlope times the cut-off's envelope per sample.
    const double poleSlope = -TWO_PI * 9000.0 / sr * std::expm1 (-2.2 / (T * sr));

    double y = 0.0;
    for (int a = 0; a < N; a += ANCHOR)
    {
        const double t = static_cast<double> (a) / sr;
        double cutoff = std::exp (-2.2 * t / T);
        double fade = std::exp (-t / 0.012);
        double decay = std::exp (-6.9 * t / T);
        double pole = std::exp (-TWO_PI * (9000.0 * cutoff + 600.0) / sr);

        for (int i = a, end = std::min (N, a + ANCHOR); i < end; ++i)
        {
            const double u = rnd.draw();
            y = y + (1.0 - pole) * ((2.0 * u - 1.0) - y);
            x[i] = static_cast<float> ((1.0 - fade) * (decay * y) * 0.5);

            pole *= expOfSmall (poleSlope * cutoff);
            cutoff *= cutoffRatio;
            fade *= fadeRatio;
            decay *= decayRatio;
        }
    }
}
} // namespace

namespace rwk
{
int roomResponseLength (double size, double sampleRate)
{
    const double T = decayTime (size);
    return static_cast<int> (std::floor ((1.2 * T + 0.05) * sampleRate));
}

juce::AudioBuffer<float> makeRoomResponse (double s, double sr)
{
    const double T = decayTime (s);
    const int N = roomResponseLength (s, sr);

    juce::AudioBuffer<float> ir (2, N);
    RoomRandom rnd;

    // The draws run on through the build: channel 0's noise and reflections,
    // then channel 1's, so the two channels differ.
    for (int c = 0; c < 2; ++c)
    {
        float* const x = ir.getWritePointer (c);

        renderNoise (x, N, T, sr, rnd);

        for (int k = 0; k < NUM_REFLECTIONS; ++k)
        {
            const double u1 = rnd.draw();
            const double u2 = rnd.draw();
            const double tr = (0.004 + u1 * (0.05 * s)) + u2 * 0.01;
            const int idx = static_cast<int> (std::floor (sr * tr));
            const double u3 = rnd.draw();

            // tr is at most 64 ms and N at least 0.53 s, so this holds at any rate;
            // a reflection past the end would not draw its level.
            if (idx >= 0 && idx < N)
            {
                const double u4 = rnd.draw();
                const double sign = u3 < 0.5 ? -1.0 : 1.0;
                x[idx] = x[idx] + static_cast<float> (std::exp (-tr / 0.04) * sign * (0.25 + 0.5 * u4));
            }
        }

        double E = 0.0;
        for (int i = 0; i < N; ++i)
            E += static_cast<double> (x[i]) * static_cast<double> (x[i]);

        const double g = E > 0.0 ? 1.0 / std::sqrt (E) : 1.0;
        for (int i = 0; i < N; ++i)
            x[i] = static_cast<float> (static_cast<double> (x[i]) * g);
    }

    return ir;
}
} // namespace rwk

void RwkRoomHandOver::post (juce::AudioBuffer<float>&& response, double sampleRate)
{
    for (;;)
    {
        int s = state.load();
        if (s != TAKING && state.compare_exchange_weak (s, WRITING))
            break;
        std::this_thread::yield();
    }

    juce::AudioBuffer<float> replaced (std::move (buffer));
    buffer = std::move (response);
    rate = sampleRate;
    state.store (FULL);
    // replaced is freed here, on this thread, not on the audio thread.
}

void RwkRoomHandOver::clear()
{
    juce::AudioBuffer<float> dropped (std::move (buffer));
    state.store (EMPTY);
}
