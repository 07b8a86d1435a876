/*
 * Keeps a fixed set of slots, each caching one raised-cosine curve keyed by exactly equal o and p.
 * values finds that curve or else replaces the least recently used slot not taken this piece, and
 * computes only the samples beyond those already filled.
 */
#include "RwkCosineCurves.h"
#include "RwkConstants.h"

#include <cmath>

rwk::CosineCurves::CosineCurves (int slotCount, int slotCapacity)
    : slots (slotCount),
      capacity (slotCapacity),
      slot (std::make_unique<Slot[]> (static_cast<size_t> (slotCount))),
      data (std::make_unique<double[]> (static_cast<size_t> (slotCount) * static_cast<size_t> (slotCapacity)))
{
}

void rwk::CosineCurves::clear()
{
    for (int s = 0; s < slots; ++s)
        slot[s] = Slot {};
}

long rwk::CosineCurves::firstSample (double o)
{
    // For example, o = 2.3 starts at sample 3, and a negative o starts at 0.
    return o > 0.0 ? static_cast<long> (std::ceil (o)) : 0;
}

const double* rwk::CosineCurves::values (double o, double p, long count)
{
    if (count > capacity || count <= 0)
        return nullptr;

    // The curve if it is kept, else the slot used longest ago that this piece
    // has not handed out.
    int at = -1, spare = -1;
    for (int s = 0; s < slots; ++s)
    {
        const Slot& c = slot[s];
        if (c.filled > 0 && c.o == o && c.p == p)
        {
            at = s;
            break;
        }
        // A slot already taken in the current piece is never replaced, so pointers handed out
        // earlier in the piece stay valid.
        if (c.used != piece && (spare < 0 || c.used < slot[spare].used))
            spare = s;
    }
    if (at < 0)
    {
        if (spare < 0)
            return nullptr;
        at = spare;
        slot[at] = Slot { o, p, firstSample (o), 0, 0 };
    }

    Slot& c = slot[at];
    c.used = piece;
    double* v = data.get() + static_cast<size_t> (at) * static_cast<size_t> (capacity);
    // With 100 values filled and a count of 150, only values 100 to 149 are computed.
    for (long i = c.filled; i < count; ++i)
        v[i] = std::cos (rwk::PI * (static_cast<double> (c.first + i) - o) / p);
    if (count > c.filled)
        c.filled = count;
    return v;
}
