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

// Every field of two voices compared; true when all are bit for bit equal.
bool sameVoice (const RwkEngine::Voice& a, const RwkEngine::Voice& b);

// A voice's fields compared with the fresh values.
bool isFresh (const RwkEngine::Voice& a);

// Everything noteOn and process may touch, for before/after comparisons.
struct EngineSnapshot
{
    std::vector<RwkEngine::Voice> voices;
    int32_t last[rwk::NSETS][2];
    uint32_t seed;
    int32_t nAct, nOsc, lastNote, lastHit, lastDrum;
    double load, bendV;

    explicit EngineSnapshot (const RwkEngine& e);
    bool operator== (const EngineSnapshot& o) const;
};

// FNV-1a over the bits of float samples.
uint64_t hashSamples (const float* x, int n, uint64_t h = 1469598103934665603ull);

// Instruments whose size shift, trim and tuning leave pitch and level as recorded.
inline constexpr int NATURAL_DRUM[rwk::NSETS] = { 3, 4, 1, 6 };
// A white and a black key of each instrument.
inline constexpr int WHITE_KEY[rwk::NDRUMS] = { 36, 41, 48, 53, 60, 65, 72 };
inline constexpr int BLACK_KEY[rwk::NDRUMS] = { 37, 42, 49, 54, 61, 66, 73 };
} // namespace rwktest
