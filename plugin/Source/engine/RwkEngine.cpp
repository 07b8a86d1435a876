#include "RwkEngine.h"
#include "engine/kernels/RwkKernels.h"

#include <algorithm>
#include <cmath>

using namespace rwk;

namespace
{
constexpr double PI = 3.141592653589793;
constexpr double TWO_PI = 6.283185307179586;
constexpr double SQRT2 = 1.4142135623730951;

constexpr double MODE_DECAY = 6.9;      // a mode's decay time is its fall by e^-6.9 (about 60 dB)
constexpr double SILENT_WEIGHT = 1e-6;  // a hit weighted below this is not set up at all
constexpr double RING_CUT = 0.9 * PI;   // ring modes stop at 0.375 of the rate (with the 1.2 margin)
constexpr double STRIKE_CUT = 0.95 * PI;
constexpr double MIN_RING_T = 0.01;
constexpr double MIN_STRIKE_T = 0.001;
constexpr double MIN_LATE_T = 0.002;
constexpr double LATE_ABSENT_DB = -150.0;
constexpr double NOISE_WINDOW = 0.08;   // the strike noise runs in pieces that start before 80 ms
constexpr double RING_END = 1e-6;
constexpr double VOICE_END = 0.001;
constexpr double GLIDE_SNAP = 1e-4;

// Cross-fades and noise rises kept for sharing: the voices of one tuning share
// a cross-fade (20 ms at the recorded size: 3840 samples at 192 kHz), and the
// fitted bands rise in 3 ms at most, many over the same times.
constexpr int FADE_CURVES = 16;
constexpr int FADE_CURVE_LENGTH = 8192;
constexpr int RISE_CURVES = 64;
constexpr int RISE_CURVE_LENGTH = 1024;

// Mode loops work through a piece in stretches of this many samples, so the
// per-sample fade and gain factors of a stretch fit in small local arrays.
constexpr int STRETCH = 256;

bool isBlackKey (int pc)
{
    return pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10;
}

// Chooses the lightest exact weighting for a stretch and runs the oscillators:
// multiplying by 1 is exact, so the lighter weightings give the same bits as
// the full product.
void runWeighted (const Kernels& k, double* out, int len, const int* idx, int count, double* y1,
                  double* y2, const double* c, const double* r2, bool unitShape, bool glides,
                  bool unitGain, const double* shape, const double* gain, double g, double k2)
{
    ModeJob j { out, len, idx, count, y1, y2, c, r2, shape, gain, g, k2 };
    // Multiplying by 1 is exact: with k2 at 1 its product is left out, and with
    // every gain[i] at 1 (unitGain) theirs too.
    if (! unitShape && unitGain && k2 == 1.0)
        k.modes[static_cast<int> (Weight::faded)] (j);
    else if ((! unitShape || glides) && k2 == 1.0)
        k.modes[static_cast<int> (Weight::shaped)] (j);
    else if (! unitShape || glides)
        k.modes[static_cast<int> (Weight::perSample)] (j);
    else if (g == 1.0 && k2 == 1.0)
        k.modes[static_cast<int> (Weight::none)] (j);
    else if (k2 == 1.0)
        k.modes[static_cast<int> (Weight::scaled)] (j);
    else if (g == 1.0)
    {
        // (y * 1) * k2 is y * k2.
        j.k1 = k2;
        k.modes[static_cast<int> (Weight::scaled)] (j);
    }
    else
        k.modes[static_cast<int> (Weight::constant)] (j);
}

inline double glideStep (double g, double gT, double gk)
{
    return g + (gT - g) * gk;
}
} // namespace

RwkEngine::RwkEngine()
    : p {},
      load (0.0),
      nAct (0),
      nOsc (0),
      lastNote (-1),
      lastHit (-1),
      lastDrum (3),
      sr (48000.0),
      seed (0),
      v (std::make_unique<Voice[]> (NV)),
      sets {},
      last {},
      bendV (0.0),
      nDs (0.0),
      nbC {},
      nbG {},
      buf {},
      kern (&kernelsFor (KernelWidth::best)),
      voiceBuf (std::make_unique<double[]> (static_cast<size_t> (3 * NV) * MAX_BLOCK)),
      fades (FADE_CURVES, FADE_CURVE_LENGTH),
      rises (RISE_CURVES, RISE_CURVE_LENGTH)
{
    buildSetInfo (sets);
    prepare (TABLE_RATE);
}

void RwkEngine::prepare (double sampleRate)
{
    // A rate that is not a positive number would make every time in samples
    // meaningless; such a rate plays as the table's own.
    if (! (sampleRate > 0.0) || ! std::isfinite (sampleRate))
        sampleRate = TABLE_RATE;

    sr = sampleRate;
    kern = &kernelsFor (widthAsked);
    for (int k = 0; k < NUM_PARAMS; ++k)
        p[k] = PARAM_SPECS[k].def;
    seed = 7;
    for (int i = 0; i < NV; ++i)
        v[i] = Voice {};

    for (auto& perSet : last)
        perSet[0] = perSet[1] = -1;
    bendV = 0.0;
    lastNote = -1;
    lastHit = -1;
    lastDrum = 3;
    load = 0.0;
    nAct = 0;
    nOsc = 0;

    nDs = std::exp (-1.0 / (0.025 * sr));
    fades.clear();
    rises.clear();

    for (int b = 0; b < NB; ++b)
    {
        const double fc = BAND_FC[b];
        // The filter's centre never lies above 0.42 of the rate; a band whose own
        // centre lies above 0.45 of the rate is silent.
        const double fcUsed = 0.42 * sr < fc ? 0.42 * sr : fc;
        const double w = fcUsed * TWO_PI / sr;
        const double alpha = std::sin (w) / (2.0 * BAND_Q[b]);
        const double a0 = 1.0 + alpha;
        nbC[b * 5 + 0] = alpha / a0;
        nbC[b * 5 + 1] = 0.0;
        nbC[b * 5 + 2] = -alpha / a0;
        nbC[b * 5 + 3] = -2.0 * std::cos (w) / a0;
        nbC[b * 5 + 4] = (1.0 - alpha) / a0;
        nbG[b] = 0.45 * sr >= fc ? NBK[b] * std::sqrt (sr / TABLE_RATE) : 0.0;
    }
}

int RwkEngine::choose (int set, const int32_t* list, int count, double target, int which)
{
    count = std::min (count, KIND_LIST);
    const Hit* hits = sets[set].hits;
    const double reach = 1.0 + 4.0 * p[P_VARY];

    int best = -1;
    double bd = 1e9;
    for (int k = 0; k < count; ++k)
    {
        const double d = std::fabs (hits[list[k]].db - target);
        if (d < bd)
        {
            bd = d;
            best = list[k];
        }
    }

    // Hits about as close as the closest, leaving out the one picked last time
    // (unless it is the only hit of the list).
    int32_t cand[KIND_LIST];
    int nc = 0;
    for (int k = 0; k < count; ++k)
    {
        const double d = std::fabs (hits[list[k]].db - target);
        if (d <= bd + reach && (count == 1 || list[k] != last[set][which]))
            cand[nc++] = list[k];
    }

    int result = best;
    if (nc > 0)
    {
        const double u = rnd();
        result = cand[static_cast<int> (std::floor (nc * u)) % nc];
    }
    last[set][which] = result;
    return result;
}

int RwkEngine::pickVoice() const
{
    for (int i = 0; i < NV; ++i)
        if (! v[i].active)
            return i;

    // All busy: take the quietest, counting its age as a decay of one second.
    int best = 0;
    double bestScore = 1e9;
    for (int i = 0; i < NV; ++i)
    {
        const double score = std::exp (-v[i].age / sr) * (v[i].g * v[i].peak);
        if (score < bestScore)
        {
            bestScore = score;
            best = i;
        }
    }
    return best;
}

void RwkEngine::useKernels (KernelWidth width)
{
    widthAsked = width;
    kern = &kernelsFor (width);
}

void RwkEngine::noteOn (int note, double velocity)
{
    if (note < NOTE_LO || note > NOTE_HI)
        return;
    // A velocity that is not a number names no loudness; the note is ignored.
    if (std::isnan (velocity))
        return;

    const double m = isBlackKey (note % 12) ? 1.0 : p[P_MUTE];
    const int dr = drumFor (note);
    const Drum& D = DRUMS[dr];
    const int si = D.set;
    const bool handSet = hand[si];

    // Choke: the instrument's sounding hits glide toward a lower gain, faster and
    // deeper on metal.
    double keep = 1.0 - p[P_CHOKE] * (0.4 + 0.6 * m);
    double kt = 0.01;
    if (D.metal)
    {
        keep = std::min (keep, 1.0 - m);
        kt = 0.004;
    }
    for (int i = 0; i < NV; ++i)
    {
        if (v[i].active && v[i].drum == dr)
        {
            v[i].gT = v[i].gT * keep;
            v[i].gk = 1.0 - std::exp (-1.0 / (kt * sr));
        }
    }

    Voice& vc = v[pickVoice()];

    const double vcurve = std::pow (clamp (velocity, 0.01, 1.0),
                                    std::pow (2.0, (0.5 - p[P_VEL_CURVE]) * 2.0));
    const double down = 20.0 * std::log10 (vcurve) * 1.5;

    const SetInfo& S = sets[si];
    const int hO = choose (si, S.open, S.nOpen, S.ro[1] + down, 0);
    const int hD = choose (si, S.damp, S.nDamp, S.rd[1] + down, 1);
    if (hO < 0 || hD < 0)
        return;   // a set without hits of both kinds plays nothing

    const Hit* hits = S.hits;
    const double gO = dbToLin (clamp (S.ro[1] + down - hits[hO].db, -40.0, 3.0));
    const double gD = dbToLin (clamp (S.rd[1] + down - hits[hD].db, -40.0, 3.0));

    const double s = std::pow (2.0, -D.st / 12.0);
    const double r = std::pow (2.0, (p[P_TUNE] + p[P_DTUNE0 + dr]) / 12.0) / s;
    const double lvl = dbToLin (D.trim);

    const double wO = (1.0 - m) * gO * lvl;
    const double wD = m * gD * lvl;

    vc.h[0] = hO;
    vc.h[1] = hD;
    vc.w[0] = wO;
    vc.w[1] = wD;
    vc.drum = dr;
    vc.H = hits;
    vc.mStart = static_cast<int32_t> (std::floor (TS * sr / r + 0.5));
    vc.mXf = std::max (1, static_cast<int32_t> (std::floor (XF * sr / r + 0.5)));
    vc.n = 0.0;

    // A hand left on the drum shortens the first kind's ring; the second kind's
    // ring is already the damped one.
    const double tScaleO = p[P_RING] * (handSet ? std::pow (0.2, m * m) : 1.0) * std::pow (s, 0.7);
    const double tScaleD = (handSet ? 1.0 : p[P_RING]) * std::pow (s, 0.5);

    const double cf = bendFactor();
    vc.cf = cf;

    const Hit* jh[2] = { &hits[hO], &hits[hD] };
    const double ts[2] = { tScaleO, tScaleD };

    double peakSum = 0.0;
    for (int j = 0; j < 2; ++j)
    {
        const Hit& X = *jh[j];
        const double wj = vc.w[j];
        if (wj < SILENT_WEIGHT)
        {
            for (int i = 0; i < NM; ++i)
                vc.env[j * NM + i] = 0.0;
            continue;
        }
        for (int i = 0; i < NM; ++i)
        {
            const int o = j * NM + i;
            if (i >= X.nf)
            {
                vc.env[o] = 0.0;
                continue;
            }
            const double wb = 2.0 * PI * X.f[i] * r / sr;
            if (wb * 1.2 >= RING_CUT)
            {
                vc.env[o] = 0.0;
                continue;
            }
            const double Tm = std::max (X.T[i] * ts[j], MIN_RING_T);
            const double rr = std::exp (-MODE_DECAY / (Tm * sr));
            const double re = X.ar[i] * wj;
            const double im = X.ai[i] * wj;
            const double wr = wb * cf;
            const double cw = std::cos (wr);
            vc.wB[o] = wb;
            vc.rr[o] = rr;
            vc.c[o] = 2.0 * rr * cw;
            vc.r2[o] = rr * rr;
            vc.y1[o] = re;
            vc.y2[o] = (re * cw + im * std::sin (wr)) / rr;
            vc.env[o] = std::sqrt (re * re + im * im);
            vc.rb[o] = std::pow (rr, 128.0);
            peakSum += vc.env[o];
        }
    }
    vc.ringCount = 0;
    for (int o = 0; o < 2 * NM; ++o)
        if (vc.env[o] != 0.0)
            vc.ringIdx[vc.ringCount++] = o;

    // Late noise of damped hits: fades in with the ring, then decays.
    vc.lOn = false;
    for (int j = 0; j < 2; ++j)
    {
        const Hit& X = *jh[j];
        const double wj = vc.w[j];
        const double k = (j == 0 && handSet) ? std::pow (0.2, m * m) : 1.0;
        for (int b = 0; b < NB; ++b)
        {
            const int q = j * NB + b;
            if (! X.hasLt || wj < SILENT_WEIGHT || X.lt[b][0] < LATE_ABSENT_DB)
            {
                vc.lE[q] = 0.0;
                continue;
            }
            vc.lE[q] = dbToLin (X.lt[b][0]) * wj;
            vc.lD[q] = std::exp (-1.0 / (std::max (X.lt[b][1] / r * k, MIN_LATE_T) * sr));
            vc.lOn = true;
        }
    }
    for (double& z : vc.lz)
        z = 0.0;

    // The strike: its modes follow the pitch but not the size or the ring time;
    // its noise bands keep the fitted timing.
    for (int j = 0; j < 2; ++j)
    {
        const Hit& X = *jh[j];
        const Modes& sk = X.sk;
        const double wj = vc.w[j];
        if (wj < SILENT_WEIGHT)
        {
            for (int i = 0; i < NK; ++i)
                vc.eOn[j * NK + i] = 0;
        }
        else
        {
            for (int i = 0; i < NK; ++i)
            {
                const int q = j * NK + i;
                if (i >= sk.n)
                {
                    vc.eOn[q] = 0;
                    continue;
                }
                const double wb = 2.0 * PI * sk.f[i] * r / sr;
                if (wb >= STRIKE_CUT)
                {
                    vc.eOn[q] = 0;
                    continue;
                }
                const double rr = std::exp (-MODE_DECAY / (std::max (sk.T[i] / r, MIN_STRIKE_T) * sr));
                const double re = sk.ar[i] * wj;
                const double im = sk.ai[i] * wj;
                const double wr = wb * cf;
                const double cw = std::cos (wr);
                vc.ewB[q] = wb;
                vc.err[q] = rr;
                vc.ec[q] = 2.0 * rr * cw;
                vc.er2[q] = rr * rr;
                vc.ey1[q] = re;
                vc.ey2[q] = (re * cw + im * std::sin (wr)) / rr;
                vc.eOn[q] = 1;
            }
        }

        for (int b = 0; b < NB; ++b)
        {
            const int q = j * NB + b;
            const double* nb = X.nb[b];
            vc.nPk[q] = wj < SILENT_WEIGHT ? 0.0 : dbToLin (nb[0]) * wj;
            vc.nRise[q] = std::max (1.0, nb[2] * sr);
            vc.nT0[q] = nb[1] * sr - vc.nRise[q];
            vc.nD[q] = std::exp (-1.0 / (nb[3] * sr));
            vc.ne[q] = 0.0;
            vc.nTl[q] = vc.nPk[q] * dbToLin (nb[4]);
            vc.nTe[q] = 0.0;
        }
    }
    for (double& z : vc.nz)
        z = 0.0;
    vc.strikeCount = 0;
    for (int q = 0; q < 2 * NK; ++q)
        if (vc.eOn[q] != 0)
            vc.strikeIdx[vc.strikeCount++] = q;

    vc.peak = peakSum + wO + wD;
    vc.rbSpan = -1.0;
    vc.g = 1.0;
    vc.gT = 1.0;
    vc.gk = 0.0;
    vc.age = 0.0;
    vc.active = true;

    lastNote = note;
    lastHit = m < 0.5 ? hO : hD;
    lastDrum = dr;
}

void RwkEngine::process (float* L, float* R, int n)
{
    if (L == nullptr || R == nullptr || n <= 0)
        return;
    // The caller splits its blocks; anything longer than the scratch block is
    // rendered as consecutive pieces rather than overrun it.
    while (n > MAX_BLOCK)
    {
        renderPiece (L, R, MAX_BLOCK);
        L += MAX_BLOCK;
        R += MAX_BLOCK;
        n -= MAX_BLOCK;
    }
    renderPiece (L, R, n);
}

void RwkEngine::renderPiece (float* L, float* R, int n)
{
    const double cf = bendFactor();
    const double sp = p[P_STRIKE];

    // Constant-power placement per instrument: GL^2 + GR^2 = 2 out^2.
    const double vol = p[P_VOL];
    const double out = 2.0 * vol * vol;
    double GL[NDRUMS], GR[NDRUMS];
    for (int d = 0; d < NDRUMS; ++d)
    {
        const double x = clamp (p[P_PAN] + p[P_DPAN0 + d], -1.0, 1.0);
        const double a = (x + 1.0) * PI / 4.0;
        GL[d] = std::cos (a) * SQRT2 * out;
        GR[d] = std::sin (a) * SQRT2 * out;
    }

    std::fill (L, L + n, 0.0f);
    std::fill (R, R + n, 0.0f);

    int rendered = 0;
    int sounding = 0;

    // Each voice is rendered into its own samples, in the order of its parts:
    // the strike's modes, then the strike noises of all voices side by side, the
    // rings, the late noises side by side, and last each voice ends its piece and
    // is mixed, in voice order. How many draws each noise takes follows from the
    // voice alone, so the generator's state at which each starts is known without
    // drawing, in the order the voices would draw one after the other.
    int live[NV] = {};
    int late[NV];            // the voice's late-noise job, or -1
    long lateDraws[NV] = {};
    StrikeNoiseJob strikes[NV];
    const double* riseCurve[NV][2 * NB];
    long riseFirst[NV][2 * NB];
    LateNoiseJob jobs[NV];
    int strikeCount = 0;
    int jobCount = 0;
    int lastVoice = -1;
    fades.nextPiece();
    rises.nextPiece();

    for (int vi = 0; vi < NV; ++vi)
    {
        Voice& vc = v[vi];
        late[vi] = -1;
        if (! vc.active)
            continue;
        ++rendered;
        lastVoice = vi;

        double* samples = voiceSamples (vi);
        std::fill (samples, samples + n, 0.0);
        const double pos = vc.n;
        const double ms = vc.mStart;

        // The strike's fade-out, the ring's fade-in and the late noise's fade-in
        // over the cross-fade are one raised cosine: 0.5 + 0.5 c, 0.5 - 0.5 c, with
        // c = cos (pi (t - ms) / mx) taken once per sample.
        double* fade = voiceFade (vi);
        {
            const double mx = vc.mXf;
            const int w0 = static_cast<int> (std::clamp (ms - pos, 0.0, static_cast<double> (n)));
            const int w1 = static_cast<int> (std::clamp (ms + mx - pos, 0.0, static_cast<double> (n)));
            // (pos + i) - ms is the whole number of samples since the ring's start.
            const long d0 = static_cast<long> ((pos + w0) - ms);
            const double* curve = w1 > w0 ? fades.values (0.0, mx, d0 + (w1 - w0)) : nullptr;
            if (curve != nullptr)
                std::copy (curve + d0, curve + d0 + (w1 - w0), fade + w0);
            else
                for (int i = w0; i < w1; ++i)
                    fade[i] = std::cos (PI * ((pos + i) - ms) / mx);
        }
        const double g = vc.g;
        const double gT = vc.gT;
        const double gk = vc.gk;

        // The call's gain as it glides, glide[i] after the step of sample i: one
        // chain of steps serves every part of the voice that follows it.
        double* glide = voiceGlide (vi);
        if (gk != 0.0)
        {
            double gg = g;
            for (int i = 0; i < n; ++i)
            {
                gg = glideStep (gg, gT, gk);
                glide[i] = gg;
            }
        }

        // A bend change retunes what still sounds; the oscillators' states carry on.
        if (vc.cf != cf)
        {
            vc.cf = cf;
            for (int o = 0; o < 2 * NM; ++o)
                if (vc.env[o] != 0.0)
                    vc.c[o] = 2.0 * vc.rr[o] * std::cos (vc.wB[o] * cf);
            for (int q = 0; q < 2 * NK; ++q)
                if (vc.eOn[q] != 0)
                    vc.ec[q] = 2.0 * vc.err[q] * std::cos (vc.ewB[q] * cf);
        }

        if (strikeModes (vc, samples, fade, glide, n, g, gk != 0.0, sp))
            live[vi] = 1;

        // The strike's noise: six draws per sample, in pieces that start in its window.
        if (pos < NOISE_WINDOW * sr)
        {
            live[vi] = 1;
            const double* const* curves = riseCurves (vc, pos, n, riseCurve[strikeCount], riseFirst[strikeCount]);
            strikes[strikeCount] = { samples, pos, seed, vc.nz, vc.ne, vc.nTe, vc.nPk, vc.nT0,
                                     vc.nRise, vc.nD, vc.nTl, g, gT, gk, sp, curves, riseFirst[strikeCount] };
            ++strikeCount;
            seed = skipDraws (seed, strikeNoiseDraws (n));
        }

        if (vc.lOn && pos + n > ms)
        {
            const double mx = vc.mXf;
            const int i0 = ms > pos ? static_cast<int> (ms - pos) : 0;
            const double gl = gk != 0.0 && i0 > 0 ? glide[i0 - 1] : g;
            LateNoiseJob& job = jobs[jobCount];
            job = { samples, fade, i0, pos + i0 - ms, mx, seed, vc.lz, vc.lE, vc.lD, gl, gT, gk };
            lateDraws[vi] = lateNoiseDraws (job, n);
            seed = skipDraws (seed, lateDraws[vi]);
            late[vi] = jobCount++;
        }
    }

    if (strikeCount > 0)
        kern->strikeNoise (strikes, strikeCount, n, nDs, { nbC, nbG });

    for (int vi = 0; vi < NV; ++vi)
    {
        Voice& vc = v[vi];
        if (! vc.active)
            continue;
        if (vc.n + n > vc.mStart)
        {
            const int modes = ring (vc, voiceSamples (vi), voiceFade (vi), voiceGlide (vi), n, vc.g, vc.gT, vc.gk);
            live[vi] += modes;
            sounding += modes;
        }
        else
        {
            live[vi] += 1;   // the ring has not started yet
            if (vc.lOn)
                live[vi] += 1;   // nor has the late noise, which waits for it
        }
    }

    if (jobCount > 0)
        kern->lateNoise (jobs, jobCount, n, { nbC, nbG });

    for (int vi = 0; vi < NV; ++vi)
    {
        Voice& vc = v[vi];
        if (! vc.active)
            continue;
        const double gT = vc.gT;
        const double gk = vc.gk;

        // A late noise in which no band reached the floor has ended for good.
        if (late[vi] >= 0)
        {
            if (lateDraws[vi] > 0)
                live[vi] += 1;
            else
                vc.lOn = false;
        }

        if (gk != 0.0)
        {
            const double gg = voiceGlide (vi)[n - 1];
            vc.g = gg;
            if (std::fabs (gg - gT) < GLIDE_SNAP)
            {
                vc.g = gT;
                vc.gk = 0.0;
            }
        }

        if (vc.g < VOICE_END)
            live[vi] = 0;
        vc.n += n;
        vc.age += n;
        if (live[vi] == 0)
            vc.active = false;

        kern->mix (voiceSamples (vi), GL[vc.drum], GR[vc.drum], L, R, n);
    }

    // buf holds the last voice's samples, as if each voice had been rendered there.
    if (lastVoice >= 0)
        std::copy (voiceSamples (lastVoice), voiceSamples (lastVoice) + n, buf);

    nAct = rendered;
    nOsc = sounding;
}

const double* const* RwkEngine::riseCurves (const Voice& vc, double pos, int n, const double** curve,
                                            long* first)
{
    for (int q = 0; q < 2 * NB; ++q)
    {
        curve[q] = nullptr;
        first[q] = 0;
        // The band rises at the samples t with nT0 <= t < nT0 + nRise.
        const double t0 = vc.nT0[q];
        const double end = vc.nT0[q] + vc.nRise[q];
        if (vc.nPk[q] == 0.0 || ! (pos + (n - 1) >= t0 && pos < end))
            continue;
        first[q] = CosineCurves::firstSample (t0);
        const double upTo = std::min (pos + n, std::ceil (end));
        curve[q] = rises.values (t0, vc.nRise[q], static_cast<long> (upTo) - first[q]);
    }
    return curve;
}

bool RwkEngine::strikeModes (Voice& vc, double* out, const double* fade, const double* glide, int n,
                             double g, bool glides, double sp)
{
    const double pos = vc.n;
    const double ms = vc.mStart;
    const double mx = vc.mXf;
    bool ran = false;

    // The strike's modes: full level until the ring starts, then a raised-cosine fade.
    if (pos < static_cast<double> (vc.mStart + vc.mXf))
    {
        ran = true;

        // The modes that sound are listed at the hit.
        const int* idx = vc.strikeIdx;
        const int count = vc.strikeCount;

        // Past the fade's end the modes add exactly nothing, and no later piece
        // runs them again, so the piece stops there.
        const int end = static_cast<int> (std::min (static_cast<double> (n), ms + mx - pos));
        double shape[STRETCH], gain[STRETCH];
        const bool unitGain = ! glides && g == 1.0;

        for (int a = 0; a < end && count > 0; a += STRETCH)
        {
            const int len = std::min (STRETCH, end - a);
            // Before the fade with no glide every factor is 1: nothing to fill.
            bool unitShape = true;
            const bool filled = glides || pos + (a + len) > ms;
            for (int i = 0; filled && i < len; ++i)
            {
                const double t = pos + (a + i);
                double fd;
                if (t < ms)
                    fd = 1.0;
                else if (t < ms + mx)
                    fd = 0.5 + 0.5 * fade[a + i];
                else
                    fd = 0.0;
                shape[i] = fd;
                unitShape = unitShape && fd == 1.0;
                gain[i] = unitGain ? sp : g;
            }
            // At a gain of exactly 1, ((y * shape) * 1) * sp is (y * shape) * sp.
            runWeighted (*kern, out + a, len, idx, count, vc.ey1, vc.ey2, vc.ec, vc.er2, unitShape,
                         glides, unitGain && sp == 1.0, shape, glides ? glide + a : gain, g,
                         unitGain && ! unitShape ? 1.0 : sp);
        }
    }

    // The strike's noise: six bands, each from two hits' envelopes, always six
    // draws per sample.
    return ran;
}

int RwkEngine::ring (Voice& vc, double* out, const double* fade, const double* glide, int n, double g,
                     double gT, double gk)
{
    const double pos = vc.n;
    const double ms = vc.mStart;
    const double mx = vc.mXf;
    const int i0 = ms > pos ? static_cast<int> (ms - pos) : 0;

    // The sounding modes are kept with the voice: set at its hit, and a mode that
    // ends leaves the list for good.
    const int* idx = vc.ringIdx;
    const int count = vc.ringCount;
    if (count == 0)
        return 0;

    // The ring fades in over the cross-fade; its gain copy starts from the call's
    // gain at the ring's first sample, which is the voice's glide where the ring
    // sounds from the piece's start.
    const bool glides = gk != 0.0;
    const bool ownGlide = glides && i0 > 0;
    double shape[STRETCH], gain[STRETCH];
    double gm = g;
    for (int a = i0; a < n; a += STRETCH)
    {
        const int len = std::min (STRETCH, n - a);
        // Past the fade-in with no glide every factor is 1: nothing to fill.
        bool unitShape = true;
        const bool filled = glides || pos + a - ms < mx;
        for (int i = 0; filled && i < len; ++i)
        {
            const double t = pos + (a + i) - ms;
            const double xf = t < mx ? 0.5 - 0.5 * fade[a + i] : 1.0;
            shape[i] = xf;
            unitShape = unitShape && xf == 1.0;
            if (ownGlide)
                gm = glideStep (gm, gT, gk);
            gain[i] = gm;
        }
        runWeighted (*kern, out + a, len, idx, count, vc.y1, vc.y2, vc.c, vc.r2, unitShape, glides,
                     ! glides && g == 1.0, shape, glides && ! ownGlide ? glide + a : gain, g, 1.0);
    }

    // Each mode's amplitude follows its decay over the rendered samples; below
    // the floor the mode has ended for good.
    // Pieces of one length repeat one power per mode: it is kept while the span
    // stays (every mode that sounds now sounded when it was taken).
    int sounding = 0;
    const double span = (n - i0) / 128.0;
    if (vc.rbSpan != span)
    {
        vc.rbSpan = span;
        for (int k = 0; k < count; ++k)
            vc.rbPow[idx[k]] = std::pow (vc.rb[idx[k]], span);
    }
    for (int k = 0; k < count; ++k)
    {
        const int o = idx[k];
        vc.env[o] = vc.env[o] * vc.rbPow[o];
        if (vc.env[o] < RING_END)
            vc.env[o] = 0.0;
        else
            vc.ringIdx[sounding++] = o;
    }
    vc.ringCount = sounding;
    return sounding;
}

