/*
 * Checks the processor from construction through preparation to destruction: the state a new
 * instance starts in, how prepareToPlay sizes the limiter, room buffer and gain ramps for each
 * rate and block size, what a repeated preparation resets, and how rates no device runs at are
 * handled. Each test builds its own processor with makeProcessor and reads its internals through
 * Probe. UI requests posted before or between preparations stay queued until the next processed
 * block drains them. A room rebuild started by timerCallback must not break destruction of the
 * processor.
 */
#include "ProcessorTestSupport.h"

#include <cmath>
#include <string>

using namespace rwktest;

namespace
{
// Takes the ramp by value, so the processor's own ramp is untouched; it raises the copy's target
// by 1 and counts getNextValue calls until smoothing stops, which gives the ramp length in
// samples, e.g. 2400 for 0.05 s at 48 kHz.
int rampSteps (juce::SmoothedValue<float> ramp)
{
    ramp.setTargetValue (ramp.getTargetValue() + 1.0f);
    int steps = 0;
    // The cap of a million steps keeps a ramp that never settles from hanging the test.
    while (ramp.isSmoothing() && steps < 1000000)
    {
        ramp.getNextValue();
        ++steps;
    }
    return steps;
}

bool anyVoiceActive (const RwkProcessor& proc)
{
    for (int i = 0; i < RwkEngine::NV; ++i)
        if (Probe::engine (proc).voice (i).active())
            return true;
    return false;
}

// Counts only the change notices that report a latency change, so tests can tell whether a
// preparation told the host anything new.
struct LatencyCounter : juce::AudioProcessorListener
{
    int latencyChanges = 0;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& d) override
    {
        latencyChanges += d.latencyChanged ? 1 : 0;
    }
};
} // namespace

TEST (Life, FreshProcessor)
{
    auto proc = makeProcessor();
    // A fresh processor starts at state version 1; each parameter change later in this test raises
    // it by exactly one.
    EXPECT_EQ (proc->currentStateVersion(), 1);
    EXPECT_EQ (Probe::level (*proc).load(), 0.0f);
    EXPECT_EQ (Probe::load (*proc).load(), 0.0f);
    for (const auto& v : Probe::viz (*proc))
        EXPECT_EQ (v.load(), 0.0f);
    for (const auto& w : Probe::wave (*proc))
        ASSERT_EQ (w.load(), 0.0f);
    EXPECT_EQ (Probe::waveWritePos (*proc).load(), 0);
    // -1 here means no mod wheel value is pending and none has been handed to the parameter yet.
    EXPECT_EQ (Probe::pendingModWheel (*proc).load(), -1.0f);
    EXPECT_EQ (Probe::modWheelParamValue (*proc).load(), -1.0f);
    // -1 means no room has been built yet; after a preparation this holds the size the room was
    // built for.
    EXPECT_EQ (Probe::lastRoomSize (*proc).load(), -1.0);
    EXPECT_EQ (Probe::sampleRate (*proc).load(), 48000.0);
    // NaN means no value has been handed to the engine yet; the first block after a preparation
    // replaces every entry with the plain value, as the second-preparation test shows.
    for (double v : Probe::lastRawValues (*proc))
        EXPECT_TRUE (std::isnan (v));

    EXPECT_EQ (proc->getBusCount (true), 0);
    ASSERT_EQ (proc->getBusCount (false), 1);
    EXPECT_EQ (proc->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (proc->getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (proc->getBus (false, 0)->isEnabled());
    EXPECT_EQ (proc->getLatencySamples(), 0);
    EXPECT_TRUE (proc->isTimerRunning());
    EXPECT_EQ (proc->getTimerInterval(), 33);

    const auto& lim = Probe::limiter (*proc);
    // All limiter sizes are zero and its buffers empty until prepare runs, which is why the
    // limiter is skipped for blocks before any preparation.
    EXPECT_EQ (lim.lookahead, 0);
    EXPECT_EQ (lim.window, 0);
    EXPECT_EQ (lim.ceiling, 1.0f);
    EXPECT_EQ (lim.releaseCoef, 0.0f);
    EXPECT_EQ (lim.gain, 1.0f);
    EXPECT_TRUE (lim.delayL.empty() && lim.delayR.empty() && lim.targetGains.empty() && lim.windowMins.empty());

    EXPECT_EQ (Probe::roomBuffer (*proc).getNumChannels(), 0);
    EXPECT_EQ (Probe::roomBuffer (*proc).getNumSamples(), 0);
    EXPECT_EQ (Probe::dryGain (*proc).getCurrentValue(), 0.0f);
    EXPECT_EQ (Probe::dryGain (*proc).getTargetValue(), 0.0f);
    EXPECT_EQ (Probe::wetGain (*proc).getCurrentValue(), 0.0f);
    // An unprepared ramp has no length, so a new target is reached in zero steps.
    EXPECT_EQ (rampSteps (Probe::dryGain (*proc)), 0);  // a new target is taken at once

    // The engine is prepared for 48 kHz with the defaults.
    EXPECT_EQ (Probe::engine (*proc).sampleRate(), 48000.0);
    EXPECT_EQ (Probe::engine (*proc).status().lastNote, -1);
    // The engine status reads from the start as if no note had played yet.
    EXPECT_EQ (Probe::engine (*proc).status().lastDrum, 3);

    // Each parameter reaches the listener exactly once.
    for (int j = 0; j < rwk::NUM_PARAMS; ++j)
    {
        const int before = proc->currentStateVersion();
        // min + 0.125 differs from every default, so each call is a real change and must bump the
        // version once.
        setPlain (*proc, j, (float) rwk::PARAM_SPECS[j].min + 0.125f);
        EXPECT_EQ (proc->currentStateVersion(), before + 1) << rwk::PARAM_SPECS[j].id;
    }
}

namespace
{
// One expected outcome of prepareToPlay: the latency equals the limiter's lookahead, the room
// buffer's length follows the block size, and ramp is the dry and wet ramp length in samples.
struct PrepareCase
{
    double rate;
    int block;
    int latency;
    int bufferSamples;
    int ramp;
};
class Prepare : public ::testing::TestWithParam<PrepareCase>
{
};
} // namespace

TEST_P (Prepare, SizesEveryStageForTheRateAndBlock)
{
    const auto c = GetParam();
    auto proc = makeProcessor();
    proc->prepareToPlay (c.rate, c.block);

    EXPECT_EQ (proc->getLatencySamples(), c.latency);
    EXPECT_EQ (Probe::limiter (*proc).lookahead, c.latency);
    // The limiter's window is always one sample longer than its lookahead: 72 gives 73.
    EXPECT_EQ (Probe::limiter (*proc).window, c.latency + 1);
    EXPECT_EQ (Probe::roomBuffer (*proc).getNumChannels(), 2);
    // The room buffer is sized to the block, but a block of 0 or -5 still gives one sample.
    EXPECT_EQ (Probe::roomBuffer (*proc).getNumSamples(), c.bufferSamples);
    EXPECT_EQ (Probe::roomBlockSize (*proc), c.bufferSamples);
    // Both ramps last 0.05 s: 2400 samples at 48 kHz, 2205 at 44.1 kHz, 4800 at 96 kHz.
    EXPECT_EQ (rampSteps (Probe::dryGain (*proc)), c.ramp);
    EXPECT_EQ (rampSteps (Probe::wetGain (*proc)), c.ramp);
    EXPECT_EQ (Probe::sampleRate (*proc).load(), c.rate);
    EXPECT_EQ (Probe::engine (*proc).sampleRate(), c.rate);
    EXPECT_EQ (Probe::roomBuildCount (*proc).load(), 1);
    // The room is built once per preparation, at the default size, stored as the double of the
    // float 0.3.
    EXPECT_EQ (Probe::lastRoomSize (*proc).load(), (double) 0.3f);
    for (double v : Probe::lastRawValues (*proc))
        EXPECT_TRUE (std::isnan (v));
}

// The latencies hold 1.5 ms of lookahead at each rate: 72 at 48 kHz, 66 at 44.1 kHz, 144 at 96
// kHz.
INSTANTIATE_TEST_SUITE_P (Rates, Prepare,
                          ::testing::Values (PrepareCase { 48000.0, 512, 72, 512, 2400 },
                                             PrepareCase { 44100.0, 0, 66, 1, 2205 },
                                             PrepareCase { 96000.0, 64, 144, 64, 4800 },
                                             PrepareCase { 44100.0, -5, 66, 1, 2205 }));

TEST (Life, SecondIdenticalPreparationSilencesAndRebuildsWithoutTellingTheHostAgain)
{
    auto proc = makeProcessor();
    LatencyCounter counter;
    proc->addListener (&counter);

    proc->prepareToPlay (48000.0, 256);
    // The first preparation moves the latency from 0 to 72, which the host is told once.
    EXPECT_EQ (counter.latencyChanges, 1);

    juce::MidiBuffer midi;
    addNoteOn (midi, 0, 50, 100);
    // A wheel at its highest coarse position pushes the bend near +1, so the reset below is
    // visible.
    addPitchWheel (midi, 10, 0, 127);
    runBlock (*proc, 256, midi);
    ASSERT_TRUE (anyVoiceActive (*proc));
    ASSERT_GT (Probe::engine (*proc).bend(), 0.9);
    runBlock (*proc, 256);
    const int before = Probe::roomBuildCount (*proc).load();

    proc->prepareToPlay (48000.0, 256);
    // The same rate gives the same latency, so no second notice is sent, yet voices, bend and room
    // are all reset.
    EXPECT_EQ (counter.latencyChanges, 1);
    EXPECT_EQ (proc->getLatencySamples(), 72);
    EXPECT_FALSE (anyVoiceActive (*proc));
    EXPECT_EQ (Probe::engine (*proc).bend(), 0.0);  // the wheel is centred until it sends again
    EXPECT_EQ (Probe::roomBuildCount (*proc).load(), before + 1);

    // The next block hands every parameter over again and plays silence.
    auto out = runBlock (*proc, 256);
    for (int j = 0; j < rwk::NUM_PARAMS; ++j)
        EXPECT_EQ (Probe::lastRawValues (*proc)[(size_t) j], (double) plain (*proc, j));
    // One of the drum pan parameters is checked in the engine itself, not only in the record of
    // raw values.
    EXPECT_EQ (Probe::engine (*proc).parameter (rwk::P_DPAN0 + 3), (double) plain (*proc, rwk::P_DPAN0 + 3));
    EXPECT_EQ (Probe::engine (*proc).status().nAct, 0);

    proc->prepareToPlay (44100.0, 256);
    // 44.1 kHz changes the latency to 66, and only now does the count reach 2.
    EXPECT_EQ (counter.latencyChanges, 2);
    proc->removeListener (&counter);
}

TEST (Life, RequestsQueuedAcrossAPreparationActInTheFirstBlockAfterIt)
{
    auto proc = makeProcessor();
    proc->postUiMessage (UiMessageType::pitchBend, 0, 0.5f);
    proc->prepareToPlay (48000.0, 128);
    proc->postUiMessage (UiMessageType::noteOn, 62, 0.8f);
    proc->prepareToPlay (44100.0, 128);
    // Neither preparation drops the bend and note-on requests; both wait until audio runs.
    EXPECT_EQ (Probe::requests (*proc).waiting(), 2);
    EXPECT_EQ (Probe::engine (*proc).status().lastNote, -1);

    runBlock (*proc, 128);
    EXPECT_EQ (Probe::requests (*proc).waiting(), 0);
    // The first block drains both requests, so the note sounds with the bend posted before the
    // first preparation.
    EXPECT_EQ (Probe::engine (*proc).status().lastNote, 62);
    EXPECT_EQ (Probe::engine (*proc).bend(), 0.5);
    EXPECT_GE (Probe::engine (*proc).status().nAct, 1);
}

// Before any preparation (the wrappers never do this): the room passes its
// send, the ramps take their targets at once, the compressor still has its
// defaults (unity gain) and the limiter is skipped.
TEST (Life, BlocksBeforeAnyPreparationPassEveryStageUnchanged)
{
    for (const int chans : { 2, 1 })
    {
        auto proc = makeProcessor();
        auto ref = referenceEngine (*proc, 48000.0);

        // A zero-length block is processed first so that the scratch channels exist before the
        // measured block.
        runBlock (*proc, 0, {}, chans);  // the scratch channels exist from here

        juce::MidiBuffer midi;
        addNoteOn (midi, 3, 45, 90);
        auto out = runBlock (*proc, 700, midi, chans);

        std::vector<float> L, R;
        // The reference renders 3 samples, then takes the note-on at velocity 90/127 and renders
        // the remaining 697, so the note starts at sample 3 just as the MIDI event does.
        renderPieces (*ref, L, R, { 3 });
        std::vector<float> L2, R2;
        ref->noteOn (45, (double) (90.0f * (1.0f / 127.0f)));
        renderPieces (*ref, L2, R2, { 697 });
        L.insert (L.end(), L2.begin(), L2.end());
        R.insert (R.end(), R2.begin(), R2.end());

        float loudest = 0.0f;
        for (int i = 0; i < 700; ++i)
        {
            for (int c = 0; c < chans; ++c)
            {
                // A single output channel gets the mean of the engine's left and right.
                float x = chans == 1 ? (L[(size_t) i] + R[(size_t) i]) * 0.5f : (c == 0 ? L : R)[(size_t) i];
                // The mix goes out once times 0.9 and once times 0.225; these stay two products,
                // not one factor, because the check below is exact.
                x = x * 0.9f + x * 0.225f;
                ASSERT_EQ (out.getSample (c, i), fixedGains (x)) << chans << " " << c << " " << i;
                loudest = std::max (loudest, std::abs (out.getSample (c, i)));
            }
        }
        EXPECT_GT (loudest, 0.0f);
        EXPECT_EQ (proc->getLatencySamples(), 0);
    }
}

TEST (Life, DestructionWhileARoomIsLoadingAndTheTimerRan)
{
    for (int k = 0; k < 5; ++k)
    {
        auto proc = makeProcessor();
        proc->prepareToPlay (48000.0, 64);
        setPlain (*proc, rwk::P_SIZE, 1.0f);
        // Size 1.0 differs from the room's 0.3, so the timer starts a room rebuild on the loader.
        proc->timerCallback();
        // Ten blocks of 64 silent samples give the processor the chance to take the new room over.
        runSilence (*proc, 640, 64);
        EXPECT_FALSE (Probe::roomHandOver (*proc).isWaiting());  // the block took it over
        // Repeated five times so that destruction falls at different stages of the loader's work;
        // the test passes if this neither crashes nor hangs.
        proc.reset();  // the loader may still be building the room's engine
    }
}

namespace
{
// A few hits and silence after them; true when every sample is a number and
// something sounded.
bool playsFinite (RwkProcessor& proc, int block)
{
    // Hits on notes 41 to 44 at blocks 0, 10, 20 and 30; any sample that is not finite ends the
    // check at once with false.
    bool sounded = false;
    for (int b = 0; b < 40; ++b)
    {
        juce::MidiBuffer midi;
        if (b % 10 == 0)
            addNoteOn (midi, 0, 41 + b / 10, 110);
        const auto out = runBlock (proc, block, midi);
        for (int c = 0; c < out.getNumChannels(); ++c)
            for (int i = 0; i < out.getNumSamples(); ++i)
            {
                if (! std::isfinite (out.getSample (c, i)))
                    return false;
                sounded = sounded || out.getSample (c, i) != 0.0f;
            }
    }
    // False as well when every sample stayed exactly zero, so a silenced chain does not count as
    // playing.
    return sounded;
}
} // namespace

// A rate no sound card runs at (a host may pass on whatever it was given)
// plays as 48 kHz in every stage: the preparation returns, the blocks are
// numbers, and a good preparation afterwards plays at its own rate.
TEST (Life, RatesNoSoundCardRunsAtPlayAsTheTablesOwn)
{
    // Zero, tiny, negative, NaN, infinite and huge rates, plus 4000 Hz, each fall back to 48 kHz,
    // with the 72-sample latency that follows from it.
    const double bad[] = { 0.0, 1e-300, -48000.0, std::nan (""), INFINITY, -INFINITY, 1e300, 4000.0 };
    for (double rate : bad)
        for (bool preparedBefore : { false, true })
        {
            // Each bad rate is tried on a fresh processor and after a good 44.1 kHz preparation,
            // so the fallback must not keep the previous rate.
            SCOPED_TRACE (std::to_string (rate) + (preparedBefore ? " after 44.1 kHz" : ""));
            auto proc = makeProcessor();
            if (preparedBefore)
                proc->prepareToPlay (44100.0, 512);
            proc->prepareToPlay (rate, 512);
            EXPECT_EQ (Probe::sampleRate (*proc).load(), 48000.0);
            EXPECT_EQ (Probe::engine (*proc).sampleRate(), 48000.0);
            EXPECT_EQ (proc->getLatencySamples(), 72);
            EXPECT_TRUE (playsFinite (*proc, 512));

            // A good preparation afterwards takes its own rate and latency again.
            proc->prepareToPlay (96000.0, 256);
            EXPECT_EQ (Probe::sampleRate (*proc).load(), 96000.0);
            EXPECT_EQ (proc->getLatencySamples(), 144);
            EXPECT_TRUE (playsFinite (*proc, 256));
        }
}
