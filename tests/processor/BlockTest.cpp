/*
 * Drives a prepared processor through processBlock with chosen MIDI buffers, sample counts and
 * channel layouts, then checks engine state, meters and the waveform tail through Probe and the
 * support helpers. The fixture builds each processor with the room's wet level at zero and runs
 * one block, so parameters are already handed over before a test starts. Tests that need an exact
 * sample match build a second processor with prepared(), or compare against a reference engine
 * rendered in the same pieces. The mod-wheel tests depend on call order: a block applies the wheel
 * to the engine at once, and a later timerCallback writes it to the mute parameter.
 */
#include "ProcessorTestSupport.h"

#include <cmath>

#if defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

using namespace rwktest;

namespace
{
// Fixture giving each test a fresh processor in proc, plus helpers that count sounding voices and
// measure a buffer's peak.
class Block : public ::testing::Test
{
protected:
    // Several tests compare two processors sample for sample, so the room adds
    // exactly nothing here (`wet` 0 from the start): each processor's loader
    // thread takes its response in at its own pace, which on a busy machine
    // differs from one processor to the other.
    static std::unique_ptr<RwkProcessor> prepared()
    {
        auto p = makeProcessor();
        setPlain (*p, rwk::P_WET, 0.0f);
        // Rate 48000 and block size 256 match the block lengths most tests run; the reference
        // engines below are built at the same rate.
        p->prepareToPlay (48000.0, 256);
        runBlock (*p, 256);  // parameters handed over, targets set
        return p;
    }

    void SetUp() override { proc = prepared(); }

    // Counts voices whose active() is true across all NV engine voices; tests expect 0 after a
    // stop controller and 1 after a single note with no stop.
    int activeVoices() const
    {
        int k = 0;
        for (int i = 0; i < RwkEngine::NV; ++i)
            k += Probe::engine (*proc).voice (i).active() ? 1 : 0;
        return k;
    }

    // Largest absolute sample, 0 for an empty vector; tests use it as a silent/not-silent check,
    // so any nonzero sample counts as sound.
    static float peak (const std::vector<float>& x)
    {
        float m = 0.0f;
        for (float v : x)
            m = std::max (m, std::abs (v));
        return m;
    }

    // SetUp replaces this before every test; tests that need a twin create their own with
    // prepared().
    std::unique_ptr<RwkProcessor> proc;
};

// Maps a 7-bit controller value to the float the processor is expected to store: 64 gives 64/127 ≈
// 0.504 and 127 gives exactly 1.
float wheel (int value)
{
    return (float) value / 127.0f;
}
} // namespace

// A zero-length block still applies queued parameter changes, UI messages and MIDI, and it
// refreshes the status vector. It leaves the waveform write position, level and load untouched.
TEST_F (Block, ZeroSamplesStillHandsOverActsOnRequestsAndEvents)
{
    juce::MidiBuffer first;
    addNoteOn (first, 0, 40, 127);
    runBlock (*proc, 256, first);
    // The first real block sets a nonzero level and write position; load is forced to 0.25 so that
    // any rewrite by the empty block would show.
    const int pos = Probe::waveWritePos (*proc).load();
    const float level = Probe::level (*proc).load();
    ASSERT_GT (level, 0.0f);
    Probe::load (*proc).store (0.25f);

    setPlain (*proc, rwk::P_TUNE, 3.0f);
    proc->postUiMessage (UiMessageType::pitchBend, 0, 0.5f);
    juce::MidiBuffer midi;
    addNoteOn (midi, 0, 50, 100);
    // Controller 1 is the mod wheel; at 64 it lands in the engine's mute as wheel(64) and stays
    // pending for the timer.
    addController (midi, 0, 1, 64);
    runBlock (*proc, 0, midi);

    EXPECT_EQ (Probe::engine (*proc).parameter (rwk::P_TUNE), 3.0);
    EXPECT_EQ (Probe::engine (*proc).bend(), 0.5);
    EXPECT_EQ (Probe::engine (*proc).status().lastNote, 50);
    EXPECT_EQ (Probe::engine (*proc).parameter (rwk::P_MUTE), (double) wheel (64));
    EXPECT_EQ (Probe::pendingModWheel (*proc).load(), wheel (64));
    EXPECT_EQ (Probe::waveWritePos (*proc).load(), pos);
    EXPECT_EQ (Probe::level (*proc).load(), level);
    EXPECT_EQ (Probe::load (*proc).load(), 0.25f);
    EXPECT_EQ (proc->meters().status (rwk::STATUS_NOTE), 50.0f);  // the status vector is refreshed
    EXPECT_EQ (proc->meters().status (rwk::STATUS_MUTE), wheel (64));

    // Both 120 and 123 must silence every voice even in an empty block; a fresh note first makes
    // sure there is something to stop.
    for (const int cc : { 120, 123 })
    {
        runBlock (*proc, 0, [] { juce::MidiBuffer m; addNoteOn (m, 0, 62, 90); return m; }());
        ASSERT_GT (activeVoices(), 0);
        juce::MidiBuffer stop;
        addController (stop, 0, cc, 0);
        runBlock (*proc, 0, stop);
        EXPECT_EQ (activeVoices(), 0) << cc;
    }
}

// A note timed at or past the block's length of 256 is counted as a voice by the end of the block,
// but it adds no sample until the next block.
TEST_F (Block, EventsAtOrPastTheEndActAfterTheBlock)
{
    for (const int at : { 256, 257, 5000 })
    {
        // Controller 123 followed by a silent block clears the previous iteration's note, so each
        // position starts with no voices.
        runBlock (*proc, 256, [] { juce::MidiBuffer m; addController (m, 0, 123, 0); return m; }());
        runSilence (*proc, 256, 256);
        juce::MidiBuffer midi;
        addNoteOn (midi, at, 60, 100);
        runBlock (*proc, 256, midi);
        EXPECT_EQ (peak (waveTail (*proc, 256)), 0.0f) << at;
        EXPECT_EQ (activeVoices(), 1) << at;
        runBlock (*proc, 256);
        EXPECT_GT (peak (waveTail (*proc, 256)), 0.0f) << at;
    }
}

// A note at -10 must give exactly the same samples as one at 0 on a twin processor, both in the
// output buffer and in the waveform tail.
TEST_F (Block, NegativePositionsActBeforeTheFirstSample)
{
    auto other = prepared();

    juce::MidiBuffer early, zero;
    addNoteOn (early, -10, 55, 110);
    addNoteOn (zero, 0, 55, 110);
    // Confirms the buffer kept the negative position, so the test exercises it and not a clamped
    // event.
    ASSERT_EQ ((*early.begin()).samplePosition, -10);
    auto a = runBlock (*proc, 256, early);
    auto b = runBlock (*other, 256, zero);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ (a.getSample (0, i), b.getSample (0, i));
    EXPECT_EQ (waveTail (*proc, 256), waveTail (*other, 256));
    EXPECT_GT (peak (waveTail (*proc, 256)), 0.0f);
}

// Two events at sample 64 act in the order they were added, with no samples rendered between them.
// Note then stop leaves silence; stop then note leaves one voice whose sound begins at 64.
TEST_F (Block, EventsAtOnePositionActInBufferOrderWithNothingBetween)
{
    juce::MidiBuffer noteThenStop;
    addNoteOn (noteThenStop, 64, 60, 100);
    addController (noteThenStop, 64, 123, 0);
    runBlock (*proc, 256, noteThenStop);
    EXPECT_EQ (activeVoices(), 0);
    EXPECT_EQ (peak (waveTail (*proc, 256)), 0.0f);

    juce::MidiBuffer stopThenNote;
    addController (stopThenNote, 64, 123, 0);
    addNoteOn (stopThenNote, 64, 60, 100);
    runBlock (*proc, 256, stopThenNote);
    EXPECT_EQ (activeVoices(), 1);
    const auto w = waveTail (*proc, 256);
    // Samples before the events' position 64 are silent in the second case.
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ (w[(size_t) i], 0.0f);
    EXPECT_GT (peak (w), 0.0f);
}

// A 10000-sample block must match a reference engine rendered as 4096 + 4096 + 1808 = 10000, and
// the room buffer grows to the full block length.
TEST_F (Block, LongBlockRendersInPiecesOf4096AndGrowsTheRoomBuffer)
{
    auto ref = referenceEngine (*proc, 48000.0);
    juce::MidiBuffer midi;
    addNoteOn (midi, 0, 38, 120);
    runBlock (*proc, 10000, midi);
    EXPECT_EQ (Probe::roomBuffer (*proc).getNumSamples(), 10000);

    // Velocity is converted as 120 × (1/127) in float and then widened, so rounding matches the
    // processor's exactly.
    ref->noteOn (38, (double) (120.0f * (1.0f / 127.0f)));
    std::vector<float> L, R;
    renderPieces (*ref, L, R, { 4096, 4096, 1808 });
    const auto w = waveTail (*proc, RwkMeters::WAVE_SIZE);
    for (int i = 0; i < RwkMeters::WAVE_SIZE; ++i)
    {
        // The waveform holds the block's last WAVE_SIZE samples, so entry i maps to block sample
        // 10000 − WAVE_SIZE + i.
        const size_t k = (size_t) (10000 - RwkMeters::WAVE_SIZE + i);
        // Each waveform entry is the mean of left and right.
        ASSERT_EQ (w[(size_t) i], (L[k] + R[k]) * 0.5f) << i;
    }
    EXPECT_GT (peak (w), 0.0f);
}

// With a one-channel buffer (the last runBlock argument), the waveform still matches the mean of
// the reference's two channels.
TEST_F (Block, MonoOutputFoldsTheRenderedPair)
{
    auto ref = referenceEngine (*proc, 48000.0);
    juce::MidiBuffer midi;
    addNoteOn (midi, 0, 53, 100);  // placed off centre, so L and R differ
    auto out = runBlock (*proc, 256, midi, 1);
    ref->noteOn (53, (double) (100.0f * (1.0f / 127.0f)));
    std::vector<float> L, R;
    renderPieces (*ref, L, R, { 256 });
    // Guards the test: if L and R were equal, folding could not be told apart from taking one
    // side.
    ASSERT_NE (L, R);
    const auto w = waveTail (*proc, 256);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ (w[(size_t) i], (L[(size_t) i] + R[(size_t) i]) * 0.5f);
}

// Velocity-zero note-ons and a note-off, even one for the sounding note, must leave the output
// identical to a twin that received none. This holds over four blocks, and the last note stays 60.
TEST_F (Block, VelocityZeroAndNoteOffChangeNothing)
{
    auto other = prepared();

    juce::MidiBuffer on;
    addNoteOn (on, 0, 60, 100);
    runBlock (*proc, 256, on);
    runBlock (*other, 256, on);

    juce::MidiBuffer offs;
    addNoteOn (offs, 10, 60, 0);
    offs.addEvent (juce::MidiMessage::noteOff (1, 60, (juce::uint8) 64), 20);
    addNoteOn (offs, 30, 45, 0);
    for (int b = 0; b < 4; ++b)
    {
        // Only the first of the four blocks carries the events; the other three check that nothing
        // delayed acts later.
        auto a = runBlock (*proc, 256, b == 0 ? offs : juce::MidiBuffer {});
        auto c = runBlock (*other, 256);
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ (a.getSample (0, i), c.getSample (0, i));
    }
    EXPECT_EQ (Probe::engine (*proc).status().lastNote, 60);
    EXPECT_EQ (activeVoices(), 1);
}

// The expected bend follows (v − 8192) / 8192 with v = msb × 128 + lsb. For example, msb 96 gives
// v = 12288 and a bend of 0.5, while msb 127 with lsb 127 gives 16383 and 8191/8192. Channels 9
// and 16 are expected to map the same way as channel 1.
TEST_F (Block, PitchWheelPositions)
{
    const struct
    {
        int lsb, msb, channel;
        double bend;
    } cases[] = { { 0, 64, 1, 0.0 }, { 0, 0, 1, -1.0 }, { 127, 127, 1, 8191.0 / 8192.0 },
                  { 0, 96, 16, 0.5 }, { 0, 32, 9, -0.5 } };
    for (const auto& c : cases)
    {
        juce::MidiBuffer midi;
        addPitchWheel (midi, 3, c.lsb, c.msb, c.channel);
        runBlock (*proc, 64, midi);
        EXPECT_EQ (Probe::engine (*proc).bend(), c.bend) << c.lsb << " " << c.msb;
    }
}

// Controllers 120 and 123 at sample 100, on channel 1 or 16, stop the note started at 0. Samples
// before 100 sound, and every sample from 100 on is zero.
TEST_F (Block, StopControllersOnAnyChannel)
{
    for (const int channel : { 1, 16 })
        for (const int cc : { 120, 123 })
        {
            juce::MidiBuffer midi;
            addNoteOn (midi, 0, 70, 100);
            addController (midi, 100, cc, 0, channel);
            runBlock (*proc, 256, midi);
            EXPECT_EQ (activeVoices(), 0) << channel << " " << cc;
            const auto w = waveTail (*proc, 256);
            EXPECT_GT (peak ({ w.begin(), w.begin() + 100 }), 0.0f);
            EXPECT_EQ (peak ({ w.begin() + 100, w.end() }), 0.0f);
        }
}

// Controllers 64 and 7 must not change the output; channel 1 of both processors is compared sample
// for sample.
TEST_F (Block, SustainAndOtherControllersDoNothing)
{
    auto other = prepared();
    juce::MidiBuffer on;
    addNoteOn (on, 0, 44, 100);
    runBlock (*proc, 256, on);
    runBlock (*other, 256, on);
    juce::MidiBuffer sustain;
    addController (sustain, 5, 64, 127);
    addController (sustain, 9, 7, 10);  // channel volume: not ours either
    const auto a = runBlock (*proc, 256, sustain);
    const auto b = runBlock (*other, 256);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ (a.getSample (1, i), b.getSample (1, i));
}

// Values written straight into the engine survive blocks while the host value stays the same, so
// an unchanged parameter is not rewritten. A new host value, the spec's max, then does reach both
// the engine and lastRawValues.
TEST_F (Block, UnchangedValuesAreNotWrittenAgain)
{
    for (const int j : { rwk::P_MUTE, rwk::P_RING, rwk::P_VOL, rwk::P_SIZE })
    {
        // The host never sent this value, so seeing it after a block shows the processor left the
        // unchanged parameter alone.
        Probe::engine (*proc).setParameter (j, 12345.0);
        runBlock (*proc, 64);
        EXPECT_EQ (Probe::engine (*proc).parameter (j), 12345.0) << j;

        const float v = (float) rwk::PARAM_SPECS[j].max;
        setPlain (*proc, j, v);
        runBlock (*proc, 64);
        EXPECT_EQ (Probe::engine (*proc).parameter (j), (double) v) << j;
        EXPECT_EQ (Probe::lastRawValues (*proc)[(size_t) j], (double) v);
    }
}

// With four channels, the first two match a twin's stereo output over six blocks. Channels 2 and 3
// are cleared to zero whatever they held, and the MIDI buffer is emptied on return.
TEST_F (Block, ChannelsAboveTheSecondAreSilentAndTheFirstTwoAStereoPair)
{
    auto other = prepared();
    for (int b = 0; b < 6; ++b)
    {
        juce::MidiBuffer midi;
        if (b == 0)
            addNoteOn (midi, 7, 66, 110);
        juce::AudioBuffer<float> wide (4, 256);
        for (int c = 0; c < 4; ++c)
            for (int i = 0; i < 256; ++i)
                wide.setSample (c, i, 0.3f + (float) c);  // whatever the host left there
        // The processor empties the buffer it gets, so a copy goes to it and the original stays
        // intact for the twin.
        juce::MidiBuffer copy = midi;
        proc->processBlock (wide, copy);
        EXPECT_TRUE (copy.isEmpty());
        const auto pair = runBlock (*other, 256, midi);
        for (int i = 0; i < 256; ++i)
        {
            ASSERT_EQ (wide.getSample (0, i), pair.getSample (0, i));
            ASSERT_EQ (wide.getSample (1, i), pair.getSample (1, i));
            ASSERT_EQ (wide.getSample (2, i), 0.0f);
            ASSERT_EQ (wide.getSample (3, i), 0.0f);
        }
    }
}

// A zero-channel buffer still runs MIDI through the engine: the note is taken, one voice starts
// and the MIDI buffer is cleared.
TEST_F (Block, ABufferWithoutChannelsStillPlaysTheInstrument)
{
    juce::AudioBuffer<float> none (0, 128);
    juce::MidiBuffer midi;
    addNoteOn (midi, 0, 60, 100);
    proc->processBlock (none, midi);
    EXPECT_EQ (Probe::engine (*proc).status().lastNote, 60);
    EXPECT_EQ (activeVoices(), 1);
    EXPECT_TRUE (midi.isEmpty());
}

// None of these messages may change the last note from -1 or the bend from 0.
TEST_F (Block, ShortOrMalformedMessagesAreIgnored)
{
    juce::MidiBuffer midi;
    addBytes (midi, 0, { 0x90, 60 });        // note-on without velocity
    addBytes (midi, 1, { 0xB0, 123 });       // controller without value
    addBytes (midi, 2, { 0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7 });  // a system message
    addBytes (midi, 3, { 0xE0, 0x7F });
    runBlock (*proc, 64, midi);
    EXPECT_EQ (Probe::engine (*proc).status().lastNote, -1);
    EXPECT_EQ (Probe::engine (*proc).bend(), 0.0);
}

// Level is the larger of the two channels' peak magnitudes over the block. The status vector
// mirrors engine status and parameter 0 in its first seven slots, with 0 in the eighth, and load
// is positive and finite after a block.
TEST_F (Block, LevelStatusAndLoad)
{
    juce::MidiBuffer midi;
    addNoteOn (midi, 0, 74, 127);
    auto out = runBlock (*proc, 256, midi);
    const float m = std::max (out.getMagnitude (0, 0, 256), out.getMagnitude (1, 0, 256));
    EXPECT_EQ (Probe::level (*proc).load(), m);

    // The editor takes the peak; the next block starts from its own.
    Probe::level (*proc).exchange (0.0f);
    out = runBlock (*proc, 256);
    EXPECT_EQ (Probe::level (*proc).load(), std::max (out.getMagnitude (0, 0, 256), out.getMagnitude (1, 0, 256)));

    const auto& e = Probe::engine (*proc);
    const RwkEngineStatus& st = e.status();
    // The slot order the meters are expected to expose.
    const float expected[8] = { (float) st.nAct, (float) st.nOsc, (float) st.lastNote, (float) st.load,
                                (float) st.lastHit, (float) e.parameter (0), (float) st.lastDrum, 0.0f };
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ (proc->meters().status (k), expected[k]) << k;
    EXPECT_EQ (proc->meters().status (rwk::STATUS_NOTE), 74.0f);
    EXPECT_EQ (proc->meters().status (rwk::STATUS_DRUM), 6.0f);  // the finger cymbals
    EXPECT_GT (proc->meters().status (rwk::STATUS_HITS), 0.0f);

    const float load = Probe::load (*proc).load();
    EXPECT_GT (load, 0.0f);
    EXPECT_TRUE (std::isfinite (load));
}

#if defined(__x86_64__) || defined(_M_X64)
// The block may change the SSE control register but must restore it: the bits in mask 0x8040 are
// cleared first and must still be clear after the block.
TEST_F (Block, FloatingPointModeIsRestoredOnReturn)
{
    const unsigned before = _mm_getcsr();
    _mm_setcsr (before & ~0x8040u);
    juce::MidiBuffer midi;
    addNoteOn (midi, 0, 60, 100);
    runBlock (*proc, 256, midi);
    EXPECT_EQ (_mm_getcsr() & 0x8040u, 0u);
    // Restores the test thread's own mode so later tests are unaffected.
    _mm_setcsr (before);
}
#endif

// A processor prepared for 64-sample blocks gets 1000-sample blocks while its room cross-fades to
// a new size. The output stays finite, the room buffer grows to 1000, and the room then settles at
// the length the new size gives.
TEST_F (Block, LongerBlocksThanPreparedWhileTheRoomChanges)
{
    auto small = makeProcessor();
    small->prepareToPlay (48000.0, 64);
    // Must report true before the size changes; the second argument is a response length, as the
    // final call computes one with roomResponseLength.
    ASSERT_TRUE (settleRoom (*small, 38918, 64));
    setPlain (*small, rwk::P_SIZE, 0.1f);
    // Driven by hand, since the test does not wait for the real timer.
    small->timerCallback();
    // The room now cross-fades to the new response while blocks of 1000
    // arrive; it is fed in pieces of the 64 it was prepared for.
    for (int b = 0; b < 40; ++b)
    {
        juce::MidiBuffer midi;
        // Each block plays a new note at sample 500, its middle, so the engine keeps working
        // across the 64-sample piece boundaries.
        addNoteOn (midi, 500, 36 + b, 100);
        auto out = runBlock (*small, 1000, midi);
        for (int i = 0; i < 1000; ++i)
            ASSERT_TRUE (std::isfinite (out.getSample (0, i)));
    }
    EXPECT_EQ (Probe::roomBuffer (*small).getNumSamples(), 1000);
    EXPECT_TRUE (settleRoom (*small, rwk::roomResponseLength ((double) 0.1f, 48000.0), 1000));
}

// The mod wheel: the engine follows at once, the `mute` parameter at the
// timer's next tick, and the parameter's echo does not reach the engine.
TEST_F (Block, ModWheelActsInTheSameBlockAndIsHandedOverAtTheNextTick)
{
    auto ref = referenceEngine (*proc, 48000.0);
    juce::MidiBuffer midi;
    addController (midi, 10, 1, 127);
    addNoteOn (midi, 20, 64, 100);
    runBlock (*proc, 256, midi);
    EXPECT_EQ (Probe::engine (*proc).parameter (rwk::P_MUTE), 1.0);

    // A note later in the block already plays with mute 1.
    std::vector<float> L, R, L2, R2;
    // The reference is rendered in the same pieces as the block: 20 samples, then mute and the
    // note, then the remaining 236.
    renderPieces (*ref, L, R, { 20 });
    ref->setParameter (rwk::P_MUTE, 1.0);
    ref->noteOn (64, (double) (100.0f * (1.0f / 127.0f)));
    renderPieces (*ref, L2, R2, { 236 });
    const auto w = waveTail (*proc, 256);
    // Only samples 20 to 255, from the note on, are compared.
    for (int i = 0; i < 236; ++i)
        ASSERT_EQ (w[(size_t) (20 + i)], (L2[(size_t) i] + R2[(size_t) i]) * 0.5f);

    // Before the tick, the host parameter still reads 0 while the wheel value waits in
    // pendingModWheel.
    EXPECT_EQ (plain (*proc, rwk::P_MUTE), 0.0f);
    EXPECT_EQ (Probe::pendingModWheel (*proc).load(), 1.0f);
    const int version = proc->currentStateVersion();
    // The tick writes the pending value to the parameter, records it as modWheelParamValue, resets
    // pending to -1 and raises the state version by one.
    proc->timerCallback();
    EXPECT_EQ (plain (*proc, rwk::P_MUTE), 1.0f);
    EXPECT_EQ (Probe::modWheelParamValue (*proc).load(), 1.0f);
    // Because -1 marks that nothing is pending, a wheel value of 0 stays distinguishable from an
    // empty slot.
    EXPECT_EQ (Probe::pendingModWheel (*proc).load(), -1.0f);
    EXPECT_EQ (proc->currentStateVersion(), version + 1);

    proc->timerCallback();  // nothing pending: nothing changes
    EXPECT_EQ (proc->currentStateVersion(), version + 1);
}

// A wheel at 0 over a mute of 0.5 must reach both the engine and the parameter, since 0 is a real
// value and not the empty mark.
TEST_F (Block, ModWheelValueZeroIsHandedOverToo)
{
    setPlain (*proc, rwk::P_MUTE, 0.5f);
    runBlock (*proc, 64);
    ASSERT_EQ (Probe::engine (*proc).parameter (rwk::P_MUTE), 0.5);
    juce::MidiBuffer midi;
    addController (midi, 0, 1, 0);
    runBlock (*proc, 64, midi);
    EXPECT_EQ (Probe::engine (*proc).parameter (rwk::P_MUTE), 0.0);
    proc->timerCallback();
    EXPECT_EQ (plain (*proc, rwk::P_MUTE), 0.0f);
    EXPECT_EQ (Probe::modWheelParamValue (*proc).load(), 0.0f);
    // After the hand-over, the parameter's value 0 matches the engine, so the next block leaves
    // the engine at 0.
    runBlock (*proc, 64);
    EXPECT_EQ (Probe::engine (*proc).parameter (rwk::P_MUTE), 0.0);
}

// After a single wheel event of 40, blocks before and after the timer's hand-over keep the engine
// at wheel(40) ≈ 0.315. lastRawValues records that value, so the echoed parameter is not applied
// as a change.
TEST_F (Block, OneWheelEventHoldsBeforeAndAfterTheHandOver)
{
    juce::MidiBuffer midi;
    addController (midi, 0, 1, 40);
    runBlock (*proc, 64, midi);
    for (int b = 0; b < 3; ++b)
    {
        runBlock (*proc, 64);
        EXPECT_EQ (Probe::engine (*proc).parameter (rwk::P_MUTE), (double) wheel (40));
    }
    proc->timerCallback();
    for (int b = 0; b < 3; ++b)
    {
        runBlock (*proc, 64);
        EXPECT_EQ (Probe::engine (*proc).parameter (rwk::P_MUTE), (double) wheel (40));
    }
    EXPECT_EQ (Probe::lastRawValues (*proc)[rwk::P_MUTE], (double) wheel (40));
}

// The first tick hands 90/127 to the parameter, then the wheel moves to 20 before that echo is
// seen. The engine must stay at wheel(20) through the next tick, which hands 20 over in turn.
TEST_F (Block, LateHandOverNeverTakesTheEngineBack)
{
    juce::MidiBuffer a;
    addController (a, 0, 1, 90);
    runBlock (*proc, 64, a);
    proc->timerCallback();  // parameter = 90/127

    juce::MidiBuffer b;
    addController (b, 5, 1, 20);  // the wheel moved on before the echo was seen
    runBlock (*proc, 64, b);
    EXPECT_EQ (Probe::engine (*proc).parameter (rwk::P_MUTE), (double) wheel (20));
    runBlock (*proc, 64);
    EXPECT_EQ (Probe::engine (*proc).parameter (rwk::P_MUTE), (double) wheel (20));
    proc->timerCallback();
    runBlock (*proc, 64);
    EXPECT_EQ (Probe::engine (*proc).parameter (rwk::P_MUTE), (double) wheel (20));
    EXPECT_EQ (plain (*proc, rwk::P_MUTE), wheel (20));
}

// After 100/127 is handed over, host changes to 0.25 and 0.75 reach the engine. A host change to
// exactly 100/127 does not, since it equals the echoed value.
TEST_F (Block, HostChangeToExactlyTheHandedOverValueDoesNotReachTheEngine)
{
    juce::MidiBuffer a;
    addController (a, 0, 1, 100);
    runBlock (*proc, 64, a);
    proc->timerCallback();
    // Lets the processor see the echo before the host moves the parameter.
    runBlock (*proc, 64);

    setPlain (*proc, rwk::P_MUTE, 0.25f);
    runBlock (*proc, 64);
    EXPECT_EQ (Probe::engine (*proc).parameter (rwk::P_MUTE), 0.25);

    setPlain (*proc, rwk::P_MUTE, wheel (100));  // the echo's value
    runBlock (*proc, 64);
    EXPECT_EQ (Probe::engine (*proc).parameter (rwk::P_MUTE), 0.25);

    setPlain (*proc, rwk::P_MUTE, 0.75f);
    runBlock (*proc, 64);
    EXPECT_EQ (Probe::engine (*proc).parameter (rwk::P_MUTE), 0.75);
}

// prepareToPlay resets the engine's mute to 0, and the next block writes the parameter's value
// wheel(100) again even though it equals the echo.
TEST_F (Block, APreparationGivesTheEngineTheParametersValueAgain)
{
    juce::MidiBuffer a;
    addController (a, 0, 1, 100);
    runBlock (*proc, 64, a);
    proc->timerCallback();
    runBlock (*proc, 64);

    proc->prepareToPlay (48000.0, 256);
    EXPECT_EQ (Probe::engine (*proc).parameter (rwk::P_MUTE), 0.0);
    runBlock (*proc, 64);
    EXPECT_EQ (Probe::engine (*proc).parameter (rwk::P_MUTE), (double) wheel (100));
}
