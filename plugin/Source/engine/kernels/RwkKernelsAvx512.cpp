// The kernels for processors with AVX-512: eight doubles per register. This file
// alone is compiled with AVX-512 (and without fused multiply-add, which would
// round the recursions once where they round twice).

#include <immintrin.h>

#include "RwkKernelsWide.h"

namespace
{
struct Avx512
{
    static constexpr int L = 8;
    static constexpr int GROUPS = 3;
    using V = __m512d;
    using M = __mmask8;

    static V set1 (double x) { return _mm512_set1_pd (x); }
    static V load (const double* p) { return _mm512_loadu_pd (p); }
    static void store (double* p, V v) { _mm512_storeu_pd (p, v); }
    static V add (V a, V b) { return _mm512_add_pd (a, b); }
    static V sub (V a, V b) { return _mm512_sub_pd (a, b); }
    static V mul (V a, V b) { return _mm512_mul_pd (a, b); }

    // Lanes from base[idx[0 .. k-1]], the rest 0.
    static V gather (const double* base, const int* idx, int k)
    {
        alignas (64) double a[L] = {};
        for (int m = 0; m < k; ++m)
            a[m] = base[idx[m]];
        return load (a);
    }

    static void scatter (double* base, const int* idx, int k, V v)
    {
        alignas (64) double a[L];
        store (a, v);
        for (int m = 0; m < k; ++m)
            base[idx[m]] = a[m];
    }

    // r[s] lane m becomes r[m] lane s: pairs, then 128-bit quarters, twice.
    static void transpose (V (&r)[L])
    {
        V t[L], u[L];
        for (int k = 0; k < L; k += 2)
        {
            t[k] = _mm512_unpacklo_pd (r[k], r[k + 1]);
            t[k + 1] = _mm512_unpackhi_pd (r[k], r[k + 1]);
        }
        for (int k = 0; k < L; k += 4)
        {
            u[k] = _mm512_shuffle_f64x2 (t[k], t[k + 2], _MM_SHUFFLE (2, 0, 2, 0));
            u[k + 1] = _mm512_shuffle_f64x2 (t[k], t[k + 2], _MM_SHUFFLE (3, 1, 3, 1));
            u[k + 2] = _mm512_shuffle_f64x2 (t[k + 1], t[k + 3], _MM_SHUFFLE (2, 0, 2, 0));
            u[k + 3] = _mm512_shuffle_f64x2 (t[k + 1], t[k + 3], _MM_SHUFFLE (3, 1, 3, 1));
        }
        // u[0] holds lanes 0 and 4 of rows 0-3, u[1] lanes 2 and 6, u[2] lanes 1
        // and 5, u[3] lanes 3 and 7; u[4 .. 7] the same of rows 4-7.
        r[0] = _mm512_shuffle_f64x2 (u[0], u[4], _MM_SHUFFLE (2, 0, 2, 0));
        r[4] = _mm512_shuffle_f64x2 (u[0], u[4], _MM_SHUFFLE (3, 1, 3, 1));
        r[2] = _mm512_shuffle_f64x2 (u[1], u[5], _MM_SHUFFLE (2, 0, 2, 0));
        r[6] = _mm512_shuffle_f64x2 (u[1], u[5], _MM_SHUFFLE (3, 1, 3, 1));
        r[1] = _mm512_shuffle_f64x2 (u[2], u[6], _MM_SHUFFLE (2, 0, 2, 0));
        r[5] = _mm512_shuffle_f64x2 (u[2], u[6], _MM_SHUFFLE (3, 1, 3, 1));
        r[3] = _mm512_shuffle_f64x2 (u[3], u[7], _MM_SHUFFLE (2, 0, 2, 0));
        r[7] = _mm512_shuffle_f64x2 (u[3], u[7], _MM_SHUFFLE (3, 1, 3, 1));
    }

    // b where the mask is set, else a.
    static V blend (M m, V a, V b) { return _mm512_mask_blend_pd (m, a, b); }
    static M notLess (V a, V b) { return _mm512_cmp_pd_mask (a, b, _CMP_NLT_UQ); }
    static unsigned bits (M m) { return m; }

    static M both (M a, M b) { return static_cast<M> (a & b); }
    static M maskOf (unsigned bits) { return static_cast<M> (bits); }

    // Eight generator states, one a lane.
    using I = __m256i;
    static I iload (const uint32_t* p) { return _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (p)); }
    static I istep (I x) { return stepLanes (x); }
    static I iblend (M m, I a, I b) { return _mm256_mask_blend_epi32 (m, a, b); }

    // The eight states centred, x - 2^31: the white noise 2 (x / 2^32) - 1 times 2^31
    // (the scale is in the filters' coefficients, see DRAW_SCALE).
    static V drawOf (I x)
    {
        return _mm512_cvtepi32_pd (_mm256_xor_si256 (x, _mm256_set1_epi32 (static_cast<int> (0x80000000u))));
    }

    static void mix (const double* samples, double gl, double gr, float* left, float* right, int n)
    {
        const V l = set1 (gl), r = set1 (gr);
        int i = 0;
        for (; i + L <= n; i += L)
        {
            const V s = load (samples + i);
            _mm256_storeu_ps (left + i, _mm256_add_ps (_mm256_loadu_ps (left + i), _mm512_cvtpd_ps (mul (s, l))));
            _mm256_storeu_ps (right + i, _mm256_add_ps (_mm256_loadu_ps (right + i), _mm512_cvtpd_ps (mul (s, r))));
        }
        for (; i < n; ++i)
        {
            left[i] = left[i] + static_cast<float> (samples[i] * gl);
            right[i] = right[i] + static_cast<float> (samples[i] * gr);
        }
    }

};

// Four doubles per register, with AVX-512's masks and its 32 registers, which
// hold all of a noise group's filter states: the noises of four voices or fewer.
struct Avx512Quarter
{
    static constexpr int L = 4;
    using V = __m256d;
    using M = __mmask8;

    static V set1 (double x) { return _mm256_set1_pd (x); }
    static V load (const double* p) { return _mm256_loadu_pd (p); }
    static void store (double* p, V v) { _mm256_storeu_pd (p, v); }
    static V add (V a, V b) { return _mm256_add_pd (a, b); }
    static V sub (V a, V b) { return _mm256_sub_pd (a, b); }
    static V mul (V a, V b) { return _mm256_mul_pd (a, b); }

    // r[s] lane m becomes r[m] lane s.
    static void transpose (V (&r)[L]) { transpose4 (r); }

    static V blend (M m, V a, V b) { return _mm256_mask_blend_pd (m, a, b); }
    static M notLess (V a, V b) { return _mm256_cmp_pd_mask (a, b, _CMP_NLT_UQ); }
    static unsigned bits (M m) { return m; }
    static M both (M a, M b) { return static_cast<M> (a & b); }
    static M maskOf (unsigned bits) { return static_cast<M> (bits); }

    using I = __m128i;
    static I iload (const uint32_t* p) { return _mm_loadu_si128 (reinterpret_cast<const __m128i*> (p)); }
    static I istep (I x) { return stepLanes (x); }
    static I iblend (M m, I a, I b) { return _mm_mask_blend_epi32 (m, a, b); }

    // The four states centred, x - 2^31: the white noise 2 (x / 2^32) - 1 times 2^31
    // (the scale is in the filters' coefficients, see DRAW_SCALE).
    static V drawOf (I x)
    {
        return _mm256_cvtepi32_pd (_mm_xor_si128 (x, _mm_set1_epi32 (static_cast<int> (0x80000000u))));
    }
};
} // namespace

const rwk::Kernels& rwk::kernels::avx512()
{
    static constexpr Kernels k = kernelSet<Avx512, Avx512Quarter> (KernelWidth::avx512, "avx512");
    return k;
}
