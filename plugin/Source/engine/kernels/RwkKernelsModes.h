#pragma once

// The two-pole mode oscillators (ring and strike) over a job, S::L modes a
// register. The order of the scalar reading stays as it is: a mode's output at a
// sample is added into out[i] after every earlier mode's output at that sample.
// The recursion runs L modes per register, and every L samples the L x L block of
// outputs is transposed, so that one register holds one mode's outputs at L
// consecutive samples and the additions happen one mode at a time across L
// samples at once.
// Internal linkage only: included by files compiled for different instruction sets.

#include "RwkKernels.h"
#include "RwkKernelsRegisters.h"
#include "RwkKernelsWeight.h"

#include <utility>

namespace
{
// One step of a register of oscillators: y = c * y1 - r2 * y2.
template <class S>
inline void oscillatorStep (typename S::V& y1, typename S::V& y2, typename S::V c, typename S::V r2)
{
    const typename S::V y = S::sub (S::mul (c, y1), S::mul (r2, y2));
    y2 = y1;
    y1 = y;
}

// G registers of S::L modes (the last holding R of them, its other lanes idle at
// zero) over the whole job, then their states stored back.
template <class S, rwk::Weight W, int G, int R>
void modeGroups (const rwk::ModeJob& j, const int* idx)
{
    using V = typename S::V;
    constexpr int L = S::L;
    auto modesIn = [] (int g) { return g == G - 1 ? R : L; };

    V s1[G], s2[G], cc[G], rq[G];
    for (int g = 0; g < G; ++g)
    {
        s1[g] = S::gather (j.y1, idx + g * L, modesIn (g));
        s2[g] = S::gather (j.y2, idx + g * L, modesIn (g));
        cc[g] = S::gather (j.c, idx + g * L, modesIn (g));
        rq[g] = S::gather (j.r2, idx + g * L, modesIn (g));
    }

    double* const out = j.out;
    Weighting<S, W> weigh (j);
    int i = 0;
    for (; i + L <= j.len; i += L)
    {
        V acc = S::load (out + i);
        weigh.readAt (j, i);
        for (int g = 0; g < G; ++g)
        {
            V o[L];
            for (int s = 0; s < L; ++s)
            {
                o[s] = s1[g];
                oscillatorStep<S> (s1[g], s2[g], cc[g], rq[g]);
            }
            S::transpose (o);
            for (int m = 0; m < modesIn (g); ++m)
                acc = S::add (acc, weigh (o[m]));
        }
        S::store (out + i, acc);
    }

    // The last few samples one at a time, lane by lane.
    Weighting<Scalar, W> weighOne (j);
    for (; i < j.len; ++i)
    {
        double acc = out[i];
        weighOne.readAt (j, i);
        for (int g = 0; g < G; ++g)
        {
            alignas (V) double lane[L];
            S::store (lane, s1[g]);
            for (int m = 0; m < modesIn (g); ++m)
                acc += weighOne (lane[m]);
            oscillatorStep<S> (s1[g], s2[g], cc[g], rq[g]);
        }
        out[i] = acc;
    }

    for (int g = 0; g < G; ++g)
    {
        S::scatter (j.y1, idx + g * L, modesIn (g), s1[g]);
        S::scatter (j.y2, idx + g * L, modesIn (g), s2[g]);
    }
}

// The instantiations for every number of groups and of modes in the last one.
template <class S, rwk::Weight W>
struct GroupTable
{
    void (*fn[S::GROUPS][S::L]) (const rwk::ModeJob&, const int*);
};

template <class S, rwk::Weight W, int G, int... R>
constexpr void fillRow (GroupTable<S, W>& t, std::integer_sequence<int, R...>)
{
    ((t.fn[G - 1][R] = modeGroups<S, W, G, R + 1>), ...);
}

template <class S, rwk::Weight W, int... G>
constexpr GroupTable<S, W> makeGroupTable (std::integer_sequence<int, G...>)
{
    GroupTable<S, W> t {};
    (fillRow<S, W, G + 1> (t, std::make_integer_sequence<int, S::L> {}), ...);
    return t;
}

// The modes in passes of S::GROUPS registers, each pass over the whole job
// before the next: the order of additions is the modes' order.
template <class S, rwk::Weight W>
void modes (const rwk::ModeJob& j)
{
    static constexpr GroupTable<S, W> table = makeGroupTable<S, W> (std::make_integer_sequence<int, S::GROUPS> {});
    constexpr int PASS = S::GROUPS * S::L;
    int k = 0;
    for (; k + PASS <= j.count; k += PASS)
        table.fn[S::GROUPS - 1][S::L - 1] (j, j.idx + k);
    const int left = j.count - k;
    if (left > 0)
    {
        const int groups = (left + S::L - 1) / S::L;
        table.fn[groups - 1][left - (groups - 1) * S::L - 1] (j, j.idx + k);
    }
}
} // namespace
