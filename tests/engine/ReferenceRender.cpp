#include "ReferenceRender.h"

#include <cmath>

// A plain, sample-by-sample reading of the render steps: one mode at a time over
// the whole piece, every factor multiplied out, no shortcuts. The engine's own
// renderer must give the same bits.

namespace
{
constexpr double PI = 3.141592653589793;
constexpr double SQRT2 = 1.4142135623730951;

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
} // namespace

void referenceProcess (RwkEngine& e, float* L, float* R, int n)
{
    using rwk::clamp;

    // Set-up of the call.
    const double cf = e.bendFactor();
    const double sp = e.p[rwk::P_STRIKE];
    const double vol = e.p[rwk::P_VOL];
    const double out = 2.0 * vol * vol;
    double GL[7], GR[7];
    for (int d = 0; d < 7; ++d)
    {
        const double x = clamp (e.p[rwk::P_PAN] + e.p[rwk::P_DPAN0 + d], -1.0, 1.0);
        const double a = (x + 1.0) * PI / 4.0;
        GL[d] = std::cos (a) * SQRT2 * out;
        GR[d] = std::sin (a) * SQRT2 * out;
    }
    for (int i = 0; i < n; ++i)
    {
        L[i] = 0.0f;
        R[i] = 0.0f;
    }

    int rendered = 0;
    int sounding = 0;
    for (int vi = 0; vi < RwkEngine::NV; ++vi)
    {
        RwkEngine::Voice& V = e.v[vi];
        if (! V.active)
            continue;

        // 4. count, clear, take the voice's values.
        ++rendered;
        double* buf = e.buf;
        for (int i = 0; i < n; ++i)
            buf[i] = 0.0;
        const double pos = V.n;
        const double ms = V.mStart;
        const double mx = V.mXf;
        const double g = V.g;
        const double gT = V.gT;
        const double gk = V.gk;
        int live = 0;

        // 5. retune.
        if (V.cf != cf)
        {
            V.cf = cf;
            for (int o = 0; o < 128; ++o)
                if (V.env[o] != 0.0)
                    V.c[o] = 2.0 * V.rr[o] * std::cos (V.wB[o] * cf);
            for (int q = 0; q < 128; ++q)
                if (V.eOn[q] != 0)
                    V.ec[q] = 2.0 * V.err[q] * std::cos (V.ewB[q] * cf);
        }

        // 6. strike modes.
        if (pos < static_cast<double> (V.mStart + V.mXf))
        {
            live = 1;
            for (int q = 0; q < 128; ++q)
            {
                if (V.eOn[q] == 0)
                    continue;
                double gg = g;
                double a1 = V.ey1[q];
                double a2 = V.ey2[q];
                for (int i = 0; i < n; ++i)
                {
                    const double t = pos + i;
                    double fd;
                    if (t < ms)
                        fd = 1.0;
                    else if (t < ms + mx)
                        fd = 0.5 + 0.5 * std::cos (PI * (t - ms) / mx);
                    else
                        fd = 0.0;
                    if (gk != 0.0)
                        gg = gg + (gT - gg) * gk;
                    buf[i] += a1 * fd * gg * sp;
                    const double y = V.ec[q] * a1 - V.er2[q] * a2;
                    a2 = a1;
                    a1 = y;
                }
                V.ey1[q] = a1;
                V.ey2[q] = a2;
            }
        }

        // 7. strike noise.
        if (pos < 0.08 * e.sr)
        {
            live = 1;
            double gs = g;
            for (int i = 0; i < n; ++i)
            {
                const double t = pos + i;
                double sum = 0.0;
                for (int b = 0; b < 6; ++b)
                {
                    const double wn = 2.0 * e.rnd() - 1.0;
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
                            V.nTe[q] = V.nTe[q] * e.nDs;
                        }
                        env = env + (V.ne[q] + V.nTe[q]);
                    }
                    double u2;
                    filterStep (e.nbC, b, V.nz + b * 4, wn, u2);
                    sum = sum + u2 * e.nbG[b] * env;
                }
                if (gk != 0.0)
                    gs = gs + (gT - gs) * gk;
                buf[i] += sum * gs * sp;
            }
        }

        // 8. ring.
        if (pos + n > ms)
        {
            const int i0 = ms > pos ? static_cast<int> (ms - pos) : 0;
            for (int o = 0; o < 128; ++o)
            {
                if (V.env[o] == 0.0)
                    continue;
                double gm = g;
                double a1 = V.y1[o];
                double a2 = V.y2[o];
                for (int i = i0; i < n; ++i)
                {
                    const double t = pos + i - ms;
                    const double xf = t < mx ? 0.5 - 0.5 * std::cos (PI * t / mx) : 1.0;
                    if (gk != 0.0)
                        gm = gm + (gT - gm) * gk;
                    buf[i] += a1 * xf * gm;
                    const double y = V.c[o] * a1 - V.r2[o] * a2;
                    a2 = a1;
                    a1 = y;
                }
                V.y1[o] = a1;
                V.y2[o] = a2;
                V.env[o] = V.env[o] * std::pow (V.rb[o], (n - i0) / 128.0);
                if (V.env[o] < 1e-6)
                {
                    V.env[o] = 0.0;
                }
                else
                {
                    live += 1;
                    ++sounding;
                }
            }
        }
        else
        {
            live += 1;
        }

        // 9. late noise.
        if (V.lOn)
        {
            if (pos + n <= ms)
            {
                live += 1;
            }
            else
            {
                const int i0 = ms > pos ? static_cast<int> (ms - pos) : 0;
                double gl = g;
                if (gk != 0.0)
                    for (int i = 0; i < i0; ++i)
                        gl = gl + (gT - gl) * gk;
                bool any = false;
                for (int i = i0; i < n; ++i)
                {
                    const double t = pos + i - ms;
                    const double xf = t < mx ? 0.5 - 0.5 * std::cos (PI * t / mx) : 1.0;
                    double sum = 0.0;
                    for (int b = 0; b < 6; ++b)
                    {
                        double env = 0.0;
                        for (int k = 0; k < 2; ++k)
                        {
                            const int q = k * 6 + b;
                            if (V.lE[q] != 0.0)
                            {
                                env = env + V.lE[q];
                                if (t >= mx)
                                    V.lE[q] = V.lE[q] * V.lD[q];
                            }
                        }
                        if (env < 1e-7)
                            continue;
                        const double wn = 2.0 * e.rnd() - 1.0;
                        double u2;
                        filterStep (e.nbC, b, V.lz + b * 4, wn, u2);
                        sum = sum + u2 * e.nbG[b] * env;
                        any = true;
                    }
                    if (gk != 0.0)
                        gl = gl + (gT - gl) * gk;
                    buf[i] += sum * xf * gl;
                }
                if (any)
                    live += 1;
                else
                    V.lOn = false;
            }
        }

        // 10. glide.
        if (gk != 0.0)
        {
            double gg = g;
            for (int i = 0; i < n; ++i)
                gg = gg + (gT - gg) * gk;
            V.g = gg;
            if (std::fabs (V.g - gT) < 1e-4)
            {
                V.g = gT;
                V.gk = 0.0;
            }
        }

        // 11. end test.
        if (V.g < 0.001)
            live = 0;
        V.n += n;
        V.age += n;
        if (live == 0)
            V.active = false;

        // 12. mix.
        for (int i = 0; i < n; ++i)
        {
            L[i] = L[i] + static_cast<float> (buf[i] * GL[V.drum]);
            R[i] = R[i] + static_cast<float> (buf[i] * GR[V.drum]);
        }
    }

    // 13.
    e.nAct = rendered;
    e.nOsc = sounding;
}
