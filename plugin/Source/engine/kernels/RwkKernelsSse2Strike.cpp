// The strike noise of the SSE2 set: the wide kernels' voices-side-by-side noise
// in SSE2's two-double registers, two voices a group. Compiled for any x86-64
// processor, like the rest of that set; its table (RwkKernelsSse2.cpp) takes it
// from here, where the wide template's code stays private to this file.

#include <emmintrin.h>

#include "RwkKernelsWide.h"

namespace
{
struct Sse2
{
    static constexpr int L = 2;
    using V = __m128d;
    using M = __m128d;

    static V set1 (double x) { return _mm_set1_pd (x); }
    static V load (const double* p) { return _mm_loadu_pd (p); }
    static void store (double* p, V v) { _mm_storeu_pd (p, v); }
    static V add (V a, V b) { return _mm_add_pd (a, b); }
    static V sub (V a, V b) { return _mm_sub_pd (a, b); }
    static V mul (V a, V b) { return _mm_mul_pd (a, b); }

    // r[s] lane m becomes r[m] lane s.
    static void transpose (V (&r)[L])
    {
        const V lo = _mm_unpacklo_pd (r[0], r[1]);
        r[1] = _mm_unpackhi_pd (r[0], r[1]);
        r[0] = lo;
    }

    // b where the mask is set, else a: a selection of bits, no arithmetic.
    static V blend (M m, V a, V b) { return _mm_or_pd (_mm_and_pd (m, b), _mm_andnot_pd (m, a)); }
    // Lane l set where bit l is.
    static M maskOf (unsigned bits)
    {
        return _mm_castsi128_pd (_mm_set_epi64x (-static_cast<long long> ((bits >> 1) & 1u),
                                                 -static_cast<long long> (bits & 1u)));
    }

    // Two generator states, in the low two 32-bit lanes.
    using I = __m128i;
    static I iload (const uint32_t* p) { return _mm_loadl_epi64 (reinterpret_cast<const __m128i*> (p)); }
    static I istep (I x) { return stepLanes (x); }

    // The two states centred, x - 2^31: the white noise 2 (x / 2^32) - 1 times 2^31
    // (the scale is in the filters' coefficients, see DRAW_SCALE).
    static V drawOf (I x)
    {
        return _mm_cvtepi32_pd (_mm_xor_si128 (x, _mm_set1_epi32 (static_cast<int> (0x80000000u))));
    }
};
} // namespace

void rwk::kernels::sse2StrikeNoise (const StrikeNoiseJob* jobs, int count, int n, double nDs,
                                    const BandFilters& bands)
{
    strikeNoise<Sse2, Sse2> (jobs, count, n, nDs, bands);
}
