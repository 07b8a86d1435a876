#pragma once

#include <cstdint>
#include <memory>

namespace rwk
{
// Raised-cosine curves that many voices share: the strike-to-ring cross-fade
// (every voice of one tuning fades over the same samples) and the strike noise
// bands' rises (many fitted bands rise over the same times). A curve is
// cos (pi (k - o) / p) at the integer samples k from the first at or after both
// o and 0, each value computed with that very expression, so that a value read
// here has the bits the expression gives where it stands.
//
// The storage is made with the object and never grows: curves are filled as far
// as they are asked for and replace the least recently used one. A curve taken
// in a piece is kept until the next piece begins, so that what was handed out
// stays valid while the piece renders; when every slot is taken, or a curve is
// longer than a slot, the caller computes its values itself.
class CosineCurves
{
public:
    CosineCurves (int slots, int capacity);

    // Forgets every curve.
    void clear();

    // A new piece: the curves of the last one may be replaced from now on.
    void nextPiece() { ++piece; }

    // The first integer sample of the curve of offset o: max (0, ceil (o)).
    static long firstSample (double o);

    // The curve's first count values (samples firstSample (o) onward), or null.
    const double* values (double o, double p, long count);

private:
    struct Slot
    {
        double o = 0.0;
        double p = 0.0;
        long first = 0;
        long filled = 0;      // values computed so far; 0 is a free slot
        uint64_t used = 0;    // the piece that asked for it last
    };

    int slots;
    long capacity;
    uint64_t piece = 1;
    std::unique_ptr<Slot[]> slot;
    std::unique_ptr<double[]> data;
};
} // namespace rwk
