#pragma once

#include "RwkGainGlide.h"
#include "RwkModeBank.h"
#include "RwkTable.h"
#include "RwkVoiceTiming.h"

namespace rwk
{
// The ring: a bank of modes that starts with the ring and fades in over the
// cross-fade, and follows each mode's amplitude over the pieces so that a mode
// that has fallen below the floor ends for good.
class RingModes
{
public:
    // Hit j sounds nothing in the ring.
    void silence (int j);
    // Hit j's ring modes at the pitch ratio r, their times scaled by timeScale,
    // weighted by w and tuned to the bend factor cf. Modes at 0.375 of the rate
    // or above (with a margin of 1.2) do not sound.
    void startHit (int j, const Hit& hit, double w, double r, double timeScale, double cf, double sr);
    // After both hits: the modes that sound are listed.
    void listSounding();

    void retune (double cf) { bank.retune (cf); }

    // The sum of the sounding modes' amplitudes, in slot order.
    double amplitudeSum() const;

    // The ring's part of a piece of n samples reached by the ring, added into
    // out; gains are the voice's glide steps (when it glides) and glide its gain
    // as the piece starts. Gives how many modes still sound after the piece.
    int render (const Kernels& kernels, const VoiceTiming& timing, const double* fade, const double* gains,
                const GainGlide& glide, int n, double* out);

    const ModeBank& modes() const { return bank; }
    double amplitudeOf (int o) const { return env[o]; }
    double fallOf (int o) const { return rb[o]; }

private:
    static constexpr int SLOTS = ModeBank::SLOTS;

    // Each mode's amplitude over the piece's rendered samples.
    int decay (int rendered);

    ModeBank bank;
    double env[SLOTS] = {};      // env: amplitude estimate; 0 means the mode is off
    double rb[SLOTS] = {};       // rb: amplitude factor over 128 samples
    // rb[o] raised to the span (samples / 128) of the last piece, for the modes
    // that sounded then; -1 when none is taken since the note.
    double span = -1.0;
    double fallOverSpan[SLOTS] = {};
};
} // namespace rwk
