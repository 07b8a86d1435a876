#include "RwkEngine.h"

#include <algorithm>
#include <cmath>

using namespace rwk;

namespace
{
constexpr double SQRT2 = 1.4142135623730951;
constexpr double NOISE_WINDOW = 0.08;   // the strike noise runs in pieces that start before 80 ms
} // namespace

// One render call's piece: what each voice's parts will run and what they left.
//
// Each voice is rendered into its own samples, in the order of its parts: the
// strike's modes, then the strike noises of all voices side by side, the rings,
// the late noises side by side, and last each voice ends its piece and is mixed,
// in voice order. How many draws each noise takes follows from the voice alone,
// so the generator's state at which each starts is known without drawing, in the
// order the voices would draw one after the other.
struct RwkEngine::Piece
{
    int n;
    double cf;                         // the call's bend factor
    double sp;                         // and its strike level
    int live[NV];                      // the voice's parts that still sound
    int late[NV];                      // the voice's late-noise job, or -1
    long lateDraws[NV];
    StrikeNoiseJob strikes[NV];
    const double* riseCurve[NV][2 * NB];
    long riseFirst[NV][2 * NB];
    int strikeCount;
    LateNoiseJob lates[NV];
    int lateCount;
    int rendered;                      // voices rendered
    int sounding;                      // ring modes still sounding after the piece
    int lastVoice;
};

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
    Piece piece;
    piece.n = n;
    planPiece (piece);
    runPiece (piece);
    finishPiece (piece, L, R);
}

void RwkEngine::planPiece (Piece& piece)
{
    const int n = piece.n;
    piece.cf = bendFactor();
    piece.sp = p[P_STRIKE];
    piece.strikeCount = 0;
    piece.lateCount = 0;
    piece.rendered = 0;
    piece.sounding = 0;
    piece.lastVoice = -1;
    fades.nextPiece();
    rises.nextPiece();

    for (int vi = 0; vi < NV; ++vi)
    {
        Voice& vc = v[vi];
        piece.live[vi] = 0;
        piece.late[vi] = -1;
        if (! vc.active())
            continue;
        ++piece.rendered;
        piece.lastVoice = vi;

        std::fill (voiceSamples (vi), voiceSamples (vi) + n, 0.0);
        vc.timing().crossFadeOver (fades, n, voiceFade (vi));
        if (vc.glide().glides())
            vc.glide().stepsOver (n, voiceGlide (vi));
        // A bend change retunes what still sounds; the oscillators' states carry on.
        vc.retune (piece.cf);
        planNoises (piece, vi);
    }
}

void RwkEngine::planNoises (Piece& piece, int vi)
{
    Voice& vc = v[vi];
    const int n = piece.n;
    const VoiceTiming& timing = vc.timing();
    const GainGlide& glide = vc.glide();
    const double pos = timing.position();

    // The strike's noise: six draws per sample, in pieces that start in its window.
    if (pos < NOISE_WINDOW * sr)
    {
        piece.live[vi] = 1;
        const int k = piece.strikeCount++;
        piece.strikes[k] = vc.strikeNoise().job (voiceSamples (vi), pos, n, seed, glide, piece.sp, rises,
                                                 piece.riseCurve[k], piece.riseFirst[k]);
        seed = skipDraws (seed, strikeNoiseDraws (n));
    }

    // The late noise starts with the ring; its gain copy takes a step for each
    // sample before the ring's start.
    if (vc.lateNoise().sounds() && timing.ringReached (n))
    {
        const int i0 = timing.ringOffset();
        const double gl = glide.glides() && i0 > 0 ? voiceGlide (vi)[i0 - 1] : glide.gain();
        const int k = piece.lateCount++;
        piece.lates[k] = vc.lateNoise().job (voiceSamples (vi), voiceFade (vi), i0,
                                             pos + i0 - timing.ringStart(), timing.crossFade(), seed, gl,
                                             glide.target(), glide.factor());
        piece.lateDraws[vi] = lateNoiseDraws (piece.lates[k], n);
        seed = skipDraws (seed, piece.lateDraws[vi]);
        piece.late[vi] = k;
    }
}

void RwkEngine::runPiece (Piece& piece)
{
    const int n = piece.n;
    for (int vi = 0; vi < NV; ++vi)
    {
        Voice& vc = v[vi];
        if (vc.active()
            && vc.strikeModes().render (*kern, vc.timing(), voiceFade (vi), voiceGlide (vi), vc.glide(), piece.sp,
                                        n, voiceSamples (vi)))
            piece.live[vi] = 1;
    }

    if (piece.strikeCount > 0)
        kern->strikeNoise (piece.strikes, piece.strikeCount, n, nDs, { nbC, nbG });

    for (int vi = 0; vi < NV; ++vi)
    {
        Voice& vc = v[vi];
        if (! vc.active())
            continue;
        if (vc.timing().ringReached (n))
        {
            const int modes = vc.ringModes().render (*kern, vc.timing(), voiceFade (vi), voiceGlide (vi),
                                                     vc.glide(), n, voiceSamples (vi));
            piece.live[vi] += modes;
            piece.sounding += modes;
        }
        else
        {
            piece.live[vi] += 1;   // the ring has not started yet
            if (vc.lateNoise().sounds())
                piece.live[vi] += 1;   // nor has the late noise, which waits for it
        }
    }

    if (piece.lateCount > 0)
        kern->lateNoise (piece.lates, piece.lateCount, n, { nbC, nbG });
}

void RwkEngine::finishPiece (Piece& piece, float* L, float* R)
{
    const int n = piece.n;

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

    for (int vi = 0; vi < NV; ++vi)
    {
        Voice& vc = v[vi];
        if (! vc.active())
            continue;

        // A late noise in which no band reached the floor has ended for good.
        if (piece.late[vi] >= 0)
        {
            if (piece.lateDraws[vi] > 0)
                piece.live[vi] += 1;
            else
                vc.lateNoise().end();
        }
        vc.finishPiece (voiceGlide (vi), n, piece.live[vi] != 0);
        kern->mix (voiceSamples (vi), GL[vc.drum()], GR[vc.drum()], L, R, n);
    }

    // buf holds the last voice's samples, as if each voice had been rendered there.
    if (piece.lastVoice >= 0)
        std::copy (voiceSamples (piece.lastVoice), voiceSamples (piece.lastVoice) + n, buf);

    stat.nAct = piece.rendered;
    stat.nOsc = piece.sounding;
}
