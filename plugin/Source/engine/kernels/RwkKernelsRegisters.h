#pragma once

// The registers the kernels run on. What every width does alike is written once
// in Lanes: the arithmetic (the vector types' own operators, which is what the
// intrinsics of those names expand to), loads and stores, gathers and scatters
// through a lane array, the generator's step on a register of states, the draw
// and the mix into the outputs. Each width's registers add only the few
// instructions whose names differ: broadcast, transpose, masks, conversions.
// Internal linkage only: each width's file is compiled for its instruction set.

#include "RwkGenerator.h"

#include <cstdint>
#include <emmintrin.h>
#ifdef __AVX2__
#include <immintrin.h>
#endif

namespace
{
// One double as a register of one lane: the last samples of a stretch, one at a time.
struct Scalar
{
    using V = double;
    static V set1 (double x) { return x; }
    static V load (const double* p) { return *p; }
    static V add (V a, V b) { return a + b; }
    static V sub (V a, V b) { return a - b; }
    static V mul (V a, V b) { return a * b; }
};

// Generator states, one a 32-bit lane.
using States4 = uint32_t __attribute__ ((vector_size (16)));

// A width's registers R (their type V of doubles, M of masks, I of generator
// states, and their own instructions) with everything the widths share.
template <class R>
struct Lanes : R
{
    using V = typename R::V;
    using M = typename R::M;
    using I = typename R::I;
    static constexpr int L = sizeof (V) / sizeof (double);        // doubles a register
    static constexpr int STATES = sizeof (I) / sizeof (uint32_t);   // states a register, at least L

    static V add (V a, V b) { return a + b; }
    static V sub (V a, V b) { return a - b; }
    static V mul (V a, V b) { return a * b; }

    static V load (const double* p)
    {
        V v;
        __builtin_memcpy (&v, p, sizeof v);
        return v;
    }

    static void store (double* p, V v) { __builtin_memcpy (p, &v, sizeof v); }

    // Lanes from base[idx[0 .. k-1]], the rest 0.
    static V gather (const double* base, const int* idx, int k)
    {
        alignas (V) double a[L] = {};
        for (int m = 0; m < k; ++m)
            a[m] = base[idx[m]];
        return load (a);
    }

    static void scatter (double* base, const int* idx, int k, V v)
    {
        alignas (V) double a[L];
        store (a, v);
        for (int m = 0; m < k; ++m)
            base[idx[m]] = a[m];
    }

    static I iload (const uint32_t* p)
    {
        I x;
        __builtin_memcpy (&x, p, sizeof x);
        return x;
    }

    static I istep (I x) { return rwk::generatorStep (x); }

    // The states centred, x - 2^31: the white noise 2 (x / 2^32) - 1 times 2^31
    // (the scale is in the filters' coefficients, see DRAW_SCALE).
    static V drawOf (I x) { return R::toDoubles (x ^ 0x80000000u); }

    // A voice's samples into the outputs: L[i] + float (samples[i] * gl), and R the
    // same with gr. A register of floats holds four: with fewer doubles a register
    // (SSE2) the plain loop, which the compiler vectorizes, is the faster.
    static void mix (const double* samples, double gl, double gr, float* left, float* right, int n)
    {
        int i = 0;
        if constexpr (L >= 4)
        {
            const V l = R::set1 (gl), r = R::set1 (gr);
            for (; i + L <= n; i += L)
            {
                const V s = load (samples + i);
                addFloats (left + i, mul (s, l));
                addFloats (right + i, mul (s, r));
            }
        }
        for (; i < n; ++i)
        {
            left[i] = left[i] + static_cast<float> (samples[i] * gl);
            right[i] = right[i] + static_cast<float> (samples[i] * gr);
        }
    }

    // p[0 .. L-1] + float (x), each a single-precision addition.
    static void addFloats (float* p, V x)
    {
        decltype (R::toFloats (x)) sum;
        __builtin_memcpy (&sum, p, sizeof sum);
        sum = sum + R::toFloats (x);
        __builtin_memcpy (p, &sum, sizeof sum);
    }
};

// One double as a register of one lane, its mask a bool: a voice left over on its
// own, whose noise one SSE2 lane runs faster than a register with an idle lane.
struct OneDoubleRegisters
{
    using V = double;
    using M = bool;
    using I = uint32_t;

    static V set1 (double x) { return x; }
    static void transpose (V (&)[1]) {}
    static V blend (M m, V a, V b) { return m ? b : a; }
    static M notLess (V a, V b) { return ! (a < b); }
    static unsigned bits (M m) { return m ? 1u : 0u; }
    static M both (M a, M b) { return a && b; }
    static M maskOf (unsigned bits) { return (bits & 1u) != 0; }
    static I iblend (M m, I a, I b) { return m ? b : a; }
    static V toDoubles (I x) { return static_cast<double> (static_cast<int32_t> (x)); }
};
using OneDouble = Lanes<OneDoubleRegisters>;

// Two doubles a register; every x86-64 processor has them.
struct Sse2Registers
{
    using V = __m128d;
    using M = __m128d;    // a lane all ones where set
    using I = States4;    // the low two lanes used
    static constexpr int GROUPS = 4;   // eight modes in flight

    static V set1 (double x) { return _mm_set1_pd (x); }

    // r[s] lane m becomes r[m] lane s.
    static void transpose (V (&r)[2])
    {
        const V lo = _mm_unpacklo_pd (r[0], r[1]);
        r[1] = _mm_unpackhi_pd (r[0], r[1]);
        r[0] = lo;
    }

    // b where the mask is set, else a: a selection of bits, no arithmetic.
    static V blend (M m, V a, V b) { return _mm_or_pd (_mm_and_pd (m, b), _mm_andnot_pd (m, a)); }
    static M notLess (V a, V b) { return _mm_cmpnlt_pd (a, b); }
    static unsigned bits (M m) { return static_cast<unsigned> (_mm_movemask_pd (m)); }
    static M both (M a, M b) { return _mm_and_pd (a, b); }
    // Lane l set where bit l is.
    static M maskOf (unsigned bits)
    {
        return _mm_castsi128_pd (_mm_set_epi64x (-static_cast<long long> ((bits >> 1) & 1u),
                                                 -static_cast<long long> (bits & 1u)));
    }

    static I iblend (M m, I a, I b)
    {
        const __m128i w = _mm_shuffle_epi32 (_mm_castpd_si128 (m), _MM_SHUFFLE (3, 2, 2, 0));
        return (I) _mm_or_si128 (_mm_and_si128 (w, (__m128i) b), _mm_andnot_si128 (w, (__m128i) a));
    }

    static V toDoubles (I x) { return _mm_cvtepi32_pd ((__m128i) x); }
};
using Sse2 = Lanes<Sse2Registers>;

#ifdef __AVX2__
using States8 = uint32_t __attribute__ ((vector_size (32)));

// Four doubles a register, as AVX2 and AVX-512 have them.
struct FourDoubles
{
    using V = __m256d;
    using I = States4;

    static V set1 (double x) { return _mm256_set1_pd (x); }

    // r[s] lane m becomes r[m] lane s.
    static void transpose (V (&r)[4])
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

    static V toDoubles (I x) { return _mm256_cvtepi32_pd ((__m128i) x); }
    static __m128 toFloats (V x) { return _mm256_cvtpd_ps (x); }
};

struct Avx2Registers : FourDoubles
{
    using M = __m256d;   // a lane all ones where set
    static constexpr int GROUPS = 4;   // sixteen modes in flight hide the recursion's latency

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

    static I iblend (M m, I a, I b)
    {
        const __m256i wide = _mm256_permutevar8x32_epi32 (_mm256_castpd_si256 (m),
                                                          _mm256_set_epi32 (7, 5, 3, 1, 6, 4, 2, 0));
        return (I) _mm_blendv_epi8 ((__m128i) a, (__m128i) b, _mm256_castsi256_si128 (wide));
    }
};
using Avx2 = Lanes<Avx2Registers>;
#endif

#ifdef __AVX512F__

// AVX-512's mask registers, a bit a lane, for its registers of any width.
struct MaskBits
{
    using M = __mmask8;
    static unsigned bits (M m) { return m; }
    static M both (M a, M b) { return static_cast<M> (a & b); }
    static M maskOf (unsigned bits) { return static_cast<M> (bits); }
};

struct Avx512Registers : MaskBits
{
    using V = __m512d;
    using I = States8;
    static constexpr int GROUPS = 3;

    static V set1 (double x) { return _mm512_set1_pd (x); }

    // r[s] lane m becomes r[m] lane s: pairs, then 128-bit quarters, twice.
    static void transpose (V (&r)[8])
    {
        V t[8], u[8];
        for (int k = 0; k < 8; k += 2)
        {
            t[k] = _mm512_unpacklo_pd (r[k], r[k + 1]);
            t[k + 1] = _mm512_unpackhi_pd (r[k], r[k + 1]);
        }
        for (int k = 0; k < 8; k += 4)
        {
            u[k] = _mm512_shuffle_f64x2 (t[k], t[k + 2], _MM_SHUFFLE (2, 0, 2, 0));
            u[k + 1] = _mm512_shuffle_f64x2 (t[k], t[k + 2], _MM_SHUFFLE (3, 1, 3, 1));
            u[k + 2] = _mm512_shuffle_f64x2 (t[k + 1], t[k + 3], _MM_SHUFFLE (2, 0, 2, 0));
            u[k + 3] = _mm512_shuffle_f64x2 (t[k + 1], t[k + 3], _MM_SHUFFLE (3, 1, 3, 1));
        }
        // u[0] holds lanes 0 and 4 of rows 0-3, u[1] lanes 2 and 6, u[2] lanes 1
        // and 5, u[3] lanes 3 and 7; u[4 .. 7] the same of rows 4-7.
        for (int k = 0; k < 4; ++k)
        {
            const int row = (k & 1) * 2 + (k >> 1);   // u[k] holds lanes row and row + 4
            r[row] = _mm512_shuffle_f64x2 (u[k], u[k + 4], _MM_SHUFFLE (2, 0, 2, 0));
            r[row + 4] = _mm512_shuffle_f64x2 (u[k], u[k + 4], _MM_SHUFFLE (3, 1, 3, 1));
        }
    }

    // b where the mask is set, else a.
    static V blend (M m, V a, V b) { return _mm512_mask_blend_pd (m, a, b); }
    static M notLess (V a, V b) { return _mm512_cmp_pd_mask (a, b, _CMP_NLT_UQ); }
    static I iblend (M m, I a, I b) { return (I) _mm256_mask_blend_epi32 (m, (__m256i) a, (__m256i) b); }

    static V toDoubles (I x) { return _mm512_cvtepi32_pd ((__m256i) x); }
    static __m256 toFloats (V x) { return _mm512_cvtpd_ps (x); }
};
using Avx512 = Lanes<Avx512Registers>;

// Four doubles a register with AVX-512's masks and its 32 registers, which hold
// all of a noise group's filter states: the noises of four voices or fewer.
struct Avx512QuarterRegisters : FourDoubles, MaskBits
{
    using M = MaskBits::M;

    static V blend (M m, V a, V b) { return _mm256_mask_blend_pd (m, a, b); }
    static M notLess (V a, V b) { return _mm256_cmp_pd_mask (a, b, _CMP_NLT_UQ); }
    static I iblend (M m, I a, I b) { return (I) _mm_mask_blend_epi32 (m, (__m128i) a, (__m128i) b); }
};
using Avx512Quarter = Lanes<Avx512QuarterRegisters>;
#endif
} // namespace
