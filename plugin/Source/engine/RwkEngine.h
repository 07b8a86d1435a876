#pragma once

#include "RwkCosineCurves.h"
#include "engine/kernels/RwkGenerator.h"
#include "engine/kernels/RwkKernels.h"
#include "shared/RwkParams.h"
#include "RwkTable.h"

#include <cmath>
#include <cstdint>
#include <memory>

// The synthesis engine: sixteen voices, each playing two fitted hits of one set
// (one of each kind) as decaying modes plus band noise. Plain C++ with no
// framework; everything is sized when the engine is built and nothing is
// allocated afterwards. The block processing reads and writes the public fields
// directly: p, bendV, v[i].active, and the status values after each block.
//
// All arithmetic is double precision and follows one fixed order (additions into
// buf, random draws, per-piece decisions); only the mix into the outputs rounds
// to single precision. The same notes, parameters and piece lengths give the same
// samples bit for bit.

namespace rwk
{
// A value that is not a number gives the lower bound, so nothing clamped is
// ever left without a number; every other value, the infinities included,
// gives what it always did.
inline double clamp (double x, double a, double b)
{
    return x >= a ? (x > b ? b : x) : a;
}

inline double dbToLin (double d)
{
    return std::pow (10.0, d / 20.0);
}

// Instrument index of a note: the highest instrument whose lowest note is at most
// the note, or -1 outside the kit's range.
inline int drumFor (int note)
{
    if (note < NOTE_LO || note > NOTE_HI)
        return -1;
    int d = 0;
    for (int i = 0; i < NDRUMS; ++i)
        if (DRUM_LO[i] <= note)
            d = i;
    return d;
}
} // namespace rwk

class RwkEngine
{
public:
    static constexpr int NV = 16;           // voices: the most hits that sound at once
    static constexpr int NM = 64;           // ring modes per fitted hit at most
    static constexpr int NK = 64;           // strike modes per fitted hit at most
    static constexpr int NB = rwk::NB;      // noise bands
    static constexpr int MAX_BLOCK = 4096;  // most samples one render call produces

    // One sounding hit. Mode arrays hold hit j's mode i at j*64 + i (j = 0 the
    // first-kind hit, 1 the second-kind hit); band arrays hold hit j's band b at
    // j*6 + b; filter states hold band b's two biquads at b*4 .. b*4+3.
    struct Voice
    {
        bool active = false;
        double age = 0.0;               // samples since the hit started (voice stealing)
        int32_t drum = 3;
        const rwk::Hit* H = nullptr;    // the hits of the voice's set
        int32_t h[2] = { -1, -1 };
        double w[2] = { 0.0, 0.0 };

        double c[2 * NM] = {};          // ring: 2 r cos(w) of the two-pole oscillator
        double r2[2 * NM] = {};
        double wB[2 * NM] = {};         // angle per sample before the bend
        double rr[2 * NM] = {};         // radius per sample
        double y1[2 * NM] = {};
        double y2[2 * NM] = {};
        double env[2 * NM] = {};        // amplitude estimate; 0 means the mode is off
        int ringIdx[2 * NM] = {};       // the modes whose env is not 0, in order
        int ringCount = 0;
        double rb[2 * NM] = {};         // amplitude factor over 128 samples

        double n = 0.0;                 // samples rendered since the hit started
        int32_t mStart = 0;             // the ring starts and the strike's modes begin to fade
        int32_t mXf = 1;                // strike-to-ring cross-fade, samples
        double g = 1.0;
        double gT = 1.0;
        double gk = 0.0;                // glide factor toward gT; 0 means no glide
        double peak = 0.0;
        double cf = 1.0;                // bend factor the oscillators are tuned to

        double ec[2 * NK] = {};         // strike modes, the same oscillator as the ring's
        double er2[2 * NK] = {};
        double ewB[2 * NK] = {};
        double err[2 * NK] = {};
        double ey1[2 * NK] = {};
        double ey2[2 * NK] = {};
        unsigned char eOn[2 * NK] = {};
        int strikeIdx[2 * NK] = {};     // the strike modes that are on, in order
        int strikeCount = 0;

        double nz[4 * NB] = {};         // strike noise filter states
        double ne[2 * NB] = {};
        double nTl[2 * NB] = {};
        double nTe[2 * NB] = {};
        double nPk[2 * NB] = {};        // 0 means the band is off for that hit
        double nT0[2 * NB] = {};
        double nRise[2 * NB] = {};
        double nD[2 * NB] = {};

        double lz[4 * NB] = {};         // late noise filter states
        double lE[2 * NB] = {};         // late noise level; 0 means off
        double lD[2 * NB] = {};
        bool lOn = false;

        // rb[o] raised to the span rbSpan (samples / 128) of the last piece, for
        // the modes that sounded then; -1 when none is taken since the note.
        double rbSpan = -1.0;
        double rbPow[2 * NM] = {};
    };

    RwkEngine();
    ~RwkEngine() = default;
    RwkEngine (const RwkEngine&) = delete;
    RwkEngine& operator= (const RwkEngine&) = delete;

    // Silences everything, restores the parameter defaults and the generator's seed,
    // and sets the noise bands up for the sample rate. Allocates nothing.
    void prepare (double sampleRate);

    // Starts one hit; notes outside 36..76 change nothing.
    void noteOn (int note, double velocity);

    // Renders every active voice into L and R, overwriting them; n is 1 to 4096.
    void process (float* L, float* R, int n);

    // Picks a hit of one kind from a set's list whose level is near the target.
    int choose (int set, const int32_t* list, int count, double target, int which);

    // The width of the renderer's inner loops: the widest the processor runs
    // unless one is asked for here (tests and benchmarks compare them; every
    // width gives the same samples). A width the processor lacks gives the best.
    void useKernels (rwk::KernelWidth width);
    const rwk::Kernels& kernels() const { return *kern; }

    double bendFactor() const
    {
        return std::pow (2.0, bendV * p[rwk::P_BEND_RANGE] / 12.0);
    }

    // 32-bit xorshift, a value in [0, 1).
    double rnd()
    {
        seed = rwk::generatorStep (seed);
        return static_cast<double> (seed) / 4294967296.0;
    }

    double p[rwk::NUM_PARAMS];
    double load;
    int32_t nAct;
    int32_t nOsc;
    int32_t lastNote;
    int32_t lastHit;
    int32_t lastDrum;
    double sr;
    uint32_t seed;
    std::unique_ptr<Voice[]> v;
    rwk::SetInfo sets[rwk::NSETS];
    int32_t last[rwk::NSETS][2];
    double bendV;
    double nDs;                          // per-sample factor of the strike noise's 25 ms tail
    double nbC[NB * 5];
    double nbG[NB];
    double buf[MAX_BLOCK];               // one voice's samples before the mix

private:
    const rwk::Kernels* kern;
    rwk::KernelWidth widthAsked = rwk::KernelWidth::best;
    std::unique_ptr<double[]> voiceBuf;   // each voice's samples of a piece, its cross-fade and its glide
    rwk::CosineCurves fades;              // cross-fade curves by length, from the ring's start
    rwk::CosineCurves rises;              // strike noise bands' rises by start and length

    double* voiceSamples (int vi) { return voiceBuf.get() + static_cast<size_t> (vi) * MAX_BLOCK; }
    double* voiceFade (int vi) { return voiceBuf.get() + static_cast<size_t> (NV + vi) * MAX_BLOCK; }
    double* voiceGlide (int vi) { return voiceBuf.get() + static_cast<size_t> (2 * NV + vi) * MAX_BLOCK; }

    int pickVoice() const;
    void renderPiece (float* L, float* R, int n);
    // The rises' curves of the voice's strike noise over the piece, for its job.
    const double* const* riseCurves (const Voice& vc, double pos, int n, const double** curve, long* first);
    bool strikeModes (Voice& vc, double* out, const double* fade, const double* glide, int n, double g,
                      bool glides, double sp);
    int ring (Voice& vc, double* out, const double* fade, const double* glide, int n, double g, double gT,
              double gk);
};
