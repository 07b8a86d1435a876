#include "RwkKernels.h"

bool rwk::processorRuns (KernelWidth width)
{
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
    // AVX-512 gives these loops no more than AVX2 does on the processors measured,
    // so the best is AVX2 where it runs.
    if (processorRuns (KernelWidth::avx2))
        return kernels::avx2();
    return kernels::sse2();
}
