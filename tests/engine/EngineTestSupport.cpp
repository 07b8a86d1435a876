#include "EngineTestSupport.h"

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cstdlib>
#include <cstring>

namespace rwktest
{
namespace
{
constexpr unsigned FLUSH_BITS = 0x8040;   // flush-to-zero and denormals-are-zero

// With RWK_FTZ=1 the whole program runs the way the processor runs its blocks.
class FlushEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        if (flushRun())
            _mm_setcsr (_mm_getcsr() | FLUSH_BITS);
    }
};

const auto* const flushEnvironment = ::testing::AddGlobalTestEnvironment (new FlushEnvironment);
} // namespace

bool flushRun()
{
    const char* s = std::getenv ("RWK_FTZ");
    return s != nullptr && std::strcmp (s, "1") == 0;
}

FloatMode::FloatMode (bool flush) : previous (_mm_getcsr())
{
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
        const double u = xorshift (s) / 4294967296.0;
        if ((u < 0.5) == below)
            return s;
    }
}

FakeHit::FakeHit()
{
    for (int b = 0; b < rwk::NB; ++b)
    {
        // dbToLin(-1e6) is exactly 0: the band is off.
        nb[b][0] = -1e6;
        nb[b][1] = 0.001;
        nb[b][2] = 0.001;
        nb[b][3] = 0.01;
        nb[b][4] = -20.0;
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
    hasLt = true;
    lt[b][0] = levelDb;
    lt[b][1] = decay;
    return *this;
}

FakeSet& FakeSet::add (const FakeHit& h)
{
    specs.push_back (std::make_unique<FakeHit> (h));
    return *this;
}

void FakeSet::build()
{
    arrays.clear();
    records.clear();
    arrays.reserve (specs.size() * 8);
    for (const auto& s : specs)
    {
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
    rwk::SetInfo& S = e.sets[si];
    S.hits = records.data();
    S.n = static_cast<int32_t> (records.size());
    S.nOpen = 0;
    S.nDamp = 0;
    for (int i = 0; i < S.n; ++i)
    {
        if (records[i].open)
            S.open[S.nOpen++] = i;
        else
            S.damp[S.nDamp++] = i;
    }
    auto range = [&S] (const int32_t* list, int count, double r[2])
    {
        r[0] = 1e9;
        r[1] = -1e9;
        for (int k = 0; k < count; ++k)
        {
            const double db = S.hits[list[k]].db;
            if (db < r[0]) r[0] = db;
            if (db > r[1]) r[1] = db;
        }
    };
    range (S.open, S.nOpen, S.ro);
    range (S.damp, S.nDamp, S.rd);
}

namespace
{
template <typename T, size_t N>
bool sameArray (const T (&a)[N], const T (&b)[N])
{
    return std::memcmp (a, b, sizeof (a)) == 0;
}

bool sameBits (double a, double b)
{
    return std::memcmp (&a, &b, sizeof (a)) == 0;
}
} // namespace

bool sameVoice (const RwkEngine::Voice& a, const RwkEngine::Voice& b)
{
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
    const RwkEngine::Voice fresh {};
    return sameVoice (a, fresh);
}

EngineSnapshot::EngineSnapshot (const RwkEngine& e)
    : voices (e.v.get(), e.v.get() + RwkEngine::NV),
      seed (e.seed),
      nAct (e.nAct),
      nOsc (e.nOsc),
      lastNote (e.lastNote),
      lastHit (e.lastHit),
      lastDrum (e.lastDrum),
      load (e.load),
      bendV (e.bendV)
{
    std::memcpy (last, e.last, sizeof (last));
}

bool EngineSnapshot::operator== (const EngineSnapshot& o) const
{
    for (int i = 0; i < RwkEngine::NV; ++i)
        if (! sameVoice (voices[i], o.voices[i]))
            return false;
    return std::memcmp (last, o.last, sizeof (last)) == 0 && seed == o.seed && nAct == o.nAct
        && nOsc == o.nOsc && lastNote == o.lastNote && lastHit == o.lastHit
        && lastDrum == o.lastDrum && sameBits (load, o.load) && sameBits (bendV, o.bendV);
}

uint64_t hashSamples (const float* x, int n, uint64_t h)
{
    for (int i = 0; i < n; ++i)
    {
        uint32_t bits;
        std::memcpy (&bits, &x[i], sizeof (bits));
        for (int k = 0; k < 4; ++k)
        {
            h ^= (bits >> (8 * k)) & 0xffu;
            h *= 1099511628211ull;
        }
    }
    return h;
}
} // namespace rwktest
