#include "RwkEngine.h"

#include <algorithm>
#include <cmath>

using namespace rwk;

namespace
{
// Cross-fades and noise rises kept for sharing: the voices of one tuning share
// a cross-fade (20 ms at the recorded size: 3840 samples at 192 kHz), and the
// fitted bands rise in 3 ms at most, many over the same times.
constexpr int FADE_CURVES = 16;
constexpr int FADE_CURVE_LENGTH = 8192;
constexpr int RISE_CURVES = 64;
constexpr int RISE_CURVE_LENGTH = 1024;

bool isBlackKey (int pc)
{
    return pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10;
}
} // namespace

// The two fitted hits of a note and their level gains.
struct RwkEngine::Chosen
{
    int open, damp;
    double openGain, dampGain;
};

RwkEngine::RwkEngine()
    : p {},
      sr (TABLE_RATE),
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
    stat = RwkEngineStatus {};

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

void RwkEngine::useKernels (KernelWidth width)
{
    widthAsked = width;
    kern = &kernelsFor (width);
}

void RwkEngine::stopAll()
{
    for (int i = 0; i < NV; ++i)
        v[i].stop();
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

void RwkEngine::noteOn (int note, double velocity)
{
    if (note < NOTE_LO || note > NOTE_HI)
        return;
    // A velocity that is not a number names no loudness; the note is ignored.
    if (std::isnan (velocity))
        return;

    // The amount of the second kind of hit: all of it on a black key, else the wheel's.
    const double m = isBlackKey (note % 12) ? 1.0 : p[P_MUTE];
    const int dr = drumFor (note);
    choke (dr, m);
    Voice& vc = v[pickVoice()];
    Chosen chosen;
    if (! chooseHits (DRUMS[dr].set, velocity, chosen))
        return;   // a set without hits of both kinds plays nothing
    startVoice (vc, note, dr, m, chosen);
}

void RwkEngine::choke (int drum, double m)
{
    // The instrument's sounding hits glide toward a lower gain, faster and deeper on metal.
    double keep = 1.0 - p[P_CHOKE] * (0.4 + 0.6 * m);
    double kt = 0.01;
    if (DRUMS[drum].metal)
    {
        keep = std::min (keep, 1.0 - m);
        kt = 0.004;
    }
    for (int i = 0; i < NV; ++i)
        if (v[i].active() && v[i].drum() == drum)
            v[i].choke (keep, 1.0 - std::exp (-1.0 / (kt * sr)));
}

int RwkEngine::pickVoice() const
{
    for (int i = 0; i < NV; ++i)
        if (! v[i].active())
            return i;

    // All busy: take the quietest, counting its age as a decay of one second.
    int best = 0;
    double bestScore = 1e9;
    for (int i = 0; i < NV; ++i)
    {
        const double score = std::exp (-v[i].age() / sr) * (v[i].glide().gain() * v[i].peak());
        if (score < bestScore)
        {
            bestScore = score;
            best = i;
        }
    }
    return best;
}

bool RwkEngine::chooseHits (int set, double velocity, Chosen& chosen)
{
    const double vcurve = std::pow (clamp (velocity, 0.01, 1.0), std::pow (2.0, (0.5 - p[P_VEL_CURVE]) * 2.0));
    const double down = 20.0 * std::log10 (vcurve) * 1.5;

    // Each kind's target is its loudest hit, lowered by the velocity.
    const SetInfo& S = sets[set];
    chosen.open = choose (set, S.open, S.nOpen, S.ro[1] + down, 0);
    chosen.damp = choose (set, S.damp, S.nDamp, S.rd[1] + down, 1);
    if (chosen.open < 0 || chosen.damp < 0)
        return false;

    // The chosen hits are moved toward the targets, by at most 3 dB up and 40 dB down.
    chosen.openGain = dbToLin (clamp (S.ro[1] + down - S.hits[chosen.open].db, -40.0, 3.0));
    chosen.dampGain = dbToLin (clamp (S.rd[1] + down - S.hits[chosen.damp].db, -40.0, 3.0));
    return true;
}

void RwkEngine::startVoice (Voice& vc, int note, int drum, double m, const Chosen& chosen)
{
    const Drum& D = DRUMS[drum];
    const bool handSet = hand[D.set];
    const double s = std::pow (2.0, -D.st / 12.0);
    const double r = std::pow (2.0, (p[P_TUNE] + p[P_DTUNE0 + drum]) / 12.0) / s;
    const double lvl = dbToLin (D.trim);

    VoiceNote vn;
    vn.drum = drum;
    vn.hits = sets[D.set].hits;
    vn.chosen[0] = chosen.open;
    vn.chosen[1] = chosen.damp;
    vn.weight[0] = (1.0 - m) * chosen.openGain * lvl;
    vn.weight[1] = m * chosen.dampGain * lvl;
    vn.ratio = r;
    // A hand left on the drum shortens the first kind's ring and late noise; the
    // second kind's ring is already the damped one.
    const double handOn = handSet ? std::pow (0.2, m * m) : 1.0;
    vn.ringScale[0] = p[P_RING] * handOn * std::pow (s, 0.7);
    vn.ringScale[1] = (handSet ? 1.0 : p[P_RING]) * std::pow (s, 0.5);
    vn.lateScale[0] = handOn;
    vn.lateScale[1] = 1.0;
    vn.bend = bendFactor();
    vn.sampleRate = sr;
    vc.start (vn);

    stat.lastNote = note;
    stat.lastHit = m < 0.5 ? chosen.open : chosen.damp;
    stat.lastDrum = drum;
}
