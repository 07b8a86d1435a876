// Renders single hits of the instruments through the engine, for the sound
// measures of check_sound.py. No framework: it links the engine alone, and
// check_sound.py can also build it straight from a checkout's engine sources.
//
//   rwk_sound_render --table
//       prints the engine's instruments and the index of its table, one record a line:
//       drum  INDEX SET SIZE_SHIFT PITCH METAL LOWEST_NOTE NAME
//       hit   SET INDEX FIRST_KIND DB MODE0_HZ
//   rwk_sound_render OUTDIR  < jobs
//       one job per line: NAME NOTE VELOCITY SECONDS HIT [PARTS [RATE TUNE DTUNE [REPEATS]]]
//       HIT < 0: a fresh engine plays the note at the velocity, choosing its hit itself;
//       HIT >= 0: the engine is led to choose that table hit of the note's kind, at the
//       hit's own level (gain 0 dB).
//       PARTS "all" (the default) or "no-strike-noise": the same hit with its strike
//       noise silenced (every band's peak at no level). The noise draws stay the same (the strike noise
//       draws six numbers a sample whatever its level), so the ring and late noise are
//       those of the whole hit to the sample: what keeps sounding once the strike noise
//       stops.
//       RATE (Hz, default 48000), TUNE and DTUNE (semitones, default 0): the sample rate
//       the engine is prepared for, `tune` and the played instrument's own tuning.
//       REPEATS (default 1, only with HIT < 0): the one engine plays the note that many
//       times in turn, each hit rendered alone (whatever still sounds of the one before
//       is silenced first, as a panic does), so that the engine's choice among its hits
//       and its generator go on from hit to hit as they do when a player repeats a note.
//       The mono sound (left channel; the instrument sits in the centre at unit gain)
//       goes to OUTDIR/NAME.f32 as raw float32 (the repeats to NAME_r0.f32, NAME_r1.f32
//       ...); stdout gets NAME DRUM KIND HIT DB for each.
// A checkout from before the sources had folders keeps the engine's header beside the others.
#if __has_include("engine/RwkEngine.h")
#include "engine/RwkEngine.h"
#else
#include "RwkEngine.h"
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include <xmmintrin.h>

namespace
{
// The engine's calls: since its voice is made of parts, its state is private
// behind a few calls and a read-only view; before, the fields themselves.
#if __has_include("engine/RwkVoice.h")
void setParam (RwkEngine& e, int k, double x) { e.setParameter (k, x); }
void setSeed (RwkEngine& e, uint32_t state) { e.setGeneratorState (state); }
const rwk::SetInfo& setOf (const RwkEngine& e, int si) { return e.set (si); }
bool firstActive (const RwkEngine& e) { return e.voice (0).active(); }
int32_t firstHit (const RwkEngine& e, int kind) { return e.voice (0).hit (kind); }
const rwk::Hit* firstHits (const RwkEngine& e) { return e.voice (0).hits(); }
void stopAll (RwkEngine& e) { e.stopAll(); }

// The silenced strike noise: the set played from copies of its hits with every
// band's peak at no level (a band whose peak is 0 adds nothing and keeps no envelope).
void silenceBeforeNote (RwkEngine& e, int drum, bool quiet, std::vector<rwk::Hit>& hits)
{
    const int si = rwk::DRUMS[drum].set;
    const rwk::TableSet& t = rwk::TABLE_SETS[si];
    hits.assign (t.hits, t.hits + t.n);
    for (rwk::Hit& h : hits)
        for (auto& band : h.nb)
            band[0] = quiet ? -1e6 : band[0];
    e.replaceSet (si, rwk::indexSet (hits.data(), t.n));
}
void silenceAfterNote (RwkEngine&, bool) {}
#else
void setParam (RwkEngine& e, int k, double x) { e.p[k] = x; }
void setSeed (RwkEngine& e, uint32_t state) { e.seed = state; }
const rwk::SetInfo& setOf (const RwkEngine& e, int si) { return e.sets[si]; }
bool firstActive (const RwkEngine& e) { return e.v[0].active; }
int32_t firstHit (const RwkEngine& e, int kind) { return e.v[0].h[kind]; }
const rwk::Hit* firstHits (const RwkEngine& e) { return e.v[0].H; }
void stopAll (RwkEngine& e)
{
    for (int i = 0; i < RwkEngine::NV; ++i)
        e.v[i].active = false;
}

// The silenced strike noise: the first voice's band peaks at 0 after note-on (a
// band whose peak is 0 adds nothing and keeps no envelope).
void silenceBeforeNote (RwkEngine&, int, bool, std::vector<rwk::Hit>&) {}
void silenceAfterNote (RwkEngine& e, bool quiet)
{
    if (quiet)
        for (double& peak : e.v[0].nPk)
            peak = 0.0;
}
#endif

constexpr int PIECE = 512;   // a common host block; the strike noise's window is decided per piece

bool isBlackKey (int note)
{
    const int pc = note % 12;
    return pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10;
}

// How the engine is set up for a job: its sample rate and the tunings.
struct Setting
{
    double rate = 48000.0;
    double tune = 0.0;
    double dtune = 0.0;
};

// A fresh engine with the instrument in the centre at unit gain (2 vol^2 = 1).
void setUp (RwkEngine& e, int drum, const Setting& s)
{
    e.prepare (s.rate);
    setParam (e, rwk::P_PAN, 0.0);
    setParam (e, rwk::P_DPAN0 + drum, 0.0);
    setParam (e, rwk::P_VOL, std::sqrt (0.5));
    setParam (e, rwk::P_TUNE, s.tune);
    setParam (e, rwk::P_DTUNE0 + drum, s.dtune);
}

void printTable (const RwkEngine& e)
{
    for (int d = 0; d < rwk::NDRUMS; ++d)
        std::printf ("drum\t%d\t%d\t%.17g\t%.17g\t%d\t%d\t%s\n", d, static_cast<int> (rwk::DRUMS[d].set), rwk::DRUMS[d].st,
                     rwk::DRUMS[d].pitch, rwk::DRUMS[d].metal ? 1 : 0, rwk::DRUM_LO[d], rwk::DRUMS[d].name);
    for (int si = 0; si < rwk::NSETS; ++si)
        for (int i = 0; i < setOf (e, si).n; ++i)
        {
            const rwk::Hit& h = setOf (e, si).hits[i];
            std::printf ("hit\t%d\t%d\t%d\t%.17g\t%.17g\n", si, i, h.open ? 1 : 0, h.db, h.nf > 0 ? h.f[0] : 0.0);
        }
}

// Leads a fresh engine's choice to one table hit: with no variation only the hits
// within 1 dB of the target are candidates, and the generator's state before the
// note decides among them. The states tried are those the engine's own generator
// passes through from its first seed.
bool startHit (RwkEngine& e, int drum, int note, int hit, const Setting& s)
{
    const int kind = isBlackKey (note) ? 1 : 0;
    const rwk::SetInfo& S = setOf (e, rwk::DRUMS[drum].set);
    if (hit >= S.n || S.hits[hit].open != (kind == 0))
        return false;
    const double top = kind == 0 ? S.ro[1] : S.rd[1];
    const double vel = std::pow (10.0, (S.hits[hit].db - top) / 30.0);   // 30 log10 (vel) = db - top
    uint32_t state = 7;
    for (int k = 0; k < 100000; ++k)
    {
        setUp (e, drum, s);
        setParam (e, rwk::P_VARY, 0.0);
        setSeed (e, state);
        e.noteOn (note, vel);
        if (firstActive (e) && firstHit (e, kind) == hit)
            return true;
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
    }
    return false;
}

// Renders what the engine sounds for `secs` and writes it to dir/name.f32; prints the
// job's record. The engine's first voice holds the hit just started.
bool renderHit (RwkEngine& e, const std::string& dir, const std::string& name, int note, double secs,
                double rate, bool noStrikeNoise)
{
    silenceAfterNote (e, noStrikeNoise);
    const int kind = isBlackKey (note) ? 1 : 0;
    const int played = firstHit (e, kind);
    const double db = firstHits (e)[played].db;
    const int n = static_cast<int> (std::lround (secs * rate));
    std::vector<float> L (static_cast<size_t> (n), 0.0f), R (PIECE);
    for (int pos = 0; pos < n; pos += PIECE)
        e.process (L.data() + pos, R.data(), std::min (PIECE, n - pos));
    const std::string path = dir + "/" + name + ".f32";
    FILE* f = std::fopen (path.c_str(), "wb");
    if (f == nullptr || std::fwrite (L.data(), sizeof (float), L.size(), f) != L.size())
    {
        std::perror (path.c_str());
        return false;
    }
    std::fclose (f);
    std::printf ("%s\t%d\t%d\t%d\t%.17g\n", name.c_str(), rwk::drumFor (note), kind, played, db);
    return true;
}

int runJobs (const std::string& dir)
{
    auto e = std::make_unique<RwkEngine>();
    char line[512], name[256], parts[32];
    while (std::fgets (line, sizeof line, stdin) != nullptr)
    {
        int note = 0, hit = 0, repeats = 1;
        double vel = 0.0, secs = 0.0;
        Setting s;
        std::strcpy (parts, "all");
        if (std::sscanf (line, "%255s %d %lf %lf %d %31s %lf %lf %lf %d", name, &note, &vel, &secs, &hit, parts, &s.rate,
                         &s.tune, &s.dtune, &repeats)
            < 5)
            continue;
        const int drum = rwk::drumFor (note);
        const bool noStrikeNoise = std::strcmp (parts, "no-strike-noise") == 0;
        if (drum < 0 || ! (secs > 0.0 && secs < 60.0) || ! (noStrikeNoise || std::strcmp (parts, "all") == 0)
            || ! (s.rate >= 8000.0 && s.rate <= 384000.0) || ! (repeats >= 1 && repeats <= 64) || (repeats > 1 && hit >= 0))
        {
            std::fprintf (stderr, "bad job: %s", line);
            return 1;
        }
        std::vector<rwk::Hit> hits;   // the set's hits while the job plays, where silenced
        silenceBeforeNote (*e, drum, noStrikeNoise, hits);
        if (hit >= 0)
        {
            if (! startHit (*e, drum, note, hit, s))
            {
                std::fprintf (stderr, "job %s: the engine cannot be led to hit %d\n", name, hit);
                return 1;
            }
            if (! renderHit (*e, dir, name, note, secs, s.rate, noStrikeNoise))
                return 1;
            continue;
        }
        setUp (*e, drum, s);
        for (int k = 0; k < repeats; ++k)
        {
            stopAll (*e);   // each hit heard alone; the engine's choice and generator go on
            e->noteOn (note, vel);
            const std::string each = repeats > 1 ? std::string (name) + "_r" + std::to_string (k) : std::string (name);
            if (! renderHit (*e, dir, each, note, secs, s.rate, noStrikeNoise))
                return 1;
        }
    }
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    // Flush-to-zero and denormals-are-zero, as the processor runs its blocks.
    _mm_setcsr (_mm_getcsr() | 0x8040);
    if (argc == 2 && std::strcmp (argv[1], "--table") == 0)
    {
        auto e = std::make_unique<RwkEngine>();
        printTable (*e);
        return 0;
    }
    if (argc == 2)
        return runJobs (argv[1]);
    std::fprintf (stderr, "usage: %s --table | %s OUTDIR < jobs\n", argv[0], argv[0]);
    return 2;
}
