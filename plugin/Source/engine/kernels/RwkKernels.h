#pragma once

#include <cstdint>

// The renderer's inner loops, one set per vector width: the two-pole mode
// oscillators (ring and strike) and the noise bands (strike noise, late noise).
// Every set gives the same bits: only how many modes or bands share a register
// differs, never the order of additions or of random draws. The engine picks the
// widest set the processor runs when it is prepared and knows nothing else of it.
//
// Plain structs of pointers only, so that the files compiled for wider
// instruction sets share no inline code with the rest of the program.
//
// Each loop is written once, over a width's registers, in this folder:
// - RwkKernelsRegisters.h: the registers of each width, and all they share;
// - RwkKernelsModes.h with RwkKernelsWeight.h: the oscillators and their weightings;
// - RwkKernelsNoise.h, RwkKernelsStrikeSteps.h, RwkKernelsLateSteps.h: a noise
//   band's arithmetic, whatever the layout of its registers;
// - RwkKernelsVoiceLanes.h with RwkKernelsStrikeLanes.h, RwkKernelsLateLanes.h:
//   the noises with a voice to a lane;
// - RwkKernelsBandDraws.h with RwkKernelsStrikeBands.h, RwkKernelsLateBands.h:
//   a voice's noise with its bands side by side, its draws made ahead;
// - RwkGenerator.h, RwkKernelsJump.h: the generator's step and its jump ahead;
// - RwkKernelsSet.h: a width's table, which chooses a kernel for each call;
// - RwkKernelsSse2.cpp, RwkKernelsAvx2.cpp, RwkKernelsAvx512.cpp: each width's
//   table, compiled for its instruction set.

namespace rwk
{
enum class KernelWidth
{
    best,     // the widest this processor runs
    sse2,     // two modes per register; every x86-64 processor has it
    avx2,     // four modes per register, outputs transposed per four samples
    avx512    // eight modes per register
};

// How a stretch weights each oscillator's output before it is added into the buffer.
enum class Weight
{
    none,       // the output as it is (every factor is exactly 1)
    constant,   // (y * k1) * k2
    perSample,  // ((y * shape[i]) * gain[i]) * k2
    shaped,     // (y * shape[i]) * gain[i]: perSample where k2 is 1
    faded,      // y * shape[i]: shaped where every gain[i] is 1
    scaled      // y * k1: constant where k2 is 1
};

// Oscillators idx[0 .. count-1] over out[0 .. len-1]: each adds its weighted
// output into out[i] in list order, then steps y = c * y1 - r2 * y2; their
// states are stored back at the end.
struct ModeJob
{
    double* out;
    int len;
    const int* idx;
    int count;
    double* y1;
    double* y2;
    const double* c;
    const double* r2;
    const double* shape;   // per-sample factors, len of each (Weight::perSample)
    const double* gain;
    double k1;
    double k2;
};

// The noise bands' filters as prepared for the sample rate: band b's band-pass
// coefficients at nbC[b * 5 .. b * 5 + 4] and its gain nbG[b].
struct BandFilters
{
    const double* nbC;
    const double* nbG;
};

// The strike noise of one voice over out[0 .. n-1]: six draws per sample, each
// band's envelope from the two hits, two biquads per band. Like the late noise
// (below), the strike noises of a piece's voices run side by side, each from the
// generator's state that the draws before it leave.
struct StrikeNoiseJob
{
    double* out;
    double pos;            // the voice's sample count at out[0]
    uint32_t seed;         // the generator's state before the voice's first draw
    double* z;             // 24 filter states
    double* ne;            // 12 fast envelopes
    double* nTe;           // 12 tail envelopes
    const double* nPk;
    const double* nT0;
    const double* nRise;
    const double* nD;
    const double* nTl;
    double g, gT, gk;      // the call's gain, target and glide factor
    double sp;             // strike level
    // Where not null, rise[q][t - riseFirst[q]] is cos (pi (t - nT0[q]) / nRise[q])
    // for every sample t of the piece in which hit band q rises.
    const double* const* rise;
    const long* riseFirst;
};

// The late noise of one voice over out[i0 .. n-1], where the ring has started.
// The voices' late noises of one piece run side by side: each starts from the
// generator's state that the draws before it (earlier voices, its own strike
// noise) leave, which lateNoiseDraws and skipDraws give without drawing.
struct LateNoiseJob
{
    double* out;
    const double* fade;    // cos (pi t / mx) at out[i] while the ring fades in
    int i0;
    double t0;             // samples since the ring's start at out[i0]
    double mx;             // length of the ring's fade-in
    uint32_t seed;         // the generator's state before the voice's first draw
    double* z;             // 24 filter states
    double* lE;            // 12 levels
    const double* lD;
    double g;              // the gain copy as it stands at out[i0], before its step
    double gT, gk;
};

// How many draws a voice's strike noise takes over n samples: six a sample.
inline long strikeNoiseDraws (int n)
{
    return 6L * n;
}

// How many draws a voice's late noise takes over out[i0 .. n-1] (one for every
// band and sample whose summed level is at least the floor), without running it.
long lateNoiseDraws (const LateNoiseJob& job, int n);

// The generator's state after count more steps from x.
uint32_t skipDraws (uint32_t x, long count);

struct Kernels
{
    KernelWidth width;
    const char* name;
    void (*modes[6]) (const ModeJob&);   // indexed by Weight
    // The strike noise of count voices over n samples, each added into its out;
    // nDs is the per-sample factor of the noise's tail.
    void (*strikeNoise) (const StrikeNoiseJob* jobs, int count, int n, double nDs,
                         const BandFilters& bands);
    // The late noise of count voices over samples up to n, each added into its out.
    void (*lateNoise) (const LateNoiseJob* jobs, int count, int n, const BandFilters& bands);
    // A voice's samples into the outputs: L[i] + float (samples[i] * gl), and R the same with gr.
    void (*mix) (const double* samples, double gl, double gr, float* L, float* R, int n);
};

// The kernels of a width, or of the widest one the processor runs when the
// width asked for is best or is one it does not run.
const Kernels& kernelsFor (KernelWidth width);

// Whether this processor runs the width's instructions.
bool processorRuns (KernelWidth width);

namespace kernels
{
// Each width's set, defined in its own file, compiled for its instruction set.
const Kernels& sse2();
const Kernels& avx2();
const Kernels& avx512();
} // namespace kernels
} // namespace rwk
