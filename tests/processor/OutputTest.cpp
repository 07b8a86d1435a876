/*
 * Checks the output stages after the room: the lookahead limiter on its own, and the whole chain
 * of dry ramp, compressor, fixed gains and limiter against the processor's output. Limiter tests
 * feed LookaheadLimiter directly and read its fields after each call. The chain test rebuilds the
 * processor's path sample by sample from a reference engine, juce::dsp::Compressor and a separate
 * limiter, and requires identical floats. The remaining tests drive random loud or extreme input
 * and require every sample to be finite and within CEILING.
 */
#include "ProcessorTestSupport.h"

#include <cfloat>
#include <cmath>
#include <limits>

using namespace rwktest;

namespace
{
struct LimiterRate
{
    double rate;
    int lookahead;
    // At 48 kHz: 1 - e^(-1/4800) is about 2.083e-4.
    float releaseCoef;  // 1 - e^(-1 / (0.1 s x rate)): a time constant of 0.1 s
};

class LimiterPrepare : public ::testing::TestWithParam<LimiterRate>
{
};
} // namespace

TEST_P (LimiterPrepare, SetsLookaheadWindowCeilingAndRelease)
{
    const auto c = GetParam();
    LookaheadLimiter lim;
    lim.prepare (c.rate);

    EXPECT_EQ (lim.lookahead, c.lookahead);
    EXPECT_EQ (lim.window, c.lookahead + 1);
    // Every prepared limiter uses the shared CEILING, not the unprepared default of 1.
    EXPECT_EQ (lim.ceiling, CEILING);
    // Computed in float, the coefficient is a little off the exact value.
    EXPECT_NEAR (lim.releaseCoef, c.releaseCoef, 1e-3f * c.releaseCoef);
    EXPECT_EQ (lim.gain, 1.0f);
    EXPECT_EQ (lim.pos, 0);
    // A freshly prepared limiter has a gain of 1, an empty count and a zeroed delay, with every
    // target and window minimum at unity.
    EXPECT_EQ (lim.belowCount, 0);
    ASSERT_EQ (lim.delayL.size(), (size_t) lim.window);
    for (int k = 0; k < lim.window; ++k)
    {
        EXPECT_EQ (lim.delayL[(size_t) k], 0.0f);
        EXPECT_EQ (lim.delayR[(size_t) k], 0.0f);
        EXPECT_EQ (lim.targetGains[(size_t) k], 1.0f);
        EXPECT_EQ (lim.windowMins[(size_t) k], 1.0f);
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, LimiterPrepare,
                          ::testing::Values (LimiterRate { 48000.0, 72, 2.08311633e-4f },
                                             LimiterRate { 44100.0, 66, 2.26731662e-4f },
                                             LimiterRate { 96000.0, 144, 1.04161242e-4f },
                                             LimiterRate { 22050.0, 33, 4.53411917e-4f },
                                             LimiterRate { 300.0, 1, 3.27838995e-2f },
                                             LimiterRate { 1000.0, 2, 9.95016625e-3f }));

TEST (Limiter, UnpreparedPassesTheSignalThrough)
{
    LookaheadLimiter lim;
    // Values far above any ceiling, up to 1e9, still pass untouched because an unprepared limiter
    // does nothing.
    std::vector<float> l { 0.1f, 5.0f, -7.0f, 0.0f }, r { -3.0f, 0.2f, 1e9f, 2.0f };
    const auto l0 = l, r0 = r;
    lim.process (l.data(), r.data(), 4);
    EXPECT_EQ (l, l0);
    EXPECT_EQ (r, r0);
}

TEST (Limiter, QuietImpulseComesOutLookaheadLaterUnchanged)
{
    LookaheadLimiter lim;
    lim.prepare (48000.0);
    std::vector<float> l (300, 0.0f), r (300, 0.0f);
    l[10] = 0.5f;
    r[10] = -0.25f;
    lim.process (l.data(), r.data(), 300);
    for (int i = 0; i < 300; ++i)
    {
        // The impulse entered at sample 10 and leaves 72 samples later at 82, at its own level,
        // because it needs no gain reduction.
        EXPECT_EQ (l[(size_t) i], i == 82 ? 0.5f : 0.0f) << i;
        EXPECT_EQ (r[(size_t) i], i == 82 ? -0.25f : 0.0f) << i;
    }
}

TEST (Limiter, LonePeakGainFallsInAStraightLineThenRecovers)
{
    LookaheadLimiter lim;
    lim.prepare (48000.0);
    // A peak of 2.0 needs a gain of CEILING / 2 to come out exactly at the ceiling.
    const float t = CEILING / 2.0f;
    const int W = lim.window;  // 73

    // One sample at a time, so the gain can be read after each.
    std::vector<float> gains, outs;
    for (int i = 0; i < 20000; ++i)
    {
        float l = i == 0 ? 2.0f : 0.0f;
        float r = 0.0f;
        lim.process (&l, &r, 1);
        gains.push_back (lim.gain);
        outs.push_back (l);
    }

    for (int i = 0; i < W; ++i)
        EXPECT_NEAR (gains[(size_t) i], 1.0f - (float) (i + 1) * (1.0f - t) / (float) W, 2e-6f) << i;
    EXPECT_NEAR (gains[(size_t) W - 1], t, 2e-6f);

    // The peak leaves the delay 72 samples after it entered, at the ceiling.
    for (int i = 0; i < 200; ++i)
    {
        // Only sample 72 is non-zero; every other output in the first 200 is silent.
        EXPECT_EQ (outs[(size_t) i], i == 72 ? outs[72] : 0.0f) << i;
    }
    EXPECT_LE (std::abs (outs[72]), CEILING);
    EXPECT_NEAR (outs[72], CEILING, 1e-5f);

    // Afterwards the mean climbs back and the gain follows through the release,
    // a time constant of 0.1 s: never above the mean, rising monotonically.
    for (int i = W; i < 20000; ++i)
        ASSERT_GE (gains[(size_t) i], gains[(size_t) i - 1]) << i;
    const int tau = 4800;
    // 2 * W samples are allowed before the release is timed; the loose tolerance covers exactly
    // when it begins.
    const float afterTau = gains[(size_t) (2 * W + tau)];
    EXPECT_NEAR (afterTau, 1.0f - (1.0f - t) * std::exp (-1.0f), 0.01f);
    EXPECT_GT (gains.back(), 0.98f);
}

TEST (Limiter, MonoTakesThePeakOfTheLeftAloneAndWritesOnlyLeft)
{
    LookaheadLimiter lim;
    lim.prepare (48000.0);
    std::vector<float> l (200, 0.0f);
    l[0] = 3.0f;
    // A null right pointer selects mono: only the left is read for the peak and written back.
    lim.process (l.data(), nullptr, 200);
    EXPECT_NEAR (l[72], CEILING, 1e-5f);
    EXPECT_LE (l[72], CEILING);
    // The peak went into slot 0 of the ring; its right copy stays zero because mono never writes
    // the right delay.
    EXPECT_EQ (lim.delayR[0], 0.0f);  // the ring slot that held the peak's right copy
}

TEST (Limiter, NoFiniteInputGetsAboveTheCeiling)
{
    // Largest, smallest and denormal floats, a plain 2.0, and two values close to -0.89 and 0.89.
    const float extremes[] = { FLT_MAX, -FLT_MAX, 1e30f, -1e-30f, FLT_MIN, 1e-42f, 2.0f, -0.8912510f, 0.8912509f };
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        LookaheadLimiter lim;
        lim.prepare (rate);
        Rng rng (7);
        float worst = 0.0f;
        for (int block = 0; block < 400; ++block)
        {
            // Block lengths of 1 to 700 samples, so blocks are both shorter and longer than the
            // lookahead.
            const int n = 1 + rng.below (700);
            std::vector<float> l ((size_t) n), r ((size_t) n);
            for (int i = 0; i < n; ++i)
            {
                // One sample in four comes from the extremes, the rest are uniform noise scaled by
                // 1, 20 or a million.
                const int kind = rng.below (4);
                const auto pick = [&] {
                    if (kind == 0)
                        return extremes[rng.below ((int) std::size (extremes))];
                    const float scale = kind == 1 ? 1.0f : (kind == 2 ? 20.0f : 1e6f);
                    return (float) (rng.uniform() * 2.0 - 1.0) * scale;
                };
                l[(size_t) i] = pick();
                r[(size_t) i] = pick();
            }
            // About one block in five runs in mono; then only the left channel is checked.
            const bool mono = rng.below (5) == 0;
            lim.process (l.data(), mono ? nullptr : r.data(), n);
            for (int i = 0; i < n; ++i)
            {
                ASSERT_TRUE (std::isfinite (l[(size_t) i]));
                worst = std::max (worst, std::abs (l[(size_t) i]));
                if (! mono)
                    worst = std::max (worst, std::abs (r[(size_t) i]));
            }
            // The count of window entries below the gain stays between 0 and the window size after
            // every block.
            ASSERT_GE (lim.belowCount, 0);
            ASSERT_LE (lim.belowCount, lim.window);
        }
        EXPECT_LE (worst, CEILING) << rate;
    }
}

TEST (OutputStages, FixedGainsTakeHalfToAboutPoint5097)
{
    // Two roundings: 0.72 after the make-up gain, then the -3 dB trim.
    EXPECT_EQ (fixedGains (0.5f), 0.509720981f);
}

// The chain after the room, checked sample for sample against its own parts:
// with `wet` 0 the room adds exactly nothing, so the output is the engine's mix
// through the dry ramp, the compressor, the two gains and the limiter.
TEST (OutputStages, ChainMatchesEngineRampCompressorGainsAndLimiter)
{
    for (const int chans : { 2, 1 })
    {
        auto proc = makeProcessor();
        // With wet at 0 the room adds exactly nothing, which the model below writes as + 0.0f.
        setPlain (*proc, rwk::P_WET, 0.0f);
        setPlain (*proc, rwk::P_VOL, 1.0f);
        setPlain (*proc, rwk::P_STRIKE, 2.0f);
        proc->prepareToPlay (48000.0, 256);

        auto ref = referenceEngine (*proc, 48000.0);
        juce::dsp::Compressor<float> comp;
        // Same settings as the processor's compressor: -6 dB threshold, ratio 8, 2 ms attack, 200
        // ms release.
        comp.prepare ({ 48000.0, 256, 2 });
        comp.setThreshold (-6.0f);
        comp.setRatio (8.0f);
        comp.setAttack (2.0f);
        comp.setRelease (200.0f);
        LookaheadLimiter lim;
        lim.prepare (48000.0);
        juce::SmoothedValue<float> dry;
        // The dry ramp starts at 0 and climbs to 1 over 0.05 s, so the first 2400 samples are
        // faded in.
        dry.reset (48000.0, 0.05);
        dry.setTargetValue (1.0f);

        const int notes[] = { 36, 43, 50, 62, 72, 74 };
        float loudest = 0.0f;
        for (int b = 0; b < 60; ++b)
        {
            juce::MidiBuffer midi;
            // A note at full velocity every fifth block, cycling through the six pitches.
            if (b % 5 == 0)
                addNoteOn (midi, 0, notes[(b / 5) % 6], 127);
            auto out = runBlock (*proc, 256, midi, chans);

            if (b % 5 == 0)
                ref->noteOn (notes[(b / 5) % 6], (double) (127.0f * (1.0f / 127.0f)));
            std::vector<float> L, R;
            renderPieces (*ref, L, R, { 256 });
            for (int i = 0; i < 256; ++i)
            {
                // In mono the left holds the mean of both channels before the ramp; the right is
                // still computed but never sent to the limiter.
                if (chans == 1)
                    L[(size_t) i] = (L[(size_t) i] + R[(size_t) i]) * 0.5f;
                const float d = dry.getNextValue();
                L[(size_t) i] = L[(size_t) i] * d + 0.0f;
                R[(size_t) i] = R[(size_t) i] * d + 0.0f;
            }
            for (int c = 0; c < chans; ++c)
                for (int i = 0; i < 256; ++i)
                {
                    auto& x = c == 0 ? L[(size_t) i] : R[(size_t) i];
                    // The compressor keeps separate state per channel, so mono processes only
                    // channel 0.
                    x = comp.processSample (c, x);
                    loudest = std::max (loudest, std::abs (x));
                }
            for (int i = 0; i < 256; ++i)
            {
                L[(size_t) i] = fixedGains (L[(size_t) i]);
                R[(size_t) i] = fixedGains (R[(size_t) i]);
            }
            lim.process (L.data(), chans == 2 ? R.data() : nullptr, 256);

            for (int i = 0; i < 256; ++i)
            {
                ASSERT_EQ (out.getSample (0, i), L[(size_t) i]) << "block " << b << " sample " << i;
                if (chans == 2)
                {
                    ASSERT_EQ (out.getSample (1, i), R[(size_t) i]) << "block " << b << " sample " << i;
                }
            }
        }
        // The case must actually reach the compressor's threshold.
        EXPECT_GT (loudest, 0.5f) << chans;
    }
}

TEST (OutputStages, LoudPlayingNeverLeavesTheCeiling)
{
    auto proc = makeProcessor();
    setPlain (*proc, rwk::P_VOL, 1.0f);
    setPlain (*proc, rwk::P_STRIKE, 2.0f);
    setPlain (*proc, rwk::P_WET, 1.0f);
    // Full volume, strike at 2, full room and choke at 0 drive the chain as hard as the parameters
    // allow.
    setPlain (*proc, rwk::P_CHOKE, 0.0f);
    proc->prepareToPlay (48000.0, 128);
    Rng rng (3);
    float worst = 0.0f;
    for (int b = 0; b < 1500; ++b)
    {
        juce::MidiBuffer midi;
        for (int k = 0; k < 3; ++k)
            addNoteOn (midi, rng.below (128), 36 + rng.below (41), 100 + rng.below (28));
        auto out = runBlock (*proc, 128, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 128; ++i)
            {
                ASSERT_TRUE (std::isfinite (out.getSample (c, i)));
                worst = std::max (worst, std::abs (out.getSample (c, i)));
            }
    }
    EXPECT_LE (worst, CEILING);
    EXPECT_GT (worst, 0.5f);  // it did play loudly
    // The level meter ends at exactly the loudest sample of all blocks.
    EXPECT_EQ (Probe::level (*proc).load(), worst);
}
