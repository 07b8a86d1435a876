#include "RwkTable.h"

namespace rwk
{
void buildSetInfo (SetInfo out[NSETS])
{
    for (int si = 0; si < NSETS; ++si)
    {
        SetInfo& s = out[si];
        s.hits = TABLE_SETS[si].hits;
        s.n = TABLE_SETS[si].n;
        s.nOpen = 0;
        s.nDamp = 0;

        for (int i = 0; i < s.n; ++i)
        {
            if (s.hits[i].open)
                s.open[s.nOpen++] = i;
            else
                s.damp[s.nDamp++] = i;
        }

        auto range = [&s] (const int32_t* list, int count, double r[2])
        {
            r[0] = 1e9;
            r[1] = -1e9;
            for (int k = 0; k < count; ++k)
            {
                const double db = s.hits[list[k]].db;
                if (db < r[0]) r[0] = db;
                if (db > r[1]) r[1] = db;
            }
        };
        range (s.open, s.nOpen, s.ro);
        range (s.damp, s.nDamp, s.rd);
    }
}
} // namespace rwk
