// The late noise's inner loop on its own: voices whose rings sound steadily,
// each of their six bands above the floor (or, with "mixed", two bands silent in
// every third voice), side by side in a width's registers. per_band is the time
// per voice, band and sample.

#include "engine/RwkEngine.h"
#include "engine/kernels/RwkKernels.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
struct LateVoices
{
    std::vector<double> out, z, lE, lD;
    std::vector<rwk::LateNoiseJob> jobs;
};

LateVoices lateVoices (int count, int n, bool mixed)
{
    LateVoices v;
    v.out.assign (static_cast<size_t> (count) * n, 0.0);
    v.z.assign (static_cast<size_t> (count) * 4 * rwk::NB, 0.0);
    v.lE.assign (static_cast<size_t> (count) * 2 * rwk::NB, 0.0);
    v.lD.assign (static_cast<size_t> (count) * 2 * rwk::NB, 0.0);
    for (int i = 0; i < count; ++i)
        for (int b = 0; b < rwk::NB; ++b)
        {
            const bool silent = mixed && i % 3 == 0 && b >= 4;
            v.lE[i * 2 * rwk::NB + rwk::NB + b] = silent ? 0.0 : 0.01 / (1 + b);
            v.lD[i * 2 * rwk::NB + rwk::NB + b] = 0.99999;
        }
    for (int i = 0; i < count; ++i)
        v.jobs.push_back ({ v.out.data() + static_cast<size_t> (i) * n, nullptr, 0, 1000.0, 100.0,
                            0x9e3779b9u * static_cast<uint32_t> (i + 1), v.z.data() + i * 4 * rwk::NB,
                            v.lE.data() + i * 2 * rwk::NB, v.lD.data() + i * 2 * rwk::NB, 1.0, 1.0, 0.0 });
    return v;
}

void BM_LateNoise (benchmark::State& state)
{
    const int count = static_cast<int> (state.range (0));
    const auto width = static_cast<rwk::KernelWidth> (state.range (1));
    const bool mixed = state.range (2) != 0;
    constexpr int n = 512;
    if (! rwk::processorRuns (width))
    {
        state.SkipWithError ("the processor does not run these kernels");
        return;
    }
    RwkEngine e;
    e.prepare (48000.0);
    const rwk::Kernels& k = rwk::kernelsFor (width);
    state.SetLabel (k.name);
    const LateVoices start = lateVoices (count, n, mixed);
    LateVoices v = lateVoices (count, n, mixed);
    long pieces = 0;
    for (auto _ : state)
    {
        k.lateNoise (v.jobs.data(), count, n, e.bandFilters());
        benchmark::DoNotOptimize (v.out.data());
        if (++pieces % 100 == 0)
        {
            state.PauseTiming();
            v.lE = start.lE;   // the levels decay; start again before they reach the floor
            state.ResumeTiming();
        }
    }
    state.counters["per_band"] = benchmark::Counter (static_cast<double> (pieces) * n * count * rwk::NB,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK (BM_LateNoise)
    ->ArgsProduct ({ { 1, 2, 3, 8, 9, 11 },
                     { static_cast<long> (rwk::KernelWidth::sse2), static_cast<long> (rwk::KernelWidth::avx2),
                       static_cast<long> (rwk::KernelWidth::avx512) },
                     { 0, 1 } })
    ->Unit (benchmark::kMicrosecond);
