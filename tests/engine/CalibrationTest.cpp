// Level calibration of the measured table: each fitted hit, rendered alone at its
// recorded pitch and unit weight, has its stated level over its first 50 ms.
// Also the table facts that note-on relies on.

#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

using namespace rwktest;

namespace
{
struct Measured
{
    double rmsDb;
    bool unit;   // weight 1, pitch ratio 1, no bend, gain 1, as recorded
};

// Plays hit h of set si alone: the set's list of the hit's kind holds only that hit
// (so it is at the top of its kind's range), velocity 1, and the instrument of the set
// that keeps the recorded size, tuning and level. Note-on then gives the hit weight
// exactly 1 and the other kind weight 0. The voice's samples before placement and
// volume are the engine's scratch block.
Measured renderAlone (int si, int h)
{
    RwkEngine e;
    rwk::SetInfo S = e.set (si);
    const rwk::Hit& hit = S.hits[h];
    if (hit.open)
    {
        S.open[0] = h;
        S.nOpen = 1;
        S.ro[0] = S.ro[1] = hit.db;
    }
    else
    {
        S.damp[0] = h;
        S.nDamp = 1;
        S.rd[0] = S.rd[1] = hit.db;
    }
    e.replaceSet (si, S);
    const int drum = NATURAL_DRUM[si];
    e.noteOn (hit.open ? WHITE_KEY[drum] : BLACK_KEY[drum], 1.0);
    const VoiceFields v (e.voice (0));
    const int j = hit.open ? 0 : 1;
    const bool unit = v.h[j] == h && v.w[j] == 1.0 && v.w[1 - j] == 0.0 && v.cf == 1.0
                   && v.mStart == 2400 && v.mXf == 960 && e.parameter (rwk::P_STRIKE) == 1.0;

    constexpr int N = 2400;   // 50 ms at 48 kHz
    std::vector<float> L (N), R (N);
    e.process (L.data(), R.data(), N);
    double sum = 0.0;
    for (int i = 0; i < N; ++i)
        sum += e.scratch()[i] * e.scratch()[i];
    return { 10.0 * std::log10 (sum / N), unit };
}
} // namespace

TEST (TableCalibration, EveryHitAloneHasItsLevelWithinOneDb)
{
    FloatMode mode (true);
    int fitted = 0;
    std::string report;
    const RwkEngine table;
    for (int si = 0; si < rwk::NSETS; ++si)
    {
        const rwk::SetInfo& S = table.set (si);
        double worst = 0.0;
        int worstHit = -1;
        for (int h = 0; h < S.n; ++h)
        {
            const Measured m = renderAlone (si, h);
            ASSERT_TRUE (m.unit) << rwk::SET_NAMES[si] << " " << h;
            const double err = m.rmsDb - S.hits[h].db;
            EXPECT_LE (std::fabs (err), 1.0)
                << rwk::SET_NAMES[si] << " hit " << h << ": rendered " << m.rmsDb << " dB, table "
                << S.hits[h].db << " dB";
            char line[160];
            std::snprintf (line, sizeof line, "%s %2d %c table %7.2f rendered %8.3f error %+7.3f\n",
                           rwk::SET_NAMES[si], h, S.hits[h].open ? 'o' : 'd', S.hits[h].db, m.rmsDb, err);
            report += line;
            if (std::fabs (err) > std::fabs (worst))
            {
                worst = err;
                worstHit = h;
            }
            ++fitted;
        }
        char line[120];
        std::snprintf (line, sizeof line, "worst %s: hit %d, %+.3f dB\n", rwk::SET_NAMES[si], worstHit, worst);
        report += line;
    }
    EXPECT_EQ (fitted, 68);
    std::printf ("%s", report.c_str());
}

TEST (TableFacts, KindsListsAndLateNoise)
{
    RwkEngine e;
    const int counts[4][2] = { { 12, 12 }, { 15, 9 }, { 6, 4 }, { 4, 6 } };
    for (int si = 0; si < rwk::NSETS; ++si)
    {
        const rwk::SetInfo& S = e.set (si);
        EXPECT_EQ (S.nOpen, counts[si][0]) << si;
        EXPECT_EQ (S.nDamp, counts[si][1]) << si;
    }
    // The frame set has no late noise: no Low or Frame drum note turns it on.
    for (int note = 36; note <= 47; ++note)
    {
        e.prepare (48000.0);
        e.setParameter (rwk::P_MUTE, 0.5);
        e.noteOn (note, 0.8);
        EXPECT_FALSE (e.voice (0).lateNoise().sounds()) << note;
    }
    // The cymbals' second kind has no strike modes and always a late noise.
    e.prepare (48000.0);
    e.noteOn (73, 1.0);
    for (int q = 64; q < 128; ++q)
        EXPECT_FALSE (e.voice (0).strikeModes().isOn (q));
    EXPECT_TRUE (e.voice (0).lateNoise().sounds());
}
