#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>

namespace rwk
{
// Length in samples of the room's impulse response for a size (0..1) and rate:
// 1.2 times the decay time plus 50 ms.
int roomResponseLength (double size, double sampleRate);

// The room's impulse response: two channels of low-passed noise that darkens as
// it decays, plus 12 early reflections each, every channel scaled to unit
// energy. The generator restarts from the same state every time, so the same
// size and rate always give the same response, bit for bit.
juce::AudioBuffer<float> makeRoomResponse (double size, double sampleRate);

// The room's convolution runs in two stages with no added latency: the
// response's first ROOM_HEAD_SAMPLES in partitions of the host's block, the
// rest in partitions of this length. One uniform stage of the host's block
// would take thousands of partitions a block for a large room at a small one.
inline constexpr int ROOM_HEAD_SAMPLES = 2048;
} // namespace rwk

// Carries a newly built impulse response from the thread that built it to the
// audio thread, which loads it into the convolution between its process calls
// (the convolution must not be loaded from one thread while another processes).
// One slot: a newer response replaces one that is still waiting. The audio
// thread never waits; the builder waits only while the audio thread is moving a
// response out, which is a few pointer copies.
class RwkRoomHandOver
{
public:
    // Any thread but the audio thread, one at a time. The replaced response is
    // freed here, on the caller's thread.
    void post (juce::AudioBuffer<float>&& response, double sampleRate);

    // Audio thread. If a response waits, hands it by move to fn(buffer, rate)
    // and returns true; allocates and frees nothing itself.
    template <typename Fn>
    bool take (Fn&& fn)
    {
        int expected = FULL;
        if (! state.compare_exchange_strong (expected, TAKING))
            return false;
        fn (std::move (buffer), rate);
        state.store (EMPTY);
        return true;
    }

    // Drops a waiting response. Only while no block runs and nothing posts.
    void clear();

    bool isWaiting() const { return state.load() == FULL; }

private:
    enum : int { EMPTY, FULL, TAKING, WRITING };

    std::atomic<int> state { EMPTY };
    juce::AudioBuffer<float> buffer;
    double rate = 0.0;
};
