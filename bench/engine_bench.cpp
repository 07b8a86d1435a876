// Rendering cost of the sound engine at 48 kHz, in pieces of 128 and 512 samples.
//
// Each case repeats one fixed cycle of work (the engine is deterministic), so the
// number of sounding modes per cycle is counted once, outside the timing, and the
// counters report:
//   rtf       seconds of audio rendered per second of one core;
//   per_mode  time per sounding mode and sample (ring modes that still sound and
//             strike modes inside their window, summed over the voices), seconds;
//   modes     sounding modes per sample, on average over the cycle.
// Every block runs with flush-to-zero and denormals-are-zero set, as the processor
// runs it.

#include "engine/RwkEngine.h"

#include <benchmark/benchmark.h>
#include <immintrin.h>

#include <cstring>
#include <memory>
#include <vector>

namespace
{
constexpr double RATE = 48000.0;

class ScopedFlush
{
public:
    ScopedFlush() : previous (_mm_getcsr()) { _mm_setcsr (previous | 0x8040); }
    ~ScopedFlush() { _mm_setcsr (previous); }

private:
    unsigned previous;
};

// Modes that a call of n samples runs for each voice, as the renderer decides.
double modeSamples (const RwkEngine& e, int n)
{
    double total = 0.0;
    for (int i = 0; i < RwkEngine::NV; ++i)
    {
        const RwkEngine::Voice& v = e.voice (i);
        if (! v.active())
            continue;
        const rwk::VoiceTiming& t = v.timing();
        if (t.strikeModesSound())
        {
            const double left = t.ringStart() + t.crossFade() - t.position();
            total += v.strikeModes().modes().soundingCount() * (left < n ? left : n);
        }
        if (t.ringReached (n))
            total += v.ringModes().modes().soundingCount() * (n - t.ringOffset());
    }
    return total;
}

// A cycle of work: how it starts, and what happens before each piece.
struct Workload
{
    virtual ~Workload() = default;
    virtual void start (RwkEngine& e) = 0;
    virtual void beforePiece (RwkEngine&, long /*sample*/, int /*n*/) {}
    virtual long length() const = 0;   // samples per cycle
};

struct OneHit : Workload
{
    void start (RwkEngine& e) override
    {
        e.prepare (RATE);
        e.noteOn (53, 1.0);   // the Barrel drum, first kind
    }
    long length() const override { return static_cast<long> (RATE * 2.0); }
};

// Sixteen voices: all seven instruments, both kinds sounding (the wheel half way),
// no choke between them.
void sixteenVoices (RwkEngine& e)
{
    e.prepare (RATE);
    e.setParameter (rwk::P_MUTE, 0.5);
    e.setParameter (rwk::P_CHOKE, 0.0);
    e.setParameter (rwk::P_RING, 2.0);
    const int notes[16] = { 36, 41, 48, 53, 60, 65, 72, 38, 43, 50, 55, 62, 67, 74, 45, 57 };
    for (int note : notes)
        e.noteOn (note, 1.0);
}

// Every cycle starts from the sixteen voices, played for a lead-in first (the
// engine is deterministic: each cycle starts from the same voices).
struct Sixteen : Workload
{
    int piece = 0;
    int leadIn = 0;   // pieces played before the cycle
    long cycle = 0;

    void start (RwkEngine& e) override
    {
        sixteenVoices (e);
        std::vector<float> L (piece), R (piece);
        for (int k = 0; k < leadIn; ++k)
            e.process (L.data(), R.data(), piece);
    }
    long length() const override { return cycle; }
};

std::unique_ptr<Sixteen> ringing (int piece)
{
    auto w = std::make_unique<Sixteen>();
    w->piece = piece;
    w->leadIn = 4800 / piece + 1;            // past every strike window
    w->cycle = (24000 / piece) * piece;   // half a second of the rings
    return w;
}

std::unique_ptr<Sixteen> striking (int piece)
{
    auto w = std::make_unique<Sixteen>();
    w->piece = piece;
    w->cycle = (3360 / piece) * piece;   // inside every voice's strike window
    return w;
}

// About 20 hits a second over all seven instruments, white and black keys, with
// varying velocity, the wheel moving now and then.
struct Pattern : Workload
{
    void start (RwkEngine& e) override { e.prepare (RATE); }
    void beforePiece (RwkEngine& e, long sample, int n) override
    {
        const long step = 2400;   // one hit per 50 ms
        for (long t = (sample + step - 1) / step * step; t < sample + n; t += step)
        {
            const long k = t / step;
            const int drum = static_cast<int> ((k * 3) % 7);
            const bool black = k % 3 == 0;
            const int keys[2][7] = { { 36, 41, 48, 53, 60, 65, 72 }, { 37, 42, 49, 54, 61, 66, 73 } };
            e.noteOn (keys[black ? 1 : 0][drum] + (black ? 0 : static_cast<int> (k % 3) * 2),
                      0.3 + 0.7 * static_cast<double> ((k * 7) % 10) / 10.0);
            if (k % 16 == 0)
                e.setParameter (rwk::P_MUTE, static_cast<double> ((k / 16) % 3) * 0.4);
        }
    }
    long length() const override { return static_cast<long> (RATE * 10.0); }
};

// The second argument of every case: the width of the engine's inner loops.
rwk::KernelWidth widthArg (const benchmark::State& state)
{
    return static_cast<rwk::KernelWidth> (state.range (1));
}

void run (benchmark::State& state, Workload& w)
{
    const int piece = static_cast<int> (state.range (0));
    ScopedFlush flush;
    RwkEngine e;
    if (! rwk::processorRuns (widthArg (state)))
    {
        state.SkipWithError ("the processor does not run these kernels");
        return;
    }
    e.useKernels (widthArg (state));
    state.SetLabel (e.kernels().name);
    std::vector<float> L (piece), R (piece);

    // One cycle untimed, to count the modes it runs.
    double modesPerCycle = 0.0;
    w.start (e);
    for (long s = 0; s < w.length(); s += piece)
    {
        w.beforePiece (e, s, piece);
        modesPerCycle += modeSamples (e, piece);
        e.process (L.data(), R.data(), piece);
    }

    long cycles = 0, samples = 0, pos = w.length();
    for (auto _ : state)
    {
        if (pos >= w.length())
        {
            state.PauseTiming();
            w.start (e);
            pos = 0;
            ++cycles;
            state.ResumeTiming();
        }
        w.beforePiece (e, pos, piece);
        e.process (L.data(), R.data(), piece);
        benchmark::DoNotOptimize (L.data());
        pos += piece;
        samples += piece;
    }
    const double done = static_cast<double> (cycles - 1) + static_cast<double> (pos) / static_cast<double> (w.length());
    state.counters["rtf"] = benchmark::Counter (static_cast<double> (samples) / RATE, benchmark::Counter::kIsRate);
    state.counters["per_mode"] = benchmark::Counter (done * modesPerCycle,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["modes"] = modesPerCycle / static_cast<double> (w.length());
}

void BM_EngineOneHit (benchmark::State& state)
{
    OneHit w;
    run (state, w);
}

void BM_EngineSixteenRinging (benchmark::State& state)
{
    auto w = ringing (static_cast<int> (state.range (0)));
    run (state, *w);
}

void BM_EngineSixteenStriking (benchmark::State& state)
{
    auto w = striking (static_cast<int> (state.range (0)));
    run (state, *w);
}

void BM_EngineDensePattern (benchmark::State& state)
{
    Pattern w;
    run (state, w);
}
} // namespace

// ---------------------------------------------------------------------------
// The bound the ring's loops are measured against: the sixteen ringing voices'
// sounding ring modes run bare, four per AVX2 register, four registers in
// flight, each four samples' outputs transposed so that every sample's additions
// happen one mode at a time in mode order; no weights, no voices, no noise.
// per_mode is the time per mode and sample; exact is 1 when the result matches
// the scalar reading bit for bit.

struct BareModes
{
    std::vector<double> c, r2, y1, y2;
};

BareModes ringingModes()
{
    RwkEngine e;
    sixteenVoices (e);
    std::vector<float> L (512), R (512);
    for (int k = 0; k < 10; ++k)
        e.process (L.data(), R.data(), 512);
    BareModes m;
    for (int i = 0; i < RwkEngine::NV; ++i)
        for (int o = 0; o < 2 * RwkEngine::NM; ++o)
            if (e.voice (i).active() && e.voice (i).ringModes().amplitudeOf (o) != 0.0)
            {
                const rwk::ModeBank& ring = e.voice (i).ringModes().modes();
                m.c.push_back (ring.coefficientOf (o));
                m.r2.push_back (ring.radiusSquaredOf (o));
                m.y1.push_back (ring.outputOf (o));
                m.y2.push_back (ring.previousOf (o));
            }
    const size_t whole = m.c.size() / 16 * 16;
    for (auto* a : { &m.c, &m.r2, &m.y1, &m.y2 })
        a->resize (whole);
    return m;
}

__attribute__ ((target ("avx2"))) void bareRecursion (BareModes& m, double* out, int n)
{
    const int count = static_cast<int> (m.c.size());
    for (int k = 0; k < count; k += 16)
    {
        __m256d s1[4], s2[4], cc[4], rq[4];
        for (int g = 0; g < 4; ++g)
        {
            s1[g] = _mm256_loadu_pd (&m.y1[k + 4 * g]);
            s2[g] = _mm256_loadu_pd (&m.y2[k + 4 * g]);
            cc[g] = _mm256_loadu_pd (&m.c[k + 4 * g]);
            rq[g] = _mm256_loadu_pd (&m.r2[k + 4 * g]);
        }
        for (int i = 0; i + 4 <= n; i += 4)
        {
            __m256d acc = _mm256_loadu_pd (out + i);
            for (int g = 0; g < 4; ++g)
            {
                __m256d o[4];
                for (int t = 0; t < 4; ++t)
                {
                    o[t] = s1[g];
                    const __m256d y = _mm256_sub_pd (_mm256_mul_pd (cc[g], s1[g]), _mm256_mul_pd (rq[g], s2[g]));
                    s2[g] = s1[g];
                    s1[g] = y;
                }
                const __m256d t0 = _mm256_unpacklo_pd (o[0], o[1]);
                const __m256d t1 = _mm256_unpackhi_pd (o[0], o[1]);
                const __m256d t2 = _mm256_unpacklo_pd (o[2], o[3]);
                const __m256d t3 = _mm256_unpackhi_pd (o[2], o[3]);
                acc = _mm256_add_pd (acc, _mm256_permute2f128_pd (t0, t2, 0x20));
                acc = _mm256_add_pd (acc, _mm256_permute2f128_pd (t1, t3, 0x20));
                acc = _mm256_add_pd (acc, _mm256_permute2f128_pd (t0, t2, 0x31));
                acc = _mm256_add_pd (acc, _mm256_permute2f128_pd (t1, t3, 0x31));
            }
            _mm256_storeu_pd (out + i, acc);
        }
        for (int g = 0; g < 4; ++g)
        {
            _mm256_storeu_pd (&m.y1[k + 4 * g], s1[g]);
            _mm256_storeu_pd (&m.y2[k + 4 * g], s2[g]);
        }
    }
}

void scalarRecursion (BareModes& m, double* out, int n)
{
    for (size_t k = 0; k < m.c.size(); ++k)
        for (int i = 0; i < n; ++i)
        {
            out[i] += m.y1[k];
            const double y = m.c[k] * m.y1[k] - m.r2[k] * m.y2[k];
            m.y2[k] = m.y1[k];
            m.y1[k] = y;
        }
}

void BM_BareRecursionAvx2 (benchmark::State& state)
{
    const int n = static_cast<int> (state.range (0));
    if (! __builtin_cpu_supports ("avx2"))
    {
        state.SkipWithError ("the processor has no AVX2");
        return;
    }
    ScopedFlush flush;
    const BareModes start = ringingModes();
    BareModes a = start, b = start;
    std::vector<double> outA (n, 0.0), outB (n, 0.0);
    for (int k = 0; k < 20; ++k)
    {
        bareRecursion (a, outA.data(), n);
        scalarRecursion (b, outB.data(), n);
    }
    const bool exact = std::memcmp (outA.data(), outB.data(), sizeof (double) * n) == 0
                    && std::memcmp (a.y1.data(), b.y1.data(), sizeof (double) * a.y1.size()) == 0;

    BareModes m = start;
    std::vector<double> out (n, 0.0);
    long pieces = 0;
    for (auto _ : state)
    {
        std::fill (out.begin(), out.end(), 0.0);
        bareRecursion (m, out.data(), n);
        benchmark::DoNotOptimize (out.data());
        if (++pieces % 200 == 0)
        {
            state.PauseTiming();
            m = start;   // the modes decay; start again before they underflow
            state.ResumeTiming();
        }
    }
    state.counters["per_mode"] = benchmark::Counter (static_cast<double> (pieces) * n * static_cast<double> (m.c.size()),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["modes"] = static_cast<double> (m.c.size());
    state.counters["exact"] = exact ? 1.0 : 0.0;
}

// Pieces of 128 and 512 samples, each with the SSE2, AVX2 and AVX-512 loops.
#define ENGINE_CASE(fn)                                                                              \
    BENCHMARK (fn)                                                                                   \
        ->ArgsProduct ({ { 128, 512 },                                                               \
                         { static_cast<long> (rwk::KernelWidth::sse2),                               \
                           static_cast<long> (rwk::KernelWidth::avx2),                               \
                           static_cast<long> (rwk::KernelWidth::avx512) } })                         \
        ->Unit (benchmark::kMicrosecond)

ENGINE_CASE (BM_EngineOneHit);
ENGINE_CASE (BM_EngineSixteenRinging);
ENGINE_CASE (BM_EngineSixteenStriking);
ENGINE_CASE (BM_EngineDensePattern);
BENCHMARK (BM_BareRecursionAvx2)->Arg (128)->Arg (512)->Unit (benchmark::kMicrosecond);
