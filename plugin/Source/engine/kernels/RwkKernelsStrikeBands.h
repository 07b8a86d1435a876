#pragma once

// One voice's strike noise with its six bands side by side (RwkKernelsBandDraws.h).
// What the scalar reading of the strike noise does, and in its order, for every value:
// - draw k of the stretch is the generator's state after k + 1 steps;
// - each band's two biquads, envelope and product (u2 * gain) * env;
// - the sample's sum 0 + p0 + p1 + ... + p5, one band at a time in band order;
// - the gain's glide, then (sum * gain) * strike level added into the sample.
// Internal linkage only: included by the files compiled for AVX2 and for AVX-512.

#include "RwkKernels.h"
#include "RwkKernelsBandDraws.h"
#include "RwkKernelsStrikeSteps.h"

namespace
{
namespace bands
{
// One voice's side of the kernel below: its filter states, envelopes and draws.
template <class S>
struct BandVoice
{
    static constexpr int L = S::L;
    static constexpr int P = BandCoefficients<S>::P;
    static constexpr int W = BandCoefficients<S>::W;
    using V = typename S::V;

    const rwk::StrikeNoiseJob* j;
    V z[P][4];
    alignas (64) double ne[2][W], nTe[2][W], nD[2][W];
    double gs;
    uint32_t x;
    unsigned decaying[2];   // bit b where the hit's band b decays throughout the stretch
    bool rises;             // whether a band rises in the stretch
    alignas (32) uint32_t d[DRAWS_ROOM];
    alignas (64) double env[STRETCH * W];
    alignas (64) double term[STRETCH * W];

    void load (const rwk::StrikeNoiseJob& job)
    {
        j = &job;
        loadBandStates<S> (job.z, z);
        for (int h = 0; h < 2; ++h)
            for (int b = 0; b < W; ++b)
            {
                const bool band = b < NB;
                ne[h][b] = band ? job.ne[h * NB + b] : 0.0;
                nTe[h][b] = band ? job.nTe[h * NB + b] : 0.0;
                nD[h][b] = band ? job.nD[h * NB + b] : 0.0;
            }
        // A stretch shorter than STRETCH leaves the draws after its own as they
        // are: idle lanes read noise 0 or an earlier draw, and add nothing.
        for (uint32_t& draw : d)
            draw = 0x80000000u;
        gs = job.g;
        x = job.seed;
    }

    // The stretch's draws and its bands' slots; a rise is read literally, band
    // by band, and the lanes' envelopes follow it.
    void begin (int a0, int len, double nDs)
    {
        x = len == STRETCH ? drawStretch (x, d) : drawSerial (x, d, NB * len);
        const double tA = j->pos + a0, tB = j->pos + (a0 + len - 1);
        rises = false;
        decaying[0] = decaying[1] = 0;
        for (int q = 0; q < 2 * NB; ++q)
        {
            const Slot slot = slotIn (*j, q, tA, tB);
            rises = rises || slot == Slot::rise;
            decaying[q / NB] |= (slot == Slot::decay ? 1u : 0u) << (q % NB);
        }
        if (! rises)
            return;
        double e1[2 * NB], e2[2 * NB];
        for (int h = 0; h < 2; ++h)
            for (int b = 0; b < NB; ++b)
            {
                e1[h * NB + b] = ne[h][b];
                e2[h * NB + b] = nTe[h][b];
            }
        for (int i = 0; i < len; ++i)
        {
            for (int b = 0; b < NB; ++b)
                env[i * W + b] = strikeEnvelope (*j, nDs, tA + i, b, e1, e2);
            for (int b = NB; b < W; ++b)
                env[i * W + b] = 0.0;
        }
        for (int h = 0; h < 2; ++h)
            for (int b = 0; b < NB; ++b)
            {
                ne[h][b] = e1[h * NB + b];
                nTe[h][b] = e2[h * NB + b];
            }
    }

    // Register p's decaying envelopes over the stretch (none where a band rises).
    void envelopes (int p, HitEnvelopes<S>& he) const
    {
        for (int h = 0; h < 2; ++h)
        {
            const int used = NB - p * L < L ? NB - p * L : L;
            const unsigned bits = (decaying[h] >> (p * L)) & ((1u << used) - 1u);
            he.on[h] = S::maskOf (bits);
            he.full[h] = bits == (1u << used) - 1u;
            he.none[h] = bits == 0 || rises;
            he.fast[h] = S::load (ne[h] + p * L);
            he.tail[h] = S::load (nTe[h] + p * L);
            he.fd[h] = S::load (nD[h] + p * L);
        }
    }

    // The stretch's sums, one band at a time in band order, into the voice's samples.
    void end (int a0, int len)
    {
        double* out = j->out + a0;
        for (int i = 0; i < len; ++i)
        {
            const double sum = bandSum (term + i * W);
            if (j->gk != 0.0)
                gs = glide<Scalar> (gs, j->gT, j->gk);
            out[i] += sum * gs * j->sp;
        }
    }

    void save() const
    {
        for (int h = 0; h < 2; ++h)
            for (int b = 0; b < NB; ++b)
            {
                j->ne[h * NB + b] = ne[h][b];
                j->nTe[h * NB + b] = nTe[h][b];
            }
        saveBandStates<S> (z, j->z);
    }
};

// One voice's strike noise over n samples.
template <class S>
void strikeNoiseBands (const rwk::StrikeNoiseJob& job, int n, double nDs, const rwk::BandFilters& filters)
{
    using V = typename S::V;
    using Voice = BandVoice<S>;
    constexpr int L = S::L;
    constexpr int W = Voice::W;

    const BandCoefficients<S> k (filters);
    const V ds = S::set1 (nDs);
    const V skip = S::set1 (-0.0);
    const V zero = S::set1 (0.0);

    Voice vc;
    vc.load (job);
    for (int a0 = 0; a0 < n; a0 += STRETCH)
    {
        const int len = n - a0 < STRETCH ? n - a0 : STRETCH;
        vc.begin (a0, len, nDs);
        for (int p = 0; p < Voice::P; ++p)
        {
            // The decaying bands' envelopes, advanced a sample at a time.
            HitEnvelopes<S> he;
            vc.envelopes (p, he);
            V (&z)[4] = vc.z[p];
            for (int i = 0; i < len; ++i)
            {
                const V e = vc.rises ? S::load (vc.env + i * W + p * L) : he.step (ds, zero, skip);
                const V s = S::drawOf (S::iload (vc.d + i * NB + p * L));
                V next[4];
                const V u2 = biquadPair<S> (k.pair[p], z, s, next);
                takeStep<S, false> (z, next, S::maskOf (0));
                S::store (vc.term + i * W + p * L, S::mul (S::mul (u2, k.gain[p]), e));
            }
            if (! vc.rises)
                for (int h = 0; h < 2; ++h)
                {
                    S::store (vc.ne[h] + p * L, he.fast[h]);
                    S::store (vc.nTe[h] + p * L, he.tail[h]);
                }
        }
        vc.end (a0, len);
    }
    vc.save();
}
} // namespace bands
} // namespace
