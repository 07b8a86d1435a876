// Note-on: kinds, choke, velocity, gains and the voice's set-up.

#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <vector>

using namespace rwktest;

namespace
{
using rwk::PI;

// Every set replaced by the small hand-made ones of installSmallSets.
class NoteOnFixture : public ::testing::Test
{
protected:
    void SetUp() override { installSmallSets (e, sets); }

    // The one voice that has not rendered yet: the one the last note started.
    std::unique_ptr<VoiceFields> started() const
    {
        std::unique_ptr<VoiceFields> found;
        for (int i = 0; i < RwkEngine::NV; ++i)
        {
            const RwkEngine::Voice& v = e.voice (i);
            if (v.active() && v.timing().position() == 0.0 && v.age() == 0.0)
            {
                if (found != nullptr)
                    return nullptr;
                found = std::make_unique<VoiceFields> (v);
            }
        }
        return found;
    }

    RwkEngine e;
    FakeSet sets[rwk::NSETS];
};

bool slotsSilent (const VoiceFields& v, int j)
{
    for (int i = 0; i < 64; ++i)
        if (v.env[j * 64 + i] != 0.0 || v.eOn[j * 64 + i] != 0)
            return false;
    for (int b = 0; b < 6; ++b)
        if (v.nPk[j * 6 + b] != 0.0 || v.lE[j * 6 + b] != 0.0)
            return false;
    return true;
}
} // namespace

TEST_F (NoteOnFixture, NotesOutsideTheKitChangeNothing)
{
    e.noteOn (53, 0.8);
    e.noteOn (72, 0.5);
    std::vector<float> L (100), R (100);
    e.process (L.data(), R.data(), 100);
    const EngineSnapshot before (e);
    for (int note : { 35, 77, 0, -1, 127, 1000 })
    {
        e.noteOn (note, 1.0);
        EXPECT_TRUE (EngineSnapshot (e) == before) << note;
    }
}

TEST_F (NoteOnFixture, NaNVelocityIsIgnored)
{
    e.noteOn (53, 0.8);
    const EngineSnapshot before (e);
    e.noteOn (53, std::nan (""));
    EXPECT_TRUE (EngineSnapshot (e) == before);
}

TEST_F (NoteOnFixture, WhiteKeysPlayTheWheelAmountBlackKeysTheSecondKind)
{
    for (int d = 0; d < rwk::NDRUMS; ++d)
    {
        e.prepare (48000.0);
        e.setParameter (rwk::P_MUTE, 0.0);

        // White key, mute 0: the second-kind hit is chosen but silent.
        e.noteOn (WHITE_KEY[d], 1.0);
        std::unique_ptr<VoiceFields> v = started();
        ASSERT_NE (v, nullptr);
        EXPECT_EQ (v->drum, d);
        EXPECT_GT (v->w[0], 0.0);
        EXPECT_EQ (v->w[1], 0.0);
        EXPECT_EQ (v->h[1], 1);
        EXPECT_EQ (e.lastChoice (rwk::DRUMS[d].set, 1), 1);
        EXPECT_TRUE (slotsSilent (*v, 1));
        EXPECT_FALSE (slotsSilent (*v, 0));
        EXPECT_FALSE (v->lOn);   // the first kind carries no late noise here

        // Black key: m = 1 whatever the wheel, so the first-kind hit is silent.
        e.prepare (48000.0);
        e.setParameter (rwk::P_MUTE, 0.3);
        e.noteOn (BLACK_KEY[d], 1.0);
        v = started();
        ASSERT_NE (v, nullptr);
        EXPECT_EQ (v->w[0], 0.0);
        EXPECT_GT (v->w[1], 0.0);
        EXPECT_TRUE (slotsSilent (*v, 0));
        EXPECT_FALSE (slotsSilent (*v, 1));
        EXPECT_TRUE (v->lOn);
    }
}

TEST_F (NoteOnFixture, WheelAmountSplitsTheWeights)
{
    // The Barrel drum: trim 0, and at velocity 1 both single hits are at their
    // kinds' top levels, so the level gains are exactly 1.
    e.setParameter (rwk::P_MUTE, 0.3);
    e.noteOn (53, 1.0);
    std::unique_ptr<VoiceFields> v = started();
    ASSERT_NE (v, nullptr);
    EXPECT_EQ (v->w[0], 0.7);
    EXPECT_EQ (v->w[1], 0.3);
    EXPECT_EQ (e.status().lastHit, 0);

    // m exactly 0.5 reports the second-kind hit; just below, the first.
    e.setParameter (rwk::P_MUTE, 0.5);
    e.noteOn (55, 1.0);
    EXPECT_EQ (e.status().lastHit, 1);
    e.setParameter (rwk::P_MUTE, 0.49);
    e.noteOn (57, 1.0);
    EXPECT_EQ (e.status().lastHit, 0);
    EXPECT_EQ (e.status().lastNote, 57);
    EXPECT_EQ (e.status().lastDrum, 3);
}

struct ChokeCase
{
    int drum;        // instrument of both notes
    bool black;      // the second note's key
    double choke, mute;
    double keep, kt;
};

class NoteOnChoke : public NoteOnFixture, public ::testing::WithParamInterface<ChokeCase>
{
};

TEST_P (NoteOnChoke, KeepAndGlideOfTheInstrumentsSoundingHits)
{
    const ChokeCase& c = GetParam();
    e.setParameter (rwk::P_CHOKE, c.choke);
    e.setParameter (rwk::P_MUTE, c.mute);
    const int other = (c.drum + 3) % rwk::NDRUMS;

    e.noteOn (WHITE_KEY[c.drum], 0.9);   // voice 0
    e.noteOn (WHITE_KEY[other], 0.9);    // voice 1, another instrument
    std::vector<float> L (64), R (64);
    e.process (L.data(), R.data(), 64);
    const double g0 = e.voice (0).glide().gain();

    e.noteOn (c.black ? BLACK_KEY[c.drum] : WHITE_KEY[c.drum] + 2, 0.9);   // voice 2
    EXPECT_NEAR (e.voice (0).glide().target(), c.keep, 1e-15);
    EXPECT_EQ (e.voice (0).glide().factor(), 1.0 - std::exp (-1.0 / (c.kt * 48000.0)));
    EXPECT_EQ (e.voice (0).glide().gain(), g0);   // the gain now is left to the renderer's glide
    for (int i : { 1, 2 })
    {
        EXPECT_EQ (e.voice (i).glide().target(), 1.0);
        EXPECT_EQ (e.voice (i).glide().factor(), 0.0);
    }

    // Each later hit multiplies the target again.
    e.noteOn (c.black ? BLACK_KEY[c.drum] : WHITE_KEY[c.drum] + 2, 0.9);
    EXPECT_NEAR (e.voice (0).glide().target(), c.keep * c.keep, 1e-15);
}

INSTANTIATE_TEST_SUITE_P (
    Cases, NoteOnChoke,
    ::testing::Values (
        // Drums: keep = 1 - choke x (0.4 + 0.6 m), glide over 10 ms.
        ChokeCase { 3, true, 1.0, 0.0, 0.0, 0.01 },    // black key at the default choke
        ChokeCase { 3, false, 1.0, 0.0, 0.6, 0.01 },   // white key, mute 0
        ChokeCase { 0, false, 0.0, 0.0, 1.0, 0.01 },   // choke 0: keep 1, glide still set
        ChokeCase { 4, false, 0.5, 0.5, 0.65, 0.01 },
        ChokeCase { 5, true, 0.5, 0.0, 0.5, 0.01 },
        // Finger cymbals: keep at most 1 - m, glide over 4 ms.
        ChokeCase { 6, false, 0.0, 0.5, 0.5, 0.004 },  // choke 0 still halves
        ChokeCase { 6, true, 0.0, 0.0, 0.0, 0.004 },   // black key: toward silence
        ChokeCase { 6, false, 1.0, 0.0, 0.6, 0.004 },
        ChokeCase { 6, false, 0.2, 0.25, 0.75, 0.004 }));

struct VelocityCase
{
    double velCurve, velocity;
    double gainDb;   // the first-kind hit's level gain, dB
};

class NoteOnVelocity : public NoteOnFixture, public ::testing::WithParamInterface<VelocityCase>
{
};

TEST_P (NoteOnVelocity, CurveAndClamps)
{
    // One first-kind hit at the top of its range: the gain is the velocity's fall
    // in dB, clamped to -40 .. +3.
    const VelocityCase& c = GetParam();
    e.setParameter (rwk::P_VEL_CURVE, c.velCurve);
    e.noteOn (53, c.velocity);
    std::unique_ptr<VoiceFields> v = started();
    ASSERT_NE (v, nullptr);
    EXPECT_NEAR (20.0 * std::log10 (v->w[0]), c.gainDb, 0.005);
}

INSTANTIATE_TEST_SUITE_P (
    Cases, NoteOnVelocity,
    ::testing::Values (VelocityCase { 0.5, 1.0, 0.0 },      // exponent 1
                       VelocityCase { 0.5, 0.5, -9.03 },
                       VelocityCase { 0.5, 0.25, -18.06 },
                       VelocityCase { 0.0, 0.5, -18.06 },   // exponent 2
                       VelocityCase { 1.0, 0.25, -9.03 },   // exponent 0.5
                       VelocityCase { 1.0, 0.5, -4.515 },
                       VelocityCase { 0.5, 0.01, -40.0 },   // -60 dB, clamped
                       VelocityCase { 0.0, 0.01, -40.0 },   // -120 dB, clamped
                       VelocityCase { 0.5, 0.0, -40.0 },    // plays as 0.01
                       VelocityCase { 0.5, -7.0, -40.0 },
                       VelocityCase { 0.5, 3.0, 0.0 },      // plays as 1
                       VelocityCase { 0.5, INFINITY, 0.0 }));

TEST_F (NoteOnFixture, VelocityOneOnTheTopHitIsExactlyUnitWeight)
{
    e.noteOn (53, 1.0);
    EXPECT_EQ (started()->w[0], 1.0);
}

TEST (NoteOnGains, ClampsAtPlusThreeAndMinusForty)
{
    RwkEngine e;
    FakeSet s;
    // First kind: the top at 0 dB and one 4.5 dB below it; second kind: one at
    // -10 dB and one 80 dB below.
    s.add (FakeHit {}.kind (true).level (0.0).ringMode (300.0, 0.5, 0.01, 0.0))
        .add (FakeHit {}.kind (true).level (-4.5).ringMode (310.0, 0.5, 0.01, 0.0))
        .add (FakeHit {}.kind (false).level (-10.0).ringMode (320.0, 0.5, 0.01, 0.0))
        .add (FakeHit {}.kind (false).level (-90.0).ringMode (330.0, 0.5, 0.01, 0.0));
    s.install (e, rwk::SET_BARREL);
    e.setParameter (rwk::P_VARY, 1.0);   // reach 5 dB
    e.setParameter (rwk::P_MUTE, 0.5);

    // Target 0 with the top hit returned last time: the one 4.5 dB down is taken
    // and raised by at most 3 dB.
    rememberChoice (e, rwk::SET_BARREL, 0, 0);
    e.noteOn (53, 1.0);
    const VoiceFields v (e.voice (0));
    ASSERT_EQ (v.h[0], 1);
    EXPECT_NEAR (v.w[0], 0.5 * std::pow (10.0, 3.0 / 20.0), 1e-15);

    // The second kind's target is -10: the -10 hit, 80 dB above the other.
    EXPECT_EQ (v.h[1], 2);
    EXPECT_NEAR (v.w[1], 0.5, 1e-15);

    // Velocity 0.01 at curve 0.5 puts both targets 60 dB below the hits: lowered
    // by 40 dB at most.
    FakeSet t;
    t.add (FakeHit {}.kind (true).level (0.0).ringMode (300.0, 0.5, 0.01, 0.0))
        .add (FakeHit {}.kind (false).level (-10.0).ringMode (320.0, 0.5, 0.01, 0.0));
    t.install (e, rwk::SET_TINY);
    e.noteOn (60, 0.01);
    const VoiceFields u (e.voice (1));
    EXPECT_NEAR (u.w[0], 0.5 * 0.01, 1e-17);
    EXPECT_NEAR (u.w[1], 0.5 * 0.01, 1e-17);
}

struct PhaseCase
{
    double rate, tune, dtune;
    int drum;
    int mStart, mXf;
};

class NoteOnPhases : public NoteOnFixture, public ::testing::WithParamInterface<PhaseCase>
{
};

TEST_P (NoteOnPhases, RingStartAndCrossFade)
{
    const PhaseCase& c = GetParam();
    e.prepare (c.rate);
    e.setParameter (rwk::P_TUNE, c.tune);
    e.setParameter (rwk::P_DTUNE0 + c.drum, c.dtune);
    e.noteOn (WHITE_KEY[c.drum], 1.0);
    std::unique_ptr<VoiceFields> v = started();
    ASSERT_NE (v, nullptr);
    EXPECT_EQ (v->mStart, c.mStart);
    EXPECT_EQ (v->mXf, c.mXf);
}

INSTANTIATE_TEST_SUITE_P (
    Cases, NoteOnPhases,
    ::testing::Values (PhaseCase { 48000.0, 0.0, 0.0, 3, 2400, 960 },     // r = 1
                       PhaseCase { 48000.0, 12.0, 0.0, 3, 1200, 480 },    // an octave up
                       PhaseCase { 48000.0, 0.0, -12.0, 1, 4800, 1920 },  // an octave down
                       PhaseCase { 44100.0, 0.0, 0.0, 4, 2205, 882 },
                       // The Low drum is 7 semitones bigger: r = 2^(-7/12).
                       PhaseCase { 48000.0, 0.0, 0.0, 0, 3596, 1438 },
                       // The Very small drum at +24 semitones: r = 4 x 2^(5/12).
                       PhaseCase { 8000.0, 12.0, 12.0, 5, 75, 30 },
                       // mXf never below 1.
                       PhaseCase { 10.0, 0.0, 0.0, 3, 1, 1 }));

TEST (NoteOnModes, CutOffsAndMinimumTimes)
{
    RwkEngine e;
    FakeSet s;
    FakeHit o;
    o.kind (true).level (-10.0);
    o.ringMode (17990.0, 1.0, 0.01, 0.0);    // below 0.375 x 48000: sounds
    o.ringMode (18010.0, 1.0, 0.01, 0.0);    // above: dropped
    o.ringMode (500.0, 0.001, 0.01, 0.0);    // T raised to 10 ms
    o.strikeMode (22790.0, 0.1, 0.01, 0.0);  // below 0.475 x 48000: on
    o.strikeMode (22810.0, 0.1, 0.01, 0.0);  // above: off
    o.strikeMode (400.0, 0.0002, 0.01, 0.0); // T raised to 1 ms
    o.noiseBand (0, -30.0, 0.00001, 0.00001, 0.002, -20.0);   // rise under a sample
    FakeHit d;
    d.kind (false).level (-20.0).ringMode (300.0, 0.2, 0.01, 0.0);
    d.lateBand (0, -60.0, 0.0005);   // decay raised to 2 ms
    s.add (o).add (d);
    s.install (e, rwk::SET_BARREL);
    e.setParameter (rwk::P_MUTE, 0.5);
    e.noteOn (53, 1.0);
    const VoiceFields v (e.voice (0));

    EXPECT_NE (v.env[0], 0.0);
    EXPECT_EQ (v.env[1], 0.0);
    EXPECT_DOUBLE_EQ (v.rr[2], std::exp (-6.9 / (0.01 * 48000.0)));
    for (int i = 3; i < 64; ++i)
        EXPECT_EQ (v.env[i], 0.0);
    EXPECT_EQ (v.eOn[0], 1);
    EXPECT_EQ (v.eOn[1], 0);
    EXPECT_EQ (v.eOn[2], 1);
    EXPECT_DOUBLE_EQ (v.err[2], std::exp (-6.9 / (0.001 * 48000.0)));
    EXPECT_EQ (v.nRise[0], 1.0);
    EXPECT_EQ (v.nT0[0], 0.00001 * 48000.0 - 1.0);
    EXPECT_DOUBLE_EQ (v.lD[6], std::exp (-1.0 / (0.002 * 48000.0)));

    // An octave up the same modes cross the cut-offs at half the frequency.
    e.setParameter (rwk::P_TUNE, 12.0);
    e.noteOn (55, 1.0);
    const VoiceFields w (e.voice (1));
    EXPECT_EQ (w.env[0], 0.0);
    EXPECT_EQ (w.eOn[0], 0);
    EXPECT_NE (w.env[2], 0.0);
}

TEST (NoteOnModes, RingAndStrikeOscillatorsFollowTheirModes)
{
    // A ring mode sounds as Re(A e^(-6.9 t/T) e^(i 2 pi f t)) from the ring's start;
    // the recursion that note-on sets up must follow that for a long time.
    RwkEngine e;
    FakeSet s;
    const double f = 437.0, T = 0.9, ar = 0.03, ai = -0.02;
    const double sf = 812.0, sT = 0.4, sar = 0.2, sai = 0.05;
    s.add (FakeHit {}.kind (true).level (-10.0).ringMode (f, T, ar, ai).strikeMode (sf, sT, sar, sai))
        .add (FakeHit {}.kind (false).level (-20.0));
    s.install (e, rwk::SET_BARREL);
    e.noteOn (53, 1.0);   // r = 1, ring time 1, weight 1, no bend
    const VoiceFields v (e.voice (0));
    EXPECT_DOUBLE_EQ (v.env[0], std::hypot (ar, ai));
    EXPECT_DOUBLE_EQ (v.peak, std::hypot (ar, ai) + 1.0);

    auto expected = [] (double fr, double Td, std::complex<double> A, double t)
    {
        return std::real (A * std::exp (std::complex<double> (-6.9 * t / Td, 2.0 * PI * fr * t)));
    };
    double a1 = v.y1[0], a2 = v.y2[0], b1 = v.ey1[0], b2 = v.ey2[0];
    for (int k = 0; k < 48000; ++k)
    {
        const double t = k / 48000.0;
        ASSERT_NEAR (a1, expected (f, T, { ar, ai }, t), 1e-11) << k;
        ASSERT_NEAR (b1, expected (sf, sT, { sar, sai }, t), 1e-10) << k;
        const double y = v.c[0] * a1 - v.r2[0] * a2;
        a2 = a1;
        a1 = y;
        const double z = v.ec[0] * b1 - v.er2[0] * b2;
        b2 = b1;
        b1 = z;
    }
    // One step back from the start is y(-1).
    EXPECT_NEAR (v.y2[0], expected (f, T, { ar, ai }, -1.0 / 48000.0), 1e-15);
    EXPECT_DOUBLE_EQ (v.rb[0], std::pow (v.rr[0], 128.0));
}

TEST (NoteOnModes, RingTimesFollowRingSizeAndHand)
{
    RwkEngine e;
    FakeSet barrel, frame;
    for (FakeSet* s : { &barrel, &frame })
        s->add (FakeHit {}.kind (true).level (-10.0).ringMode (300.0, 1.0, 0.01, 0.0))
            .add (FakeHit {}.kind (false).level (-20.0).ringMode (300.0, 1.0, 0.01, 0.0).lateBand (0, -60.0, 0.2));
    barrel.install (e, rwk::SET_BARREL);
    frame.install (e, rwk::SET_FRAME);
    e.setParameter (rwk::P_RING, 2.0);
    e.setParameter (rwk::P_MUTE, 0.5);

    auto ringT = [&e] (const VoiceFields& v, int o) { return -6.9 / (std::log (v.rr[o]) * e.sampleRate()); };

    // Middle drum (barrel set, hand, 6 semitones bigger): s = 2^(6/12), r = 1/s.
    e.noteOn (48, 1.0);
    const VoiceFields mid (e.voice (0));
    const double s = std::pow (2.0, 0.5);
    EXPECT_NEAR (ringT (mid, 0), 2.0 * std::pow (0.2, 0.25) * std::pow (s, 0.7), 1e-9);
    EXPECT_NEAR (ringT (mid, 64), std::pow (s, 0.5), 1e-9);   // ignores the ring time
    EXPECT_NEAR (-1.0 / (std::log (mid.lD[6]) * e.sampleRate()), 0.2 * s, 1e-9);   // decay / r

    // Frame drum (no hand): both kinds follow the ring time; the wheel does not shorten.
    e.noteOn (41, 1.0);
    const VoiceFields fr (e.voice (1));
    EXPECT_NEAR (ringT (fr, 0), 2.0, 1e-9);
    EXPECT_NEAR (ringT (fr, 64), 2.0, 1e-9);
    EXPECT_NEAR (-1.0 / (std::log (fr.lD[6]) * e.sampleRate()), 0.2, 1e-9);
}

TEST (NoteOnLateNoise, LevelsBelowMinus150AreAbsent)
{
    RwkEngine e;
    FakeSet s;
    FakeHit d;
    d.kind (false).level (-20.0).ringMode (300.0, 0.2, 0.01, 0.0);
    d.lateBand (0, -150.0, 0.1);       // set
    d.lateBand (1, -150.0001, 0.1);    // absent
    d.lateBand (2, -200.0, 0.05);      // absent
    d.lateBand (3, -60.0, 0.1);        // set
    d.lateBand (4, -200.0, 0.05);
    d.lateBand (5, -200.0, 0.05);
    FakeHit none;
    none.kind (false).level (-30.0).ringMode (300.0, 0.2, 0.01, 0.0);
    for (int b = 0; b < 6; ++b)
        none.lateBand (b, -200.0, 0.05);
    s.add (FakeHit {}.kind (true).level (-10.0).ringMode (300.0, 0.5, 0.01, 0.0)).add (d).add (none);
    s.install (e, rwk::SET_BARREL);
    e.setParameter (rwk::P_VARY, 0.0);

    e.noteOn (54, 1.0);   // black key: the -20 hit
    const VoiceFields v (e.voice (0));
    ASSERT_EQ (v.h[1], 1);
    EXPECT_NEAR (v.lE[6], std::pow (10.0, -150.0 / 20.0), 1e-22);
    EXPECT_EQ (v.lE[7], 0.0);
    EXPECT_EQ (v.lE[8], 0.0);
    EXPECT_NEAR (v.lE[9], 0.001, 1e-15);
    EXPECT_EQ (v.lE[10], 0.0);
    EXPECT_EQ (v.lE[11], 0.0);
    for (int q = 0; q < 6; ++q)
        EXPECT_EQ (v.lE[q], 0.0);
    EXPECT_TRUE (v.lOn);

    // A hit whose every band is marked absent has no late noise.
    rememberChoice (e, rwk::SET_BARREL, 1, 1);
    e.setParameter (rwk::P_VARY, 1.0);
    e.noteOn (56, 0.5);   // target -29.03: only the -30 hit is within reach
    const VoiceFields u (e.voice (1));
    ASSERT_EQ (u.h[1], 2);
    EXPECT_FALSE (u.lOn);
}
