// The kernels for any x86-64 processor: two doubles per SSE2 register, and one
// for a voice's noise left over on its own.

#include "RwkKernelsSet.h"

const rwk::Kernels& rwk::kernels::sse2()
{
    static constexpr Kernels k = kernelSet<Sse2, OneDouble> (KernelWidth::sse2, "sse2");
    return k;
}
