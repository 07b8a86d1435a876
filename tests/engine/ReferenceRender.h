#pragma once

#include "engine/RwkEngine.h"

// Renders one piece exactly as the engine's process does, written the plain way
// (each mode over the whole piece, every product formed in full). Used to prove
// that the engine's faster loops keep every bit.
void referenceProcess (RwkEngine& e, float* L, float* R, int n);
