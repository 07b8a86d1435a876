#pragma once

#include "RwkConstants.h"
#include "RwkCosineCurves.h"
#include "RwkHelpers.h"
#include "RwkTable.h"
#include "RwkVoice.h"
#include "engine/kernels/RwkGenerator.h"
#include "engine/kernels/RwkKernels.h"
#include "shared/RwkParams.h"

#include <cmath>
#include <cstdint>
#include <memory>

// The synthesis engine: sixteen voices, each playing two fitted hits of one set
// (one of each kind) as decaying modes plus band noise. Plain C++ with no
// framework; everything is sized when the engine is built and nothing is
// allocated afterwards. The processor hands it the parameters, the bend and
// the notes, stops it, and reads its status after each block.
//
// All arithmetic is double precision and follows one fixed order (additions into
// a voice's samples, random draws, per-piece decisions); only the mix into the
// outputs rounds to single precision. The same notes, parameters and piece
// lengths give the same samples bit for bit.

// What the processor copies into its status vector after each block.
struct RwkEngineStatus
{
    int32_t nAct = 0;        // voices rendered in the last piece
    int32_t nOsc = 0;        // ring modes still sounding after it
    int32_t lastNote = -1;   // the last hit's note; -1 before any
    int32_t lastHit = -1;    // index within its set of the last hit's main fitted hit; -1 before any
    int32_t lastDrum = 3;    // the last hit's instrument; 3 before any
    double load = 0.0;       // the status vector's load figure; no engine operation changes it
};

class RwkEngine
{
public:
    static constexpr int NV = rwk::VOICES;        // voices: the most hits that sound at once
    static constexpr int NM = rwk::HIT_MODES;     // ring modes per fitted hit at most
    static constexpr int NK = rwk::HIT_MODES;     // strike modes per fitted hit at most
    static constexpr int NB = rwk::NB;            // noise bands
    static constexpr int MAX_BLOCK = 4096;        // most samples one render call produces

    using Voice = rwk::Voice;

    RwkEngine();
    ~RwkEngine() = default;
    RwkEngine (const RwkEngine&) = delete;
    RwkEngine& operator= (const RwkEngine&) = delete;

    // Silences everything, restores the parameter defaults and the generator's seed,
    // and sets the noise bands up for the sample rate. Allocates nothing.
    void prepare (double sampleRate);

    // Starts one hit; notes outside 36..76 change nothing.
    void noteOn (int note, double velocity);

    // Renders every active voice into L and R, overwriting them; n is 1 to 4096
    // (longer calls are rendered as consecutive pieces).
    void process (float* L, float* R, int n);

    // What the processor hands over between blocks: a parameter's value (already
    // clamped to its range), the pitch wheel's position (-1 to 1), and a stop of
    // every sounding voice at once.
    void setParameter (int index, double value) { p[index] = value; }
    void setBend (double position) { bendV = position; }
    void stopAll();

    double parameter (int index) const { return p[index]; }
    double bend() const { return bendV; }
    const RwkEngineStatus& status() const { return stat; }
    double sampleRate() const { return sr; }

    double bendFactor() const
    {
        return std::pow (2.0, bendV * p[rwk::P_BEND_RANGE] / 12.0);
    }

    // Picks a hit of one kind from a set's list whose level is near the target.
    int choose (int set, const int32_t* list, int count, double target, int which);

    // 32-bit xorshift, a value in [0, 1).
    double rnd()
    {
        seed = rwk::generatorStep (seed);
        return static_cast<double> (seed) / 4294967296.0;
    }

    // The width of the renderer's inner loops: the widest the processor runs
    // unless one is asked for here (tests and benchmarks compare them; every
    // width gives the same samples). A width the processor lacks gives the best.
    void useKernels (rwk::KernelWidth width);
    const rwk::Kernels& kernels() const { return *kern; }

    // A read-only view, for the tests and benchmarks, of the engine's state.
    // Voice i (v[i]): its instrument, age, chosen hits and weights, ring start
    // and cross-fade, and through its parts every field of its hit.
    const Voice& voice (int i) const { return v[i]; }
    // last[set][which]: the hit chosen last for the set and kind, -1 none.
    int32_t lastChoice (int set, int which) const { return last[set][which]; }
    // sets[si]: the index of set si.
    const rwk::SetInfo& set (int si) const { return sets[si]; }
    // seed: the noise generator's state.
    uint32_t generatorState() const { return seed; }
    // nDs: the per-sample factor of the strike noise's tail.
    double strikeTail() const { return nDs; }
    // nbC and nbG: the noise bands' coefficients and gains.
    rwk::BandFilters bandFilters() const { return { nbC, nbG }; }
    // buf: the last rendered voice's samples of the last piece, before the mix.
    const double* scratch() const { return buf; }

    // For the tests: another index of set si (hand-made hits in place of the
    // table's), and the generator's state.
    void replaceSet (int si, const rwk::SetInfo& info) { sets[si] = info; }
    void setGeneratorState (uint32_t state) { seed = state; }

private:
    struct Piece;
    struct Chosen;

    // Note-on's steps.
    void choke (int drum, double m);
    int pickVoice() const;
    bool chooseHits (int set, double velocity, Chosen& chosen);
    void startVoice (Voice& vc, int note, int drum, double m, const Chosen& chosen);

    // Rendering's steps: each voice's piece set up and its noises' jobs queued,
    // the parts run in their order, then each voice ends its piece and is mixed.
    void renderPiece (float* L, float* R, int n);
    void planPiece (Piece& piece);
    void planNoises (Piece& piece, int vi);
    void runPiece (Piece& piece);
    void finishPiece (Piece& piece, float* L, float* R);

    double* voiceSamples (int vi) { return voiceBuf.get() + static_cast<size_t> (vi) * MAX_BLOCK; }
    double* voiceFade (int vi) { return voiceBuf.get() + static_cast<size_t> (NV + vi) * MAX_BLOCK; }
    double* voiceGlide (int vi) { return voiceBuf.get() + static_cast<size_t> (2 * NV + vi) * MAX_BLOCK; }

    double p[rwk::NUM_PARAMS];           // the parameter values, by parameter number
    RwkEngineStatus stat;                // nAct, nOsc, lastNote, lastHit, lastDrum and load
    double sr;                           // sample rate, Hz
    uint32_t seed;                       // the noise generator's state
    std::unique_ptr<Voice[]> v;          // the voices
    rwk::SetInfo sets[rwk::NSETS];       // the per-set index of the table
    int32_t last[rwk::NSETS][2];         // per set and kind, the hit chosen last; -1 none
    double bendV;                        // pitch wheel position, -1 to 1
    double nDs;                          // per-sample factor of the strike noise's 25 ms tail
    double nbC[NB * 5];                  // the noise bands' band-pass coefficients, band b at b * 5
    double nbG[NB];                      // the noise bands' gains
    double buf[MAX_BLOCK];               // one voice's samples before the mix: the last voice's

    const rwk::Kernels* kern;
    rwk::KernelWidth widthAsked = rwk::KernelWidth::best;
    std::unique_ptr<double[]> voiceBuf;   // each voice's samples of a piece, its cross-fade and its glide
    rwk::CosineCurves fades;              // cross-fade curves by length, from the ring's start
    rwk::CosineCurves rises;              // strike noise bands' rises by start and length
};
