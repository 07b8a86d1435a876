// The kernels for processors with AVX-512: eight doubles per register, and four
// (with AVX-512's masks) for the noises of four voices or fewer. This file alone
// is compiled with AVX-512 (and without fused multiply-add, which would round the
// recursions once where they round twice).

#include "RwkKernelsSet.h"

const rwk::Kernels& rwk::kernels::avx512()
{
    static constexpr Kernels k = kernelSet<Avx512, Avx512Quarter> (KernelWidth::avx512, "avx512");
    return k;
}
