/*
 * Fuzzes the editor's message path: random payloads of every type and shape go through
 * rwk::page::handleMessage and timerStep while processBlock runs with random MIDI, UI notes, timer
 * calls and hostile saved states in between. pageReady and lastStateVersion are shared by
 * handleMessage and timerStep just as the editor holds them, and each message sent to the page
 * passes through emit, which rejects any non-finite number. After every block the output must lie
 * within CEILING and every host and engine parameter, plus the bend, within its range. A second
 * test shows that a bend given as the text "nan" leaves the bend and the sound untouched.
 */
#include "ProcessorTestSupport.h"

#include "editor/RwkPageMessages.h"

#include <cmath>
#include <limits>
#include <string>

using namespace rwktest;

// Random page messages of every type and shape, handled as the editor handles
// them while blocks play, with MIDI and an occasional hostile saved state in
// between: the output never holds anything but finite samples within the
// limiter's ceiling, and no parameter, neither the host's nor the engine's,
// nor the bend ever leaves its range.
namespace
{
constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Real message types mixed with wrong case, an empty string and names the handler may not know.
const char* const TYPES[] = { "ready", "set", "on", "off", "cc", "at", "bend", "sus", "panic", "copy",
                              "Set", "BEND", "", "tick", "state" };

// Texts that read as no number, infinities, overflowing numbers, numbers in hex or with a comma,
// and plain text.
const char* const TEXTS[] = { "nan", "NaN", "-nan", "inf", "-inf", "Infinity", "1e999", "-1e999", "1e308",
                              "1e39", "0.5", "-0.5", "60", "2", "abc", "", " 3", "0x10", "1,5" };

const double NUMBERS[] = { 0.0, 1.0, -1.0, 0.5, 2.0, -2.0, 36.0, 60.0, 76.0, 127.0, 1e30, -1e30, 1e300,
                           -1e300, 3.5e38, -3.5e38, 1e-300, INF, -INF, NaN };

// Nine equally likely shapes: a listed number, a listed text, values in -1..1 or -100..200, an
// integer from 30 to 79, a bool, an array holding "nan", an object holding NaN, or an empty var.
juce::var randomValue (Rng& rng)
{
    switch (rng.below (9))
    {
        case 0: return NUMBERS[rng.below ((int) std::size (NUMBERS))];
        case 1: return TEXTS[rng.below ((int) std::size (TEXTS))];
        case 2: return rng.uniform() * 2.0 - 1.0;
        case 3: return rng.uniform() * 300.0 - 100.0;
        case 4: return 30 + rng.below (50);
        case 5: return rng.below (2) == 0;
        case 6:
        {
            juce::Array<juce::var> a;
            a.add (rng.uniform());
            a.add ("nan");
            return a;
        }
        case 7:
        {
            juce::DynamicObject::Ptr o (new juce::DynamicObject());
            o->setProperty ("v", NaN);
            return juce::var (o.get());
        }
        default: return {};
    }
}

juce::var randomKey (Rng& rng)
{
    // One key in eight is wrong: "VOL" or any random value; the rest are real parameter ids.
    if (rng.below (8) == 0)
        return rng.below (2) == 0 ? juce::var ("VOL") : randomValue (rng);
    return rwk::PARAM_SPECS[rng.below (rwk::NUM_PARAMS)].id;
}

juce::var randomPayload (Rng& rng)
{
    // One payload in twenty is a bare value rather than an object.
    if (rng.below (20) == 0)
        return randomValue (rng);  // not an object at all

    juce::DynamicObject::Ptr m (new juce::DynamicObject());
    // Each field is left out with its own probability, so messages often lack "t", "v", "n" or
    // "k".
    if (rng.below (30) != 0)
        m->setProperty ("t", rng.below (25) == 0 ? randomValue (rng) : juce::var (TYPES[rng.below ((int) std::size (TYPES))]));
    if (rng.below (6) != 0)
        m->setProperty ("v", randomValue (rng));
    if (rng.below (4) != 0)
        m->setProperty ("n", rng.below (2) == 0 ? juce::var (36 + rng.below (41)) : randomValue (rng));
    if (rng.below (4) != 0)
        m->setProperty ("k", randomKey (rng));
    if (rng.below (10) == 0)
        m->setProperty ("text", randomValue (rng));
    return juce::var (m.get());
}

// A saved state whose values are text that reads as no number, an infinity or
// a number far out of range.
juce::MemoryBlock hostileState (Rng& rng)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <RATTLEWICK>";
    // Each parameter appears with probability one in three, its value one of the TEXTS.
    for (int j = 0; j < rwk::NUM_PARAMS; ++j)
        if (rng.below (3) == 0)
            xml += std::string ("<PARAM id=\"") + rwk::PARAM_SPECS[j].id + "\" value=\""
                   + TEXTS[rng.below ((int) std::size (TEXTS))] + "\"/>";
    xml += "</RATTLEWICK>";
    juce::MemoryBlock block;
    const uint32_t magic = 0x21324356;  // "VC2!"
    // The length counts the terminating zero, which is appended together with the text.
    const uint32_t len = (uint32_t) xml.size() + 1;
    block.append (&magic, 4);
    block.append (&len, 4);
    block.append (xml.c_str(), xml.size() + 1);
    return block;
}

// Walks arrays and objects recursively; strings, bools and empty vars pass, and only a number that
// is NaN or infinite fails.
bool onlyFiniteNumbers (const juce::var& v)
{
    if (auto* a = v.getArray())
    {
        for (const auto& x : *a)
            if (! onlyFiniteNumbers (x))
                return false;
        return true;
    }
    if (auto* o = v.getDynamicObject())
    {
        for (const auto& p : o->getProperties())
            if (! onlyFiniteNumbers (p.value))
                return false;
        return true;
    }
    return ! (v.isDouble() || v.isInt() || v.isInt64()) || std::isfinite ((double) v);
}

void expectInRange (const RwkProcessor& proc, int step)
{
    for (int j = 0; j < rwk::NUM_PARAMS; ++j)
    {
        const auto& spec = rwk::PARAM_SPECS[j];
        const float raw = plain (proc, j);
        // Both the host's plain value and the engine's copy must lie within the spec's limits.
        ASSERT_TRUE (raw >= (float) spec.min && raw <= (float) spec.max) << spec.id << " = " << raw << " at " << step;
        const double p = Probe::engine (proc).parameter (j);
        ASSERT_TRUE (p >= spec.min && p <= spec.max) << "engine " << spec.id << " = " << p << " at " << step;
    }
    ASSERT_TRUE (Probe::engine (proc).bend() >= -1.0 && Probe::engine (proc).bend() <= 1.0) << Probe::engine (proc).bend() << " at " << step;
}
} // namespace

TEST (PageFuzz, RandomMessagesWhileBlocksPlayLeaveEverythingFiniteAndInRange)
{
    for (const int chans : { 2, 1 })
    {
        auto proc = makeProcessor();
        proc->prepareToPlay (48000.0, 256);

        bool pageReady = false;
        int lastStateVersion = 0;
        int emitted = 0;
        // What would reach the page: JSON has no words for what is not a finite number.
        const auto emit = [&] (juce::DynamicObject::Ptr m)
        {
            ++emitted;
            EXPECT_TRUE (onlyFiniteNumbers (juce::var (m.get()))) << juce::JSON::toString (juce::var (m.get()), true).substring (0, 300);
        };
        // Builds the full state message from the processor and the version last sent.
        const auto sendState = [&] { emit (rwk::page::makeState (*proc, lastStateVersion)); };
        const auto copyText = [] (const juce::String&) {};

        Rng rng (chans == 2 ? 301 : 302);
        juce::AudioBuffer<float> buffer (chans, 256);
        juce::MidiBuffer midi;
        for (int step = 0; step < 6000; ++step)
        {
            SCOPED_TRACE (step);
            // One to three messages per step, so several can arrive between two blocks.
            for (int k = 1 + rng.below (3); k > 0; --k)
                rwk::page::handleMessage (*proc, randomPayload (rng), pageReady, lastStateVersion, sendState, copyText);

            // Notes keep sounding, so that a bad value has something to spoil.
            if (step % 8 == 0)
                proc->postUiMessage (UiMessageType::noteOn, 36 + rng.below (41), 0.3f + 0.7f * (float) rng.uniform());

            midi.clear();
            if (rng.below (5) == 0)
                addNoteOn (midi, rng.below (256), 36 + rng.below (41), 1 + rng.below (127));
            if (rng.below (10) == 0)
                addPitchWheel (midi, rng.below (256), rng.below (128), rng.below (128));
            if (rng.below (20) == 0)
                addController (midi, rng.below (256), 1, rng.below (128));
            if (rng.below (60) == 0)
                addBytes (midi, rng.below (256), { 0xB0 | rng.below (16), rng.below (128), rng.below (256) });

            // A hostile saved state every 97 steps and a timer call every 53, so both meet many
            // different message mixes.
            if (step % 97 == 0)
            {
                const auto state = hostileState (rng);
                proc->setStateInformation (state.getData(), (int) state.getSize());
            }
            if (step % 53 == 0)
                proc->timerCallback();  // the mod wheel's hand-over and the room's rebuild
            rwk::page::timerStep (*proc, pageReady, lastStateVersion, sendState, emit);

            const int n = 1 + rng.below (256);
            // The buffer keeps its memory and only changes length, from 1 to 256 samples each
            // step.
            buffer.setSize (chans, n, false, false, true);
            buffer.clear();
            proc->processBlock (buffer, midi);

            for (int c = 0; c < chans; ++c)
                for (int i = 0; i < n; ++i)
                {
                    const float x = buffer.getSample (c, i);
                    // NaN fails this comparison too, so the check also rejects non-finite samples.
                    ASSERT_TRUE (std::abs (x) <= CEILING) << "sample " << i << " of channel " << c << ": " << x;
                }
            ASSERT_TRUE (std::isfinite (Probe::level (*proc).load()));
            expectInRange (*proc, step);
        }
        // Over 1000 emitted messages show that the page went ready early and the timer steps sent
        // their updates.
        EXPECT_GT (emitted, 1000);  // "ready" came early on, so the ticks were checked too
    }
}

TEST (PageFuzz, ABendGivenAsTheTextNanLeavesTheBendAndTheSound)
{
    auto proc = makeProcessor();
    proc->prepareToPlay (48000.0, 512);
    bool pageReady = false;
    int lastStateVersion = 0;
    const auto send = [&] (const char* json)
    {
        rwk::page::handleMessage (*proc, juce::JSON::parse (json), pageReady, lastStateVersion,
                                  [] {}, [] (const juce::String&) {});
    };

    send (R"({"t":"bend","v":0.25})");
    send (R"({"t":"on","n":60,"v":0.9})");
    runBlock (*proc, 512);
    // The text "nan" in place of a number must be dropped, not taken as NaN.
    send (R"({"t":"bend","v":"nan"})");
    float heard = 0.0f;
    // 94 blocks of 512 samples, about one second at 48 kHz.
    for (int b = 0; b < 94; ++b)
    {
        const auto out = runBlock (*proc, 512);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
            {
                ASSERT_TRUE (std::abs (out.getSample (c, i)) <= CEILING) << b;
                heard = std::max (heard, std::abs (out.getSample (c, i)));
            }
    }
    // The bend passes through float on its way in, so it stays at the float value of 0.25.
    EXPECT_EQ (Probe::engine (*proc).bend(), (double) 0.25f);
    EXPECT_GT (heard, 0.05f);
}
