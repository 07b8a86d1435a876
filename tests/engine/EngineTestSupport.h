#pragma once

#include "engine/RwkEngine.h"

#include <cstdint>
#include <memory>
#include <vector>

// Shared helpers of the engine tests: floating-point modes, a hand-made set of
// hits that a test can install in place of a measured set, the generator's step,
// and small comparisons of voices.

namespace rwktest
{
// Sets flush-to-zero and denormals-are-zero (MXCSR bits 0x8040) for its lifetime,
// or clears them, and restores the previous mode on destruction.
class FloatMode
{
public:
    explicit FloatMode (bool flush);
    ~FloatMode();
    FloatMode (const FloatMode&) = delete;
    FloatMode& operator= (const FloatMode&) = delete;

private:
    unsigned previous;
};

// True when the whole test program runs with flush-to-zero (RWK_FTZ=1).
bool flushRun();

// One step of the engine's xorshift generator.
inline uint32_t xorshift (uint32_t x)
{
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

inline uint32_t xorshiftSteps (uint32_t x, long steps)
{
    for (long i = 0; i < steps; ++i)
        x = xorshift (x);
    return x;
}

// A seed whose next draw is below or from 0.5.
uint32_t seedWithNextDraw (bool below);

struct Mode
{
    double f, T, ar, ai;
};

// A hand-made hit: by default no modes, a silent strike noise (level far below
// anything that rounds to more than 0) and no late noise.
struct FakeHit
{
    bool open = true;
    double db = -20.0;
    std::vector<Mode> ring;
    std::vector<Mode> strike;
    double nb[rwk::NB][5];
    bool hasLt = false;
    double lt[rwk::NB][2];

    FakeHit();
    FakeHit& kind (bool first) { open = first; return *this; }
    FakeHit& level (double d) { db = d; return *this; }
    FakeHit& ringMode (double f, double T, double ar, double ai);
    FakeHit& strikeMode (double f, double T, double ar, double ai);
    FakeHit& noiseBand (int b, double peakDb, double peakT, double rise, double fast, double tailDb);
    FakeHit& lateBand (int b, double levelDb, double decay);
};

// A set of hand-made hits, laid out as the measured table's records.
class FakeSet
{
public:
    FakeSet& add (const FakeHit& h);
    // Replaces the engine's index of set si with this set's (lists and ranges built
    // as the engine builds them from the table). The set must outlive the engine's use.
    void install (RwkEngine& e, int si);
    const rwk::Hit* hits() const { return records.data(); }

private:
    void build();
    std::vector<std::unique_ptr<FakeHit>> specs;
    std::vector<std::vector<double>> arrays;
    std::vector<rwk::Hit> records;
};

// Every set replaced by a small hand-made one: one first-kind hit and one
// second-kind hit, each with a few ring and strike modes, strike noise in all
// bands and late noise on the second kind. Single-entry lists make the chosen
// hits certain, and the gains follow from the velocity alone.
void installSmallSets (RwkEngine& e, FakeSet (&sets)[rwk::NSETS]);

// A voice's every field under the names the design gives them, as plain arrays:
// what the tests compare, and what the literal renderer works on. Mode arrays
// hold hit j's mode i at j * 64 + i, band arrays hit j's band b at j * 6 + b.
struct VoiceFields
{
    static constexpr int MODES = 2 * RwkEngine::NM;
    static constexpr int BANDS = 2 * RwkEngine::NB;

    bool active = false;
    double age = 0.0;
    int32_t drum = 3;
    const rwk::Hit* H = nullptr;
    int32_t h[2] = { -1, -1 };
    double w[2] = { 0.0, 0.0 };
    double c[MODES] = {}, r2[MODES] = {}, wB[MODES] = {}, rr[MODES] = {};
    double y1[MODES] = {}, y2[MODES] = {}, env[MODES] = {}, rb[MODES] = {};
    double n = 0.0;
    int32_t mStart = 0, mXf = 1;
    double g = 1.0, gT = 1.0, gk = 0.0, peak = 0.0, cf = 1.0;
    double ec[MODES] = {}, er2[MODES] = {}, ewB[MODES] = {}, err[MODES] = {};
    double ey1[MODES] = {}, ey2[MODES] = {};
    unsigned char eOn[MODES] = {};
    double nz[4 * RwkEngine::NB] = {};
    double ne[BANDS] = {}, nTl[BANDS] = {}, nTe[BANDS] = {}, nPk[BANDS] = {};
    double nT0[BANDS] = {}, nRise[BANDS] = {}, nD[BANDS] = {};
    double lz[4 * RwkEngine::NB] = {};
    double lE[BANDS] = {}, lD[BANDS] = {};
    bool lOn = false;

    VoiceFields() = default;
    explicit VoiceFields (const RwkEngine::Voice& v);
};

// Every field of two voices compared; true when all are bit for bit equal.
bool sameVoice (const VoiceFields& a, const VoiceFields& b);

// A voice's fields compared with the fresh values.
bool isFresh (const RwkEngine::Voice& a);

// Everything noteOn and process may touch, for before/after comparisons.
struct EngineSnapshot
{
    std::vector<VoiceFields> voices;
    int32_t last[rwk::NSETS][2];
    uint32_t seed;
    RwkEngineStatus status;
    double bendV;

    explicit EngineSnapshot (const RwkEngine& e);
    bool operator== (const EngineSnapshot& o) const;
};

// How many of the engine's voices are active.
int activeVoices (const RwkEngine& e);

// Makes hit `hit` of set si the one chosen last for its kind (which), as a
// choice from a list of that one hit leaves it, and keeps the generator's state.
void rememberChoice (RwkEngine& e, int si, int which, int32_t hit);

// FNV-1a over the bits of float samples.
uint64_t hashSamples (const float* x, int n, uint64_t h = 1469598103934665603ull);

// Instruments whose size shift, trim and tuning leave pitch and level as recorded.
inline constexpr int NATURAL_DRUM[rwk::NSETS] = { 3, 4, 1, 6 };
// A white and a black key of each instrument.
inline constexpr int WHITE_KEY[rwk::NDRUMS] = { 36, 41, 48, 53, 60, 65, 72 };
inline constexpr int BLACK_KEY[rwk::NDRUMS] = { 37, 42, 49, 54, 61, 66, 73 };
} // namespace rwktest
