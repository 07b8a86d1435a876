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
    static void transpose (V (&r)[L]) { transpose4 (r); }

    // b where the mask is set, else a.
    static V blend (M m, V a, V b) { return _mm256_blendv_pd (a, b, m); }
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
    static I istep (I x) { return stepLanes (x); }
    static I iblend (M m, I a, I b)
    {
        const __m256i wide = _mm256_permutevar8x32_epi32 (_mm256_castpd_si256 (m),
                                                          _mm256_set_epi32 (7, 5, 3, 1, 6, 4, 2, 0));
        return _mm_blendv_epi8 (a, b, _mm256_castsi256_si128 (wide));
    }

    // The four states centred, x - 2^31: the white noise 2 (x / 2^32) - 1 times 2^31
    // (the scale is in the filters' coefficients, see DRAW_SCALE).
    static V drawOf (I x)
    {
        return _mm256_cvtepi32_pd (_mm_xor_si128 (x, _mm_set1_epi32 (static_cast<int> (0x80000000u))));
    }

    static void mix (const double* samples, double gl, double gr, float* left, float* right, int n)
    {
        const V l = set1 (gl), r = set1 (gr);
        int i = 0;
        for (; i + 4 <= n; i += 4)
        {
            const V s = load (samples + i);
            _mm_storeu_ps (left + i, _mm_add_ps (_mm_loadu_ps (left + i), _mm256_cvtpd_ps (mul (s, l))));
            _mm_storeu_ps (right + i, _mm_add_ps (_mm_loadu_ps (right + i), _mm256_cvtpd_ps (mul (s, r))));
        }
        for (; i < n; ++i)
        {
            left[i] = left[i] + static_cast<float> (samples[i] * gl);
            right[i] = right[i] + static_cast<float> (samples[i] * gr);
        }
    }
};
} // namespace

const rwk::Kernels& rwk::kernels::avx2()
{
    static constexpr Kernels k = kernelSet<Avx2> (KernelWidth::avx2, "avx2");
    return k;
}
