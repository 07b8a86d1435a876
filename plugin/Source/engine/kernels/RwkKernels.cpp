#include "RwkKernels.h"
#include "RwkKernelsJump.h"
#include "RwkKernelsLateSteps.h"

#include <cmath>

bool rwk::processorRuns (KernelWidth width)
{
    __builtin_cpu_init();   // may run before the program's constructors have
    switch (width)
    {
        case KernelWidth::sse2:
            return true;
        case KernelWidth::avx2:
            return __builtin_cpu_supports ("avx2");
        case KernelWidth::avx512:
            // Foundation, and the double-precision and 256-bit forms its kernels use.
            return __builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512dq")
                && __builtin_cpu_supports ("avx512vl");
        case KernelWidth::best:
            return true;
    }
    return false;
}

const rwk::Kernels& rwk::kernelsFor (KernelWidth width)
{
    if (width != KernelWidth::best && processorRuns (width))
    {
        if (width == KernelWidth::avx512)
            return kernels::avx512();
        if (width == KernelWidth::avx2)
            return kernels::avx2();
        return kernels::sse2();
    }
    // The widest the processor runs: with the noise groups in AVX-512's masked
    // four-lane registers it renders every case faster than AVX2 (ringing,
    // striking, the dense pattern and the whole block), and AVX2 beats SSE2.
    if (processorRuns (KernelWidth::avx512))
        return kernels::avx512();
    if (processorRuns (KernelWidth::avx2))
        return kernels::avx2();
    return kernels::sse2();
}

uint32_t rwk::skipDraws (uint32_t x, long count)
{
    return jumpAhead (x, count);
}

long rwk::lateNoiseDraws (const LateNoiseJob& job, int n)
{
    const int count = n - job.i0;
    if (count <= 0)
        return 0;
    // The levels are held while the ring fades in (t < mx) and decay after it.
    const double d = job.mx - job.t0;
    const int held = d <= 0.0 ? 0 : (d >= count ? count : static_cast<int> (d));
    const int decaying = count - held;

    long draws = 0;
    for (int b = 0; b < NB; ++b)
    {
        double a = job.lE[b], c = job.lE[NB + b];
        const double da = job.lD[b], dc = job.lD[NB + b];
        if (held > 0 && ! (bandLevel (a, c) < LATE_FLOOR))
            draws += held;
        if (decaying == 0)
            continue;
        // A level never grows as it decays, nor does the sum of two, so a band
        // that falls below the floor stays below it. Where the band lies at
        // twice the floor or more even at its last sample (the products of the
        // piece differ from the powers by a few roundings), it sounds throughout.
        // Bernoulli's (1 - x)^m >= 1 - m x answers the slow decays, which keep
        // a voice for seconds, without the powers.
        const double m = decaying - 1;
        if (a * (1.0 - m * (1.0 - da)) + c * (1.0 - m * (1.0 - dc)) >= 2.0 * LATE_FLOOR
            || a * std::pow (da, decaying - 1) + c * std::pow (dc, decaying - 1) >= 2.0 * LATE_FLOOR)
        {
            draws += decaying;
            continue;
        }
        for (int k = 0; k < decaying && ! (bandLevel (a, c) < LATE_FLOOR); ++k)
        {
            ++draws;
            a = a * da;
            c = c * dc;
        }
    }
    return draws;
}
