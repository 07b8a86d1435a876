// The renderer against its literal reading, the golden rendering, and finite
// output over the parameters' ranges, with and without flush-to-zero.

#include "EngineTestSupport.h"
#include "ReferenceRender.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

using namespace rwktest;

namespace
{
// The parameters the engine reads (wet and size are stored but never read).
constexpr int ENGINE_PARAMS = rwk::P_VOL + 1;

struct Script
{
    explicit Script (uint32_t s) : rng (s) {}

    uint32_t next() { return static_cast<uint32_t> (rng()); }
    int below (int n) { return static_cast<int> (next() % static_cast<uint32_t> (n)); }
    double uniform (double a, double b) { return a + (b - a) * (next() / 4294967296.0); }

    int pieceLength()
    {
        const int kind = below (10);
        if (kind < 2)
            return 1 + below (16);
        if (kind < 7)
            return 17 + below (496);
        if (kind < 9)
            return 513 + below (3584);
        return 4096;
    }

    std::mt19937 rng;
};

std::string voiceDifference (const VoiceFields& a, const VoiceFields& b)
{
    auto same = [] (const void* x, const void* y, size_t n) { return std::memcmp (x, y, n) == 0; };
    if (a.active != b.active) return "active";
    if (! same (&a.g, &b.g, sizeof a.g)) return "g";
    if (! same (&a.gT, &b.gT, sizeof a.gT)) return "gT";
    if (! same (&a.gk, &b.gk, sizeof a.gk)) return "gk";
    if (! same (&a.n, &b.n, sizeof a.n)) return "n";
    if (! same (&a.cf, &b.cf, sizeof a.cf)) return "cf";
    if (! same (a.env, b.env, sizeof a.env)) return "env";
    if (! same (a.y1, b.y1, sizeof a.y1)) return "y1";
    if (! same (a.y2, b.y2, sizeof a.y2)) return "y2";
    if (! same (a.c, b.c, sizeof a.c)) return "c";
    if (! same (a.ec, b.ec, sizeof a.ec)) return "ec";
    if (! same (a.nz, b.nz, sizeof a.nz)) return "nz";
    if (! same (a.ne, b.ne, sizeof a.ne)) return "ne";
    if (! same (a.nTe, b.nTe, sizeof a.nTe)) return "nTe";
    if (! same (a.lz, b.lz, sizeof a.lz)) return "lz";
    if (! same (a.lE, b.lE, sizeof a.lE)) return "lE";
    if (a.lOn != b.lOn) return "lOn";
    // The strike oscillators' states are compared only while the strike window is
    // open: past it the engine stops running them, and nothing reads them again.
    // Slots of modes that are off keep what an earlier hit left there.
    if (a.n < a.mStart + a.mXf)
        for (int q = 0; q < 2 * RwkEngine::NK; ++q)
            if (a.eOn[q] != 0 && (! same (&a.ey1[q], &b.ey1[q], sizeof (double))
                                  || ! same (&a.ey2[q], &b.ey2[q], sizeof (double))))
                return "ey1/ey2";
    if (! same (a.eOn, b.eOn, sizeof a.eOn)) return "eOn";
    return {};
}

struct ExactCase
{
    bool flush;
    uint32_t script;
    bool fakeSets;   // hand-made sets with glides, late noise in many bands and high modes
    // Starts at 192 kHz with every tuning at its lowest: cross-fades longer than
    // the renderer keeps for sharing.
    bool longFades = false;
};

void installEdgeSets (RwkEngine& e, FakeSet (&sets)[rwk::NSETS])
{
    for (int si = 0; si < rwk::NSETS; ++si)
    {
        sets[si] = FakeSet {};
        for (int h = 0; h < 3; ++h)
        {
            FakeHit o, d;
            o.kind (true).level (-8.0 - 3.0 * h);
            d.kind (false).level (-12.0 - 4.0 * h);
            for (int i = 0; i < 64; ++i)
            {
                const double f = 60.0 * (i + 1) * (1.0 + 0.1 * h) + 37.0 * si;
                o.ringMode (f, 0.02 + 2.0 / (1 + i), 0.02 / (1 + i), -0.01 / (2 + i));
                d.ringMode (f * 1.07, 0.01 + 0.3 / (1 + i), 0.015 / (1 + i), 0.004);
                o.strikeMode (f * 0.9, 0.002 + 0.5 / (1 + i), 0.1 / (1 + i), 0.05 / (1 + i));
                if (i < 20)
                    d.strikeMode (f * 1.3, 0.003 + 0.1 / (1 + i), -0.08 / (1 + i), 0.02);
            }
            for (int b = 0; b < rwk::NB; ++b)
            {
                o.noiseBand (b, -20.0 - 3 * b, 0.0003 + 0.0004 * b, 0.0003, 0.002 + 0.004 * b, -25.0);
                d.noiseBand (b, -15.0 - 2 * b, 0.002, 0.0015, 0.01, -10.0);
                d.lateBand (b, b == 4 ? -200.0 : -50.0 - 8 * b - 20 * h, 0.05 + 0.2 * b);
            }
            sets[si].add (o).add (d);
        }
        sets[si].install (e, si);
    }
}

const rwk::KernelWidth WIDTHS[] = { rwk::KernelWidth::sse2, rwk::KernelWidth::avx2,
                                     rwk::KernelWidth::avx512 };

// Renders one piece with the engine and, from the state the engine had before
// it, with the literal renderer, and compares everything the piece leaves: both
// outputs, the last voice's own samples in double precision, the generator and
// every voice. What the engine keeps from piece to piece of its own (powers,
// curves) shows in the pieces after.
void renderBoth (RwkEngine& e, int n, int call)
{
    auto literal = std::make_unique<LiteralEngine> (e);
    std::vector<float> L1 (n), R1 (n), L2 (n), R2 (n);
    e.process (L1.data(), R1.data(), n);
    referenceProcess (*literal, L2.data(), R2.data(), n);
    ASSERT_EQ (std::memcmp (L1.data(), L2.data(), sizeof (float) * n), 0) << "left differs in call " << call;
    ASSERT_EQ (std::memcmp (R1.data(), R2.data(), sizeof (float) * n), 0) << "right differs in call " << call;
    if (e.status().nAct > 0)
    {
        ASSERT_EQ (std::memcmp (e.scratch(), literal->buf, sizeof (double) * n), 0)
            << "last voice's samples differ in call " << call;
    }
    ASSERT_EQ (e.generatorState(), literal->seed) << "call " << call;
    ASSERT_EQ (e.status().nAct, literal->nAct);
    ASSERT_EQ (e.status().nOsc, literal->nOsc);
    for (int i = 0; i < RwkEngine::NV; ++i)
    {
        const std::string d = voiceDifference (VoiceFields (e.voice (i)), literal->v[i]);
        ASSERT_TRUE (d.empty()) << "voice " << i << " field " << d << " call " << call;
    }
}

std::string widthName (rwk::KernelWidth w)
{
    return w == rwk::KernelWidth::sse2 ? "sse2" : w == rwk::KernelWidth::avx2 ? "avx2" : "avx512";
}

// Selects a width's kernels, or skips the test where the processor lacks them.
#define USE_WIDTH(engine, width)                                                            \
    if (! rwk::processorRuns (width))                                                       \
        GTEST_SKIP() << "the processor does not run these kernels";                        \
    (engine).useKernels (width);                                                            \
    ASSERT_EQ ((engine).kernels().width, width)

class EngineExactness : public ::testing::TestWithParam<std::tuple<ExactCase, rwk::KernelWidth>>
{
};

TEST_P (EngineExactness, MatchesTheLiteralRenderer)
{
    const ExactCase& c = std::get<0> (GetParam());
    FloatMode mode (c.flush);
    RwkEngine e;
    const rwk::KernelWidth width = std::get<1> (GetParam());
    USE_WIDTH (e, width);
    FakeSet sets[rwk::NSETS];
    if (c.fakeSets)
        installEdgeSets (e, sets);

    if (c.longFades)
    {
        e.prepare (192000.0);
        e.setParameter (rwk::P_TUNE, rwk::PARAM_SPECS[rwk::P_TUNE].min);
        for (int d = 0; d < rwk::NDRUMS; ++d)
            e.setParameter (rwk::P_DTUNE0 + d, rwk::PARAM_SPECS[rwk::P_DTUNE0 + d].min);
    }

    Script s (c.script);
    long rendered = 0;
    int notes = 0, calls = 0;
    long voiceCalls = 0, modeCalls = 0;
    const long total = 48000L * 12;
    while (rendered < total)
    {
        const int what = s.below (100);
        if (what < 30)
        {
            const int note = 34 + s.below (45);
            const double vel = s.uniform (-0.1, 1.1);
            e.noteOn (note, vel);
            ++notes;
        }
        else if (what < 40)
        {
            const int k = s.below (ENGINE_PARAMS);
            const auto& range = rwk::PARAM_SPECS[k];
            const int edge = s.below (6);
            const double x = edge == 0 ? range.min : edge == 1 ? range.max : s.uniform (range.min, range.max);
            e.setParameter (k, x);
        }
        else if (what < 45)
        {
            e.setBend (s.below (4) == 0 ? 0.0 : s.uniform (-1.0, 1.0));
        }
        else if (what < 46)
        {
            e.stopAll();
        }
        else if (what < 47)
        {
            // 192 kHz with the lowest tunings gives cross-fades longer than the
            // renderer keeps for sharing.
            const double rates[] = { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 };
            const double rate = rates[s.below (5)];
            e.prepare (rate);
        }
        else
        {
            const int n = s.pieceLength();
            ++calls;
            renderBoth (e, n, calls);
            if (HasFatalFailure())
                return;
            rendered += n;
            voiceCalls += e.status().nAct;
            modeCalls += e.status().nOsc;
        }
    }
    EXPECT_GT (notes, 100);
    // The comparison covered many sounding voices and ring modes.
    EXPECT_GT (voiceCalls, 2000);
    EXPECT_GT (modeCalls, 20000);
    std::printf ("%d notes, %d calls, %ld voice renders, %ld ring-mode renders\n", notes, calls,
                 voiceCalls, modeCalls);
}

std::string exactCaseName (const ::testing::TestParamInfo<EngineExactness::ParamType>& i)
{
    const ExactCase& c = std::get<0> (i.param);
    return widthName (std::get<1> (i.param)) + "_script" + std::to_string (c.script)
         + (c.flush ? "_flush" : "_gradual") + (c.fakeSets ? "_edgeSets" : "")
         + (c.longFades ? "_longFades" : "");
}

INSTANTIATE_TEST_SUITE_P (Sequences, EngineExactness,
                          ::testing::Combine (::testing::Values (ExactCase { false, 1, false },
                                                                 ExactCase { true, 1, false },
                                                                 ExactCase { false, 2, false },
                                                                 ExactCase { true, 3, false },
                                                                 ExactCase { false, 4, true },
                                                                 ExactCase { true, 4, true },
                                                                 ExactCase { true, 5, true },
                                                                 ExactCase { false, 6, false, true }),
                                              ::testing::ValuesIn (WIDTHS)),
                          exactCaseName);

// Pieces of one length, as a host plays: the renderer keeps per-piece values
// from one piece to the next, and a voice taken by a new note (after its hit
// ended, or stolen) must not inherit them. The instruments at their natural
// pitch start their rings on a piece boundary, where a piece repeats the length
// of the one before.
class EngineSteadyPieces : public ::testing::TestWithParam<std::tuple<int, rwk::KernelWidth>>
{
};

TEST_P (EngineSteadyPieces, MatchesTheLiteralRenderer)
{
    const int piece = std::get<0> (GetParam());
    const rwk::KernelWidth width = std::get<1> (GetParam());
    FloatMode mode (true);
    RwkEngine e;
    USE_WIDTH (e, width);
    ASSERT_EQ (2400 % piece, 0);

    Script s (static_cast<uint32_t> (piece));
    int calls = 0, reused = 0;
    for (int k = 0; k < 60; ++k)
    {
        // Now and then a burst that takes all sixteen voices and steals one.
        const int notes = k % 10 == 9 ? 17 : 1;
        for (int j = 0; j < notes; ++j)
        {
            const int drum = NATURAL_DRUM[s.below (rwk::NSETS)];
            const int note = s.below (3) == 0 ? BLACK_KEY[drum] : WHITE_KEY[drum];
            const double vel = s.uniform (0.2, 1.0);
            double before[RwkEngine::NV];
            for (int i = 0; i < RwkEngine::NV; ++i)
                before[i] = e.voice (i).timing().position();
            e.noteOn (note, vel);
            for (int i = 0; i < RwkEngine::NV; ++i)
                reused += e.voice (i).timing().position() == 0.0 && before[i] > 0.0 ? 1 : 0;
        }
        const int pieces = k % 4 == 0 ? 48000 * 3 / piece : 1 + s.below (48000 / piece);
        for (int i = 0; i < pieces; ++i)
        {
            renderBoth (e, piece, ++calls);
            if (HasFatalFailure())
                return;
        }
    }
    EXPECT_GT (reused, 10);
}

INSTANTIATE_TEST_SUITE_P (Lengths, EngineSteadyPieces,
                          ::testing::Combine (::testing::Values (32, 96, 480), ::testing::ValuesIn (WIDTHS)),
                          [] (const ::testing::TestParamInfo<EngineSteadyPieces::ParamType>& i) {
                              return widthName (std::get<1> (i.param)) + "_" + std::to_string (std::get<0> (i.param));
                          });

// ---------------------------------------------------------------------------
// Finite output everywhere in the parameters' ranges.

class EngineFinite : public ::testing::TestWithParam<bool>
{
};

void playHard (RwkEngine& e, Script& s, double seconds, std::vector<float>& L, std::vector<float>& R)
{
    long done = 0;
    const long total = static_cast<long> (seconds * e.sampleRate());
    int k = 0;
    while (done < total)
    {
        const int note = 36 + (k * 7) % 41;
        e.noteOn (note, (k % 5) / 4.0);
        e.noteOn (note + 1 <= 76 ? note + 1 : 36, 1.0);
        if (k % 3 == 0)
            e.setBend ((k % 2 == 0) ? 1.0 : -1.0);
        ++k;
        const int n = s.pieceLength();
        e.process (L.data(), R.data(), n);
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE (std::isfinite (L[i]) && std::isfinite (R[i])) << "sample " << done + i;
        done += n;
    }
}

TEST_P (EngineFinite, EachParameterAtItsEnds)
{
    FloatMode mode (GetParam());
    std::vector<float> L (4096), R (4096);
    Script s (11);
    for (int k = 0; k < ENGINE_PARAMS; ++k)
    {
        for (double x : { rwk::PARAM_SPECS[k].min, rwk::PARAM_SPECS[k].max })
        {
            RwkEngine e;
            e.setParameter (k, x);
            SCOPED_TRACE (std::string (rwk::PARAM_SPECS[k].id) + " = " + std::to_string (x));
            playHard (e, s, 0.6, L, R);
        }
    }
}

TEST_P (EngineFinite, RandomCornersAndRates)
{
    FloatMode mode (GetParam());
    std::vector<float> L (4096), R (4096);
    Script s (12);
    const double rates[] = { 8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 };
    for (int combo = 0; combo < 24; ++combo)
    {
        RwkEngine e;
        e.prepare (rates[combo % 6]);
        for (int k = 0; k < ENGINE_PARAMS; ++k)
        {
            const auto& range = rwk::PARAM_SPECS[k];
            const int pick = s.below (3);
            e.setParameter (k, pick == 0 ? range.min : pick == 1 ? range.max : s.uniform (range.min, range.max));
        }
        SCOPED_TRACE ("combination " + std::to_string (combo));
        playHard (e, s, 1.0, L, R);
    }
}

INSTANTIATE_TEST_SUITE_P (Modes, EngineFinite, ::testing::Values (false, true),
                          [] (const ::testing::TestParamInfo<bool>& i) { return i.param ? "flush" : "gradual"; });

// ---------------------------------------------------------------------------
// The golden rendering: a fixed sequence whose sound must not change unnoticed.
//
// Regenerate after an intended change of sound with
//   RWK_WRITE_GOLDEN=1 build-engine/tests/engine/rwk_engine_tests --gtest_filter='EngineGolden.*'
// which rewrites tests/engine/golden_render.txt.

struct GoldenEvent
{
    int at;        // sample position
    char what;     // 'n' note, 'p' parameter, 'b' bend
    int a;
    double x;
};

// All seven instruments, both kinds (white keys with the wheel at 0 and 0.6, black
// keys), pitch bends, repeated notes that choke, a burst that steals voices, and
// parameter moves between notes.
const GoldenEvent GOLDEN[] = {
    { 0, 'n', 36, 0.9 },       { 0, 'n', 53, 0.7 },      { 2000, 'n', 37, 0.8 },
    { 4100, 'n', 42, 1.0 },    { 6000, 'n', 48, 0.5 },   { 9000, 'n', 54, 0.6 },
    { 9000, 'p', rwk::P_MUTE, 0.6 },                      { 12000, 'n', 60, 0.9 },
    { 14000, 'n', 61, 0.4 },   { 16000, 'n', 65, 0.75 }, { 18000, 'n', 66, 1.0 },
    { 20000, 'n', 72, 0.8 },   { 22000, 'n', 73, 0.9 },  { 22500, 'b', 0, 0.5 },
    { 24000, 'n', 74, 0.6 },   { 26000, 'b', 0, -1.0 },  { 26000, 'p', rwk::P_BEND_RANGE, 7.0 },
    { 28000, 'n', 53, 0.3 },   { 28100, 'n', 53, 0.3 },  { 28200, 'n', 55, 1.0 },
    { 30000, 'b', 0, 0.0 },    { 30000, 'p', rwk::P_MUTE, 0.0 },
    { 32000, 'p', rwk::P_TUNE, 3.5 },                     { 32000, 'p', rwk::P_DTUNE0 + 4, -5.0 },
    { 32000, 'p', rwk::P_RING, 1.7 },                     { 32000, 'p', rwk::P_VARY, 0.1 },
    { 33000, 'n', 38, 1.0 },   { 33100, 'n', 43, 1.0 },  { 33200, 'n', 50, 1.0 },
    { 33300, 'n', 57, 1.0 },   { 33400, 'n', 62, 1.0 },  { 33500, 'n', 69, 1.0 },
    { 33600, 'n', 76, 1.0 },   { 33700, 'n', 39, 0.9 },  { 33800, 'n', 44, 0.9 },
    { 33900, 'n', 51, 0.9 },   { 34000, 'n', 58, 0.9 },  { 34100, 'n', 63, 0.9 },
    { 34200, 'n', 70, 0.9 },   { 34300, 'n', 75, 0.9 },  { 34400, 'n', 40, 0.8 },
    { 34500, 'n', 46, 0.8 },   { 34600, 'n', 52, 0.8 },  { 34700, 'n', 59, 0.8 },
    { 34800, 'n', 64, 0.8 },   { 34900, 'n', 71, 0.8 },  { 35000, 'n', 72, 0.8 },
    { 40000, 'p', rwk::P_PAN, -0.4 },                     { 40000, 'p', rwk::P_STRIKE, 1.6 },
    { 40000, 'p', rwk::P_CHOKE, 0.3 },                    { 41000, 'n', 41, 0.65 },
    { 41000, 'n', 47, 0.65 },  { 44000, 'b', 0, 0.25 },  { 50000, 'n', 56, 0.2 },
    { 60000, 'n', 73, 1.0 },   { 60500, 'n', 72, 1.0 },  { 70000, 'p', rwk::P_VOL, 0.9 },
    { 80000, 'n', 36, 1.0 },
};
constexpr int GOLDEN_LENGTH = 48000 * 4;

struct GoldenResult
{
    uint64_t left, right;
    uint32_t seed;
    int stolen;   // notes that found all sixteen voices busy
};

GoldenResult renderGolden (rwk::KernelWidth width = rwk::KernelWidth::best)
{
    RwkEngine e;
    e.useKernels (width);
    std::vector<float> L (4096), R (4096);
    uint64_t hl = 1469598103934665603ull, hr = hl;
    const int sizes[] = { 64, 128, 37, 512, 4096, 1, 300, 256, 1000 };
    size_t next = 0;
    int pos = 0, piece = 0, stolen = 0;
    const size_t count = sizeof (GOLDEN) / sizeof (GOLDEN[0]);
    while (pos < GOLDEN_LENGTH)
    {
        while (next < count && GOLDEN[next].at <= pos)
        {
            const GoldenEvent& ev = GOLDEN[next++];
            if (ev.what == 'n')
            {
                stolen += activeVoices (e) == RwkEngine::NV ? 1 : 0;
                e.noteOn (ev.a, ev.x);
            }
            else if (ev.what == 'p')
                e.setParameter (ev.a, ev.x);
            else
                e.setBend (ev.x);
        }
        int n = sizes[piece++ % 9];
        if (next < count)
            n = std::min (n, GOLDEN[next].at - pos);
        n = std::min (n, GOLDEN_LENGTH - pos);
        e.process (L.data(), R.data(), n);
        hl = hashSamples (L.data(), n, hl);
        hr = hashSamples (R.data(), n, hr);
        pos += n;
    }
    return { hl, hr, e.generatorState(), stolen };
}

const std::string GOLDEN_FILE = std::string (RWK_ENGINE_TEST_DIR) + "/golden_render.txt";
} // namespace

TEST (EngineGolden, FixedSequenceRendersAsRecorded)
{
    FloatMode mode (true);   // as the processor runs its blocks
    const GoldenResult r = renderGolden();
    EXPECT_GT (r.stolen, 0);
    char line[128];
    std::snprintf (line, sizeof line, "%016" PRIx64 " %016" PRIx64 " %08" PRIx32, r.left, r.right, r.seed);

    const char* write = std::getenv ("RWK_WRITE_GOLDEN");
    if (write != nullptr && std::strcmp (write, "1") == 0)
    {
        std::ofstream out (GOLDEN_FILE);
        out << "# FNV-1a of the left and right samples, and the generator's state after\n"
               "# the fixed sequence in ExactnessTest.cpp. Regenerate with\n"
               "#   RWK_WRITE_GOLDEN=1 build-engine/tests/engine/rwk_engine_tests "
               "--gtest_filter='EngineGolden.*'\n"
            << line << "\n";
        GTEST_SKIP() << "wrote " << GOLDEN_FILE << ": " << line;
    }

    std::ifstream in (GOLDEN_FILE);
    ASSERT_TRUE (in.good()) << "missing " << GOLDEN_FILE;
    std::string expected, l;
    while (std::getline (in, l))
        if (! l.empty() && l[0] != '#')
            expected = l;
    EXPECT_EQ (std::string (line), expected);

    // Flush-to-zero only changes values that have underflowed; the same sequence
    // without it must give the same samples.
    FloatMode gradual (false);
    const GoldenResult g = renderGolden();
    EXPECT_EQ (g.left, r.left);
    EXPECT_EQ (g.right, r.right);
    EXPECT_EQ (g.seed, r.seed);
}

// Every width of the inner loops renders the recorded sound, flushed or not.
TEST (EngineGolden, EveryKernelWidthRendersTheSame)
{
    const GoldenResult best = [] {
        FloatMode mode (true);
        return renderGolden();
    }();
    int compared = 0;
    for (rwk::KernelWidth w : WIDTHS)
    {
        if (! rwk::processorRuns (w))
            continue;
        for (bool flush : { true, false })
        {
            FloatMode mode (flush);
            const GoldenResult r = renderGolden (w);
            SCOPED_TRACE (widthName (w) + (flush ? " flushed" : " gradual"));
            EXPECT_EQ (r.left, best.left);
            EXPECT_EQ (r.right, best.right);
            EXPECT_EQ (r.seed, best.seed);
        }
        ++compared;
    }
    EXPECT_GE (compared, 1);
}

// Asking for a width gives its kernels where the processor runs them, and the
// widest it runs otherwise; a preparation keeps the width asked for.
TEST (EngineKernels, TheWidthAskedForIsTheOneThatRuns)
{
    const rwk::KernelWidth widest = rwk::kernelsFor (rwk::KernelWidth::best).width;
    EXPECT_TRUE (rwk::processorRuns (widest));
    RwkEngine e;
    EXPECT_EQ (e.kernels().width, widest);
    for (rwk::KernelWidth w : WIDTHS)
    {
        e.useKernels (w);
        e.prepare (44100.0);
        SCOPED_TRACE (widthName (w));
        EXPECT_EQ (e.kernels().width, rwk::processorRuns (w) ? w : widest);
        EXPECT_EQ (std::string (e.kernels().name), rwk::processorRuns (w) ? widthName (w) : widthName (widest));
    }
    e.useKernels (rwk::KernelWidth::best);
    EXPECT_EQ (e.kernels().width, widest);
}
