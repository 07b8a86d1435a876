#pragma once

#include "EngineTestSupport.h"

#include <cstdint>

// The engine's state as the render steps read and write it, copied from an
// engine before a piece: its voices' fields, the generator, the parameters, the
// bend, the noise bands and the scratch block.
struct LiteralEngine
{
    explicit LiteralEngine (const RwkEngine& e);

    double rnd();
    double bendFactor() const;

    double p[rwk::NUM_PARAMS];
    double sr, bendV, nDs;
    double nbC[RwkEngine::NB * 5], nbG[RwkEngine::NB];
    uint32_t seed;
    rwktest::VoiceFields v[RwkEngine::NV];
    double buf[RwkEngine::MAX_BLOCK];
    int32_t nAct = 0, nOsc = 0;
};

// Renders one piece exactly as the engine's process does, written the plain way
// (each mode over the whole piece, every product formed in full). Used to prove
// that the engine's faster loops keep every bit.
void referenceProcess (LiteralEngine& e, float* L, float* R, int n);
