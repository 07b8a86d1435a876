// Prints the engine's measured-instrument table, its instruments and the
// parameter table as JSON, so that the page's copies can be compared with what
// the engine was compiled with. Doubles are printed with 17 digits: reading them
// back gives the very same values.

#include "shared/RwkParams.h"
#include "engine/RwkTable.h"

#include <cstdio>

using namespace rwk;

namespace
{
// Every double is printed through here, and 17 significant digits are enough for a reader to parse
// each one back to the identical double, so the dump can be compared exactly.
void num (double x)
{
    std::printf ("%.17g", x);
}

// Prints the first n values of v as one JSON array. When n is 0 it prints "[]" and never reads v,
// so a hit with no strike modes gives empty arrays without its pointers being used.
void list (const double* v, int n)
{
    std::printf ("[");
    for (int i = 0; i < n; ++i)
    {
        if (i > 0)
            std::printf (",");
        num (v[i]);
    }
    std::printf ("]");
}

// Writes one hit as a JSON object. The four ring arrays are sized by nf and the strike arrays
// under "sk" by sk.n. Then come NB noise bands of five values each and NB late-noise pairs, which
// are printed even when hasLt is false.
void hit (const Hit& h)
{
    std::printf ("{\"open\":%s,\"db\":", h.open ? "true" : "false");
    num (h.db);
    std::printf (",\"nf\":%d,\"f\":", static_cast<int> (h.nf));
    list (h.f, h.nf);
    std::printf (",\"T\":");
    list (h.T, h.nf);
    std::printf (",\"ar\":");
    list (h.ar, h.nf);
    std::printf (",\"ai\":");
    list (h.ai, h.nf);
    std::printf (",\"sk\":{\"n\":%d,\"f\":", static_cast<int> (h.sk.n));
    list (h.sk.f, h.sk.n);
    std::printf (",\"T\":");
    list (h.sk.T, h.sk.n);
    std::printf (",\"ar\":");
    list (h.sk.ar, h.sk.n);
    std::printf (",\"ai\":");
    list (h.sk.ai, h.sk.n);
    std::printf ("},\"nb\":[");
    for (int b = 0; b < NB; ++b)
    {
        if (b > 0)
            std::printf (",");
        list (h.nb[b], 5);
    }
    std::printf ("],\"hasLt\":%s,\"lt\":[", h.hasLt ? "true" : "false");
    for (int b = 0; b < NB; ++b)
    {
        if (b > 0)
            std::printf (",");
        list (h.lt[b], 2);
    }
    std::printf ("]}");
}
} // namespace

// The output is one JSON object with the keys params, drums and sets. Commas are written before
// every item except the first. A drum names its set through SET_NAMES, and sets are keyed by those
// names, so set indices never appear.
int main()
{
    std::printf ("{\"params\":[");
    for (int k = 0; k < NUM_PARAMS; ++k)
    {
        const ParamSpec& p = PARAM_SPECS[k];
        // Each parameter becomes an array [id, min, max, def] rather than an object.
        std::printf ("%s[\"%s\",", k > 0 ? "," : "", p.id);
        num (p.min);
        std::printf (",");
        num (p.max);
        std::printf (",");
        num (p.def);
        std::printf ("]");
    }
    std::printf ("],\n\"drums\":[");
    for (int d = 0; d < NDRUMS; ++d)
        std::printf ("%s{\"name\":\"%s\",\"set\":\"%s\",\"metal\":%s,\"lo\":%d}", d > 0 ? "," : "", DRUMS[d].name,
                     SET_NAMES[DRUMS[d].set], DRUMS[d].metal ? "true" : "false", DRUM_LO[d]);
    std::printf ("],\n\"sets\":{");
    for (int s = 0; s < NSETS; ++s)
    {
        // The newlines between sets and between hits are JSON whitespace only.
        std::printf ("%s\"%s\":{\"hits\":[", s > 0 ? ",\n" : "", SET_NAMES[s]);
        for (int i = 0; i < TABLE_SETS[s].n; ++i)
        {
            if (i > 0)
                std::printf (",\n");
            hit (TABLE_SETS[s].hits[i]);
        }
        std::printf ("]}");
    }
    std::printf ("}}\n");
    return 0;
}
