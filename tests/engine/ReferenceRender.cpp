#include "ReferenceRender.h"

#include <cmath>

// A plain, sample-by-sample reading of the render steps: one mode at a time over
// the whole piece, every factor multiplied out, no shortcuts. The engine's own
// renderer must give the same bits.

using rwk::PI;

LiteralEngine::LiteralEngine (const RwkEngine& e)
    : sr (e.sampleRate()),
      bendV (e.bend()),
      nDs (e.strikeTail()),
      seed (e.generatorState())
{
    for (int k = 0; k < rwk::NUM_PARAMS; ++k)
        p[k] = e.parameter (k);
    const rwk::BandFilters bands = e.bandFilters();
    for (int k = 0; k < RwkEngine::NB * 5; ++k)
        nbC[k] = bands.nbC[k];
    for (int b = 0; b < RwkEngine::NB; ++b)
        nbG[b] = bands.nbG[b];
    for (int i = 0; i < RwkEngine::NV; ++i)
        v[i] = rwktest::VoiceFields (e.voice (i));
    for (int i = 0; i < RwkEngine::MAX_BLOCK; ++i)
        buf[i] = e.scratch()[i];
}

double LiteralEngine::rnd()
{
    seed = rwktest::xorshift (seed);
    return static_cast<double> (seed) / 4294967296.0;
}

double LiteralEngine::bendFactor() const
{
    return std::pow (2.0, bendV * p[rwk::P_BEND_RANGE] / 12.0);
}

namespace
{
constexpr double SQRT2 = 1.4142135623730951;

// The band filter the strike noise and the late noise share: two band-passes in series.
void filterStep (const double* nbC, int b, double* z, double wn, double& u2)
{
    const double c0 = nbC[b * 5], c2 = nbC[b * 5 + 2], c3 = nbC[b * 5 + 3], c4 = nbC[b * 5 + 4];
    const double u = c0 * wn + z[0];
    z[0] = -c3 * u + z[1];
    z[1] = c2 * wn - c4 * u;
    u2 = c0 * u + z[2];
    z[2] = -c3 * u2 + z[3];
    z[3] = c2 * u - c4 * u2;
}

// One two-pole oscillator from its outputs y1, y2 over the piece's samples from
// `from` on: term (i, output) is added into buf[i], then the oscillator steps.
template <class Term>
void oscillate (double& y1, double& y2, double c, double r2, int from, int n, double* buf, Term term)
{
    double a1 = y1;
    double a2 = y2;
    for (int i = from; i < n; ++i)
    {
        buf[i] += term (i, a1);
        const double y = c * a1 - r2 * a2;
        a2 = a1;
        a1 = y;
    }
    y1 = a1;
    y2 = a2;
}

// The values a voice's piece starts from: where the voice stands and its gain.
struct VoicePiece
{
    int n;
    double pos, ms, mx, g, gT, gk;
    int live = 0;   // the voice's parts that still sound

    VoicePiece (const rwktest::VoiceFields& V, int count)
        : n (count), pos (V.n), ms (V.mStart), mx (V.mXf), g (V.g), gT (V.gT), gk (V.gk)
    {
    }

    double glide (double x) const { return gk != 0.0 ? x + (gT - x) * gk : x; }
    // The ring's fade-in at the ring's sample t.
    double fadeIn (double t) const { return t < mx ? 0.5 - 0.5 * std::cos (PI * t / mx) : 1.0; }
    // The sample of the piece at which the ring starts.
    int ringStart() const { return ms > pos ? static_cast<int> (ms - pos) : 0; }
};

// Per-instrument placement, constant power: GL^2 + GR^2 = 2 out^2.
void panGains (const LiteralEngine& e, double* GL, double* GR)
{
    const double vol = e.p[rwk::P_VOL];
    const double out = 2.0 * vol * vol;
    for (int d = 0; d < 7; ++d)
    {
        const double x = rwk::clamp (e.p[rwk::P_PAN] + e.p[rwk::P_DPAN0 + d], -1.0, 1.0);
        const double a = (x + 1.0) * PI / 4.0;
        GL[d] = std::cos (a) * SQRT2 * out;
        GR[d] = std::sin (a) * SQRT2 * out;
    }
}

// A bend change retunes the sounding ring modes and every strike mode that is on.
void retune (rwktest::VoiceFields& V, double cf)
{
    if (V.cf == cf)
        return;
    V.cf = cf;
    for (int o = 0; o < 128; ++o)
        if (V.env[o] != 0.0)
            V.c[o] = 2.0 * V.rr[o] * std::cos (V.wB[o] * cf);
    for (int q = 0; q < 128; ++q)
        if (V.eOn[q] != 0)
            V.ec[q] = 2.0 * V.err[q] * std::cos (V.ewB[q] * cf);
}

// The strike's modes: full level until the ring starts, then a raised-cosine
// fade-out, each mode over the whole piece.
void strikeModes (rwktest::VoiceFields& V, VoicePiece& P, double sp, double* buf)
{
    if (! (P.pos < static_cast<double> (V.mStart + V.mXf)))
        return;
    P.live = 1;
    for (int q = 0; q < 128; ++q)
    {
        if (V.eOn[q] == 0)
            continue;
        double gg = P.g;
        oscillate (V.ey1[q], V.ey2[q], V.ec[q], V.er2[q], 0, P.n, buf, [&] (int i, double a1) {
            const double t = P.pos + i;
            double fd;
            if (t < P.ms)
                fd = 1.0;
            else if (t < P.ms + P.mx)
                fd = 0.5 + 0.5 * std::cos (PI * (t - P.ms) / P.mx);
            else
                fd = 0.0;
            gg = P.glide (gg);
            return a1 * fd * gg * sp;
        });
    }
}

// Band b's strike-noise envelope at the voice's sample t, from both hits.
double strikeEnvelope (rwktest::VoiceFields& V, double nDs, int b, double t)
{
    double env = 0.0;
    for (int k = 0; k < 2; ++k)
    {
        const int q = k * 6 + b;
        if (V.nPk[q] == 0.0 || t < V.nT0[q])
            continue;
        if (t < V.nT0[q] + V.nRise[q])
        {
            const double at = 0.5 - 0.5 * std::cos (PI * (t - V.nT0[q]) / V.nRise[q]);
            V.ne[q] = V.nPk[q] * at;
            V.nTe[q] = V.nTl[q] * at;
        }
        else
        {
            V.ne[q] = V.ne[q] * V.nD[q];
            V.nTe[q] = V.nTe[q] * nDs;
        }
        env = env + (V.ne[q] + V.nTe[q]);
    }
    return env;
}

// The strike's noise: six draws per sample, one for each band, whatever its level.
void strikeNoise (LiteralEngine& e, rwktest::VoiceFields& V, VoicePiece& P, double sp, double* buf)
{
    if (! (P.pos < 0.08 * e.sr))
        return;
    P.live = 1;
    double gs = P.g;
    for (int i = 0; i < P.n; ++i)
    {
        const double t = P.pos + i;
        double sum = 0.0;
        for (int b = 0; b < 6; ++b)
        {
            const double wn = 2.0 * e.rnd() - 1.0;
            const double env = strikeEnvelope (V, e.nDs, b, t);
            double u2;
            filterStep (e.nbC, b, V.nz + b * 4, wn, u2);
            sum = sum + u2 * e.nbG[b] * env;
        }
        gs = P.glide (gs);
        buf[i] += sum * gs * sp;
    }
}

// The ring: each sounding mode from the ring's start, fading in, its amplitude
// followed over the rendered samples. Gives the modes that still sound.
int ring (rwktest::VoiceFields& V, VoicePiece& P, double* buf)
{
    if (! (P.pos + P.n > P.ms))
    {
        P.live += 1;   // not started yet
        return 0;
    }
    const int i0 = P.ringStart();
    int sounding = 0;
    for (int o = 0; o < 128; ++o)
    {
        if (V.env[o] == 0.0)
            continue;
        double gm = P.g;
        oscillate (V.y1[o], V.y2[o], V.c[o], V.r2[o], i0, P.n, buf, [&] (int i, double a1) {
            gm = P.glide (gm);
            return a1 * P.fadeIn (P.pos + i - P.ms) * gm;
        });
        V.env[o] = V.env[o] * std::pow (V.rb[o], (P.n - i0) / 128.0);
        if (V.env[o] < 1e-6)
        {
            V.env[o] = 0.0;
        }
        else
        {
            P.live += 1;
            ++sounding;
        }
    }
    return sounding;
}

// Band b's late-noise level at the ring's sample t, from both hits; the levels
// are held through the fade-in and decay after it.
double lateLevel (rwktest::VoiceFields& V, const VoicePiece& P, int b, double t)
{
    double env = 0.0;
    for (int k = 0; k < 2; ++k)
    {
        const int q = k * 6 + b;
        if (V.lE[q] != 0.0)
        {
            env = env + V.lE[q];
            if (t >= P.mx)
                V.lE[q] = V.lE[q] * V.lD[q];
        }
    }
    return env;
}

// The late noise: from the ring's start, one draw for each band at or above the
// floor; a piece in which no band reaches it ends the late noise.
void lateNoise (LiteralEngine& e, rwktest::VoiceFields& V, VoicePiece& P, double* buf)
{
    if (! V.lOn)
        return;
    if (P.pos + P.n <= P.ms)
    {
        P.live += 1;   // waiting for the ring
        return;
    }
    const int i0 = P.ringStart();
    double gl = P.g;
    for (int i = 0; i < i0; ++i)
        gl = P.glide (gl);
    bool any = false;
    for (int i = i0; i < P.n; ++i)
    {
        const double t = P.pos + i - P.ms;
        double sum = 0.0;
        for (int b = 0; b < 6; ++b)
        {
            const double env = lateLevel (V, P, b, t);
            if (env < 1e-7)
                continue;
            const double wn = 2.0 * e.rnd() - 1.0;
            double u2;
            filterStep (e.nbC, b, V.lz + b * 4, wn, u2);
            sum = sum + u2 * e.nbG[b] * env;
            any = true;
        }
        gl = P.glide (gl);
        buf[i] += sum * P.fadeIn (t) * gl;
    }
    if (any)
        P.live += 1;
    else
        V.lOn = false;
}

// The gain glide over the piece, snapping to its target within 1e-4; then the
// voice's end: a gain below 0.001, or no part left sounding.
void glideAndEnd (rwktest::VoiceFields& V, const VoicePiece& P)
{
    if (P.gk != 0.0)
    {
        double gg = P.g;
        for (int i = 0; i < P.n; ++i)
            gg = P.glide (gg);
        V.g = gg;
        if (std::fabs (V.g - P.gT) < 1e-4)
        {
            V.g = P.gT;
            V.gk = 0.0;
        }
    }
    const int live = V.g < 0.001 ? 0 : P.live;
    V.n += P.n;
    V.age += P.n;
    if (live == 0)
        V.active = false;
}
} // namespace

void referenceProcess (LiteralEngine& e, float* L, float* R, int n)
{
    const double cf = e.bendFactor();
    const double sp = e.p[rwk::P_STRIKE];
    double GL[7], GR[7];
    panGains (e, GL, GR);
    for (int i = 0; i < n; ++i)
    {
        L[i] = 0.0f;
        R[i] = 0.0f;
    }

    int rendered = 0;
    int sounding = 0;
    for (int vi = 0; vi < RwkEngine::NV; ++vi)
    {
        rwktest::VoiceFields& V = e.v[vi];
        if (! V.active)
            continue;
        ++rendered;
        double* buf = e.buf;
        for (int i = 0; i < n; ++i)
            buf[i] = 0.0;
        VoicePiece P (V, n);

        retune (V, cf);
        strikeModes (V, P, sp, buf);
        strikeNoise (e, V, P, sp, buf);
        sounding += ring (V, P, buf);
        lateNoise (e, V, P, buf);
        glideAndEnd (V, P);

        // The mix: the product in double precision, rounded, added in single precision.
        for (int i = 0; i < n; ++i)
        {
            L[i] = L[i] + static_cast<float> (buf[i] * GL[V.drum]);
            R[i] = R[i] + static_cast<float> (buf[i] * GR[V.drum]);
        }
    }
    e.nAct = rendered;
    e.nOsc = sounding;
}
