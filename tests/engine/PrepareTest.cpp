// Construction, preparation for a sample rate, and the small shared operations.

#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace rwktest;

namespace
{
using rwk::PI;

void expectPrepared (const RwkEngine& e)
{
    // Every parameter must equal its spec default, so any parameter that playing changed has to be
    // reset by preparation; the spec id is printed on failure.
    for (int k = 0; k < rwk::NUM_PARAMS; ++k)
        EXPECT_EQ (e.parameter (k), rwk::PARAM_SPECS[k].def) << rwk::PARAM_SPECS[k].id;
    // Preparation restores the generator state to 7, which is why FirstDrawsAfterEveryPrepare sees
    // the same three draws at every rate.
    EXPECT_EQ (e.generatorState(), 7u);
    for (int i = 0; i < RwkEngine::NV; ++i)
        EXPECT_TRUE (isFresh (e.voice (i))) << "voice " << i;
    for (int si = 0; si < rwk::NSETS; ++si)
    {
        EXPECT_EQ (e.lastChoice (si, 0), -1);
        EXPECT_EQ (e.lastChoice (si, 1), -1);
    }
    // These checks are shared by a fresh engine and a re-prepared one, so construction and
    // prepare(48000) must leave identical state.
    EXPECT_EQ (e.bend(), 0.0);
    // The status values before any note: 0 voices, 0 ring modes, last note and
    // hit -1, instrument 3 (the Barrel drum), load 0.
    EXPECT_EQ (e.status().nAct, 0);
    EXPECT_EQ (e.status().nOsc, 0);
    EXPECT_EQ (e.status().lastNote, -1);
    EXPECT_EQ (e.status().lastHit, -1);
    EXPECT_EQ (e.status().lastDrum, 3);
    EXPECT_EQ (e.status().load, 0.0);
}
} // namespace

// A fresh engine must already be in the state that prepare(48000) leaves, and it reports 48 kHz
// before any prepare call.
TEST (EnginePrepare, ConstructionLeavesThePreparedStateFor48k)
{
    RwkEngine e;
    EXPECT_EQ (e.sampleRate(), 48000.0);
    expectPrepared (e);

    // The same state again after playing and preparing for 48 kHz.
    RwkEngine played;
    played.setParameter (rwk::P_MUTE, 0.7);
    played.setBend (0.3);
    // Notes 36 to 75 in steps of 3 (14 notes) reach every instrument's key range, so voices of all
    // seven instruments are sounding before the prepare.
    for (int note = 36; note <= 76; note += 3)
        played.noteOn (note, 0.8);
    std::vector<float> L (512), R (512);
    played.process (L.data(), R.data(), 512);
    played.prepare (48000.0);
    expectPrepared (played);
    // These are exact comparisons, so the strike tail and band coefficients must be computed from
    // the rate alone, with no dependence on what was played before.
    EXPECT_EQ (played.strikeTail(), e.strikeTail());
    for (int k = 0; k < 30; ++k)
        EXPECT_EQ (played.bandFilters().nbC[k], e.bandFilters().nbC[k]);
    for (int b = 0; b < rwk::NB; ++b)
        EXPECT_EQ (played.bandFilters().nbG[b], e.bandFilters().nbG[b]);
}

TEST (EnginePrepare, BandsAt48k)
{
    RwkEngine e;
    // The strike tail is exp(-1 / (0.025 x rate)); at 48000 that is exp(-1/1200), about 0.999167.
    EXPECT_NEAR (e.strikeTail(), 0.999167014, 1e-9);
    // Each band has five coefficients, b0, b1, b2, a1, a2: b1 is always 0 and b2 is -b0 for a
    // band-pass.
    const double band0[5] = { 0.0495120039, 0.0, -0.0495120039, -1.8717358226, 0.9009759923 };
    for (int k = 0; k < 5; ++k)
        EXPECT_NEAR (e.bandFilters().nbC[k], band0[k], 1e-10) << k;
    // This needs the second coefficient to be exactly zero, not merely close to it.
    EXPECT_EQ (e.bandFilters().nbC[1], 0.0);
    // The square-root factor is exactly 1 at the table's rate.
    for (int b = 0; b < rwk::NB; ++b)
        EXPECT_EQ (e.bandFilters().nbG[b], rwk::NBK[b]) << b;
}

struct RateCase
{
    double rate;
    double centre[rwk::NB];   // the centre each band's filter is computed at
    bool on[rwk::NB];         // which bands sound
};

class EnginePrepareRates : public ::testing::TestWithParam<RateCase>
{
};

TEST_P (EnginePrepareRates, GainsAndMovedCentres)
{
    const RateCase& c = GetParam();
    RwkEngine e;
    e.prepare (c.rate);
    EXPECT_EQ (e.sampleRate(), c.rate);
    // This is the same strike-tail formula at the case's rate, with the time constant kept at 25
    // ms.
    EXPECT_NEAR (e.strikeTail(), std::exp (-1.0 / (0.025 * c.rate)), 1e-15);

    for (int b = 0; b < rwk::NB; ++b)
    {
        // The band-pass of peak gain 1 at the centre given above.
        const double w = 2.0 * PI * c.centre[b] / c.rate;
        const double alpha = std::sin (w) / (2.0 * rwk::BAND_Q[b]);
        const double a0 = 1.0 + alpha;
        EXPECT_NEAR (e.bandFilters().nbC[b * 5 + 0], alpha / a0, 1e-12) << "band " << b;
        EXPECT_EQ (e.bandFilters().nbC[b * 5 + 1], 0.0);
        EXPECT_NEAR (e.bandFilters().nbC[b * 5 + 2], -alpha / a0, 1e-12) << "band " << b;
        EXPECT_NEAR (e.bandFilters().nbC[b * 5 + 3], -2.0 * std::cos (w) / a0, 1e-12) << "band " << b;
        EXPECT_NEAR (e.bandFilters().nbC[b * 5 + 4], (1.0 - alpha) / a0, 1e-12) << "band " << b;

        // A sounding band's table gain is scaled by sqrt(rate / 48000); a silenced band gets a
        // gain of 0 but still has coefficients.
        if (c.on[b])
            EXPECT_NEAR (e.bandFilters().nbG[b], rwk::NBK[b] * std::sqrt (c.rate / 48000.0), 1e-12) << "band " << b;
        else
            EXPECT_EQ (e.bandFilters().nbG[b], 0.0) << "band " << b;
    }
}

// The cases expect each band's centre to be min(nominal, 0.42 x rate) and a band to sound only if
// its nominal centre is not above 0.45 x rate; at 8000 Hz, band 2 (3674 Hz) exceeds 3600 Hz, so it
// is silent.
INSTANTIATE_TEST_SUITE_P (
    Rates, EnginePrepareRates,
    ::testing::Values (
        // All six bands sound at 44.1 kHz and no centre moves (0.42 x 44100 = 18522 Hz).
        RateCase { 44100.0,
                   { 1341.640786499874, 2323.7900077244503, 3674.234614174767, 5612.486080160912,
                     8774.964387392121, 14071.247279470288 },
                   { true, true, true, true, true, true } },
        // Band 5 is computed at 13440 Hz and stays on: 14071.25 Hz is not above 14400 Hz.
        RateCase { 32000.0,
                   { 1341.640786499874, 2323.7900077244503, 3674.234614174767, 5612.486080160912,
                     8774.964387392121, 13440.0 },
                   { true, true, true, true, true, true } },
        // Band 5 is silent (above 9922.5 Hz); band 4 keeps its centre (below 9261 Hz).
        RateCase { 22050.0,
                   { 1341.640786499874, 2323.7900077244503, 3674.234614174767, 5612.486080160912,
                     8774.964387392121, 9261.0 },
                   { true, true, true, true, true, false } },
        // Only bands 0 and 1 sound; bands 2 to 5 are computed at 3360 Hz.
        RateCase { 8000.0,
                   { 1341.640786499874, 2323.7900077244503, 3360.0, 3360.0, 3360.0, 3360.0 },
                   { true, true, false, false, false, false } }));

TEST (EnginePrepare, GainAt44k1IsAFixedFractionOfTheTableGain)
{
    RwkEngine e;
    e.prepare (44100.0);
    for (int b = 0; b < rwk::NB; ++b)
        EXPECT_NEAR (e.bandFilters().nbG[b] / rwk::NBK[b], 0.9585, 5e-5);
}

TEST (EnginePrepare, FirstDrawsAfterEveryPrepare)
{
    RwkEngine e;
    const double expected[3] = { 0.000440651318, 0.109521033, 0.903896407 };
    for (double rate : { 48000.0, 44100.0, 8000.0, 96000.0 })
    {
        // Use the generator and play first, so the restart is what is tested.
        for (int i = 0; i < 17; ++i)
            e.rnd();
        e.noteOn (53, 0.9);
        e.prepare (rate);
        for (double x : expected)
            EXPECT_NEAR (e.rnd(), x, 1e-9) << rate;
    }
}

TEST (EnginePrepare, SilencesSoundingHitsAndForgetsLastChoices)
{
    RwkEngine e;
    for (int note = 36; note <= 76; note += 2)
        e.noteOn (note, 0.7);
    e.setBend (-0.5);
    std::vector<float> L (300), R (300);
    e.process (L.data(), R.data(), 300);
    // Some voice must be active before the prepare; otherwise the silence checked afterwards would
    // prove nothing.
    ASSERT_GT (e.status().nAct, 0);

    e.prepare (44100.0);
    expectPrepared (e);
    // After the prepare, rendering must give exact zeros: no voice, noise state or bend may carry
    // over.
    e.process (L.data(), R.data(), 300);
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ (L[i], 0.0f);
    EXPECT_EQ (e.status().nAct, 0);
}

TEST (EnginePrepare, RateThatIsNotPositivePlaysAsTheTableRate)
{
    // A zero, negative, NaN or infinite rate falls back to 48000, and one rendered block with a
    // note must stay finite.
    for (double rate : { 0.0, -44100.0, std::nan (""), double (INFINITY) })
    {
        RwkEngine e;
        e.prepare (rate);
        EXPECT_EQ (e.sampleRate(), 48000.0);
        e.noteOn (53, 1.0);
        std::vector<float> L (256), R (256);
        e.process (L.data(), R.data(), 256);
        for (int i = 0; i < 256; ++i)
            ASSERT_TRUE (std::isfinite (L[i]) && std::isfinite (R[i]));
    }
}

TEST (EngineHelpers, DrumForNotes)
{
    const struct
    {
        // The mapping covers notes 36 to 76 in seven ranges: 36-40, 41-47, 48-52, 53-59, 60-64,
        // 65-71 and 72-76 give instruments 0 to 6, and any other note gives -1.
        int note, drum;
    } cases[] = { { 0, -1 },  { 35, -1 }, { 36, 0 }, { 40, 0 }, { 41, 1 }, { 47, 1 },
                  { 48, 2 },  { 52, 2 },  { 53, 3 }, { 59, 3 }, { 60, 4 }, { 64, 4 },
                  { 65, 5 },  { 71, 5 },  { 72, 6 }, { 76, 6 }, { 77, -1 }, { 127, -1 },
                  { -5, -1 } };
    for (const auto& c : cases)
        EXPECT_EQ (rwk::drumFor (c.note), c.drum) << c.note;
}

TEST (EngineHelpers, BendFactor)
{
    const struct
    {
        // The factor is 2^(bend x range / 12). For example, bend 1 with range 2 gives 2^(1/6) =
        // 1.1225, and range 0 gives 1 for any bend.
        double bend, range, factor;
    } cases[] = { { 0.0, 2.0, 1.0 },       { 1.0, 2.0, 1.122462048 }, { -1.0, 12.0, 0.5 },
                  { 0.0, 12.0, 1.0 },      { 1.0, 12.0, 2.0 },        { -1.0, 2.0, 0.890898718 },
                  { 0.5, 0.0, 1.0 } };
    RwkEngine e;
    for (const auto& c : cases)
    {
        e.setBend (c.bend);
        e.setParameter (rwk::P_BEND_RANGE, c.range);
        // The bend and the range are set anew for each case, so the factor is read from both
        // current values.
        EXPECT_NEAR (e.bendFactor(), c.factor, 1e-9) << c.bend << " " << c.range;
    }
}

TEST (EngineHelpers, ClampAndDbToLin)
{
    EXPECT_EQ (rwk::clamp (-2.0, -1.0, 1.0), -1.0);
    EXPECT_EQ (rwk::clamp (2.0, -1.0, 1.0), 1.0);
    EXPECT_EQ (rwk::clamp (0.25, -1.0, 1.0), 0.25);
    EXPECT_EQ (rwk::dbToLin (0.0), 1.0);
    EXPECT_NEAR (rwk::dbToLin (-40.0), 0.01, 1e-17);
    // dbToLin is 10^(dB / 20): -40 dB gives 0.01 and +3 dB gives 1.4125.
    EXPECT_NEAR (rwk::dbToLin (3.0), 1.4125375446, 1e-9);
    EXPECT_NEAR (rwk::dbToLin (-6.0), 0.5011872336, 1e-9);
}

TEST (EngineHelpers, GeneratorIsTheXorshiftOnTheSeed)
{
    RwkEngine e;
    e.setGeneratorState (0x12345678u);
    uint32_t x = 0x12345678u;
    for (int i = 0; i < 1000; ++i)
    {
        // Each rnd call advances the state by one xorshift step and returns state / 2^32, so the
        // result lies in [0, 1) and the stored state matches the test's own sequence.
        x = xorshift (x);
        const double u = e.rnd();
        ASSERT_EQ (e.generatorState(), x);
        ASSERT_EQ (u, x / 4294967296.0);
        ASSERT_GE (u, 0.0);
        ASSERT_LT (u, 1.0);
    }
}
