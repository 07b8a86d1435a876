/*
 * Splits each table set's hits into open and damped index lists, noting the lowest and highest
 * level in each group.
 */
#include "RwkTable.h"

namespace rwk
{
namespace
{
// The lowest and the highest level of the listed hits.
void levelRange (const Hit* hits, const int32_t* list, int count, double r[2])
{
    // A group with no hits keeps 1e9 and -1e9, its lowest above its highest.
    r[0] = 1e9;
    r[1] = -1e9;
    for (int k = 0; k < count; ++k)
    {
        const double db = hits[list[k]].db;
        if (db < r[0]) r[0] = db;
        if (db > r[1]) r[1] = db;
    }
}
} // namespace

SetInfo indexSet (const Hit* hits, int32_t n)
{
    SetInfo s {};
    s.hits = hits;
    s.n = n;
    for (int i = 0; i < n; ++i)
    {
        if (hits[i].open)
            s.open[s.nOpen++] = i;
        else
            s.damp[s.nDamp++] = i;
    }
    levelRange (hits, s.open, s.nOpen, s.ro);
    levelRange (hits, s.damp, s.nDamp, s.rd);
    return s;
}

void buildSetInfo (SetInfo out[NSETS])
{
    for (int si = 0; si < NSETS; ++si)
        out[si] = indexSet (TABLE_SETS[si].hits, TABLE_SETS[si].n);
}
} // namespace rwk
