// The kernels for any x86-64 processor: two doubles per SSE2 register.

#include "RwkKernelsSet.h"

const rwk::Kernels& rwk::kernels::sse2()
{
    static constexpr Kernels k = kernelSet<Sse2> (KernelWidth::sse2, "sse2");
    return k;
}
