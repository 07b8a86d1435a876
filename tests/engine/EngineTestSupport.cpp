/*
 * Implements the engine tests' shared helpers: a global test environment that turns on
 * flush-to-zero for the whole run when RWK_FTZ is "1", a scoped MXCSR mode, and builders that turn
 * hand-made hits into rwk::Hit records for the engine to index. FakeHit gathers modes and band
 * settings through chained calls, and FakeSet copies each one into column arrays it owns when
 * installed, so the set must stay alive while the engine plays it. VoiceFields and EngineSnapshot
 * copy voice and engine state into plain fields. sameVoice and operator== compare those fields,
 * with doubles compared by their bits, and hashSamples folds rendered output into one hash.
 */
#include "EngineTestSupport.h"

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cstdlib>
#include <cstring>

namespace rwktest
{
namespace
{
// 0x8000 is the MXCSR flush-to-zero bit and 0x0040 the denormals-are-zero bit, so OR sets both and
// AND with the complement clears both.
constexpr unsigned FLUSH_BITS = 0x8040;   // flush-to-zero and denormals-are-zero

// With RWK_FTZ=1 the whole program runs the way the processor runs its blocks.
class FlushEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // MXCSR is per thread, so this covers tests on the main thread; a FloatMode inside a test
        // overrides it only for its own scope.
        if (flushRun())
            _mm_setcsr (_mm_getcsr() | FLUSH_BITS);
    }
};

// Registering from a namespace-scope initialiser runs before main, so the environment is in place
// before any test starts.
const auto* const flushEnvironment = ::testing::AddGlobalTestEnvironment (new FlushEnvironment);
} // namespace

bool flushRun()
{
    const char* s = std::getenv ("RWK_FTZ");
    // Only the exact string "1" enables flushing; "true", "01" or an empty value leave it off.
    return s != nullptr && std::strcmp (s, "1") == 0;
}

// Saves the whole register so the destructor restores every bit, including rounding and exception
// masks, not only the two flush bits.
FloatMode::FloatMode (bool flush) : previous (_mm_getcsr())
{
    // Clearing matters too: FloatMode(false) forces gradual underflow even when the global
    // environment turned flushing on.
    _mm_setcsr (flush ? (previous | FLUSH_BITS) : (previous & ~FLUSH_BITS));
}

FloatMode::~FloatMode()
{
    _mm_setcsr (previous);
}

uint32_t seedWithNextDraw (bool below)
{
    for (uint32_t s = 1;; ++s)
    {
        // Tries seeds 1, 2, 3… and maps each one's next xorshift output into [0,1) by dividing by
        // 2^32. Starting at 1 skips 0, which xorshift maps to 0 forever.
        const double u = xorshift (s) / 4294967296.0;
        if ((u < 0.5) == below)
            return s;
    }
}

FakeHit::FakeHit()
{
    // Per band, nb holds peak dB, peak time, rise, fast decay and tail dB in noiseBand's argument
    // order, and lt holds level dB and decay as in lateBand.
    for (int b = 0; b < rwk::NB; ++b)
    {
        // dbToLin(-1e6) is exactly 0: the band is off.
        nb[b][0] = -1e6;
        nb[b][1] = 0.001;
        nb[b][2] = 0.001;
        nb[b][3] = 0.01;
        nb[b][4] = -20.0;
        // A -200 dB late level keeps any band that lateBand never sets quiet, even after hasLt
        // turns on.
        lt[b][0] = -200.0;
        lt[b][1] = 0.05;
    }
}

FakeHit& FakeHit::ringMode (double f, double T, double ar, double ai)
{
    ring.push_back ({ f, T, ar, ai });
    return *this;
}

FakeHit& FakeHit::strikeMode (double f, double T, double ar, double ai)
{
    strike.push_back ({ f, T, ar, ai });
    return *this;
}

FakeHit& FakeHit::noiseBand (int b, double peakDb, double peakT, double rise, double fast, double tailDb)
{
    nb[b][0] = peakDb;
    nb[b][1] = peakT;
    nb[b][2] = rise;
    nb[b][3] = fast;
    nb[b][4] = tailDb;
    return *this;
}

FakeHit& FakeHit::lateBand (int b, double levelDb, double decay)
{
    // Setting any one band marks the whole hit as having late noise.
    hasLt = true;
    lt[b][0] = levelDb;
    lt[b][1] = decay;
    return *this;
}

FakeSet& FakeSet::add (const FakeHit& h)
{
    // Stores a heap copy, so later changes to the caller's FakeHit do not reach the set.
    specs.push_back (std::make_unique<FakeHit> (h));
    return *this;
}

void FakeSet::build()
{
    // Each build starts over, so pointers from an earlier build no longer belong to the current
    // records.
    arrays.clear();
    records.clear();
    // Each hit adds exactly eight column arrays: four ring and four strike.
    arrays.reserve (specs.size() * 8);
    for (const auto& s : specs)
    {
        // Copies one field of every mode into a new array and appends 0.0, so a hit with no modes
        // still gets a non-null pointer. For example, three ring modes give four-element arrays
        // with nf = 3.
        auto column = [this] (const std::vector<Mode>& m, double Mode::*field) -> const double*
        {
            std::vector<double> a;
            for (const auto& x : m)
                a.push_back (x.*field);
            a.push_back (0.0);   // never an empty array
            arrays.push_back (std::move (a));
            return arrays.back().data();
        };
        rwk::Hit h {};
        h.open = s->open;
        h.db = s->db;
        h.nf = static_cast<int32_t> (s->ring.size());
        h.f = column (s->ring, &Mode::f);
        h.T = column (s->ring, &Mode::T);
        h.ar = column (s->ring, &Mode::ar);
        h.ai = column (s->ring, &Mode::ai);
        h.sk.n = static_cast<int32_t> (s->strike.size());
        h.sk.f = column (s->strike, &Mode::f);
        h.sk.T = column (s->strike, &Mode::T);
        h.sk.ar = column (s->strike, &Mode::ar);
        h.sk.ai = column (s->strike, &Mode::ai);
        std::memcpy (h.nb, s->nb, sizeof (h.nb));
        h.hasLt = s->hasLt;
        std::memcpy (h.lt, s->lt, sizeof (h.lt));
        records.push_back (h);
    }
}

void FakeSet::install (RwkEngine& e, int si)
{
    build();
    // The index is built from records, which point into arrays; rebuilding or destroying this
    // FakeSet while the engine uses set si leaves those pointers dangling.
    e.replaceSet (si, rwk::indexSet (records.data(), static_cast<int32_t> (records.size())));
}

void installSmallSets (RwkEngine& e, FakeSet (&sets)[rwk::NSETS])
{
    for (int si = 0; si < rwk::NSETS; ++si)
    {
        // Two hits per set: o of the first kind at -10 dB, d of the second kind at -20 dB.
        FakeHit o, d;
        o.kind (true).level (-10.0);
        d.kind (false).level (-20.0);
        for (int i = 0; i < 5; ++i)
        {
            // For i = 2, o rings at 600 Hz with T = 0.8/3, so higher modes die sooner.
            o.ringMode (200.0 * (i + 1), 0.8 / (i + 1), 0.02, -0.01 * i);
            o.strikeMode (150.0 * (i + 1), 0.05, 0.1, 0.02);
            d.ringMode (230.0 * (i + 1), 0.2, 0.01, 0.005);
            d.strikeMode (170.0 * (i + 1), 0.03, 0.05, -0.02);
        }
        for (int b = 0; b < rwk::NB; ++b)
        {
            o.noiseBand (b, -30.0 - b, 0.001, 0.0005, 0.004, -20.0);
            d.noiseBand (b, -25.0 - b, 0.0008, 0.0008, 0.003, -15.0);
            d.lateBand (b, -60.0 - 2 * b, 0.1 + 0.02 * b);
        }
        // Assigning an empty set drops hits left by an earlier call before the two new ones are
        // added.
        sets[si] = FakeSet {};
        sets[si].add (o).add (d);
        sets[si].install (e, si);
    }
}

namespace
{
// A bank's oscillators: coefficients, squared radii, angles, radii and the two outputs.
void copyBank (const rwk::ModeBank& bank, double* c, double* r2, double* wB, double* rr, double* y1, double* y2)
{
    // Fills SLOTS entries of each output array, so the caller's arrays must hold at least that
    // many.
    for (int o = 0; o < rwk::ModeBank::SLOTS; ++o)
    {
        c[o] = bank.coefficientOf (o);
        r2[o] = bank.radiusSquaredOf (o);
        wB[o] = bank.angleOf (o);
        rr[o] = bank.radiusOf (o);
        y1[o] = bank.outputOf (o);
        y2[o] = bank.previousOf (o);
    }
}
} // namespace

VoiceFields::VoiceFields (const RwkEngine::Voice& v)
    : active (v.active()),
      age (v.age()),
      drum (v.drum()),
      H (v.hits()),
      n (v.timing().position()),
      mStart (v.timing().ringStart()),
      mXf (v.timing().crossFade()),
      g (v.glide().gain()),
      gT (v.glide().target()),
      gk (v.glide().factor()),
      peak (v.peak()),
      cf (v.tunedTo()),
      lOn (v.lateNoise().sounds())
{
    for (int j = 0; j < 2; ++j)
    {
        h[j] = v.hit (j);
        w[j] = v.weight (j);
    }
    copyBank (v.ringModes().modes(), c, r2, wB, rr, y1, y2);
    copyBank (v.strikeModes().modes(), ec, er2, ewB, err, ey1, ey2);
    for (int o = 0; o < MODES; ++o)
    {
        env[o] = v.ringModes().amplitudeOf (o);
        rb[o] = v.ringModes().fallOf (o);
        eOn[o] = v.strikeModes().isOn (o) ? 1 : 0;
    }
    const rwk::StrikeNoise& noise = v.strikeNoise();
    const rwk::LateNoise& late = v.lateNoise();
    // Four filter-state values per band.
    for (int z = 0; z < 4 * RwkEngine::NB; ++z)
    {
        nz[z] = noise.filterState (z);
        lz[z] = late.filterState (z);
    }
    for (int q = 0; q < BANDS; ++q)
    {
        ne[q] = noise.fastEnvelope (q);
        nTl[q] = noise.tailLevel (q);
        nTe[q] = noise.tailEnvelope (q);
        nPk[q] = noise.peakLevel (q);
        nT0[q] = noise.riseStart (q);
        nRise[q] = noise.riseLength (q);
        nD[q] = noise.fastDecay (q);
        lE[q] = late.level (q);
        lD[q] = late.decay (q);
    }
}

namespace
{
template <typename T, size_t N>
bool sameArray (const T (&a)[N], const T (&b)[N])
{
    // memcmp compares bytes, so 0.0 and -0.0 differ and identical NaNs match, unlike ==.
    return std::memcmp (a, b, sizeof (a)) == 0;
}

bool sameBits (double a, double b)
{
    return std::memcmp (&a, &b, sizeof (a)) == 0;
}
} // namespace

bool sameVoice (const VoiceFields& a, const VoiceFields& b)
{
    // H is compared as a pointer: both voices must refer to the same hit record object.
    return a.active == b.active && sameBits (a.age, b.age) && a.drum == b.drum && a.H == b.H
        && sameArray (a.h, b.h) && sameArray (a.w, b.w) && sameArray (a.c, b.c)
        && sameArray (a.r2, b.r2) && sameArray (a.wB, b.wB) && sameArray (a.rr, b.rr)
        && sameArray (a.y1, b.y1) && sameArray (a.y2, b.y2) && sameArray (a.env, b.env)
        && sameArray (a.rb, b.rb) && sameBits (a.n, b.n) && a.mStart == b.mStart
        && a.mXf == b.mXf && sameBits (a.g, b.g) && sameBits (a.gT, b.gT)
        && sameBits (a.gk, b.gk) && sameBits (a.peak, b.peak) && sameBits (a.cf, b.cf)
        && sameArray (a.ec, b.ec) && sameArray (a.er2, b.er2) && sameArray (a.ewB, b.ewB)
        && sameArray (a.err, b.err) && sameArray (a.ey1, b.ey1) && sameArray (a.ey2, b.ey2)
        && sameArray (a.eOn, b.eOn) && sameArray (a.nz, b.nz) && sameArray (a.ne, b.ne)
        && sameArray (a.nTl, b.nTl) && sameArray (a.nTe, b.nTe) && sameArray (a.nPk, b.nPk)
        && sameArray (a.nT0, b.nT0) && sameArray (a.nRise, b.nRise) && sameArray (a.nD, b.nD)
        && sameArray (a.lz, b.lz) && sameArray (a.lE, b.lE) && sameArray (a.lD, b.lD)
        && a.lOn == b.lOn;
}

bool isFresh (const RwkEngine::Voice& a)
{
    // A default VoiceFields holds the fresh values: inactive, drum 3, both hits -1 and unit gains.
    return sameVoice (VoiceFields (a), VoiceFields {});
}

EngineSnapshot::EngineSnapshot (const RwkEngine& e)
    : seed (e.generatorState()),
      status (e.status()),
      bendV (e.bend())
{
    for (int i = 0; i < RwkEngine::NV; ++i)
        voices.emplace_back (e.voice (i));
    for (int si = 0; si < rwk::NSETS; ++si)
        for (int which = 0; which < 2; ++which)
            last[si][which] = e.lastChoice (si, which);
}

bool EngineSnapshot::operator== (const EngineSnapshot& o) const
{
    for (int i = 0; i < RwkEngine::NV; ++i)
        if (! sameVoice (voices[i], o.voices[i]))
            return false;
    // Status is compared field by field, with load compared by its bits like the voices' doubles.
    return std::memcmp (last, o.last, sizeof (last)) == 0 && seed == o.seed && status.nAct == o.status.nAct
        && status.nOsc == o.status.nOsc && status.lastNote == o.status.lastNote
        && status.lastHit == o.status.lastHit && status.lastDrum == o.status.lastDrum
        && sameBits (status.load, o.status.load) && sameBits (bendV, o.bendV);
}

int activeVoices (const RwkEngine& e)
{
    int k = 0;
    for (int i = 0; i < RwkEngine::NV; ++i)
        k += e.voice (i).active() ? 1 : 0;
    return k;
}

void rememberChoice (RwkEngine& e, int si, int which, int32_t hit)
{
    // choose may draw from the generator; restoring the saved state lets a test set the last
    // choice without shifting later draws.
    const uint32_t state = e.generatorState();
    // A negative hit passes a count of 0, so the list given to choose is empty.
    e.choose (si, &hit, hit < 0 ? 0 : 1, 0.0, which);
    e.setGeneratorState (state);
}

uint64_t hashSamples (const float* x, int n, uint64_t h)
{
    for (int i = 0; i < n; ++i)
    {
        uint32_t bits;
        std::memcpy (&bits, &x[i], sizeof (bits));
        for (int k = 0; k < 4; ++k)
        {
            // FNV-1a on each float's four bytes, lowest first. Passing the returned h back in
            // chains several pieces into one stream.
            h ^= (bits >> (8 * k)) & 0xffu;
            h *= 1099511628211ull;
        }
    }
    return h;
}
} // namespace rwktest
