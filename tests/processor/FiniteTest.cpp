#include "ProcessorTestSupport.h"

#include <cmath>
#include <functional>
#include <limits>

using namespace rwktest;

// Something that is not a finite number inside the output chain, however it
// got there: no output sample is ever anything but a finite number within the
// ceiling, and once the cause is gone the instrument plays again, without a
// new preparation.
namespace
{
constexpr float NaNf = std::numeric_limits<float>::quiet_NaN();
constexpr float INFf = std::numeric_limits<float>::infinity();

// The largest magnitude over the block; NaN as soon as one sample is no finite number.
float worstOf (const juce::AudioBuffer<float>& b)
{
    float worst = 0.0f;
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            const float x = b.getSample (c, i);
            if (! std::isfinite (x))
                return NaNf;
            worst = std::max (worst, std::abs (x));
        }
    return worst;
}

struct Poison
{
    const char* name;
    std::function<void (RwkProcessor&)> spoil;
    std::function<void (RwkProcessor&)> cure;  // takes the cause away again
};

const Poison POISONS[] = {
    { "a bend that is no number",
      [] (RwkProcessor& p) { Probe::engine (p).setBend (std::nan ("")); },
      [] (RwkProcessor& p) { Probe::engine (p).setBend (0.0); } },
    { "an infinite volume in the engine",
      [] (RwkProcessor& p) { Probe::engine (p).setParameter (rwk::P_VOL, std::numeric_limits<double>::infinity()); },
      [] (RwkProcessor& p) { Probe::engine (p).setParameter (rwk::P_VOL, 0.7); } },
    { "the room's wet gain",
      [] (RwkProcessor& p) { Probe::wetGain (p).setCurrentAndTargetValue (NaNf); },
      [] (RwkProcessor&) {} },
    { "the compressor's envelope",
      [] (RwkProcessor& p) { Probe::compressor (p).processSample (0, NaNf); Probe::compressor (p).processSample (1, INFf); },
      [] (RwkProcessor&) {} },
    { "the limiter's delay and gain",
      [] (RwkProcessor& p) { Probe::limiter (p).delayL[5] = INFf; Probe::limiter (p).delayR[9] = NaNf; Probe::limiter (p).gain = NaNf; },
      [] (RwkProcessor&) {} },
};

class OutputPoison : public ::testing::TestWithParam<int>
{
};
} // namespace

TEST_P (OutputPoison, NeverReachesTheOutputAndDoesNotStick)
{
    const auto& poison = POISONS[GetParam()];
    SCOPED_TRACE (poison.name);
    for (const int chans : { 2, 1 })
    {
        auto proc = makeProcessor();
        proc->prepareToPlay (48000.0, 512);
        ASSERT_TRUE (settleRoom (*proc, 38918, 512, chans));

        // Hits sounding, then the poison while they ring on.
        juce::MidiBuffer midi;
        addNoteOn (midi, 0, 60, 110);
        addNoteOn (midi, 100, 72, 120);
        ASSERT_GT (worstOf (runBlock (*proc, 512, midi, chans)), 0.01f);
        poison.spoil (*proc);
        for (int b = 0; b < 20; ++b)
        {
            const float worst = worstOf (runBlock (*proc, 512, {}, chans));
            ASSERT_TRUE (worst <= CEILING) << "block " << b << " after the poison, " << chans << " channels";
            // The page draws the waveform ring: it too holds numbers only.
            for (const float x : waveTail (*proc, 512))
                ASSERT_TRUE (std::isfinite (x)) << "waveform, block " << b;
        }

        // The cause gone: a panic, a second of silence and a new hit is heard again.
        poison.cure (*proc);
        proc->postUiMessage (UiMessageType::panic, 0, 0.0f);
        for (int b = 0; b < 94; ++b)
            ASSERT_TRUE (worstOf (runBlock (*proc, 512, {}, chans)) <= CEILING);
        juce::MidiBuffer again;
        addNoteOn (again, 0, 60, 110);
        float heard = 0.0f;
        for (int b = 0; b < 10; ++b)
        {
            const float worst = worstOf (runBlock (*proc, 512, b == 0 ? again : juce::MidiBuffer(), chans));
            ASSERT_TRUE (worst <= CEILING) << "block " << b << " after the cure, " << chans << " channels";
            heard = std::max (heard, worst);
        }
        EXPECT_GT (heard, 0.05f) << chans << " channels";
    }
}

INSTANTIATE_TEST_SUITE_P (Stages, OutputPoison, ::testing::Range (0, (int) std::size (POISONS)));

// A host may hand a parameter a normalised value that is no number; the
// framework's parameter then holds it as its plain value.
TEST (HostNotANumber, ReachesNeitherTheEngineNorTheRoom)
{
    auto proc = makeProcessor();
    proc->prepareToPlay (48000.0, 512);
    ASSERT_TRUE (settleRoom (*proc, 38918, 512));
    runBlock (*proc, 512);
    double before[rwk::NUM_PARAMS];
    for (int j = 0; j < rwk::NUM_PARAMS; ++j)
        before[j] = Probe::engine (*proc).parameter (j);

    for (int j = 0; j < rwk::NUM_PARAMS; ++j)
        Probe::params (*proc)[(size_t) j]->setValueNotifyingHost (NaNf);
    ASSERT_TRUE (std::isnan (plain (*proc, rwk::P_WET)));  // the premise: the framework keeps it

    juce::MidiBuffer midi;
    addNoteOn (midi, 0, 60, 110);
    for (int b = 0; b < 40; ++b)
        ASSERT_TRUE (worstOf (runBlock (*proc, 512, b == 0 ? midi : juce::MidiBuffer())) <= CEILING) << b;
    proc->timerCallback();
    for (int j = 0; j < rwk::NUM_PARAMS; ++j)
        EXPECT_EQ (Probe::engine (*proc).parameter (j), before[j]) << rwk::PARAM_SPECS[j].id;

    // A preparation with the room size not a number keeps the room it has.
    proc->prepareToPlay (48000.0, 512);
    float heard = 0.0f;
    for (int b = 0; b < 40; ++b)
    {
        const float worst = worstOf (runBlock (*proc, 512, b == 0 ? midi : juce::MidiBuffer()));
        ASSERT_TRUE (worst <= CEILING) << b;
        heard = std::max (heard, worst);
    }
    EXPECT_GT (heard, 0.05f);
    for (int j = 0; j < rwk::NUM_PARAMS; ++j)
        EXPECT_TRUE (std::isfinite (Probe::engine (*proc).parameter (j))) << rwk::PARAM_SPECS[j].id;

    // Numbers again: the room follows the size.
    setPlain (*proc, rwk::P_SIZE, 0.3f);
    proc->timerCallback();
    EXPECT_TRUE (settleRoom (*proc, 38918, 512));
}

TEST (LimiterNotANumber, StartsAfreshAndThenMatchesAFreshLimiter)
{
    const float bad[] = { NaNf, INFf, -INFf };
    for (const float x : bad)
    {
        for (const bool mono : { false, true })
        {
            LookaheadLimiter spoilt, fresh;
            spoilt.prepare (48000.0);
            fresh.prepare (48000.0);

            Rng rng (5);
            std::vector<float> l (300), r (300);
            for (int i = 0; i < 300; ++i)
            {
                l[(size_t) i] = (float) (rng.uniform() * 4.0 - 2.0);
                r[(size_t) i] = (float) (rng.uniform() * 4.0 - 2.0);
            }
            // The bad sample enters near the end of a block and leaves the delay in the next.
            (mono ? l : r)[290] = x;
            std::vector<float> l2 (100, 0.3f), r2 (100, -0.3f);
            spoilt.process (l.data(), mono ? nullptr : r.data(), 300);
            spoilt.process (l2.data(), mono ? nullptr : r2.data(), 100);
            for (const auto* out : { &l, &l2, &r, &r2 })
                for (const float y : (mono && (out == &r || out == &r2)) ? std::vector<float>() : *out)
                    ASSERT_TRUE (std::abs (y) <= CEILING) << x << (mono ? " mono" : " stereo");

            std::vector<float> a (2000), b (2000), c (2000), d (2000);
            for (int i = 0; i < 2000; ++i)
            {
                a[(size_t) i] = c[(size_t) i] = (float) (rng.uniform() * 3.0 - 1.5);
                b[(size_t) i] = d[(size_t) i] = (float) (rng.uniform() * 3.0 - 1.5);
            }
            spoilt.process (a.data(), mono ? nullptr : b.data(), 2000);
            fresh.process (c.data(), mono ? nullptr : d.data(), 2000);
            EXPECT_EQ (a, c) << x << " " << mono;
            EXPECT_EQ (b, d) << x << " " << mono;
        }
    }
}

TEST (ClampNotANumber, GivesTheLowerBoundAndLeavesEveryOtherValueAsBefore)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        double x, a, b, expected;
    };
    const Case cases[] = {
        { std::nan (""), -1.0, 1.0, -1.0 }, { -std::nan (""), 0.25, 2.0, 0.25 },
        { inf, -1.0, 1.0, 1.0 },           { -inf, -1.0, 1.0, -1.0 },
        { 0.5, 0.0, 1.0, 0.5 },            { -3.0, -1.0, 1.0, -1.0 }, { 3.0, -1.0, 1.0, 1.0 },
        { -1.0, -1.0, 1.0, -1.0 },         { 1.0, -1.0, 1.0, 1.0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (rwk::clamp (c.x, c.a, c.b), c.expected) << c.x;
    EXPECT_TRUE (std::signbit (rwk::clamp (-0.0, 0.0, 1.0))) << "negative zero passes as it always did";
}

TEST (DrainNotANumber, ABendRecordThatIsNoNumberLeavesTheBend)
{
    auto proc = makeProcessor();
    proc->prepareToPlay (48000.0, 512);
    proc->postUiMessage (UiMessageType::pitchBend, 0, 0.5f);
    runBlock (*proc, 64);
    ASSERT_EQ (Probe::engine (*proc).bend(), 0.5);
    proc->postUiMessage (UiMessageType::pitchBend, 0, NaNf);
    proc->postUiMessage (UiMessageType::pitchBend, 0, -NaNf);
    runBlock (*proc, 64);
    EXPECT_EQ (Probe::engine (*proc).bend(), 0.5);
    proc->postUiMessage (UiMessageType::pitchBend, 0, INFf);
    runBlock (*proc, 64);
    EXPECT_EQ (Probe::engine (*proc).bend(), 1.0);
}
