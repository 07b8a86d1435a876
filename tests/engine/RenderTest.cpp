// Rendering: placement, the output contract, the phases of a hit, the noise's
// draws, the choke glide and what depends on the piece lengths.

#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

using namespace rwktest;

namespace
{
using rwk::PI;
constexpr int BARREL_NOTE = 53;   // the Barrel drum: recorded pitch, trim 0
constexpr int BARREL_BLACK = 54;

// An engine whose barrel set holds one first-kind and one second-kind hit.
struct OneHitEngine
{
    RwkEngine e;
    FakeSet set;

    OneHitEngine (const FakeHit& open, const FakeHit& damp = FakeHit {}.kind (false).level (-30.0))
    {
        FakeHit o = open;
        o.kind (true);
        FakeHit d = damp;
        d.kind (false);
        set.add (o).add (d);
        set.install (e, rwk::SET_BARREL);
    }

    std::vector<float> render (int n)
    {
        std::vector<float> L (n), R (n);
        e.process (L.data(), R.data(), n);
        return L;
    }

    // The voice's own samples of the last call, before placement and volume.
    std::vector<double> buf (int n) const { return { e.scratch(), e.scratch() + n }; }
};

FakeHit ringing()
{
    FakeHit h;
    h.level (-10.0)
        .ringMode (220.0, 1.2, 0.05, 0.02)
        .ringMode (523.0, 0.7, -0.03, 0.01)
        .strikeMode (180.0, 0.2, 0.3, -0.1)
        .strikeMode (910.0, 0.05, 0.1, 0.05);
    for (int b = 0; b < rwk::NB; ++b)
        h.noiseBand (b, -30.0 - 2 * b, 0.0006 + 0.0002 * b, 0.0004, 0.004 + 0.002 * b, -20.0);
    return h;
}

double glideSteps (double g, double gT, double gk, int steps)
{
    for (int i = 0; i < steps; ++i)
        g = g + (gT - g) * gk;
    return g;
}
} // namespace

struct PanCase
{
    double pan, place, vol;
    double gl, gr;
};

class RenderPan : public ::testing::TestWithParam<PanCase>
{
};

TEST_P (RenderPan, ConstantPowerPlacement)
{
    const PanCase& c = GetParam();
    OneHitEngine h (ringing());
    h.e.setParameter (rwk::P_PAN, c.pan);
    h.e.setParameter (rwk::P_DPAN0 + 3, c.place);
    h.e.setParameter (rwk::P_VOL, c.vol);
    h.e.noteOn (BARREL_NOTE, 1.0);
    std::vector<float> L (512), R (512);
    h.e.process (L.data(), R.data(), 512);
    double power = 0.0;
    for (int i = 0; i < 512; ++i)
    {
        const double b = h.e.scratch()[i];
        power += b * b;
        ASSERT_NEAR (L[i], b * c.gl, std::fabs (b * c.gl) * 1e-6 + 1e-14) << i;
        ASSERT_NEAR (R[i], b * c.gr, std::fabs (b * c.gr) * 1e-6 + 1e-14) << i;
    }
    EXPECT_GT (power, 1e-6);
}

INSTANTIATE_TEST_SUITE_P (
    Cases, RenderPan,
    ::testing::Values (
        PanCase { 0.0, 0.0, 0.7, 0.98, 0.98 },   // centre: 2 vol^2 each
        PanCase { 0.3, -0.3, 0.7, 0.98, 0.98 },
        PanCase { -1.0, -0.6, 0.5, 2.0 * 1.4142135623730951 * 0.25, 0.0 },   // -1.6: hard left
        PanCase { 0.6, 0.6, 1.0, 0.0, 2.0 * 1.4142135623730951 },             // +1.2: hard right
        PanCase { 0.2, 0.3, 0.7, 0.5303721781, 1.2804317056 },                // x = 0.5
        PanCase { 0.0, 0.0, 0.0, 0.0, 0.0 }));

TEST (Render, HardLeftLeavesTheRightChannelExactlyZero)
{
    OneHitEngine h (ringing());
    h.e.setParameter (rwk::P_PAN, -1.0);
    h.e.setParameter (rwk::P_DPAN0 + 3, -1.0);
    h.e.noteOn (BARREL_NOTE, 1.0);
    std::vector<float> L (256), R (256);
    h.e.process (L.data(), R.data(), 256);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ (R[i], 0.0f);
}

TEST (Render, OutputsAreOverwritten)
{
    OneHitEngine a (ringing()), b (ringing());
    const float garbage = std::nanf ("");
    std::vector<float> L (700, garbage), R (700, -5.0f);
    a.e.process (L.data(), R.data(), 700);
    for (int i = 0; i < 700; ++i)
        ASSERT_TRUE (L[i] == 0.0f && R[i] == 0.0f) << i;
    EXPECT_EQ (a.e.status().nAct, 0);
    EXPECT_EQ (a.e.status().nOsc, 0);

    a.e.noteOn (BARREL_NOTE, 0.8);
    b.e.noteOn (BARREL_NOTE, 0.8);
    std::fill (L.begin(), L.end(), garbage);
    std::fill (R.begin(), R.end(), 123.0f);
    std::vector<float> L2 (700, 0.0f), R2 (700, 0.0f);
    a.e.process (L.data(), R.data(), 700);
    b.e.process (L2.data(), R2.data(), 700);
    EXPECT_EQ (hashSamples (L.data(), 700), hashSamples (L2.data(), 700));
    EXPECT_EQ (hashSamples (R.data(), 700), hashSamples (R2.data(), 700));
}

TEST (Render, SilenceWithNoVoice)
{
    RwkEngine e;
    std::vector<float> L (4096, 1.0f), R (4096, 1.0f);
    const uint32_t seed = e.generatorState();
    for (int n : { 1, 64, 4096 })
    {
        e.process (L.data(), R.data(), n);
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE (L[i] == 0.0f && R[i] == 0.0f);
        EXPECT_EQ (e.status().nAct, 0);
        EXPECT_EQ (e.status().nOsc, 0);
    }
    EXPECT_EQ (e.generatorState(), seed);
}

TEST (Render, VoiceThatEndsIsMixedForItsLastCallAndCounted)
{
    OneHitEngine h (ringing());
    h.e.noteOn (BARREL_NOTE, 1.0);
    // Chokes the first toward 0 over 10 ms; the second kind's hit is silent, so
    // only the choked voice sounds.
    h.e.noteOn (BARREL_BLACK, 1.0);
    const RwkEngine::Voice& v = h.e.voice (0);
    ASSERT_EQ (v.glide().target(), 0.0);

    std::vector<float> L (64), R (64);
    int calls = 0;
    while (v.active() && calls < 1000)
    {
        h.e.process (L.data(), R.data(), 64);
        ++calls;
        EXPECT_EQ (h.e.status().nAct, 2);
    }
    ASSERT_FALSE (v.active());
    ASSERT_TRUE (h.e.voice (1).active());
    // Ended in this call: its gain fell below 0.001 during it, and it was mixed.
    EXPECT_LT (v.glide().gain(), 0.001);
    EXPECT_GE (glideSteps (1.0, 0.0, v.glide().factor(), 64 * (calls - 1)), 0.001);
    double energy = 0.0;
    for (float x : L)
        energy += static_cast<double> (x) * x;
    EXPECT_GT (energy, 0.0);

    h.e.process (L.data(), R.data(), 64);
    EXPECT_EQ (h.e.status().nAct, 1);
    EXPECT_EQ (h.e.status().nOsc, 0);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ (L[i], 0.0f);
}

TEST (Render, VoiceEndsWhenNothingOfItSoundsAnyMore)
{
    // One short ring mode, no strike modes, no late noise: the voice lives through the
    // strike-noise window and until the mode's estimate falls below 1e-6.
    FakeHit short_;
    short_.level (-10.0).ringMode (300.0, 0.05, 0.01, 0.0);
    OneHitEngine h (short_);
    h.e.noteOn (BARREL_NOTE, 1.0);
    int calls = 0;
    while (h.e.voice (0).active() && calls < 10000)
    {
        h.render (128);
        ++calls;
    }
    // 0.01 falls below 1e-6 ln(1e4) / 6.9 decay times after the ring starts at 2400.
    const double endSample = calls * 128.0;
    EXPECT_GT (endSample, 3840.0);
    EXPECT_NEAR (endSample, 2400.0 + std::log (0.01 / 1e-6) / 6.9 * 0.05 * 48000.0, 128.0);
    EXPECT_EQ (h.e.status().nOsc, 0);
}

TEST (Render, StatusCountsVoicesAndSoundingRingModes)
{
    OneHitEngine h (ringing());
    h.e.noteOn (BARREL_NOTE, 1.0);
    h.e.noteOn (BARREL_NOTE + 2, 1.0);
    h.render (1000);
    EXPECT_EQ (h.e.status().nAct, 2);
    EXPECT_EQ (h.e.status().nOsc, 0);   // the rings start at 2400
    h.render (2000);
    EXPECT_EQ (h.e.status().nAct, 2);
    EXPECT_EQ (h.e.status().nOsc, 4);   // two ring modes each
}

TEST (Render, RetunesOnlyWhenTheBendChanges)
{
    FakeHit hit = ringing();
    hit.ringMode (700.0, 0.01, 0.01, 0.0);   // mode 2 ends in the ring's first piece
    OneHitEngine h (hit);
    h.e.noteOn (BARREL_NOTE, 1.0);
    h.render (5000);   // past the strike's window
    const VoiceFields before (h.e.voice (0));
    ASSERT_EQ (before.env[2], 0.0);
    ASSERT_NE (before.env[1], 0.0);

    // With the bend unchanged the coefficients keep their bits.
    h.render (64);
    const VoiceFields same (h.e.voice (0));
    EXPECT_EQ (same.c[1], before.c[1]);
    EXPECT_EQ (same.ec[1], before.ec[1]);

    // After a bend change every sounding ring mode and every strike mode that is on
    // is retuned once; an ended ring mode is not, and the radii and the states carry on.
    h.e.setBend (0.5);
    h.e.setParameter (rwk::P_BEND_RANGE, 2.0);
    const double cf = std::pow (2.0, 1.0 / 12.0);
    h.render (64);
    const VoiceFields v (h.e.voice (0));
    EXPECT_EQ (v.cf, cf);
    EXPECT_EQ (v.c[2], before.c[2]);
    EXPECT_EQ (v.c[1], 2.0 * v.rr[1] * std::cos (v.wB[1] * cf));
    EXPECT_EQ (v.ec[1], 2.0 * v.err[1] * std::cos (v.ewB[1] * cf));   // on, though faded
    EXPECT_EQ (v.ec[0], 2.0 * v.err[0] * std::cos (v.ewB[0] * cf));
    EXPECT_EQ (v.r2[1], before.r2[1]);
}

TEST (Render, BendMovesTheRingsPitch)
{
    FakeHit one;
    one.level (-10.0).ringMode (1000.0, 5.0, 0.1, 0.0);
    OneHitEngine a (one), b (one);
    a.e.noteOn (BARREL_NOTE, 1.0);
    b.e.noteOn (BARREL_NOTE, 1.0);
    a.render (4000);
    b.render (4000);
    b.e.setBend (1.0);   // a whole tone up at the default range
    auto zeroCrossings = [] (OneHitEngine& h)
    {
        int count = 0;
        double prev = 0.0;
        for (int k = 0; k < 12; ++k)
        {
            h.render (4000);
            for (int i = 0; i < 4000; ++i)
            {
                if ((prev < 0.0) != (h.e.scratch()[i] < 0.0))
                    ++count;
                prev = h.e.scratch()[i];
            }
        }
        return count;
    };
    EXPECT_NEAR (zeroCrossings (a), 2000, 2);
    EXPECT_NEAR (zeroCrossings (b), 2000 * 1.122462, 3);
}

TEST (Render, StrikeFadeAndRingFadeInAddToOne)
{
    // A strike mode and a ring mode that continue one another: across the cross-fade
    // the two weights add to 1, so the sum is the one decaying mode throughout.
    const double f = 300.0, T = 0.8, sr = 48000.0;
    const std::complex<double> As (0.2, -0.05);
    const double rr = std::exp (-6.9 / (T * sr));
    const double wr = 2.0 * PI * f / sr;
    const int ms = 2400, mx = 960;
    const std::complex<double> Ar = As * std::pow (rr, ms) * std::exp (std::complex<double> (0.0, wr * ms));

    FakeHit both, strikeOnly;
    both.level (-10.0).strikeMode (f, T, As.real(), As.imag()).ringMode (f, T, Ar.real(), Ar.imag());
    strikeOnly.level (-10.0).strikeMode (f, T, As.real(), As.imag());
    OneHitEngine h (both), s (strikeOnly);
    h.e.noteOn (BARREL_NOTE, 1.0);
    s.e.noteOn (BARREL_NOTE, 1.0);
    ASSERT_EQ (h.e.voice (0).timing().ringStart(), ms);
    ASSERT_EQ (h.e.voice (0).timing().crossFade(), mx);

    std::vector<double> whole, strike;
    for (int k = 0; k < 4; ++k)
    {
        h.render (1000);
        s.render (1000);
        whole.insert (whole.end(), h.e.scratch(), h.e.scratch() + 1000);
        strike.insert (strike.end(), s.e.scratch(), s.e.scratch() + 1000);
    }
    for (int t = 0; t < 4000; ++t)
    {
        const double y = std::real (As * std::pow (rr, t) * std::exp (std::complex<double> (0.0, wr * t)));
        ASSERT_NEAR (whole[t], y, 1e-11) << t;
    }
    // The strike alone fades along 0.5 + 0.5 cos(pi tau / mx) and is gone after it.
    for (int tau : { 0, 240, 480, 720, 959 })
    {
        const double y = std::real (As * std::pow (rr, ms + tau) * std::exp (std::complex<double> (0.0, wr * (ms + tau))));
        EXPECT_NEAR (strike[ms + tau], y * (0.5 + 0.5 * std::cos (PI * tau / mx)), 1e-11) << tau;
    }
    for (int t = ms + mx; t < 4000; ++t)
        ASSERT_EQ (strike[t], 0.0);
}

TEST (Render, RingStartingInsideAPiece)
{
    FakeHit ringOnly;
    ringOnly.level (-10.0).ringMode (400.0, 1.0, 0.05, 0.03);
    OneHitEngine h (ringOnly);
    h.e.noteOn (BARREL_NOTE, 1.0);
    h.render (2300);
    for (int i = 0; i < 2300; ++i)
        ASSERT_EQ (h.e.scratch()[i], 0.0);
    EXPECT_EQ (h.e.status().nOsc, 0);
    h.render (400);   // the ring starts at sample 100 of this piece
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ (h.e.scratch()[i], 0.0) << i;
    EXPECT_EQ (h.e.scratch()[100], 0.0);   // its first sample has fade-in weight 0
    EXPECT_NE (h.e.scratch()[101], 0.0);
    // Sample 101 is the second oscillator output at weight 0.5 - 0.5 cos(pi / 960).
    const VoiceFields v (h.e.voice (0));
    const double y1 = 0.05;   // y(0) is the real part of A
    const double y2 = v.c[0] * y1 - v.r2[0] * ((0.05 * std::cos (2.0 * PI * 400.0 / 48000.0)
                                                 + 0.03 * std::sin (2.0 * PI * 400.0 / 48000.0))
                                                / v.rr[0]);
    EXPECT_NEAR (h.e.scratch()[101], y2 * (0.5 - 0.5 * std::cos (PI / 960.0)), 1e-16);
    EXPECT_EQ (h.e.status().nOsc, 1);
}

TEST (Render, StrikeNoiseTakesSixDrawsPerSample)
{
    for (bool bandsOn : { true, false })
    {
        // With bands off for both hits (level 0) the draws are the same.
        OneHitEngine h (bandsOn ? ringing() : FakeHit {}.level (-10.0).ringMode (300.0, 1.0, 0.01, 0.0));
        h.e.noteOn (BARREL_NOTE, 1.0);
        uint32_t s = h.e.generatorState();
        const int pieces[] = { 1, 99, 1000, 2500, 240 };   // ends at 3840 = 0.08 x 48000
        for (int n : pieces)
        {
            h.render (n);
            s = xorshiftSteps (s, 6L * n);
            ASSERT_EQ (h.e.generatorState(), s) << n;
        }
        h.render (500);   // starts at 3840: no strike noise, and nothing else draws
        EXPECT_EQ (h.e.generatorState(), s);
    }
}

TEST (Render, LateNoiseDrawsOnlyForBandsAboveTheFloor)
{
    // Band 0 at -150 dB is set up but lies below 1e-7: it never draws and its
    // filter is never run. Band 3 draws at every sample after the ring starts.
    FakeHit damp;
    damp.level (-20.0).ringMode (300.0, 0.5, 0.01, 0.0).lateBand (0, -150.0, 0.5).lateBand (3, -40.0, 0.3);
    OneHitEngine h (FakeHit {}.level (-10.0).ringMode (300.0, 0.5, 0.01, 0.0), damp);
    h.e.noteOn (BARREL_BLACK, 1.0);
    const rwk::LateNoise& late = h.e.voice (0).lateNoise();
    ASSERT_TRUE (late.sounds());
    ASSERT_NE (late.level (6), 0.0);
    ASSERT_LT (late.level (6), 1e-7);

    h.render (3840);   // the strike noise's window; the ring starts at 2400
    uint32_t s = h.e.generatorState();
    for (int k = 0; k < 5; ++k)
    {
        h.render (256);
        s = xorshiftSteps (s, 256);   // band 3 only
        ASSERT_EQ (h.e.generatorState(), s);
    }
    for (int z = 0; z < 4; ++z)
        EXPECT_EQ (late.filterState (z), 0.0);
    EXPECT_NE (late.filterState (12), 0.0);
    EXPECT_TRUE (late.sounds());
}

TEST (Render, LateNoiseBelowTheFloorEverywhereEndsAtOnce)
{
    FakeHit damp;
    damp.level (-20.0).ringMode (300.0, 0.5, 0.01, 0.0).lateBand (2, -150.0, 0.5);
    FakeHit damp2 = damp;
    damp2.lt[2][0] = -200.0;
    damp2.hasLt = false;
    OneHitEngine a (FakeHit {}.level (-10.0), damp), b (FakeHit {}.level (-10.0), damp2);
    a.e.noteOn (BARREL_BLACK, 1.0);
    b.e.noteOn (BARREL_BLACK, 1.0);
    ASSERT_TRUE (a.e.voice (0).lateNoise().sounds());
    a.render (2000);
    b.render (2000);
    EXPECT_TRUE (a.e.voice (0).lateNoise().sounds());   // waiting for the ring
    a.render (1000);
    b.render (1000);
    EXPECT_FALSE (a.e.voice (0).lateNoise().sounds());
    // Nothing was drawn or added for it: the same samples and seed as with no late noise.
    EXPECT_EQ (a.e.generatorState(), b.e.generatorState());
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ (a.e.scratch()[i], b.e.scratch()[i]);
}

TEST (Render, ChokeGlideInThePieceWhereTheRingStarts)
{
    // Each part keeps its own copy of the gain: in the piece in which the ring
    // starts at i0, the ring's copy starts stepping at i0, the late noise's (like the
    // strike's) at sample 0. The next call starts all from the voice's gain again.
    FakeHit ringOnly, lateOnly;
    ringOnly.level (-20.0).ringMode (350.0, 1.0, 0.02, 0.01);
    lateOnly.level (-20.0).lateBand (1, -30.0, 0.4);
    for (const FakeHit* part : { &ringOnly, &lateOnly })
    {
        const bool ringPart = part == &ringOnly;
        OneHitEngine plain (FakeHit {}.level (-10.0), *part), glide (FakeHit {}.level (-10.0), *part);
        for (OneHitEngine* h : { &plain, &glide })
        {
            h->e.noteOn (BARREL_BLACK, 1.0);
            h->render (2300);
        }
        // A white key of the instrument chokes the voice; its own hit (the first
        // kind, with the wheel at 0) adds exactly nothing. At choke 0 the target stays.
        plain.e.setParameter (rwk::P_CHOKE, 0.0);
        plain.e.noteOn (BARREL_NOTE, 1.0);
        glide.e.noteOn (BARREL_NOTE, 1.0);
        ASSERT_EQ (plain.e.voice (0).glide().target(), 1.0);
        const double gT = glide.e.voice (0).glide().target();
        const double gk = glide.e.voice (0).glide().factor();
        ASSERT_EQ (gT, 0.6);

        // The outputs are the voice's samples rounded to single precision.
        const int i0 = 100;
        const std::vector<float> p1 = plain.render (400), g1 = glide.render (400);
        for (int j = 1; j < 300; ++j)
        {
            const double ratio = static_cast<double> (g1[i0 + j]) / p1[i0 + j];
            const double expected = glideSteps (1.0, gT, gk, ringPart ? j + 1 : i0 + j + 1);
            ASSERT_NEAR (ratio, expected, 1e-6) << (ringPart ? "ring " : "late ") << j;
        }
        const double g = glide.e.voice (0).glide().gain();
        EXPECT_EQ (g, glideSteps (1.0, gT, gk, 400));
        const std::vector<float> p2 = plain.render (64), g2 = glide.render (64);
        EXPECT_NEAR (static_cast<double> (g2[0]) / p2[0], glideSteps (g, gT, gk, 1), 1e-6);
    }
}

TEST (Render, GlideSnapsToItsTargetAtAPieceEnd)
{
    OneHitEngine h (ringing());
    h.e.setParameter (rwk::P_CHOKE, 0.5);
    h.e.noteOn (BARREL_NOTE, 1.0);
    h.e.noteOn (BARREL_NOTE + 2, 1.0);   // keep 0.8 on the first
    const RwkEngine::Voice& v = h.e.voice (0);
    ASSERT_NEAR (v.glide().target(), 0.8, 1e-15);
    int calls = 0;
    while (v.glide().glides() && calls < 100)
    {
        h.render (64);
        ++calls;
    }
    EXPECT_EQ (v.glide().gain(), 0.8);
    EXPECT_EQ (v.glide().factor(), 0.0);
    // The first call after which the gain lay within 1e-4 of the target.
    const double gk = 1.0 - std::exp (-1.0 / (0.01 * 48000.0));
    EXPECT_GE (std::fabs (glideSteps (1.0, 0.8, gk, 64 * (calls - 1)) - 0.8), 1e-4);
    EXPECT_LT (std::fabs (glideSteps (1.0, 0.8, gk, 64 * calls) - 0.8), 1e-4);
    EXPECT_TRUE (v.active());
}

TEST (Render, PiecesOf4096And64DifferOnlyWherePiecesDecide)
{
    // One hit without late noise: the strike noise is the only source of draws.
    OneHitEngine big (ringing()), small (ringing());
    big.e.noteOn (BARREL_NOTE, 1.0);
    small.e.noteOn (BARREL_NOTE, 1.0);
    const uint32_t s0 = big.e.generatorState();
    ASSERT_EQ (s0, small.e.generatorState());

    std::vector<float> L1 (4096), R1 (4096), L2 (4096), R2 (4096);
    big.e.process (L1.data(), R1.data(), 4096);
    for (int k = 0; k < 64; ++k)
        small.e.process (L2.data() + 64 * k, R2.data() + 64 * k, 64);

    // The noise runs over samples 0..4095 in one piece, over 0..3839 in pieces of 64.
    EXPECT_EQ (big.e.generatorState(), xorshiftSteps (s0, 6L * 4096));
    EXPECT_EQ (small.e.generatorState(), xorshiftSteps (s0, 6L * 3840));
    EXPECT_EQ (hashSamples (L1.data(), 3840), hashSamples (L2.data(), 3840));
    EXPECT_EQ (hashSamples (R1.data(), 3840), hashSamples (R2.data(), 3840));
    int differ = 0;
    for (int i = 3840; i < 4096; ++i)
        differ += L1[i] != L2[i];
    EXPECT_GT (differ, 200);
}

TEST (Render, LongerThanTheScratchBlockPlaysAsConsecutivePieces)
{
    OneHitEngine a (ringing()), b (ringing());
    a.e.noteOn (BARREL_NOTE, 1.0);
    b.e.noteOn (BARREL_NOTE, 1.0);
    std::vector<float> L1 (5000), R1 (5000), L2 (5000), R2 (5000);
    a.e.process (L1.data(), R1.data(), 5000);
    b.e.process (L2.data(), R2.data(), 4096);
    b.e.process (L2.data() + 4096, R2.data() + 4096, 904);
    EXPECT_EQ (hashSamples (L1.data(), 5000), hashSamples (L2.data(), 5000));
    EXPECT_EQ (a.e.generatorState(), b.e.generatorState());

    // Nothing to write to, or nothing asked: nothing happens.
    const EngineSnapshot before (a.e);
    a.e.process (nullptr, R1.data(), 64);
    a.e.process (L1.data(), nullptr, 64);
    a.e.process (L1.data(), R1.data(), 0);
    a.e.process (L1.data(), R1.data(), -5);
    EXPECT_TRUE (EngineSnapshot (a.e) == before);
}
