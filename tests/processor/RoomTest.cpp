/*
 * Checks the room's impulse response and how the processor builds and plays it. referenceRoom
 * writes the response out again from its formulas, and the tests compare the build with it to
 * float rounding and check its length, determinism, unit energy and reflection window. The
 * RoomBuild and RoomMix tests drive the processor's timer and preparation and read its build
 * counter, last size, gains and room through Probe. The last test compares the room's two-stage
 * convolution with JUCE's uniform one on the largest response.
 */
#include "ProcessorTestSupport.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>

using namespace rwktest;

namespace
{
// The room's response written out again from its description, independently of
// the processor's code, with each reflection's time and level kept for checks.
struct Reflection
{
    // Arrival time in seconds, from the same draw as the sample index the reflection was added at.
    double tr;
    double level;  // before normalisation, signed
};

// Both vectors hold one entry per channel, two in all, in the built buffer's channel order.
struct ReferenceRoom
{
    std::vector<std::vector<float>> ch;
    std::vector<std::vector<Reflection>> refl;
};

// Both channels draw from one generator in a fixed order: all of channel 0's noise, then its
// reflections, then channel 1's. That is why the channels differ, and moving any draw shifts every
// later sample. exp(-6.9 t/T) is about 0.001, or -60 dB, at t = T, and the response runs 1.2 T
// plus 50 ms. For s = 0 at 48 kHz, T = 0.4 and N = floor(0.53 · 48000) = 25440.
ReferenceRoom referenceRoom (double s, double sr)
{
    ReferenceRoom out;
    const double T = 2.6 * s * s + 0.4;
    const int N = (int) std::floor ((1.2 * T + 0.05) * sr);
    // A 32-bit linear congruential generator seeded with 99; draw returns its new state scaled
    // into [0, 1).
    uint32_t e = 99;
    auto draw = [&e] {
        e = (uint32_t) (((uint64_t) e * 1664525ull + 1013904223ull) % 4294967296ull);
        return e / 4294967296.0;
    };
    for (int c = 0; c < 2; ++c)
    {
        std::vector<float> x ((size_t) N);
        double y = 0;
        for (int i = 0; i < N; ++i)
        {
            const double t = i / sr;
            const double u = draw();
            // A one-pole low-pass on the noise, whose cutoff falls from 9600 Hz at t = 0 to about
            // 1600 Hz at t = T.
            const double fc = 9000.0 * std::exp (-2.2 * t / T) + 600.0;
            y = y + (1.0 - std::exp (-2.0 * M_PI * fc / sr)) * ((2.0 * u - 1.0) - y);
            x[(size_t) i] = (float) ((1.0 - std::exp (-t / 0.012)) * (std::exp (-6.9 * t / T) * y) * 0.5);
        }
        std::vector<Reflection> rs;
        // tr stays under 64 ms for sizes up to 1, and N covers at least 0.53 s, so for the sizes
        // tested all twelve land inside the response, as the reflection test's count of 12 relies
        // on.
        for (int k = 0; k < 12; ++k)
        {
            const double u1 = draw(), u2 = draw();
            const double tr = (0.004 + u1 * (0.05 * s)) + u2 * 0.01;
            const int idx = (int) std::floor (sr * tr);
            // u3 is drawn even when a reflection is dropped, u4 only when it is kept; the build
            // must draw in the same order to match.
            const double u3 = draw();
            if (idx < N)
            {
                const double u4 = draw();
                // The sign comes from u3, and the level is 0.25 to 0.75 of an envelope falling by
                // a factor of e every 40 ms.
                const double v = std::exp (-tr / 0.04) * (u3 < 0.5 ? -1.0 : 1.0) * (0.25 + 0.5 * u4);
                x[(size_t) idx] += (float) v;
                rs.push_back ({ tr, v });
            }
        }
        // Each channel is scaled to unit energy; an all-zero channel keeps a gain of 1 instead of
        // being divided by zero.
        double E = 0;
        for (float v : x)
            E += (double) v * (double) v;
        const double g = E > 0 ? 1.0 / std::sqrt (E) : 1.0;
        for (float& v : x)
            v = (float) (v * g);
        out.ch.push_back (std::move (x));
        out.refl.push_back (std::move (rs));
    }
    return out;
}

// Each expected length is floor((1.2·T + 0.05)·rate) with T = 2.6·size² + 0.4: 0.3 at 44.1 kHz
// gives floor(0.8108 · 44100) = 35756. For size 1 the double product falls just under 175200.
struct LengthCase
{
    float size;
    double rate;
    int length;
};

class RoomLength : public ::testing::TestWithParam<LengthCase>
{
};
} // namespace

TEST_P (RoomLength, FollowsSizeAndRate)
{
    const auto c = GetParam();
    EXPECT_EQ (rwk::roomResponseLength ((double) c.size, c.rate), c.length);
    const auto ir = rwk::makeRoomResponse ((double) c.size, c.rate);
    EXPECT_EQ (ir.getNumChannels(), 2);
    EXPECT_EQ (ir.getNumSamples(), c.length);
}

INSTANTIATE_TEST_SUITE_P (Sizes, RoomLength,
                          ::testing::Values (LengthCase { 0.0f, 48000.0, 25440 }, LengthCase { 0.3f, 48000.0, 38918 },
                                             LengthCase { 1.0f, 48000.0, 175199 }, LengthCase { 0.3f, 44100.0, 35756 }));

// The build steps its exponentials from sample to sample instead of taking
// each one afresh, as the reference does; the two agree to within a float's
// rounding, in the longest responses and at the highest rates too.
TEST (Room, ResponseMatchesItsDescriptionToFloatRounding)
{
    // Sizes written as (double) 0.3f match what a float parameter passes. The rates run from 8 kHz
    // to 384 kHz at both ends of the size range, where the stepped exponentials take the most
    // steps.
    for (const auto& [s, sr] : { std::pair { 0.0, 48000.0 }, { (double) 0.3f, 48000.0 }, { (double) 0.3f, 44100.0 },
                                 { 0.77, 96000.0 }, { 1.0, 22050.0 }, { 1.0, 48000.0 }, { 0.5, 192000.0 },
                                 { 1.0, 384000.0 }, { 0.0, 384000.0 }, { 0.3, 8000.0 } })
    {
        const auto ir = rwk::makeRoomResponse (s, sr);
        const auto ref = referenceRoom (s, sr);
        for (int c = 0; c < 2; ++c)
        {
            const auto& want = ref.ch[(size_t) c];
            ASSERT_EQ ((size_t) ir.getNumSamples(), want.size());
            float peak = 0.0f;
            for (float v : want)
                peak = std::max (peak, std::abs (v));
            int differ = 0;
            double worst = 0.0;
            for (int i = 0; i < ir.getNumSamples(); ++i)
            {
                const float got = ir.getSample (c, i);
                const float exact = want[(size_t) i];
                // One step of a float at the sample's own size, or a hair of the peak.
                const float ulp = std::nextafter (std::abs (exact), INFINITY) - std::abs (exact);
                // For an exact value of 0.5 one step is 2^-24, about 6e-8. Near zero the step
                // shrinks toward nothing, so the floor of a billionth of the peak is what absorbs
                // rounding there.
                ASSERT_LE (std::abs (got - exact), std::max (ulp, peak * 1e-9f))
                    << s << " " << sr << " ch " << c << " at " << i;
                differ += got != exact ? 1 : 0;
                worst = std::max (worst, (double) std::abs (got - exact) / peak);
            }
            RecordProperty ("differ_" + std::to_string ((int) sr) + "_" + std::to_string (s) + "_" + std::to_string (c), differ);
            std::printf ("size %.3f rate %6.0f ch %d: %d of %d samples differ, worst %.3g of the peak\n",
                         s, sr, c, differ, ir.getNumSamples(), worst);
        }
    }
}

TEST (Room, RebuildsAreIdenticalChannelsDifferAndEachHasUnitEnergy)
{
    // Two builds with the same arguments must match bit for bit. More than nine tenths of the
    // samples must differ between channels, since each channel takes its own stretch of the
    // generator.
    const auto a = rwk::makeRoomResponse (0.3, 48000.0);
    const auto b = rwk::makeRoomResponse (0.3, 48000.0);
    int differ = 0;
    for (int i = 0; i < a.getNumSamples(); ++i)
    {
        ASSERT_EQ (a.getSample (0, i), b.getSample (0, i));
        ASSERT_EQ (a.getSample (1, i), b.getSample (1, i));
        differ += a.getSample (0, i) != a.getSample (1, i) ? 1 : 0;
    }
    EXPECT_GT (differ, a.getNumSamples() * 9 / 10);

    for (const double s : { 0.0, 0.3, 1.0 })
    {
        const auto ir = rwk::makeRoomResponse (s, 44100.0);
        for (int c = 0; c < 2; ++c)
        {
            double E = 0;
            for (int i = 0; i < ir.getNumSamples(); ++i)
                E += (double) ir.getSample (c, i) * ir.getSample (c, i);
            EXPECT_NEAR (E, 1.0, 1e-5) << s << " ch " << c;
        }
    }
}

// Run on the reference, which keeps each reflection's time and level. The bounds follow from the
// formula for tr and the level's 0.25 to 0.75 factor.
TEST (Room, ReflectionsLieBetween4And14Plus50SizeMilliseconds)
{
    for (const double s : { 0.0, 0.3, 1.0 })
    {
        const auto ref = referenceRoom (s, 48000.0);
        for (int c = 0; c < 2; ++c)
        {
            ASSERT_EQ (ref.refl[(size_t) c].size(), 12u);
            for (const auto& r : ref.refl[(size_t) c])
            {
                EXPECT_GE (r.tr, 0.004);
                EXPECT_LE (r.tr, 0.004 + 0.05 * s + 0.010);
                const double env = std::exp (-r.tr / 0.04);
                EXPECT_GE (std::abs (r.level), 0.25 * env);
                EXPECT_LE (std::abs (r.level), 0.75 * env);
            }
        }
    }
}

// The processor's builds: when they happen and what reaches the room.
TEST (RoomBuild, TimerRebuildsOnlyWhenSizeMovesByMoreThanAMillionth)
{
    auto proc = makeProcessor();
    proc->prepareToPlay (48000.0, 512);
    EXPECT_EQ (Probe::roomBuildCount (*proc).load(), 1);
    EXPECT_EQ (Probe::lastRoomSize (*proc).load(), (double) 0.3f);

    proc->timerCallback();
    EXPECT_EQ (Probe::roomBuildCount (*proc).load(), 1);

    // 0.3f + 5e-7f moves the size by about 5e-7, under the millionth that triggers a rebuild.
    setPlain (*proc, rwk::P_SIZE, 0.3f + 5e-7f);
    proc->timerCallback();
    EXPECT_EQ (Probe::roomBuildCount (*proc).load(), 1);
    EXPECT_EQ (Probe::lastRoomSize (*proc).load(), (double) 0.3f);

    setPlain (*proc, rwk::P_SIZE, 0.5f);
    proc->timerCallback();
    EXPECT_EQ (Probe::roomBuildCount (*proc).load(), 2);
    EXPECT_EQ (Probe::lastRoomSize (*proc).load(), (double) 0.5f);
    // settleRoom must succeed for the new length, that of size 0.5 at 48 kHz, before the test
    // re-prepares, which rebuilds even though the size has not moved.
    ASSERT_TRUE (settleRoom (*proc, rwk::roomResponseLength ((double) 0.5f, 48000.0), 512));

    proc->prepareToPlay (48000.0, 512);
    EXPECT_EQ (Probe::roomBuildCount (*proc).load(), 3);
}

TEST (RoomBuild, TickBeforeThePreparationBuildsAt48kThenThePreparationAtItsRate)
{
    auto proc = makeProcessor();
    // A tick before any preparation still builds once, and that build is left waiting in the
    // handover.
    proc->timerCallback();
    EXPECT_EQ (Probe::roomBuildCount (*proc).load(), 1);
    EXPECT_EQ (Probe::lastRoomSize (*proc).load(), (double) 0.3f);
    EXPECT_TRUE (Probe::roomHandOver (*proc).isWaiting());

    proc->prepareToPlay (44100.0, 256);
    EXPECT_EQ (Probe::roomBuildCount (*proc).load(), 2);
    EXPECT_FALSE (Probe::roomHandOver (*proc).isWaiting());  // the preparation loaded its own
    ASSERT_TRUE (settleRoom (*proc, 35756, 256));
}

TEST (RoomBuild, WhatTheRoomPlaysIsTheBuiltResponse)
{
    auto proc = makeProcessor();
    proc->prepareToPlay (48000.0, 512);
    ASSERT_TRUE (settleRoom (*proc, 38918, 512));
    // Feed the room itself a unit impulse: its output is the response.
    const auto ir = rwk::makeRoomResponse ((double) 0.3f, 48000.0);
    juce::AudioBuffer<float> io (2, 512);
    double err = 0;
    // The impulse goes into both channels of the first block only. Output channel c must then
    // equal response channel c alone over the first 4096 samples, with nothing fed across from the
    // other side.
    for (int b = 0; b < 8; ++b)
    {
        io.clear();
        if (b == 0)
        {
            io.setSample (0, 0, 1.0f);
            io.setSample (1, 0, 1.0f);
        }
        juce::dsp::AudioBlock<float> block (io);
        Probe::room (*proc).process (juce::dsp::ProcessContextReplacing<float> (block));
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                err = std::max (err, (double) std::abs (io.getSample (c, i) - ir.getSample (c, b * 512 + i)));
    }
    EXPECT_LT (err, 1e-5);
}

namespace
{
// All three cases fit dry = 1 - 0.4·wet and wet gain = 0.9·wet; wet 0.25 gives 0.9 and 0.225.
struct WetCase
{
    float wet;
    float dry;
    float wetGain;
};
class WetTargets : public ::testing::TestWithParam<WetCase>
{
};
} // namespace

TEST_P (WetTargets, SetDryAndWetTargetsEveryBlock)
{
    const auto c = GetParam();
    auto proc = makeProcessor();
    setPlain (*proc, rwk::P_WET, c.wet);
    proc->prepareToPlay (48000.0, 64);
    runBlock (*proc, 64);
    // Bit for bit: each target is the float nearest its exact value.
    EXPECT_EQ (Probe::dryGain (*proc).getTargetValue(), c.dry);
    EXPECT_EQ (Probe::wetGain (*proc).getTargetValue(), c.wetGain);
}

INSTANTIATE_TEST_SUITE_P (Wet, WetTargets,
                          ::testing::Values (WetCase { 0.0f, 1.0f, 0.0f }, WetCase { 0.25f, 0.9f, 0.225f },
                                             WetCase { 1.0f, 0.6f, 0.9f }));

// After the first preparation both gains rise linearly from zero over 2400 samples, 50 ms at 48
// kHz, toward the default targets 0.9 and 0.225. A later preparation leaves them at their targets,
// with no second fade.
TEST (RoomMix, FadesInAfterTheFirstPreparationOnly)
{
    auto proc = makeProcessor();
    proc->prepareToPlay (48000.0, 64);
    runBlock (*proc, 64);
    // 64 of the 2400 ramp steps taken.
    EXPECT_NEAR (Probe::dryGain (*proc).getCurrentValue(), 0.9f * 64.0f / 2400.0f, 1e-6f);
    EXPECT_NEAR (Probe::wetGain (*proc).getCurrentValue(), 0.225f * 64.0f / 2400.0f, 1e-6f);
    runSilence (*proc, 2400, 64);
    EXPECT_EQ (Probe::dryGain (*proc).getCurrentValue(), 0.9f);

    proc->prepareToPlay (48000.0, 64);
    EXPECT_EQ (Probe::dryGain (*proc).getCurrentValue(), 0.9f);
    EXPECT_EQ (Probe::wetGain (*proc).getCurrentValue(), 0.225f);
    runBlock (*proc, 64);
    EXPECT_EQ (Probe::dryGain (*proc).getCurrentValue(), 0.9f);
    EXPECT_FALSE (Probe::dryGain (*proc).isSmoothing());
}

// Quiet playing keeps the compressor below its threshold and the limiter at
// unity, so the output is the room's mix through the fixed gains, 72 samples
// late. That shows which response channel reaches which output.
TEST (RoomMix, StereoUsesOneResponsePerSideAndMonoOnlyTheLeft)
{
    for (const int chans : { 2, 1 })
    {
        auto proc = makeProcessor();
        // Wet 1 gives dry 0.6 and wet 0.9, the factors used in own and other below.
        setPlain (*proc, rwk::P_WET, 1.0f);
        setPlain (*proc, rwk::P_VOL, 0.6f);
        proc->prepareToPlay (48000.0, 512);
        ASSERT_TRUE (settleRoom (*proc, 38918, 512, chans));
        auto ref = referenceEngine (*proc, 48000.0);
        // The processor's engine has rendered silence since its preparation;
        // so has the reference, which draws noise only for sounding voices.
        const auto ir = rwk::makeRoomResponse ((double) 0.3f, 48000.0);

        const int blocks = 8, n = 512, total = blocks * n;
        std::vector<float> out[2];
        for (int b = 0; b < blocks; ++b)
        {
            juce::MidiBuffer midi;
            if (b == 0)
                addNoteOn (midi, 0, 60, 70);
            auto buf = runBlock (*proc, n, midi, chans);
            for (int c = 0; c < chans; ++c)
                out[c].insert (out[c].end(), buf.getReadPointer (c), buf.getReadPointer (c) + n);
        }

        // The velocity is converted in floats, as the processor does, so the reference voice
        // starts the same way.
        ref->noteOn (60, (double) (70.0f * (1.0f / 127.0f)));
        std::vector<float> L, R;
        std::vector<int> pieces (blocks, n);
        L.assign (total, 0.0f);
        R.assign (total, 0.0f);
        for (int b = 0; b < blocks; ++b)
            ref->process (L.data() + b * n, R.data() + b * n, n);
        // In mono the expected room input is the average of the engine's two sides, checked
        // against response channel 0 only.
        if (chans == 1)
            for (int i = 0; i < total; ++i)
                L[(size_t) i] = (L[(size_t) i] + R[(size_t) i]) * 0.5f;

        // Direct convolution, in doubles, of the first i+1 input samples with one response
        // channel; its cost grows with i.
        const auto convolve = [&] (const std::vector<float>& x, int irChannel, int i) {
            double acc = 0;
            for (int k = 0; k <= i; ++k)
                acc += (double) x[(size_t) k] * ir.getSample (irChannel, i - k);
            return acc;
        };

        const int lat = 72;
        double maxOut = 0;
        for (int c = 0; c < chans; ++c)
        {
            const auto& x = c == 0 ? L : R;
            double errOwn = 0, errOther = 0;
            // Checking every seventh sample keeps the quadratic convolution affordable.
            for (int i = 0; i + lat < total; i += 7)
            {
                const double own = 0.6 * x[(size_t) i] + 0.9 * convolve (x, c, i);
                const double other = 0.6 * x[(size_t) i] + 0.9 * convolve (x, 1 - c, i);
                const double got = out[c][(size_t) (i + lat)] / (1.44 * 0.70794576);
                errOwn = std::max (errOwn, std::abs (got - own));
                errOther = std::max (errOther, std::abs (got - other));
                maxOut = std::max (maxOut, std::abs (got));
            }
            EXPECT_LT (errOwn, 1e-4) << "chans " << chans << " channel " << c;
            // The other response channel must fit far worse, so the match picks out the channel
            // instead of passing for both.
            EXPECT_GT (errOther, 100 * errOwn + 1e-3) << "chans " << chans << " channel " << c;
        }
        ASSERT_LT (maxOut, 0.45);  // the premise: the compressor never acted
        ASSERT_GT (maxOut, 0.01);  // and something was played
    }
}

// The room runs its response in two stages (the head in partitions of the
// block, the rest in longer ones); what it plays is what one uniform stage of
// the block plays, to float rounding: the largest room, in blocks of 32.
TEST (Room, TwoStagesPlayWhatOneUniformStagePlays)
{
    constexpr int block = 32;
    auto proc = makeProcessor();
    setPlain (*proc, rwk::P_SIZE, 1.0f);
    proc->prepareToPlay (48000.0, block);
    const int length = rwk::roomResponseLength (1.0, 48000.0);
    ASSERT_TRUE (settleRoom (*proc, length, block));

    // Prepared at the same rate and block size, with the same response loaded untrimmed and
    // unnormalised so that its output compares sample for sample.
    juce::dsp::Convolution uniform;
    uniform.prepare ({ 48000.0, (juce::uint32) block, 2 });
    uniform.loadImpulseResponse (rwk::makeRoomResponse (1.0, 48000.0), 48000.0, juce::dsp::Convolution::Stereo::yes,
                                 juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);
    // Its loader thread installs the response; then it cross-fades to it over 50 ms.
    juce::AudioBuffer<float> io (2, block);
    const auto runUniform = [&] {
        io.clear();
        juce::dsp::AudioBlock<float> silent (io);
        uniform.process (juce::dsp::ProcessContextReplacing<float> (silent));
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (300);
    // Silence keeps being processed between sleeps while the loaded size is polled; the deadline
    // caps the wait at 300 s.
    while (uniform.getCurrentIRSize() != length && std::chrono::steady_clock::now() < deadline)
    {
        runUniform();
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    ASSERT_EQ (uniform.getCurrentIRSize(), length);
    // 375 more blocks, 12000 samples, outlast the cross-fade.
    for (int k = 0; k < 12000 / block; ++k)
        runUniform();

    // A quarter second of noise bursts, then the tail, over 1.5 s: well into
    // the second stage, which starts 2048 samples in.
    Rng rng (3);
    juce::AudioBuffer<float> a (2, block), b (2, block);
    double largest = 0.0, peak = 0.0;
    for (int k = 0; k < 72000 / block; ++k)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
            {
                // Noise for the first 12000 samples, 40 blocks (1280 samples) on and 40 off, with
                // separate draws for each channel.
                const bool on = k * block < 12000 && (k / 40) % 2 == 0;
                a.setSample (c, i, on ? (float) (rng.uniform() - 0.5) : 0.0f);
            }
        b.makeCopyOf (a);
        juce::dsp::AudioBlock<float> ab (a), bb (b);
        Probe::room (*proc).process (juce::dsp::ProcessContextReplacing<float> (ab));
        uniform.process (juce::dsp::ProcessContextReplacing<float> (bb));
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
            {
                largest = std::max (largest, (double) std::abs (a.getSample (c, i) - b.getSample (c, i)));
                peak = std::max (peak, (double) std::abs (b.getSample (c, i)));
            }
    }
    ASSERT_GT (peak, 0.1);
    // The largest difference must stay 100 dB below the uniform output's peak.
    EXPECT_LT (largest / peak, 1e-5);
    std::printf ("largest difference %.3g of a peak of %.3g (%.1f dB)\n", largest, peak,
                 20.0 * std::log10 (largest / peak));
}
