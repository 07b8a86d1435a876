/*
 * Sets a voice's parts up for a note, retunes its sounding modes when the bend moves, and closes
 * each rendered piece by stepping the gain glide and advancing the timing. start sets the timing
 * first, then each of the two hits in every part, and only then lists the sounding ring and strike
 * modes and clears the noise filters.
 */
#include "RwkVoice.h"

namespace rwk
{
namespace
{
constexpr double SILENT_WEIGHT = 1e-6;   // a hit weighted below this is not set up at all
constexpr double VOICE_END = 0.001;
} // namespace

void Voice::start (const VoiceNote& note)
{
    instrument = note.drum;
    H = note.hits;
    cf = note.bend;
    const double sr = note.sampleRate;
    clock.start (sr, note.ratio, TS, XF);

    late.begin();
    for (int j = 0; j < 2; ++j)
    {
        const Hit& hit = note.hits[note.chosen[j]];
        chosen[j] = note.chosen[j];
        w[j] = note.weight[j];
        // A hit weighted below 1e-6 is silenced in the ring, late noise and strike modes rather
        // than started.
        const bool silent = w[j] < SILENT_WEIGHT;
        if (silent)
        {
            ring.silence (j);
            late.silence (j);
            strike.silence (j);
        }
        else
        {
            ring.startHit (j, hit, w[j], note.ratio, note.ringScale[j], cf, sr);
            late.startHit (j, hit, w[j], note.ratio, note.lateScale[j], sr);
            strike.startHit (j, hit.sk, w[j], note.ratio, cf, sr);
        }
        // The strike noise takes every hit, silent or not, with the silent flag passed along.
        noise.startHit (j, hit.nb, w[j], silent, sr);
    }
    ring.listSounding();
    strike.listSounding();
    noise.clearFilters();

    // The peak estimate is the ring's amplitude sum plus both hit weights.
    loudness = ring.amplitudeSum() + w[0] + w[1];
    glider.start();
    playing = true;
}

void Voice::retune (double bend)
{
    if (cf == bend)
        return;
    cf = bend;
    ring.retune (cf);
    strike.retune (cf);
}

void Voice::finishPiece (const double* glideSteps, int n, bool live)
{
    glider.finish (glideSteps, n);
    // A gain below 0.001 after the glide ends the voice even where a part still sounded.
    if (glider.gain() < VOICE_END)
        live = false;
    clock.advance (n);
    if (! live)
        playing = false;
}
} // namespace rwk
