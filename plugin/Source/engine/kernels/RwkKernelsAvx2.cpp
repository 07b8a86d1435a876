// The kernels for processors with AVX2: four doubles per register. This file
// alone is compiled with AVX2 (and without fused multiply-add, which would round
// the recursions once where they round twice).

#include "RwkKernelsSet.h"

const rwk::Kernels& rwk::kernels::avx2()
{
    static constexpr Kernels k = kernelSet<Avx2> (KernelWidth::avx2, "avx2");
    return k;
}
