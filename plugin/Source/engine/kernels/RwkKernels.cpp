#include "RwkKernels.h"
#include "RwkKernelsScalar.h"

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

namespace
{

// The generator is linear over the bits: 2^k steps at once are the exclusive or
// of 2^k steps applied to each four-bit digit of the state on its own.
constexpr int POWERS = 16;

struct StepPowers
{
    uint32_t t[POWERS][8][16];
};

constexpr uint32_t apply (const uint32_t (&t)[8][16], uint32_t x)
{
    uint32_t r = 0;
    for (int p = 0; p < 8; ++p)
        r ^= t[p][(x >> (4 * p)) & 15u];
    return r;
}

constexpr StepPowers makeStepPowers()
{
    StepPowers s {};
    for (int p = 0; p < 8; ++p)
        for (uint32_t v = 0; v < 16; ++v)
            s.t[0][p][v] = step (v << (4 * p));
    for (int k = 1; k < POWERS; ++k)
        for (int p = 0; p < 8; ++p)
            for (uint32_t v = 0; v < 16; ++v)
                s.t[k][p][v] = apply (s.t[k - 1], apply (s.t[k - 1], v << (4 * p)));
    return s;
}

constexpr StepPowers STEP_POWERS = makeStepPowers();

constexpr uint32_t skip (uint32_t x, long count)
{
    constexpr long top = 1L << (POWERS - 1);
    for (; count >= top; count -= top)
        x = apply (STEP_POWERS.t[POWERS - 1], x);
    for (int k = 0; k < POWERS - 1; ++k)
        if ((count >> k) & 1)
            x = apply (STEP_POWERS.t[k], x);
    return x;
}

constexpr uint32_t steps (uint32_t x, long count)
{
    for (long i = 0; i < count; ++i)
        x = step (x);
    return x;
}

static_assert (skip (7u, 6) == steps (7u, 6) && skip (7u, 1000) == steps (7u, 1000)
               && skip (0x9e3779b9u, 32768 + 4097) == steps (0x9e3779b9u, 32768 + 4097));
} // namespace

uint32_t rwk::skipDraws (uint32_t x, long count)
{
    return skip (x, count);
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
        if (held > 0 && ! ((0.0 + a) + c < LATE_FLOOR))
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
        for (int k = 0; k < decaying && ! ((0.0 + a) + c < LATE_FLOOR); ++k)
        {
            ++draws;
            a = a * da;
            c = c * dc;
        }
    }
    return draws;
}
