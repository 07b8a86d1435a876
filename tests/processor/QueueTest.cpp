/*
 * Tests the queue that carries UI messages to the audio thread. The queue keeps at most 511
 * messages, drops any beyond that, and applies all waiting messages in posting order at the next
 * processBlock, including across the wrap of its 512-slot ring. The fixture prepares each
 * processor at 48 kHz with 128-sample blocks, and checks read the engine, the queue and the
 * waveform ring through the probe.
 */
#include "ProcessorTestSupport.h"

using namespace rwktest;

namespace
{
class Queue : public ::testing::Test
{
protected:
    void SetUp() override
    {
        proc = makeProcessor();
        proc->prepareToPlay (48000.0, 128);
    }

    // Counts active voices over all NV engine voices.
    int activeVoices() const
    {
        int k = 0;
        for (int i = 0; i < RwkEngine::NV; ++i)
            k += Probe::engine (*proc).voice (i).active() ? 1 : 0;
        return k;
    }

    float loudest (const juce::AudioBuffer<float>& b) const
    {
        return std::max (b.getMagnitude (0, 0, b.getNumSamples()), b.getMagnitude (1, 0, b.getNumSamples()));
    }

    std::unique_ptr<RwkProcessor> proc;
};
} // namespace

TEST_F (Queue, Keeps511InOrderAndDropsThe512th)
{
    // 510 messages here plus the next one fill all 511 kept slots.
    for (int i = 0; i < 510; ++i)
        proc->postUiMessage (UiMessageType::pitchBend, 0, (float) i / 1000.0f);
    proc->postUiMessage (UiMessageType::pitchBend, 0, 0.75f);  // the 511th
    EXPECT_EQ (Probe::requests (*proc).waiting(), 511);
    proc->postUiMessage (UiMessageType::pitchBend, 0, -0.75f);  // dropped
    EXPECT_EQ (Probe::requests (*proc).waiting(), 511);

    // One block drains everything; the dropped -0.75 never arrives, so the bend ends at the last
    // kept value.
    runBlock (*proc, 128);
    EXPECT_EQ (Probe::requests (*proc).waiting(), 0);
    EXPECT_EQ (Probe::engine (*proc).bend(), 0.75);

    // Draining freed the slots, so a new message is kept again.
    proc->postUiMessage (UiMessageType::pitchBend, 0, -0.25f);  // room again
    runBlock (*proc, 128);
    EXPECT_EQ (Probe::engine (*proc).bend(), -0.25);
}

TEST_F (Queue, EveryKeptNoteActsAtTheNextBlock)
{
    // A full queue of note-ons in one drain: the last kept one is the last note.
    for (int i = 0; i < 511; ++i)
        proc->postUiMessage (UiMessageType::noteOn, 36 + (i % 41), 0.5f);
    proc->postUiMessage (UiMessageType::noteOn, 76, 0.5f);  // dropped
    runBlock (*proc, 128);
    // The last kept note is 36 + (510 % 41) = 36 + 18 = 54; had the dropped 76 been kept, it would
    // be the last note.
    EXPECT_EQ (Probe::engine (*proc).status().lastNote, 36 + (510 % 41));
    EXPECT_GT (activeVoices(), 0);
}

TEST_F (Queue, OrderSurvivesTheWrap)
{
    // Move the indices to just before the end of the ring.
    for (int i = 0; i < 511; ++i)
        proc->postUiMessage (UiMessageType::sustain, 0, 1.0f);
    runBlock (*proc, 128);

    // Slot 511 then slot 0: note then panic stays silent...
    proc->postUiMessage (UiMessageType::noteOn, 60, 1.0f);
    proc->postUiMessage (UiMessageType::panic, 0, 0.0f);
    auto out = runBlock (*proc, 128);
    EXPECT_EQ (activeVoices(), 0);
    EXPECT_EQ (Probe::engine (*proc).status().lastNote, 60);
    // An all-zero waveform tail means nothing was rendered in the block at all.
    for (float w : waveTail (*proc, 128))
        ASSERT_EQ (w, 0.0f);

    // ...and panic then note sounds, again across the end of the ring.
    for (int i = 0; i < 510; ++i)
        proc->postUiMessage (UiMessageType::controller, 0, 0.5f);
    runBlock (*proc, 128);
    proc->postUiMessage (UiMessageType::panic, 0, 0.0f);
    proc->postUiMessage (UiMessageType::noteOn, 64, 1.0f);
    runBlock (*proc, 128);
    EXPECT_EQ (activeVoices(), 1);
    EXPECT_EQ (Probe::engine (*proc).status().lastNote, 64);
}

// Messages act in posting order within one drain: a panic after a note silences it before
// rendering, and a panic before a note does not.
TEST_F (Queue, NoteThenPanicInOneBlockRendersNothing_PanicThenNoteSounds)
{
    proc->postUiMessage (UiMessageType::noteOn, 48, 1.0f);
    proc->postUiMessage (UiMessageType::panic, 0, 0.0f);
    runBlock (*proc, 128);
    EXPECT_EQ (activeVoices(), 0);
    for (float w : waveTail (*proc, 128))
        ASSERT_EQ (w, 0.0f);

    proc->postUiMessage (UiMessageType::panic, 0, 0.0f);
    proc->postUiMessage (UiMessageType::noteOn, 48, 1.0f);
    runBlock (*proc, 128);
    EXPECT_EQ (activeVoices(), 1);
    float peak = 0.0f;
    for (float w : waveTail (*proc, 128))
        peak = std::max (peak, std::abs (w));
    EXPECT_GT (peak, 0.0f);
}

TEST_F (Queue, NotesOutsideTheKitDoNothing)
{
    // 35 and 77 sit just outside the 36 to 76 span the other tests play; outside notes are still
    // taken off the queue.
    for (const int note : { 30, 35, 77, 80 })
        proc->postUiMessage (UiMessageType::noteOn, note, 1.0f);
    runBlock (*proc, 128);
    EXPECT_EQ (Probe::requests (*proc).waiting(), 0);
    EXPECT_EQ (Probe::engine (*proc).status().lastNote, -1);
    EXPECT_EQ (activeVoices(), 0);
}

TEST_F (Queue, BendIsClampedToTheWheelsRange)
{
    // Any value past ±1 is clamped to the end of the wheel's range.
    for (const auto& [value, bend] : { std::pair { 3.0f, 1.0 }, { -3.0f, -1.0 }, { 0.25f, 0.25 }, { -1.0f, -1.0 } })
    {
        proc->postUiMessage (UiMessageType::pitchBend, 0, value);
        runBlock (*proc, 128);
        EXPECT_EQ (Probe::engine (*proc).bend(), bend) << value;
    }
}

TEST_F (Queue, OtherTypesAreTakenAndIgnored)
{
    proc->postUiMessage (UiMessageType::noteOn, 40, 0.9f);
    runBlock (*proc, 128);
    ASSERT_EQ (activeVoices(), 1);
    const double bend = Probe::engine (*proc).bend();

    // Known types this path ignores, plus the unknown values 7, -1 and 1000; every one is still
    // taken off the queue.
    for (const int type : { (int) UiMessageType::noteOff, (int) UiMessageType::controller,
                            (int) UiMessageType::aftertouch, (int) UiMessageType::sustain, 7, -1, 1000 })
        proc->postUiMessage (type, 40, 1.0f);
    runBlock (*proc, 128);
    EXPECT_EQ (Probe::requests (*proc).waiting(), 0);
    EXPECT_EQ (activeVoices(), 1);      // nothing stopped the note
    EXPECT_EQ (Probe::engine (*proc).status().lastNote, 40);
    EXPECT_EQ (Probe::engine (*proc).bend(), bend);
}
