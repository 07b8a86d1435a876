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
    static constexpr int LATE_BANDS = 6;   // a steady late noise's bands per pass: 24 states in registers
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
    // a + b where the mask is set, else a (as a + -0.0 is).
    static V addWhere (M m, V a, V b) { return _mm512_mask_add_pd (a, m, a, b); }
    static M notLess (V a, V b) { return _mm512_cmp_pd_mask (a, b, _CMP_NLT_UQ); }
    static unsigned bits (M m) { return m; }

    static M both (M a, M b) { return static_cast<M> (a & b); }
    static M maskOf (unsigned bits) { return static_cast<M> (bits); }

    // Eight generator states, one a lane.
    using I = __m256i;
    static I iload (const uint32_t* p) { return _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (p)); }
    static I istep (I x)
    {
        x = _mm256_xor_si256 (x, _mm256_slli_epi32 (x, 13));
        x = _mm256_xor_si256 (x, _mm256_srli_epi32 (x, 17));
        return _mm256_xor_si256 (x, _mm256_slli_epi32 (x, 5));
    }
    static I iblend (M m, I a, I b) { return _mm256_mask_blend_epi32 (m, a, b); }
    static void istore (uint32_t* p, I x) { _mm256_storeu_si256 (reinterpret_cast<__m256i*> (p), x); }

    // Sixteen generator states: two for each of the eight lanes. (In the
    // compiler's own vector types: its 512-bit shift and insert intrinsics read
    // an undefined register, which its warnings take for an uninitialised one.)
    using IW = __m512i;
    using U8 = uint32_t __attribute__ ((vector_size (32)));
    using U16 = uint32_t __attribute__ ((vector_size (64)));
    static IW iwjoin (I lo, I hi)
    {
        return reinterpret_cast<IW> (__builtin_shufflevector (reinterpret_cast<U8> (lo), reinterpret_cast<U8> (hi), 0,
                                                              1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
    }
    static I iwhigh (IW x)
    {
        const U16 v = reinterpret_cast<U16> (x);
        return reinterpret_cast<I> (__builtin_shufflevector (v, v, 8, 9, 10, 11, 12, 13, 14, 15));
    }
    // Both halves' lanes l where bit l is set.
    using MW = __mmask16;
    static MW maskWide (unsigned bits) { return static_cast<MW> (bits | bits << L); }
    static IW iwblend (MW m, IW a, IW b) { return _mm512_mask_blend_epi32 (m, a, b); }
    static IW iwstep (IW x)
    {
        U16 v = reinterpret_cast<U16> (x);
        v ^= v << 13;
        v ^= v >> 17;
        v ^= v << 5;
        return reinterpret_cast<IW> (v);
    }
    // The states offset by 2^31 (x - 2^31 as a signed number), as white noise reads them.
    static IW iwoffset (IW x) { return _mm512_xor_si512 (x, _mm512_set1_epi32 (static_cast<int> (0x80000000u))); }
    static void iwstore (uint32_t* p, IW x) { _mm512_storeu_si512 (p, x); }
    static I iwlow (IW x) { return _mm512_castsi512_si256 (x); }
    // noiseOf of the states x, offset.
    static V noiseOfOffset (I s) { return mul (_mm512_cvtepi32_pd (s), set1 (1.0 / 2147483648.0)); }
    // noiseOf of the offset states stored at p.
    static V noiseAt (const uint32_t* p)
    {
        return noiseOfOffset (_mm256_loadu_si256 (reinterpret_cast<const __m256i*> (p)));
    }

    // White noise 2 (x / 2^32) - 1 of eight states: (x - 2^31) / 2^31, which every
    // step of that reading gives exactly.
    static V noiseOf (I x)
    {
        const I s = _mm256_xor_si256 (x, _mm256_set1_epi32 (static_cast<int> (0x80000000u)));
        return mul (_mm512_cvtepi32_pd (s), set1 (1.0 / 2147483648.0));
    }

    // The white noise of the eight draws.
    static V noise (const uint32_t (&d)[8], int)
    {
        return noiseOf (_mm256_set_epi32 (
            static_cast<int> (d[7]), static_cast<int> (d[6]), static_cast<int> (d[5]), static_cast<int> (d[4]),
            static_cast<int> (d[3]), static_cast<int> (d[2]), static_cast<int> (d[1]), static_cast<int> (d[0])));
    }
};

// Four doubles per register, with AVX-512's masks and its 32 registers, which
// hold all of a noise group's filter states: the noises of four voices or fewer.
struct Avx512Quarter
{
    static constexpr int L = 4;
    static constexpr int LATE_BANDS = 6;
    using V = __m256d;
    using M = __mmask8;

    static V set1 (double x) { return _mm256_set1_pd (x); }
    static V load (const double* p) { return _mm256_loadu_pd (p); }
    static void store (double* p, V v) { _mm256_storeu_pd (p, v); }
    static V add (V a, V b) { return _mm256_add_pd (a, b); }
    static V sub (V a, V b) { return _mm256_sub_pd (a, b); }
    static V mul (V a, V b) { return _mm256_mul_pd (a, b); }

    static V blend (M m, V a, V b) { return _mm256_mask_blend_pd (m, a, b); }
    static V addWhere (M m, V a, V b) { return _mm256_mask_add_pd (a, m, a, b); }
    static M notLess (V a, V b) { return _mm256_cmp_pd_mask (a, b, _CMP_NLT_UQ); }
    static unsigned bits (M m) { return m; }
    static M both (M a, M b) { return static_cast<M> (a & b); }
    static M maskOf (unsigned bits) { return static_cast<M> (bits); }

    using I = __m128i;
    static I iload (const uint32_t* p) { return _mm_loadu_si128 (reinterpret_cast<const __m128i*> (p)); }
    static I istep (I x)
    {
        x = _mm_xor_si128 (x, _mm_slli_epi32 (x, 13));
        x = _mm_xor_si128 (x, _mm_srli_epi32 (x, 17));
        return _mm_xor_si128 (x, _mm_slli_epi32 (x, 5));
    }
    static I iblend (M m, I a, I b) { return _mm_mask_blend_epi32 (m, a, b); }
    static void istore (uint32_t* p, I x) { _mm_storeu_si128 (reinterpret_cast<__m128i*> (p), x); }

    using IW = __m256i;
    static IW iwjoin (I lo, I hi) { return _mm256_inserti128_si256 (_mm256_castsi128_si256 (lo), hi, 1); }
    static I iwhigh (IW x) { return _mm256_extracti128_si256 (x, 1); }
    using MW = __mmask8;
    static MW maskWide (unsigned bits) { return static_cast<MW> (bits | bits << L); }
    static IW iwblend (MW m, IW a, IW b) { return _mm256_mask_blend_epi32 (m, a, b); }
    static IW iwstep (IW x)
    {
        x = _mm256_xor_si256 (x, _mm256_slli_epi32 (x, 13));
        x = _mm256_xor_si256 (x, _mm256_srli_epi32 (x, 17));
        return _mm256_xor_si256 (x, _mm256_slli_epi32 (x, 5));
    }
    static IW iwoffset (IW x) { return _mm256_xor_si256 (x, _mm256_set1_epi32 (static_cast<int> (0x80000000u))); }
    static void iwstore (uint32_t* p, IW x) { _mm256_storeu_si256 (reinterpret_cast<__m256i*> (p), x); }
    static I iwlow (IW x) { return _mm256_castsi256_si128 (x); }
    static V noiseOfOffset (I s) { return mul (_mm256_cvtepi32_pd (s), set1 (1.0 / 2147483648.0)); }
    static V noiseAt (const uint32_t* p) { return noiseOfOffset (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (p))); }

    static V noiseOf (I x)
    {
        const I s = _mm_xor_si128 (x, _mm_set1_epi32 (static_cast<int> (0x80000000u)));
        return mul (_mm256_cvtepi32_pd (s), set1 (1.0 / 2147483648.0));
    }
};
} // namespace

const rwk::Kernels& rwk::kernels::avx512()
{
    static constexpr Kernels k = kernelSet<Avx512, Avx512Quarter> (KernelWidth::avx512, "avx512");
    return k;
}
