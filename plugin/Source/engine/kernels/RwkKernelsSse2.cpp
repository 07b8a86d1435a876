// The kernels for any x86-64 processor: two oscillators per SSE2 register, the
// late noise's bands one at a time (the strike noise, two voices per register,
// is in RwkKernelsSse2Strike.cpp).

#include "RwkKernels.h"
#include "RwkKernelsScalar.h"

#include <cmath>
#include <emmintrin.h>

namespace
{
using rwk::ModeJob;
using rwk::Weight;


template <Weight W>
inline double weighted (double y, const double* f1, const double* f2, int i, double k1, double k2)
{
    if constexpr (W == Weight::none)
        return y;
    else if constexpr (W == Weight::constant)
        return y * k1 * k2;
    else if constexpr (W == Weight::shaped)
        return y * f1[i] * f2[i];
    else if constexpr (W == Weight::faded)
        return y * f1[i];
    else if constexpr (W == Weight::scaled)
        return y * k1;
    else
        return y * f1[i] * f2[i] * k2;
}

// K oscillators over the job's samples. The additions into out[i] happen in
// exactly the order of one oscillator at a time over the whole stretch; only the
// loops are interleaved. Multiplying by 1 is exact, so the lighter weightings
// give the same bits as the full product.
template <int K, Weight W>
void runOscillators (const ModeJob& j, const int* idx)
{
    double* out = j.out;
    double* y1 = j.y1;
    double* y2 = j.y2;
    const double* f1 = j.shape;
    const double* f2 = j.gain;
    const double k1 = j.k1, k2 = j.k2;

    if constexpr (K % 2 == 0)
    {
        // Two oscillators per register: the recursion runs on both lanes at once
        // (each lane rounds exactly as a scalar would), the outputs are added
        // lane by lane in oscillator order.
        constexpr int P = K / 2;
        __m128d s1[P], s2[P], cc[P], rq[P];
        for (int p = 0; p < P; ++p)
        {
            const int i0 = idx[2 * p], i1 = idx[2 * p + 1];
            s1[p] = _mm_set_pd (y1[i1], y1[i0]);
            s2[p] = _mm_set_pd (y2[i1], y2[i0]);
            cc[p] = _mm_set_pd (j.c[i1], j.c[i0]);
            rq[p] = _mm_set_pd (j.r2[i1], j.r2[i0]);
        }
        [[maybe_unused]] const __m128d kk1 = _mm_set1_pd (k1);
        [[maybe_unused]] const __m128d kk2 = _mm_set1_pd (k2);

        for (int i = 0; i < j.len; ++i)
        {
            __m128d acc = _mm_load_sd (out + i);
            [[maybe_unused]] __m128d w1, w2;
            if constexpr (W == Weight::perSample || W == Weight::shaped)
            {
                w1 = _mm_set1_pd (f1[i]);
                w2 = _mm_set1_pd (f2[i]);
            }
            else if constexpr (W == Weight::faded)
                w1 = _mm_set1_pd (f1[i]);
            for (int p = 0; p < P; ++p)
            {
                __m128d t;
                if constexpr (W == Weight::none)
                    t = s1[p];
                else if constexpr (W == Weight::constant)
                    t = _mm_mul_pd (_mm_mul_pd (s1[p], kk1), kk2);
                else if constexpr (W == Weight::shaped)
                    t = _mm_mul_pd (_mm_mul_pd (s1[p], w1), w2);
                else if constexpr (W == Weight::faded)
                    t = _mm_mul_pd (s1[p], w1);
                else if constexpr (W == Weight::scaled)
                    t = _mm_mul_pd (s1[p], kk1);
                else
                    t = _mm_mul_pd (_mm_mul_pd (_mm_mul_pd (s1[p], w1), w2), kk2);
                acc = _mm_add_sd (acc, t);
                acc = _mm_add_sd (acc, _mm_unpackhi_pd (t, t));

                const __m128d y = _mm_sub_pd (_mm_mul_pd (cc[p], s1[p]), _mm_mul_pd (rq[p], s2[p]));
                s2[p] = s1[p];
                s1[p] = y;
            }
            _mm_store_sd (out + i, acc);
        }

        for (int p = 0; p < P; ++p)
        {
            _mm_storel_pd (y1 + idx[2 * p], s1[p]);
            _mm_storeh_pd (y1 + idx[2 * p + 1], s1[p]);
            _mm_storel_pd (y2 + idx[2 * p], s2[p]);
            _mm_storeh_pd (y2 + idx[2 * p + 1], s2[p]);
        }
    }
    else
    {
        double s1[K], s2[K], cc[K], rq[K];
        for (int k = 0; k < K; ++k)
        {
            s1[k] = y1[idx[k]];
            s2[k] = y2[idx[k]];
            cc[k] = j.c[idx[k]];
            rq[k] = j.r2[idx[k]];
        }

        for (int i = 0; i < j.len; ++i)
        {
            double acc = out[i];
            for (int k = 0; k < K; ++k)
            {
                acc += weighted<W> (s1[k], f1, f2, i, k1, k2);
                const double y = cc[k] * s1[k] - rq[k] * s2[k];
                s2[k] = s1[k];
                s1[k] = y;
            }
            out[i] = acc;
        }

        for (int k = 0; k < K; ++k)
        {
            y1[idx[k]] = s1[k];
            y2[idx[k]] = s2[k];
        }
    }
}

template <Weight W>
void modes (const ModeJob& j)
{
    int k = 0;
    for (; k + 8 <= j.count; k += 8)
        runOscillators<8, W> (j, j.idx + k);
    if (k + 4 <= j.count)
    {
        runOscillators<4, W> (j, j.idx + k);
        k += 4;
    }
    if (k + 2 <= j.count)
    {
        runOscillators<2, W> (j, j.idx + k);
        k += 2;
    }
    if (k < j.count)
        runOscillators<1, W> (j, j.idx + k);
}

// The noise bands' filter: two band-pass biquads in series, transposed direct form II.
inline double bandFilter (const double* cb, double* z, double wn)
{
    const double c0 = cb[0], c2 = cb[2], c3 = cb[3], c4 = cb[4];
    const double u = c0 * wn + z[0];
    z[0] = -c3 * u + z[1];
    z[1] = c2 * wn - c4 * u;
    const double u2 = c0 * u + z[2];
    z[2] = -c3 * u2 + z[3];
    z[3] = c2 * u - c4 * u2;
    return u2;
}

inline double draw (uint32_t& x)
{
    x = step (x);
    return 2.0 * (static_cast<double> (x) / 4294967296.0) - 1.0;
}

void lateNoiseOf (const rwk::LateNoiseJob& j, int n, const rwk::BandFilters& bands)
{
    double lE[2 * NB], lz[4 * NB];
    for (int q = 0; q < 2 * NB; ++q)
        lE[q] = j.lE[q];
    for (int k = 0; k < 4 * NB; ++k)
        lz[k] = j.z[k];
    uint32_t x = j.seed;
    double gl = j.g;

    for (int i = j.i0; i < n; ++i)
    {
        const double t = j.t0 + (i - j.i0);
        const double xf = t < j.mx ? 0.5 - 0.5 * j.fade[i] : 1.0;
        const bool decays = t >= j.mx;
        double sum = 0.0;
        for (int b = 0; b < NB; ++b)
        {
            // Levels are held during the fade-in and decay after it.
            double env = 0.0;
            for (int k = 0; k < 2; ++k)
            {
                const int q = k * NB + b;
                if (lE[q] != 0.0)
                {
                    env = env + lE[q];
                    if (decays)
                        lE[q] = lE[q] * j.lD[q];
                }
            }
            if (env < LATE_FLOOR)
                continue;
            const double wn = draw (x);
            const double u2 = bandFilter (bands.nbC + b * 5, lz + b * 4, wn);
            sum = sum + u2 * bands.nbG[b] * env;
        }
        if (j.gk != 0.0)
            gl = gl + (j.gT - gl) * j.gk;
        j.out[i] += sum * xf * gl;
    }

    for (int q = 0; q < 2 * NB; ++q)
        j.lE[q] = lE[q];
    for (int k = 0; k < 4 * NB; ++k)
        j.z[k] = lz[k];
}

// One voice after the other, each from its own starting state.
void lateNoise (const rwk::LateNoiseJob* jobs, int count, int n, const rwk::BandFilters& bands)
{
    for (int v = 0; v < count; ++v)
        lateNoiseOf (jobs[v], n, bands);
}
} // namespace

namespace
{
void mix (const double* samples, double gl, double gr, float* L, float* R, int n)
{
    for (int i = 0; i < n; ++i)
    {
        L[i] = L[i] + static_cast<float> (samples[i] * gl);
        R[i] = R[i] + static_cast<float> (samples[i] * gr);
    }
}
} // namespace

const rwk::Kernels& rwk::kernels::sse2()
{
    static constexpr Kernels k { KernelWidth::sse2,
                                 "sse2",
                                 { modes<Weight::none>, modes<Weight::constant>, modes<Weight::perSample>,
                                   modes<Weight::shaped>, modes<Weight::faded>, modes<Weight::scaled> },
                                 kernels::sse2StrikeNoise,
                                 lateNoise,
                                 mix };
    return k;
}
