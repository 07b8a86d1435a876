#include "ProcessorTestSupport.h"

#include <chrono>
#include <cmath>
#include <thread>

using namespace rwktest;

namespace
{
using Clock = std::chrono::steady_clock;
constexpr double SEQ_STEP = 1.0 / 8388608.0;  // bends that carry a sequence number, exact in float
constexpr int SEQ_MAX = 8388607;

int seqOf (double bend)
{
    return (int) std::lround (bend / SEQ_STEP);
}
} // namespace

// One thread as the editor and the timer on the message thread would act
// (requests, parameter changes, the timer's hand-over and room builds), one as
// the audio thread running blocks with MIDI. Run for a few seconds.
TEST (Stress, EditorAndAudioThreads)
{
    auto proc = makeProcessor();
    proc->prepareToPlay (48000.0, 256);

    std::atomic<bool> stop { false };
    std::atomic<int> lastAccepted { 0 };
    std::atomic<long> accepted { 0 }, dropped { 0 };

    std::thread editor ([&] {
        Rng rng (21);
        int seq = 0;
        int sinceTick = 0;
        while (! stop.load())
        {
            const int what = rng.below (10);
            if (what < 4 && seq < SEQ_MAX)
            {
                // A full queue drops; only one producer, so free space seen here stays free.
                if (Probe::requests (*proc).waiting() < RwkRequestQueue::UI_QUEUE_SIZE - 1)
                {
                    ++seq;
                    lastAccepted.store (seq);
                    proc->postUiMessage (UiMessageType::pitchBend, 0, (float) (seq * SEQ_STEP));
                    accepted.fetch_add (1);
                }
                else
                {
                    proc->postUiMessage (UiMessageType::pitchBend, 0, 0.0f);  // dropped, changes nothing
                    dropped.fetch_add (1);
                }
            }
            else if (what < 6)
                proc->postUiMessage (UiMessageType::noteOn, 36 + rng.below (41), (float) rng.uniform());
            else if (what == 6)
                proc->postUiMessage (rng.below (6) == 0 ? (int) UiMessageType::panic : 1 + rng.below (3), 0, 0.5f);
            else if (what == 7)
            {
                const int j = rng.below (rwk::NUM_PARAMS - 1);  // not size: it is moved below
                setPlain (*proc, j, (float) (rwk::PARAM_SPECS[j].min
                                             + rng.uniform() * (rwk::PARAM_SPECS[j].max - rwk::PARAM_SPECS[j].min)));
            }
            else if (++sinceTick >= 40)
            {
                sinceTick = 0;
                if (rng.below (8) == 0)
                    setPlain (*proc, rwk::P_SIZE, (float) rng.uniform() * 0.4f);
                proc->timerCallback();
            }
            if (rng.below (50) == 0)
                std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });

    Rng rng (22);
    int lastSeq = 0;
    long blocks = 0;
    float worst = 0.0f;
    // A few seconds, and in any case until both threads have done a good share
    // of work, however little of the machine they get; the limit only guards
    // against a hang.
    constexpr long MIN_BLOCKS = 200, MIN_ACCEPTED = 2000;
    const auto end = Clock::now() + std::chrono::seconds (3);
    const auto limit = Clock::now() + std::chrono::seconds (600);
    juce::AudioBuffer<float> buffer (2, 256);
    while ((Clock::now() < end || blocks < MIN_BLOCKS || accepted.load() < MIN_ACCEPTED) && Clock::now() < limit)
    {
        juce::MidiBuffer midi;
        if (rng.below (3) == 0)
            addNoteOn (midi, rng.below (256), 36 + rng.below (41), 1 + rng.below (127));
        if (rng.below (8) == 0)
            addController (midi, rng.below (256), 1, rng.below (128));
        if (rng.below (200) == 0)
            addController (midi, rng.below (256), 123, 0);
        const int n = 1 + rng.below (256);
        buffer.setSize (2, n, false, false, true);
        proc->processBlock (buffer, midi);
        ++blocks;

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
            {
                const float x = buffer.getSample (c, i);
                ASSERT_TRUE (std::isfinite (x));
                worst = std::max (worst, std::abs (x));
            }

        // Bends act in posting order and only those that were posted.
        const int s = seqOf (Probe::engine (*proc).bend());
        ASSERT_GE (s, lastSeq);
        ASSERT_LE (s, lastAccepted.load());
        lastSeq = s;
    }
    stop.store (true);
    editor.join();

    EXPECT_LE (worst, CEILING);
    EXPECT_GE (blocks, MIN_BLOCKS);
    EXPECT_GE (accepted.load(), MIN_ACCEPTED);

    // Everything still waiting acts at the next block: the newest bend arrives.
    runBlock (*proc, 64);
    EXPECT_EQ (seqOf (Probe::engine (*proc).bend()), lastAccepted.load());

    // No voice survives a panic.
    proc->postUiMessage (UiMessageType::panic, 0, 0.0f);
    runBlock (*proc, 64);
    EXPECT_EQ (Probe::engine (*proc).status().nAct, 0);
    runBlock (*proc, 256);
    for (float w : waveTail (*proc, 256))
        ASSERT_EQ (w, 0.0f);
}

// A host that prepares on its own thread while the message thread's timer
// rebuilds the room: the builds never overlap, and the response that ends up
// in the room is for the latest preparation's rate. After each preparation the
// host waits until the timer has built twice more: only the timer builds while
// no preparation runs, so it is seen to build between them whatever the
// machine's load, and the next preparation always meets a timer at work.
TEST (Stress, PreparationsOnAnotherThreadWhileTheTimerRebuildsTheRoom)
{
    auto proc = makeProcessor();
    proc->prepareToPlay (48000.0, 128);

    std::atomic<bool> stop { false };
    std::thread timer ([&] {
        Rng rng (31);
        while (! stop.load())
        {
            setPlain (*proc, rwk::P_SIZE, (float) rng.uniform() * 0.3f);
            proc->timerCallback();
        }
    });

    const double rates[] = { 44100.0, 48000.0, 32000.0, 96000.0 };
    constexpr int PREPARES = 12, BUILDS_BETWEEN = 2;
    const auto limit = Clock::now() + std::chrono::seconds (600);  // a guard against a hang only
    double rate = 48000.0;
    int timerBuilds = 0;
    for (int p = 0; p < PREPARES; ++p)
    {
        rate = rates[p % 4];
        proc->prepareToPlay (rate, 64 << (p % 3));
        const int afterPrepare = Probe::roomBuildCount (*proc).load();
        while (Probe::roomBuildCount (*proc).load() < afterPrepare + BUILDS_BETWEEN && Clock::now() < limit)
            std::this_thread::yield();
        timerBuilds += Probe::roomBuildCount (*proc).load() - afterPrepare;
    }
    stop.store (true);
    timer.join();
    EXPECT_GE (timerBuilds, PREPARES * BUILDS_BETWEEN);
    RecordProperty ("timer builds between preparations", timerBuilds);

    const int expected = rwk::roomResponseLength (Probe::lastRoomSize (*proc).load(), rate);
    EXPECT_TRUE (settleRoom (*proc, expected, 64 << ((PREPARES - 1) % 3)));
    EXPECT_EQ (Probe::room (*proc).getCurrentIRSize(), expected);
}
