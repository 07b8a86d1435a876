// The measured-instrument table: its per-set index, counts, kinds, levels, the
// ranges of the measured arrays, the rows every copy must hold to the digit, and
// the instruments.

#include "engine/RwkTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

using namespace rwk;

namespace
{
// Shorthand for hit i of a set, with no bounds check, so callers keep i below TABLE_SETS[set].n.
const Hit& hitOf (int set, int i)
{
    return TABLE_SETS[set].hits[i];
}

// An inclusive list from a to b: range (0, 10) has 11 entries, and it is empty when a > b.
std::vector<int> range (int a, int b)
{
    std::vector<int> v;
    for (int i = a; i <= b; ++i)
        v.push_back (i);
    return v;
}

// A value rounded to n significant digits, as the table's figures are printed.
double sig (double x, int n)
{
    char buf[64];
    // Rounds through text the way the table's figures are printed. For example, sig (15988.892, 4)
    // prints 1.599e+04 and reads back as 15990, the cymbal second kind's top ring frequency in
    // CELLS.
    std::snprintf (buf, sizeof buf, "%.*g", n, x);
    return std::strtod (buf, nullptr);
}

double mag (double re, double im)
{
    // The magnitude of a mode's complex amplitude ar + i·ai.
    return std::abs (std::complex<double> (re, im));
}

// One character per hit in table order: 'o' for a hit whose open flag is true and 'd' for the
// other kind. The barrel string (0 to 10 'o', 11 to 14 'd', 15 'o', 16 to 23 'd') gives the index
// lists expected by the set-index test.
const char* const KINDS[NSETS] = { "oooooooooooddddodddddddd", "dddddddddooooooooooooooo",
                                   "oooooodddd", "ddddddoooo" };

// Each hit's level in dB in table order, compared exactly against Hit::db.
const std::vector<double> DBS[NSETS] = {
    { -20.75, -16.54, -14.63, -21.28, -13.85, -17.09, -12.21, -19.57, -15.15, -9.38, -8.47, -28.62,
      -20.94, -9.99, -7.74, -26.76, -25.39, -23.58, -23.89, -21.32, -19.89, -12.71, -12.55, -18.2 },
    { -37.52, -31.76, -23.66, -20.99, -26.84, -31.06, -32.2, -27.78, -26.74, -27.74, -18.85, -14.77,
      -16.19, -10.96, -14.32, -16.6, -16.29, -16.37, -19.39, -13.86, -15.16, -17.07, -22.09, -16.04 },
    { -25.29, -15.76, -11.9, -8.48, -22.08, -12.52, -16.81, -29.63, -15.99, -13.57 },
    { -34.29, -25.55, -18.17, -26.56, -19.64, -18.37, -28.3, -19.4, -16.54, -12.95 },
};

// Every value of one kind of array over the hits of a set and kind.
struct Values
{
    std::vector<double> v;
    // lo and hi need a non-empty v, because they dereference the min and max element; the range
    // test asserts this before calling them.
    double lo() const { return *std::min_element (v.begin(), v.end()); }
    double hi() const { return *std::max_element (v.begin(), v.end()); }
};

// Passes each hit of one set whose open flag matches to take, which may append any number of
// values. For example, ringF appends nf frequencies per hit.
Values collect (int set, bool open, const std::function<void (const Hit&, std::vector<double>&)>& take)
{
    Values out;
    for (int i = 0; i < TABLE_SETS[set].n; ++i)
        if (hitOf (set, i).open == open)
            take (hitOf (set, i), out.v);
    return out;
}

// Gathers the same way over every set and both kinds.
Values collectAll (const std::function<void (const Hit&, std::vector<double>&)>& take)
{
    Values out;
    for (int s = 0; s < NSETS; ++s)
        for (int i = 0; i < TABLE_SETS[s].n; ++i)
            take (hitOf (s, i), out.v);
    return out;
}

void ringF (const Hit& h, std::vector<double>& v) { v.insert (v.end(), h.f, h.f + h.nf); }
void ringT (const Hit& h, std::vector<double>& v) { v.insert (v.end(), h.T, h.T + h.nf); }
// One magnitude per ring mode, so its count matches that of ringF for the same hits.
void ringA (const Hit& h, std::vector<double>& v)
{
    for (int i = 0; i < h.nf; ++i)
        v.push_back (mag (h.ar[i], h.ai[i]));
}
// A hit with sk.n 0 inserts an empty range here, so a kind without strike modes yields no values
// at all.
void strikeF (const Hit& h, std::vector<double>& v) { v.insert (v.end(), h.sk.f, h.sk.f + h.sk.n); }
void strikeT (const Hit& h, std::vector<double>& v) { v.insert (v.end(), h.sk.T, h.sk.T + h.sk.n); }
void strikeA (const Hit& h, std::vector<double>& v)
{
    for (int i = 0; i < h.sk.n; ++i)
        v.push_back (mag (h.sk.ar[i], h.sk.ai[i]));
}
// Takes element 0 of each band's five values, the figure named the noise peak in the range cells.
void noisePeak (const Hit& h, std::vector<double>& v)
{
    for (int b = 0; b < NB; ++b)
        v.push_back (h.nb[b][0]);
}
// Only hits with late noise contribute, and bands at -150 or below are skipped. This drops the
// -200 entries that WholeTableRanges counts as bands without late noise.
void lateLevel (const Hit& h, std::vector<double>& v)
{
    if (h.hasLt)
        for (int b = 0; b < NB; ++b)
            if (h.lt[b][0] > -150.0)
                v.push_back (h.lt[b][0]);
}
// Uses the same filter as lateLevel, so the levels and decays stay band for band.
void lateDecay (const Hit& h, std::vector<double>& v)
{
    if (h.hasLt)
        for (int b = 0; b < NB; ++b)
            if (h.lt[b][0] > -150.0)
                v.push_back (h.lt[b][1]);
}
} // namespace

// Checks that buildSetInfo points each set at the table's own hits, lists indices of each kind in
// table order, and stores the lowest and highest dB of each kind. For the barrel's first kind
// (hits 0 to 10 and 15), the lowest is -26.76 from hit 15 and the highest is -8.47 from hit 10.
TEST (SetIndex, ListsAndLevelRangesOfEachSet)
{
    SetInfo info[NSETS];
    buildSetInfo (info);

    struct Expected
    {
        std::vector<int> open, damp;
        double ro[2], rd[2];
    };
    // Barrel hit 15 is first-kind, lying among second-kind hits, so its list is not one contiguous
    // range.
    std::vector<int> barrelOpen = range (0, 10);
    barrelOpen.push_back (15);
    std::vector<int> barrelDamp = range (11, 14);
    for (int i : range (16, 23))
        barrelDamp.push_back (i);
    const Expected expected[NSETS] = {
        { barrelOpen, barrelDamp, { -26.76, -8.47 }, { -28.62, -7.74 } },
        { range (9, 23), range (0, 8), { -27.74, -10.96 }, { -37.52, -20.99 } },
        { range (0, 5), range (6, 9), { -25.29, -8.48 }, { -29.63, -13.57 } },
        { range (6, 9), range (0, 5), { -28.3, -12.95 }, { -34.29, -18.17 } },
    };
    for (int s = 0; s < NSETS; ++s)
    {
        SCOPED_TRACE (SET_NAMES[s]);
        const SetInfo& si = info[s];
        EXPECT_EQ (si.hits, TABLE_SETS[s].hits);
        EXPECT_EQ (si.n, TABLE_SETS[s].n);
        EXPECT_EQ (std::vector<int> (si.open, si.open + si.nOpen), expected[s].open);
        EXPECT_EQ (std::vector<int> (si.damp, si.damp + si.nDamp), expected[s].damp);
        EXPECT_EQ (si.ro[0], expected[s].ro[0]);
        EXPECT_EQ (si.ro[1], expected[s].ro[1]);
        EXPECT_EQ (si.rd[0], expected[s].rd[0]);
        EXPECT_EQ (si.rd[1], expected[s].rd[1]);
        // every kind is present and fits the 32 places of its list
        EXPECT_GE (si.nOpen, 4);
        // The lower bound of 4 also keeps both kinds non-empty for every set.
        EXPECT_LE (si.nOpen, 15);
        EXPECT_GE (si.nDamp, 4);
        EXPECT_LE (si.nDamp, 15);
    }
}

TEST (Table, KindsLevelsAndCountsOfEveryHit)
{
    // 24 + 24 + 10 + 10, the lengths of the KINDS strings.
    const int total = TABLE_SETS[0].n + TABLE_SETS[1].n + TABLE_SETS[2].n + TABLE_SETS[3].n;
    EXPECT_EQ (total, 68);
    for (int s = 0; s < NSETS; ++s)
    {
        SCOPED_TRACE (SET_NAMES[s]);
        // Stops this set on a count mismatch, since KINDS and DBS are then indexed by i past their
        // ends.
        ASSERT_EQ (TABLE_SETS[s].n, static_cast<int> (std::string (KINDS[s]).size()));
        int skLo = 1000, skHi = -1;
        for (int i = 0; i < TABLE_SETS[s].n; ++i)
        {
            SCOPED_TRACE (i);
            const Hit& h = hitOf (s, i);
            EXPECT_EQ (h.open, KINDS[s][i] == 'o');
            EXPECT_EQ (h.db, DBS[s][static_cast<size_t> (i)]);
            // Expected ring-mode counts: 29 for barrel hit 15, 32 for its other hits and for the
            // tiny set, and 64 for the frame and cymbal sets.
            const int nf = s == SET_BARREL ? (i == 15 ? 29 : 32) : (s == SET_TINY ? 32 : 64);
            EXPECT_EQ (h.nf, nf);
            // In the cymbal set the kind decides the strike modes: first-kind hits have 64, and
            // the others have none, with all four pointers null.
            if (s == SET_CYMBAL)
            {
                EXPECT_EQ (h.sk.n, h.open ? 64 : 0);
                if (! h.open)
                {
                    EXPECT_TRUE (h.sk.f == nullptr && h.sk.T == nullptr && h.sk.ar == nullptr && h.sk.ai == nullptr);
                }
            }
            skLo = std::min (skLo, h.sk.n);
            skHi = std::max (skHi, h.sk.n);
            // late noise on every second-kind hit of the barrel, tiny and cymbal sets
            EXPECT_EQ (h.hasLt, ! h.open && s != SET_FRAME);
            // A hit without late noise holds zeros in every late pair.
            if (! h.hasLt)
            {
                for (int b = 0; b < NB; ++b)
                    EXPECT_TRUE (h.lt[b][0] == 0.0 && h.lt[b][1] == 0.0);
            }
        }
        // The fewest and most strike modes found in each set. The cymbal's 0 and 64 come from its
        // two kinds.
        const int lo[NSETS] = { 14, 15, 14, 0 };
        const int hi[NSETS] = { 19, 19, 18, 64 };
        EXPECT_EQ (skLo, lo[s]);
        EXPECT_EQ (skHi, hi[s]);
    }
    EXPECT_EQ (hitOf (SET_BARREL, 0).sk.n, 16);
    EXPECT_EQ (hitOf (SET_BARREL, 11).sk.n, 16);
}

// The ranges of the measured arrays by set and kind, as printed: four
// significant digits (a figure with fewer digits is held exactly).
struct Cell
{
    int set;
    bool open;
    // Each pair holds the lowest and highest value after rounding to four digits; for amplitudes
    // only the largest magnitude is held.
    double ringF[2], ringT[2], ringA;
    double strikeF[2], strikeT[2], strikeA;   // strikeA 0: no strike modes
    double peak[2];
    double lateLevel[2], lateDecay[2];        // 0, 0: no late noise
};

// Eight cells, one for each set and kind. Each is run as its own case by INSTANTIATE_TEST_SUITE_P
// below.
const Cell CELLS[] = {
    { SET_BARREL, true, { 59.29, 1943 }, { 0.0499, 2.5 }, 0.1831, { 38.51, 1943 }, { 0.00501, 6.946 }, 2.266,
      { -68.67, -10.81 }, { 0, 0 }, { 0, 0 } },
    { SET_BARREL, false, { 61.14, 1624 }, { 0.0189, 0.6 }, 0.09626, { 33.96, 1222 }, { 0.00487, 3.121 }, 6.547,
      { -55.2, -15.76 }, { -88.93, -47.76 }, { 0.06, 0.1291 } },
    { SET_TINY, true, { 120.6, 4073 }, { 0.0318, 2.5 }, 0.06573, { 101.8, 1917 }, { 0.00325, 8.377 }, 4.55,
      { -54.03, -6.675 }, { 0, 0 }, { 0, 0 } },
    { SET_TINY, false, { 74.55, 3961 }, { 0.0168, 0.6 }, 0.04791, { 69.78, 1843 }, { 0.00352, 4.17 }, 1.053,
      { -62.73, -14.13 }, { -94.19, -55.43 }, { 0.1049, 1 } },
    { SET_FRAME, true, { 116.6, 2417 }, { 0.0542, 3 }, 0.3238, { 62.9, 1533 }, { 0.01072, 4.387 }, 0.6278,
      { -60.76, -27.22 }, { 0, 0 }, { 0, 0 } },
    { SET_FRAME, false, { 120.6, 2651 }, { 0.0938, 3 }, 0.1471, { 32.11, 1410 }, { 0.01165, 5.585 }, 0.5588,
      { -51.11, -6.682 }, { 0, 0 }, { 0, 0 } },
    { SET_CYMBAL, true, { 1671, 15940 }, { 0.0214, 9 }, 0.399, { 694.4, 13590 }, { 0.02007, 123.3 }, 0.3607,
      { -45.05, -16.27 }, { 0, 0 }, { 0, 0 } },
    { SET_CYMBAL, false, { 629.7, 15990 }, { 0.0201, 0.6 }, 0.01101, { 0, 0 }, { 0, 0 }, 0.0,
      { -51.07, -7.801 }, { -84.32, -56.23 }, { 0.1154, 0.5132 } },
};

// Lets GoogleTest print a cell by its set and kind instead of its raw bytes.
void PrintTo (const Cell& c, std::ostream* os)
{
    *os << SET_NAMES[c.set] << (c.open ? ", first kind" : ", second kind");
}

class RangeBySetAndKind : public ::testing::TestWithParam<Cell>
{
};

TEST_P (RangeBySetAndKind, EndsAreHeldAsPrinted)
{
    const Cell& c = GetParam();
    // Compares the rounded ends of one array kind and streams the unrounded value on failure.
    // ASSERT_FALSE inside the lambda returns only from the lambda, so later checks of the cell
    // still run.
    auto ends = [&c] (void (*take) (const Hit&, std::vector<double>&), const double want[2], const char* what)
    {
        SCOPED_TRACE (what);
        const Values v = collect (c.set, c.open, take);
        ASSERT_FALSE (v.v.empty());
        EXPECT_EQ (sig (v.lo(), 4), want[0]) << v.lo();
        EXPECT_EQ (sig (v.hi(), 4), want[1]) << v.hi();
    };
    ends (ringF, c.ringF, "ring f");
    ends (ringT, c.ringT, "ring T");
    EXPECT_EQ (sig (collect (c.set, c.open, ringA).hi(), 4), c.ringA);
    // A strikeA of 0 marks a cell without strike modes, and such a cell must then yield no strike
    // frequencies.
    if (c.strikeA > 0.0)
    {
        ends (strikeF, c.strikeF, "strike f");
        ends (strikeT, c.strikeT, "strike T");
        EXPECT_EQ (sig (collect (c.set, c.open, strikeA).hi(), 4), c.strikeA);
    }
    else
    {
        EXPECT_TRUE (collect (c.set, c.open, strikeF).v.empty());
    }
    ends (noisePeak, c.peak, "noise peak");
    // A positive top decay marks a cell with late noise; otherwise no band of that kind may pass
    // the late-level filter.
    if (c.lateDecay[1] > 0.0)
    {
        ends (lateLevel, c.lateLevel, "late level");
        ends (lateDecay, c.lateDecay, "late decay");
    }
    else
    {
        EXPECT_TRUE (collect (c.set, c.open, lateLevel).v.empty());
    }
}

INSTANTIATE_TEST_SUITE_P (Table, RangeBySetAndKind, ::testing::ValuesIn (CELLS),
                          [] (const ::testing::TestParamInfo<Cell>& p)
                          {
                              // Case names such as "barrelFirstKind", built from SET_NAMES.
                              return std::string (SET_NAMES[p.param.set]) + (p.param.open ? "FirstKind" : "SecondKind");
                          });

TEST (Table, WholeTableRanges)
{
    // These ends are compared at full precision, unlike the four-digit cells. For example, 59.289
    // here appears as 59.29 in the barrel first-kind cell. The magnitudes are compared with a
    // tolerance, since they are computed rather than read.
    const Values rf = collectAll (ringF), rT = collectAll (ringT), ra = collectAll (ringA);
    const Values sf = collectAll (strikeF), sT = collectAll (strikeT), sa = collectAll (strikeA);
    EXPECT_EQ (rf.lo(), 59.289);
    EXPECT_EQ (rf.hi(), 15988.892);
    EXPECT_EQ (rT.lo(), 0.0168);
    EXPECT_EQ (rT.hi(), 9.0);
    EXPECT_NEAR (ra.hi(), 0.4, 0.0015);
    EXPECT_EQ (sf.lo(), 32.111);
    EXPECT_EQ (sf.hi(), 13591.2);
    EXPECT_EQ (sT.lo(), 0.00325);
    EXPECT_EQ (sT.hi(), 123.31242);
    EXPECT_NEAR (sa.hi(), 6.55, 0.005);
    const Values pk = collectAll (noisePeak), lv = collectAll (lateLevel), ld = collectAll (lateDecay);
    EXPECT_EQ (pk.lo(), -68.67);
    EXPECT_EQ (pk.hi(), -6.675);
    EXPECT_EQ (lv.lo(), -94.19);
    EXPECT_EQ (lv.hi(), -47.76);
    EXPECT_EQ (ld.hi(), 1.0);

    // The noise envelopes: peak time and rise 0.25 to 3 ms each, the peak never
    // before the end of the rise and equal to it in 287 bands; fast decay 1 to 30 ms;
    // tail 45 to 8 dB below the peak. The late noise's decay: 0.05 to 1 s, 0.05 only
    // on the bands without late noise.
    std::vector<double> pt, rise, fd, tail, decay;
    // equal counts bands whose peak time equals the rise exactly, and none counts late pairs
    // marked -200.
    int equal = 0, bands = 0, none = 0;
    for (int s = 0; s < NSETS; ++s)
        for (int i = 0; i < TABLE_SETS[s].n; ++i)
        {
            const Hit& h = hitOf (s, i);
            for (int b = 0; b < NB; ++b)
            {
                ++bands;
                pt.push_back (h.nb[b][1]);
                rise.push_back (h.nb[b][2]);
                fd.push_back (h.nb[b][3]);
                tail.push_back (h.nb[b][4]);
                // Index 1 of a band is its peak time and index 2 its rise; the peak may never come
                // first.
                EXPECT_GE (h.nb[b][1], h.nb[b][2]) << SET_NAMES[s] << " " << i << " band " << b;
                equal += h.nb[b][1] == h.nb[b][2];
                if (h.hasLt)
                {
                    decay.push_back (h.lt[b][1]);
                    // A -200 level marks a band without late noise. It may occur only in bands 4
                    // and up of the barrel's second-kind hits, with decay 0.05; 16 such bands
                    // exist in all.
                    if (h.lt[b][0] == -200.0)
                    {
                        ++none;
                        EXPECT_TRUE (s == SET_BARREL && ! h.open && b >= 4 && h.lt[b][1] == 0.05)
                            << SET_NAMES[s] << " " << i << " band " << b;
                    }
                    else
                    {
                        EXPECT_GT (h.lt[b][0], -150.0);
                    }
                }
            }
        }
    // 68 hits with NB bands each; 408 means six bands a hit.
    EXPECT_EQ (bands, 408);
    EXPECT_EQ (equal, 287);
    EXPECT_EQ (none, 16);
    // Exact minimum and maximum of a whole list, labelled by what it holds.
    auto span = [] (const std::vector<double>& v, double lo, double hi, const char* what)
    {
        EXPECT_EQ (*std::min_element (v.begin(), v.end()), lo) << what;
        EXPECT_EQ (*std::max_element (v.begin(), v.end()), hi) << what;
    };
    span (pt, 0.00025, 0.003, "peak time");
    span (rise, 0.00025, 0.003, "rise");
    span (fd, 0.001, 0.03, "fast decay");
    span (tail, -45.0, -8.0, "tail");
    span (decay, 0.05, 1.0, "late decay");
}

TEST (Table, DrumsRingBelow4100HzAndTheCymbalsAbove629Hz)
{
    for (int s = 0; s < NSETS; ++s)
        for (int i = 0; i < TABLE_SETS[s].n; ++i)
        {
            const Hit& h = hitOf (s, i);
            // Every ring mode of every hit: cymbal modes lie above 629 Hz, and drum modes below
            // 4100 Hz.
            for (int k = 0; k < h.nf; ++k)
            {
                if (s == SET_CYMBAL)
                {
                    EXPECT_GT (h.f[k], 629.0);
                }
                else
                {
                    EXPECT_LT (h.f[k], 4100.0);
                }
                // the damped hits of the barrel, tiny and cymbal sets ring at most 0.6 s
                if (! h.open && hand[s])
                {
                    EXPECT_LE (h.T[k], 0.6);
                }
            }
        }
}

// Single values from barrel hits 0, 11 and 15 and cymbal hits 0 and 6, held to the digit.
TEST (Table, TellingRows)
{
    const Hit& b0 = hitOf (SET_BARREL, 0);
    EXPECT_TRUE (b0.open);
    EXPECT_EQ (b0.db, -20.75);
    EXPECT_EQ (b0.nf, 32);
    EXPECT_EQ (b0.f[0], 363.984);
    EXPECT_EQ (b0.T[0], 0.9188);
    EXPECT_EQ (b0.ar[0], 0.0259969);
    EXPECT_EQ (b0.ai[0], 0.0319607);
    EXPECT_EQ (b0.sk.n, 16);
    EXPECT_EQ (b0.sk.f[0], 188.144);
    EXPECT_EQ (b0.sk.T[0], 0.16505);
    EXPECT_EQ (b0.sk.ar[0], 0.183844);
    EXPECT_EQ (b0.sk.ai[0], 0.0122598);
    const double band0[5] = { -22.695, 0.00067, 0.00067, 0.001429, -20.274 };
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ (b0.nb[0][k], band0[k]);
    EXPECT_FALSE (b0.hasLt);

    const Hit& b11 = hitOf (SET_BARREL, 11);
    EXPECT_FALSE (b11.open);
    EXPECT_EQ (b11.db, -28.62);
    EXPECT_EQ (b11.nf, 32);
    EXPECT_EQ (b11.sk.n, 16);
    EXPECT_TRUE (b11.hasLt);
    // Bands 4 and 5 of barrel hit 11 carry the -200 marker with decay 0.05, two of the 16 bands
    // counted in WholeTableRanges.
    const double late11[NB][2] = { { -74.99, 0.1004 }, { -88.68, 0.101 }, { -83.87, 0.06 },
                                   { -88.93, 0.06 }, { -200, 0.05 }, { -200, 0.05 } };
    for (int b = 0; b < NB; ++b)
    {
        EXPECT_EQ (b11.lt[b][0], late11[b][0]);
        EXPECT_EQ (b11.lt[b][1], late11[b][1]);
    }

    const Hit& b15 = hitOf (SET_BARREL, 15);
    EXPECT_TRUE (b15.open);
    EXPECT_EQ (b15.db, -26.76);
    EXPECT_EQ (b15.nf, 29);
    EXPECT_EQ (*std::min_element (b15.f, b15.f + b15.nf), 59.289);
    // Hit 15's lowest ring frequency is also the whole table's lowest.
    EXPECT_EQ (collectAll (ringF).lo(), 59.289);

    const Hit& c0 = hitOf (SET_CYMBAL, 0);
    EXPECT_FALSE (c0.open);
    EXPECT_EQ (c0.db, -34.29);
    EXPECT_EQ (c0.nf, 64);
    EXPECT_EQ (c0.sk.n, 0);
    EXPECT_TRUE (c0.hasLt);
    for (int b = 0; b < NB; ++b)
        EXPECT_GT (c0.lt[b][0], -150.0);
    // The band-0 decay 0.5132 is the top of the cymbal second kind's late decay in CELLS, and
    // -84.32 at band 5 is its lowest late level.
    EXPECT_EQ (c0.lt[0][0], -74.0);
    EXPECT_EQ (c0.lt[0][1], 0.5132);
    EXPECT_EQ (c0.lt[5][0], -84.32);
    EXPECT_EQ (c0.lt[5][1], 0.1609);

    const Hit& c6 = hitOf (SET_CYMBAL, 6);
    EXPECT_TRUE (c6.open);
    EXPECT_EQ (c6.db, -28.3);
    EXPECT_EQ (c6.nf, 64);
    EXPECT_EQ (c6.f[0], 8284.462);
    EXPECT_EQ (c6.T[0], 0.1715);
    EXPECT_EQ (c6.ar[0], -0.0846523);
    EXPECT_EQ (c6.ai[0], 0.052094);
    EXPECT_EQ (c6.sk.n, 64);
    EXPECT_EQ (c6.sk.f[0], 8477.668);
    EXPECT_EQ (c6.sk.T[0], 0.2845);
    EXPECT_EQ (c6.sk.ar[0], -0.0644461);
    EXPECT_EQ (c6.sk.ai[0], 0.0442035);
    EXPECT_FALSE (c6.hasLt);
}

// Covers ring and strike modes only: each needs finite amplitude parts and a positive frequency
// and decay. The noise bands are checked elsewhere.
TEST (Table, EveryValueIsFiniteAndEveryDecayPositive)
{
    for (int s = 0; s < NSETS; ++s)
        for (int i = 0; i < TABLE_SETS[s].n; ++i)
        {
            const Hit& h = hitOf (s, i);
            for (int k = 0; k < h.nf; ++k)
                EXPECT_TRUE (std::isfinite (h.ar[k]) && std::isfinite (h.ai[k]) && h.f[k] > 0.0 && h.T[k] > 0.0);
            for (int k = 0; k < h.sk.n; ++k)
                EXPECT_TRUE (std::isfinite (h.sk.ar[k]) && std::isfinite (h.sk.ai[k]) && h.sk.f[k] > 0.0
                             && h.sk.T[k] > 0.0);
        }
}

TEST (Instruments, DrumsHandFlagsAndKeys)
{
    struct Row
    {
        const char* name;
        int set;
        double st, trim, pitch;
        bool metal;
        int lo, hi;
    };
    const Row rows[NDRUMS] = {
        { "Low drum", SET_FRAME, -7, -2, -26, false, 36, 40 },
        { "Frame drum", SET_FRAME, 0, 0, -19, false, 41, 47 },
        { "Middle drum", SET_BARREL, -6, -1.5, -6, false, 48, 52 },
        { "Barrel drum", SET_BARREL, 0, 0, 0, false, 53, 59 },
        { "Tiny drum", SET_TINY, 0, 0, 7.4, false, 60, 64 },
        { "Very small drum", SET_TINY, 5, -2, 12.4, false, 65, 71 },
        { "Finger cymbals", SET_CYMBAL, 0, 0, 24, true, 72, 76 },
    };
    for (int d = 0; d < NDRUMS; ++d)
    {
        SCOPED_TRACE (rows[d].name);
        // Drum d has oct equal to d + 1.
        EXPECT_EQ (DRUMS[d].oct, d + 1);
        EXPECT_STREQ (DRUMS[d].name, rows[d].name);
        EXPECT_EQ (DRUMS[d].set, rows[d].set);
        EXPECT_EQ (DRUMS[d].st, rows[d].st);
        EXPECT_EQ (DRUMS[d].trim, rows[d].trim);
        EXPECT_EQ (DRUMS[d].pitch, rows[d].pitch);
        EXPECT_EQ (DRUMS[d].metal, rows[d].metal);
        EXPECT_EQ (DRUM_LO[d], rows[d].lo);
        // A drum's top note is one below the next drum's lowest, and the last drum ends at
        // NOTE_HI. For example, the low drum spans 36 to 40 because the frame drum starts at 41.
        EXPECT_EQ (d + 1 < NDRUMS ? DRUM_LO[d + 1] - 1 : NOTE_HI, rows[d].hi);
    }
    // The hand flag is set for the barrel, tiny and cymbal sets and not the frame set. It selects
    // the sets whose second-kind hits must ring at most 0.6 s.
    EXPECT_TRUE (hand[SET_BARREL]);
    EXPECT_TRUE (hand[SET_TINY]);
    EXPECT_FALSE (hand[SET_FRAME]);
    EXPECT_TRUE (hand[SET_CYMBAL]);
    EXPECT_STREQ (SET_NAMES[0], "barrel");
    EXPECT_STREQ (SET_NAMES[1], "tiny");
    EXPECT_STREQ (SET_NAMES[2], "frame");
    EXPECT_STREQ (SET_NAMES[3], "cymbal");
    // Both constants are compared exactly.
    EXPECT_EQ (TS, 0.05);
    EXPECT_EQ (XF, 0.02);
}
