// Which voice a note takes: the first free one, else the quietest, its age
// counted as a decay of one second; and what the taken voice keeps of its last hit.

#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace rwktest;

namespace
{
constexpr int BARREL = 53;   // a white key of the Barrel drum
constexpr int TINY = 60;     // of the Tiny drum: the same trim and size
constexpr int CYMBALS = 76;

// The small hand-made sets (single-entry lists): a white key's hit has a peak
// of its weight times a fixed sum, and its weight is the velocity to the power
// 1.5. With choke at 0 no hit glides the others' gains.
class VoiceSteal : public ::testing::Test
{
protected:
    void SetUp() override
    {
        installSmallSets (e, sets);
        e.setParameter (rwk::P_CHOKE, 0.0);
    }

    void render (int n)
    {
        std::vector<float> L (n), R (n);
        e.process (L.data(), R.data(), n);
    }

    // The voice of the one cymbal hit, or -1.
    int cymbalVoice() const
    {
        for (int i = 0; i < RwkEngine::NV; ++i)
            if (e.voice (i).active() && e.voice (i).drum() == 6)
                return i;
        return -1;
    }

    RwkEngine e;
    FakeSet sets[rwk::NSETS];
};
} // namespace

TEST_F (VoiceSteal, FreeVoicesAreTakenInIndexOrder)
{
    for (int note : { 36, 41, 48, BARREL, 65 })
        e.noteOn (note, 0.5);
    // A black key with full choke glides the Middle drum's voice 2 toward silence.
    e.setParameter (rwk::P_CHOKE, 1.0);
    e.noteOn (49, 0.5);   // voice 5
    for (int k = 0; k < 100 && e.voice (2).active(); ++k)
        render (256);
    ASSERT_FALSE (e.voice (2).active());
    ASSERT_EQ (activeVoices (e), 5);

    e.noteOn (CYMBALS, 0.5);
    EXPECT_EQ (cymbalVoice(), 2);
    EXPECT_EQ (e.voice (2).timing().position(), 0.0);
}

TEST_F (VoiceSteal, AllBusyTakesTheQuietestCountingAgeAsADecayOfOneSecond)
{
    // The score is exp (-age / sr) x gain x peak.
    struct Case
    {
        const char* name;
        double head;        // seconds voice 0 plays before the others start
        double quiet;       // velocity of voice 7 (the others play at 1)
        int expected;
    };
    const Case cases[] = {
        { "the quietest", 0.0, 0.3, 7 },
        // Voice 7 at half the others' peak (0.63^1.5 = 0.500) against voice 0
        // at exp(-0.6) = 0.549 or exp(-0.7) = 0.497 of it.
        { "a younger voice at half the peak", 0.6, 0.63, 7 },
        { "an older voice at the full peak", 0.7, 0.63, 0 },
        { "equal scores take the lowest index", 0.0, 1.0, 0 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.name);
        e.prepare (48000.0);
        e.setParameter (rwk::P_CHOKE, 0.0);
        e.noteOn (BARREL, 1.0);
        if (c.head > 0.0)
            render (static_cast<int> (c.head * 48000.0));
        for (int i = 1; i < RwkEngine::NV; ++i)
            e.noteOn (BARREL + 2 * (i % 3), i == 7 ? c.quiet : 1.0);
        ASSERT_EQ (activeVoices (e), RwkEngine::NV);
        e.noteOn (CYMBALS, 0.5);
        EXPECT_EQ (cymbalVoice(), c.expected);
    }
}

TEST_F (VoiceSteal, AGlidingGainCountsAsItStands)
{
    // Voices 3 and 9 play the Tiny drum; a Tiny drum hit with choke lowers their
    // target to 0.6, and after a piece their gains are about 0.6: the equal
    // lowest scores, of which the lower index is taken.
    for (int i = 0; i < RwkEngine::NV - 1; ++i)
        e.noteOn (i == 3 || i == 9 ? TINY : BARREL, 1.0);
    e.setParameter (rwk::P_CHOKE, 1.0);
    e.noteOn (TINY + 2, 1.0);   // voice 15
    render (4096);
    ASSERT_NEAR (e.voice (3).glide().gain(), 0.6, 1e-3);
    ASSERT_EQ (e.voice (3).glide().gain(), e.voice (9).glide().gain());
    e.noteOn (CYMBALS, 0.5);
    EXPECT_EQ (cymbalVoice(), 3);
}

TEST (VoiceStealScores, NoScoreBelowTheStartingBestTakesVoiceZero)
{
    // Amplitudes of 1e12 put every score far above 1e9, where the search starts.
    RwkEngine e;
    FakeSet loud;
    loud.add (FakeHit {}.kind (true).level (-10.0).ringMode (300.0, 1.0, 1e12, 0.0))
        .add (FakeHit {}.kind (false).level (-20.0).ringMode (300.0, 1.0, 1e12, 0.0));
    loud.install (e, rwk::SET_BARREL);
    e.setParameter (rwk::P_CHOKE, 0.0);
    for (int i = 0; i < RwkEngine::NV; ++i)
        e.noteOn (BARREL, i == 5 ? 0.2 : 1.0);
    ASSERT_GT (e.voice (5).peak(), 1e9);
    ASSERT_LT (e.voice (5).peak(), e.voice (0).peak());
    e.noteOn (CYMBALS, 0.5);
    EXPECT_EQ (e.voice (0).drum(), 6);
    EXPECT_EQ (e.voice (5).drum(), 3);
}

TEST_F (VoiceSteal, AJustChokedVoiceScoresAsBeforeAndMayBeTaken)
{
    // Voices 4 and 10 play the Tiny drum, voice 4 the quietest of all.
    for (int i = 0; i < RwkEngine::NV; ++i)
        e.noteOn (i == 4 || i == 10 ? TINY : BARREL, i == 4 ? 0.2 : 0.7);
    e.setParameter (rwk::P_CHOKE, 1.0);
    e.noteOn (TINY + 1, 0.7);   // a black key: keep 0 on the Tiny drum's voices
    // Voice 4 was choked (gT 0) and then taken: it now holds the new hit.
    const VoiceFields taken (e.voice (4));
    EXPECT_EQ (taken.w[0], 0.0);
    EXPECT_GT (taken.w[1], 0.0);
    EXPECT_EQ (taken.gT, 1.0);
    EXPECT_EQ (taken.gk, 0.0);
    // Voice 10 (also the Tiny drum) was choked and kept.
    EXPECT_EQ (e.voice (10).glide().target(), 0.0);
    EXPECT_GT (e.voice (10).glide().factor(), 0.0);
}

TEST_F (VoiceSteal, ATakenVoiceStartsClean)
{
    // A stolen voice keeps nothing of what it played: filters, envelopes and gain.
    for (int i = 0; i < RwkEngine::NV; ++i)
        e.noteOn (i == 15 ? 54 : BLACK_KEY[i % 6], i == 15 ? 0.2 : 1.0);
    render (3000);
    const VoiceFields before (e.voice (15));
    ASSERT_NE (before.nz[0], 0.0);
    ASSERT_NE (before.lz[0], 0.0);
    // A Barrel drum hit chokes voice 15 (and 3 and 9), then takes it, the quietest.
    e.setParameter (rwk::P_CHOKE, 1.0);
    e.setBend (0.5);
    e.noteOn (BARREL, 1.0);
    const VoiceFields v (e.voice (15));
    EXPECT_EQ (v.n, 0.0);
    EXPECT_EQ (v.age, 0.0);
    EXPECT_EQ (v.g, 1.0);
    EXPECT_EQ (v.gT, 1.0);
    EXPECT_EQ (v.gk, 0.0);
    for (double z : v.nz)
        EXPECT_EQ (z, 0.0);
    for (double z : v.lz)
        EXPECT_EQ (z, 0.0);
    for (int q = 0; q < 12; ++q)
    {
        EXPECT_EQ (v.ne[q], 0.0);
        EXPECT_EQ (v.nTe[q], 0.0);
    }
    EXPECT_EQ (v.cf, e.bendFactor());
    EXPECT_EQ (v.drum, 3);
    EXPECT_EQ (v.w[1], 0.0);   // the white key's hit, not the black key's
    EXPECT_EQ (e.voice (3).glide().target(), 0.6);
}
