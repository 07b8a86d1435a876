#pragma once

#include "RwkGainGlide.h"
#include "RwkModeBank.h"
#include "RwkTable.h"
#include "RwkVoiceTiming.h"

namespace rwk
{
// The strike's modes: a bank at full level until the ring starts, then fading
// out over the cross-fade. They follow the pitch but not the size or the ring
// time, and stay on (and retuned) for the whole hit.
class StrikeModes
{
public:
    // Hit j has no strike modes.
    void silence (int j);
    // Hit j's strike modes at the pitch ratio r, weighted by w and tuned to the
    // bend factor cf. Modes at 0.475 of the rate or above do not sound.
    void startHit (int j, const Modes& modes, double w, double r, double cf, double sr);
    // After both hits: the modes that are on are listed.
    void listSounding() { bank.listWhere (on); }

    void retune (double cf) { bank.retune (cf); }

    // The strike modes' part of a piece of n samples, added into out, when they
    // still sound in it; gains are the voice's glide steps (when it glides) and
    // glide its gain as the piece starts, sp the strike level. Gives whether they ran.
    bool render (const Kernels& kernels, const VoiceTiming& timing, const double* fade, const double* gains,
                 const GainGlide& glide, double sp, int n, double* out);

    const ModeBank& modes() const { return bank; }
    bool isOn (int q) const { return on[q] != 0; }

private:
    ModeBank bank;
    unsigned char on[ModeBank::SLOTS] = {};   // eOn: the strike mode sounds (1) or not (0)
};
} // namespace rwk
