// Hit choice: the closest hit, its neighbours within reach, the last hit avoided.

#include "EngineTestSupport.h"

#include <gtest/gtest.h>

using namespace rwktest;

namespace
{
// An engine whose set 0 holds first-kind hits at the given levels, in list order.
class ChooseFixture : public ::testing::Test
{
protected:
    void levels (std::initializer_list<double> dbs)
    {
        set = FakeSet {};
        for (double d : dbs)
            set.add (FakeHit {}.kind (true).level (d));
        set.add (FakeHit {}.kind (false).level (-10.0));
        set.install (e, 0);
        count = static_cast<int> (dbs.size());
    }

    int choose (double target)
    {
        return e.choose (0, e.set (0).open, count, target, 0);
    }

    RwkEngine e;
    FakeSet set;
    int count = 0;
};
} // namespace

TEST_F (ChooseFixture, WorkedExample)
{
    // Levels -8.47, -9.38, -12.21, -13.85; target -8.47; vary 0.5: reach 3 dB, so
    // the candidates are the first two hits (distances 0 and 0.91).
    levels ({ -8.47, -9.38, -12.21, -13.85 });
    e.setParameter (rwk::P_VARY, 0.5);

    // Nothing returned yet: a draw below 0.5 gives the first, from 0.5 the second.
    rememberChoice (e, 0, 0, -1);
    e.setGeneratorState (seedWithNextDraw (true));
    EXPECT_EQ (choose (-8.47), 0);
    EXPECT_EQ (e.lastChoice (0, 0), 0);

    rememberChoice (e, 0, 0, -1);
    e.setGeneratorState (seedWithNextDraw (false));
    EXPECT_EQ (choose (-8.47), 1);
    EXPECT_EQ (e.lastChoice (0, 0), 1);

    // The first returned last time: the second is the only candidate, after one draw.
    for (bool below : { true, false })
    {
        rememberChoice (e, 0, 0, 0);
        const uint32_t s = seedWithNextDraw (below);
        e.setGeneratorState (s);
        EXPECT_EQ (choose (-8.47), 1);
        EXPECT_EQ (e.generatorState(), xorshift (s));
    }
}

TEST_F (ChooseFixture, EmptyListDrawsNothing)
{
    levels ({ -10.0, -12.0 });
    rememberChoice (e, 0, 0, 1);
    e.setGeneratorState (99);
    EXPECT_EQ (e.choose (0, e.set (0).open, 0, -10.0, 0), -1);
    EXPECT_EQ (e.generatorState(), 99u);
    EXPECT_EQ (e.lastChoice (0, 0), -1);
    EXPECT_EQ (e.choose (0, e.set (0).open, -3, -10.0, 0), -1);
    EXPECT_EQ (e.generatorState(), 99u);
}

TEST_F (ChooseFixture, OneEntryListAlwaysReturnsItAndDraws)
{
    levels ({ -30.0 });
    uint32_t s = e.generatorState();
    for (int i = 0; i < 5; ++i)
    {
        // Far from the target and returned last time: still the only answer.
        EXPECT_EQ (choose (0.0), 0);
        s = xorshift (s);
        EXPECT_EQ (e.generatorState(), s);
        EXPECT_EQ (e.lastChoice (0, 0), 0);
    }
}

TEST_F (ChooseFixture, EqualDistancesKeepListOrder)
{
    // Both are closest at 1 dB; with vary 0 nothing else is in reach. The candidates
    // keep list order: a draw below 0.5 takes the first.
    levels ({ -11.0, -9.0, -15.0 });
    e.setParameter (rwk::P_VARY, 0.0);
    e.setGeneratorState (seedWithNextDraw (true));
    EXPECT_EQ (choose (-10.0), 0);
    rememberChoice (e, 0, 0, -1);
    e.setGeneratorState (seedWithNextDraw (false));
    EXPECT_EQ (choose (-10.0), 1);
}

TEST_F (ChooseFixture, DistanceOfExactlyBestPlusReachIsACandidate)
{
    // vary 0: reach 1 dB. Closest is -0.5 (bd 0.5); -1.5 lies exactly at bd + reach.
    levels ({ -0.5, -1.5 });
    e.setParameter (rwk::P_VARY, 0.0);
    rememberChoice (e, 0, 0, 0);
    const uint32_t s = e.generatorState();
    EXPECT_EQ (choose (0.0), 1);
    EXPECT_EQ (e.generatorState(), xorshift (s));

    // Just beyond: no candidate but the last one, so the closest comes back with no draw.
    levels ({ -0.5, -1.5000001 });
    rememberChoice (e, 0, 0, 0);
    const uint32_t s2 = e.generatorState();
    EXPECT_EQ (choose (0.0), 0);
    EXPECT_EQ (e.generatorState(), s2);
    EXPECT_EQ (e.lastChoice (0, 0), 0);
}

TEST_F (ChooseFixture, OnlyTheLastHitWithinReachComesBackWithoutADraw)
{
    levels ({ -10.0, -20.0, -30.0 });
    e.setParameter (rwk::P_VARY, 0.25);   // reach 2 dB
    rememberChoice (e, 0, 0, 0);
    const uint32_t s = e.generatorState();
    EXPECT_EQ (choose (-10.5), 0);
    EXPECT_EQ (e.generatorState(), s);
}

TEST_F (ChooseFixture, LastHitIsAvoidedWhileAnotherIsWithinReach)
{
    levels ({ -10.0, -10.5, -11.0, -25.0 });
    e.setParameter (rwk::P_VARY, 1.0);   // reach 5 dB: the first three are candidates
    int previous = -1;
    int seen[4] = {};
    for (int i = 0; i < 300; ++i)
    {
        const int h = choose (-10.0);
        ASSERT_NE (h, previous);
        ASSERT_NE (h, 3);
        ++seen[h];
        previous = h;
    }
    for (int h = 0; h < 3; ++h)
        EXPECT_GT (seen[h], 50) << h;
}

TEST_F (ChooseFixture, EachKindHasItsOwnLastEntry)
{
    levels ({ -10.0, -10.2 });
    e.setParameter (rwk::P_VARY, 0.0);
    rememberChoice (e, 0, 0, 0);
    rememberChoice (e, 0, 1, 1);
    EXPECT_EQ (e.choose (0, e.set (0).open, count, -10.0, 1), 0);   // which 1 avoids 1
    EXPECT_EQ (e.lastChoice (0, 1), 0);
    EXPECT_EQ (e.lastChoice (0, 0), 0);
}

TEST (ChooseShared, LowAndFrameDrumShareTheFrameSetsEntries)
{
    // Two first-kind frame hits at one level: with vary 0 a note may not repeat the
    // hit of the note before, whichever of the two instruments played it.
    RwkEngine e;
    FakeSet frame;
    frame.add (FakeHit {}.kind (true).level (-12.0).ringMode (200.0, 0.5, 0.01, 0.0))
        .add (FakeHit {}.kind (true).level (-12.0).ringMode (300.0, 0.5, 0.01, 0.0))
        .add (FakeHit {}.kind (false).level (-15.0).ringMode (250.0, 0.3, 0.01, 0.0))
        .add (FakeHit {}.kind (false).level (-15.0).ringMode (350.0, 0.3, 0.01, 0.0));
    frame.install (e, rwk::SET_FRAME);
    e.setParameter (rwk::P_VARY, 0.0);
    e.setParameter (rwk::P_CHOKE, 0.0);

    int previous = -1;
    const int notes[] = { 36, 41, 38, 43, 41, 36, 40, 45 };
    for (int note : notes)
    {
        e.noteOn (note, 1.0);
        ASSERT_EQ (e.status().lastDrum, rwk::drumFor (note));
        EXPECT_EQ (e.lastChoice (rwk::SET_FRAME, 0), e.status().lastHit);
        if (previous >= 0)
        {
            EXPECT_NE (e.status().lastHit, previous) << note;
        }
        previous = e.status().lastHit;
    }
    // The other sets' entries are not touched by frame notes.
    EXPECT_EQ (e.lastChoice (rwk::SET_BARREL, 0), -1);
    EXPECT_EQ (e.lastChoice (rwk::SET_TINY, 1), -1);
}
