#pragma once

#include "RwkConstants.h"
#include "RwkTable.h"
#include "engine/kernels/RwkKernels.h"

#include <cmath>

namespace rwk
{
// Mode loops work through a piece in stretches of this many samples, so the
// per-sample fade and gain factors of a stretch fit in small local arrays.
inline constexpr int STRETCH = 256;

// How a stretch weights each oscillator's output before it is added: by a
// per-sample shape (a fade) and gain, or by one gain g, and last by k2.
struct StretchWeights
{
    bool unitShape;        // every shape[i] is exactly 1
    bool glides;           // the gain changes from sample to sample
    bool unitGain;         // every gain[i] is exactly 1
    const double* shape;
    const double* gain;
    double g;
    double k2;
};

// A bank of two-pole oscillators, one slot per mode: hit j's mode i at j * 64 + i.
// The ring's modes and the strike's modes are each one bank. It keeps the list
// of the slots that sound, in slot order, retunes them when the bend moves and
// runs them through the kernels a stretch at a time.
class ModeBank
{
public:
    static constexpr int SLOTS = 2 * HIT_MODES;

    // A mode's angle per sample at the pitch ratio r, before the bend.
    static double angleFor (double f, double r, double sr) { return 2.0 * PI * f * r / sr; }
    // The radius per sample of a mode that falls by e^-6.9 (about 60 dB) in T seconds.
    static double radiusFor (double T, double sr) { return std::exp (-MODE_DECAY / (T * sr)); }

    // Slot o plays the mode of angle wb and radius rr per sample whose complex
    // amplitude is (re, im) now, tuned to the bend factor cf.
    void start (int o, double wb, double rr, double re, double im, double cf)
    {
        const double wr = wb * cf;
        const double cw = std::cos (wr);
        angle[o] = wb;
        radius[o] = rr;
        coefficient[o] = 2.0 * rr * cw;
        radiusSquared[o] = rr * rr;
        output[o] = re;
        previous[o] = (re * cw + im * std::sin (wr)) / rr;
    }

    // Hit j's modes at the pitch ratio r, weighted by w and tuned to cf: mode i
    // sounds unless it lies past the hit's modes or stops (its angle) is true,
    // with a decay time of timeOf (its fitted time); sounds (o) is told of each
    // slot o that sounds.
    template <class Stops, class Time, class Sounds>
    void startHit (int j, const Modes& modes, double w, double r, double cf, double sr, Stops stops, Time timeOf,
                   Sounds sounds)
    {
        for (int i = 0; i < HIT_MODES && i < modes.n; ++i)
        {
            const double wb = angleFor (modes.f[i], r, sr);
            if (stops (wb))
                continue;
            const int o = j * HIT_MODES + i;
            start (o, wb, radiusFor (timeOf (modes.T[i]), sr), modes.ar[i] * w, modes.ai[i] * w, cf);
            sounds (o);
        }
    }

    // The slots whose flag is not zero sound from now on, in slot order.
    template <class Flag>
    void listWhere (const Flag* on)
    {
        count = 0;
        for (int o = 0; o < SLOTS; ++o)
            if (on[o] != 0)
                listed[count++] = o;
    }

    // Keeps, in order, the sounding slots o for which stillSounds (o) is true;
    // the others leave the list for good. Gives how many are kept.
    template <class StillSounds>
    int keepWhere (StillSounds stillSounds)
    {
        int kept = 0;
        for (int k = 0; k < count; ++k)
        {
            const int o = listed[k];
            if (stillSounds (o))
                listed[kept++] = o;
        }
        count = kept;
        return kept;
    }

    // The sounding modes take the bend factor cf; their states carry on.
    void retune (double cf)
    {
        for (int k = 0; k < count; ++k)
        {
            const int o = listed[k];
            coefficient[o] = 2.0 * radius[o] * std::cos (angle[o] * cf);
        }
    }

    // The sounding modes over out[0 .. len-1], each adding its weighted output.
    void run (const Kernels& kernels, double* out, int len, const StretchWeights& w);

    // What the tests read: slot o's state, and the list.
    double coefficientOf (int o) const { return coefficient[o]; }
    double radiusSquaredOf (int o) const { return radiusSquared[o]; }
    double angleOf (int o) const { return angle[o]; }
    double radiusOf (int o) const { return radius[o]; }
    double outputOf (int o) const { return output[o]; }
    double previousOf (int o) const { return previous[o]; }
    const int* sounding() const { return listed; }
    int soundingCount() const { return count; }

private:
    static constexpr double MODE_DECAY = 6.9;

    double coefficient[SLOTS] = {};     // c (ring), ec (strike): 2 r cos (w), the recursion's first factor
    double radiusSquared[SLOTS] = {};   // r2, er2: its second factor
    double angle[SLOTS] = {};           // wB, ewB: angle per sample before the bend
    double radius[SLOTS] = {};          // rr, err: radius per sample
    double output[SLOTS] = {};          // y1, ey1: the oscillator's output now
    double previous[SLOTS] = {};        // y2, ey2: its output a sample before
    int listed[SLOTS] = {};             // ringIdx, strikeIdx: the slots that sound, in order
    int count = 0;                      // ringCount, strikeCount
};
} // namespace rwk
