// The kernels for processors with AVX2: four doubles per register. This file
// alone is compiled with AVX2 (and without fused multiply-add, which would round
// the recursions once where they round twice).

#include <immintrin.h>

#include "RwkKernelsWide.h"

namespace
{
struct Avx2
{
    static constexpr int L = 4;
    static constexpr int GROUPS = 4;   // sixteen modes in flight hide the recursion's latency
    static constexpr int LATE_BANDS = 3;   // a steady late noise's bands per pass, in 16 registers
    using V = __m256d;
    using M = __m256d;

    static V set1 (double x) { return _mm256_set1_pd (x); }
    static V load (const double* p) { return _mm256_loadu_pd (p); }
    static void store (double* p, V v) { _mm256_storeu_pd (p, v); }
    static V add (V a, V b) { return _mm256_add_pd (a, b); }
    static V sub (V a, V b) { return _mm256_sub_pd (a, b); }
    static V mul (V a, V b) { return _mm256_mul_pd (a, b); }

    // Lanes from base[idx[0 .. k-1]], the rest 0.
    static V gather (const double* base, const int* idx, int k)
    {
        alignas (32) double a[L] = {};
        for (int m = 0; m < k; ++m)
            a[m] = base[idx[m]];
        return load (a);
    }

    static void scatter (double* base, const int* idx, int k, V v)
    {
        alignas (32) double a[L];
        store (a, v);
        for (int m = 0; m < k; ++m)
            base[idx[m]] = a[m];
    }

    // r[s] lane m becomes r[m] lane s.
    static void transpose (V (&r)[L])
    {
        const V t0 = _mm256_unpacklo_pd (r[0], r[1]);
        const V t1 = _mm256_unpackhi_pd (r[0], r[1]);
        const V t2 = _mm256_unpacklo_pd (r[2], r[3]);
        const V t3 = _mm256_unpackhi_pd (r[2], r[3]);
        r[0] = _mm256_permute2f128_pd (t0, t2, 0x20);
        r[1] = _mm256_permute2f128_pd (t1, t3, 0x20);
        r[2] = _mm256_permute2f128_pd (t0, t2, 0x31);
        r[3] = _mm256_permute2f128_pd (t1, t3, 0x31);
    }

    // b where the mask is set, else a.
    static V blend (M m, V a, V b) { return _mm256_blendv_pd (a, b, m); }
    // a + b where the mask is set, else a + -0.0, which is a.
    static V addWhere (M m, V a, V b) { return add (a, blend (m, set1 (-0.0), b)); }
    static M notLess (V a, V b) { return _mm256_cmp_pd (a, b, _CMP_NLT_UQ); }
    static unsigned bits (M m) { return static_cast<unsigned> (_mm256_movemask_pd (m)); }

    static M both (M a, M b) { return _mm256_and_pd (a, b); }
    // Lane l set where bit l is.
    static M maskOf (unsigned bits)
    {
        const __m256i lane = _mm256_set_epi64x (8, 4, 2, 1);
        const __m256i set = _mm256_and_si256 (_mm256_set1_epi64x (bits), lane);
        return _mm256_castsi256_pd (_mm256_cmpeq_epi64 (set, lane));
    }

    // Four generator states, one a lane.
    using I = __m128i;
    static I iload (const uint32_t* p) { return _mm_loadu_si128 (reinterpret_cast<const __m128i*> (p)); }
    static I istep (I x)
    {
        x = _mm_xor_si128 (x, _mm_slli_epi32 (x, 13));
        x = _mm_xor_si128 (x, _mm_srli_epi32 (x, 17));
        return _mm_xor_si128 (x, _mm_slli_epi32 (x, 5));
    }
    static I iblend (M m, I a, I b)
    {
        const __m256i wide = _mm256_permutevar8x32_epi32 (_mm256_castpd_si256 (m),
                                                          _mm256_set_epi32 (7, 5, 3, 1, 6, 4, 2, 0));
        return _mm_blendv_epi8 (a, b, _mm256_castsi256_si128 (wide));
    }

    static void istore (uint32_t* p, I x) { _mm_storeu_si128 (reinterpret_cast<__m128i*> (p), x); }

    // Eight generator states: two for each of the four lanes.
    using IW = __m256i;
    static IW iwjoin (I lo, I hi) { return _mm256_inserti128_si256 (_mm256_castsi128_si256 (lo), hi, 1); }
    static I iwhigh (IW x) { return _mm256_extracti128_si256 (x, 1); }
    // Both halves' lanes l where bit l is set.
    using MW = __m256i;
    static MW maskWide (unsigned bits)
    {
        const __m256i lane = _mm256_set_epi32 (8, 4, 2, 1, 8, 4, 2, 1);
        return _mm256_cmpeq_epi32 (_mm256_and_si256 (_mm256_set1_epi32 (static_cast<int> (bits)), lane), lane);
    }
    static IW iwblend (MW m, IW a, IW b) { return _mm256_blendv_epi8 (a, b, m); }
    static IW iwstep (IW x)
    {
        x = _mm256_xor_si256 (x, _mm256_slli_epi32 (x, 13));
        x = _mm256_xor_si256 (x, _mm256_srli_epi32 (x, 17));
        return _mm256_xor_si256 (x, _mm256_slli_epi32 (x, 5));
    }
    // The states offset by 2^31 (x - 2^31 as a signed number), as white noise reads them.
    static IW iwoffset (IW x) { return _mm256_xor_si256 (x, _mm256_set1_epi32 (static_cast<int> (0x80000000u))); }
    static void iwstore (uint32_t* p, IW x) { _mm256_storeu_si256 (reinterpret_cast<__m256i*> (p), x); }
    static I iwlow (IW x) { return _mm256_castsi256_si128 (x); }
    // noiseOf of the states x, offset.
    static V noiseOfOffset (I s) { return mul (_mm256_cvtepi32_pd (s), set1 (1.0 / 2147483648.0)); }
    // noiseOf of the offset states stored at p.
    static V noiseAt (const uint32_t* p) { return noiseOfOffset (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (p))); }

    // White noise 2 (x / 2^32) - 1 of four states: (x - 2^31) / 2^31, which every
    // step of that reading gives exactly.
    static V noiseOf (I x)
    {
        const I s = _mm_xor_si128 (x, _mm_set1_epi32 (static_cast<int> (0x80000000u)));
        return mul (_mm256_cvtepi32_pd (s), set1 (1.0 / 2147483648.0));
    }

    // The white noise of register r's four draws.
    static V noise (const uint32_t (&d)[8], int r)
    {
        const uint32_t* q = d + 4 * r;
        return noiseOf (_mm_set_epi32 (static_cast<int> (q[3]), static_cast<int> (q[2]),
                                       static_cast<int> (q[1]), static_cast<int> (q[0])));
    }
};
} // namespace

const rwk::Kernels& rwk::kernels::avx2()
{
    static constexpr Kernels k = kernelSet<Avx2> (KernelWidth::avx2, "avx2");
    return k;
}
