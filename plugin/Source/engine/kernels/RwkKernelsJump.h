#pragma once

// The generator's jump ahead: its state after a given number of steps, without
// taking them. The xorshift is linear over the bits, so any number of steps is
// the exclusive or of those steps applied to each four-bit digit of the state on
// its own: a table of 8 digits by 16 values holds a whole jump.
// Internal linkage only: included by files compiled for different instruction sets.

#include "RwkGenerator.h"

#include <cstdint>

namespace
{
struct Jump
{
    uint32_t t[8][16];
};

constexpr uint32_t jumpFrom (const Jump& j, uint32_t x)
{
    uint32_t r = 0;
    for (int p = 0; p < 8; ++p)
        r ^= j.t[p][(x >> (4 * p)) & 15u];
    return r;
}

// a's steps, then b's.
constexpr Jump jumpThen (const Jump& a, const Jump& b)
{
    Jump j {};
    for (int p = 0; p < 8; ++p)
        for (uint32_t v = 0; v < 16; ++v)
            j.t[p][v] = jumpFrom (b, jumpFrom (a, v << (4 * p)));
    return j;
}

constexpr Jump ONE_STEP = []
{
    Jump j {};
    for (int p = 0; p < 8; ++p)
        for (uint32_t v = 0; v < 16; ++v)
            j.t[p][v] = rwk::generatorStep (v << (4 * p));
    return j;
}();

// Jumps of 2^k steps, k = 0 to POWERS - 1, each the one before taken twice.
constexpr int POWERS = 16;

struct JumpPowers
{
    Jump power[POWERS];
};

constexpr JumpPowers JUMP_POWERS = []
{
    JumpPowers s {};
    s.power[0] = ONE_STEP;
    for (int k = 1; k < POWERS; ++k)
        s.power[k] = jumpThen (s.power[k - 1], s.power[k - 1]);
    return s;
}();

// The state after count steps from x, a jump for each bit of count.
constexpr uint32_t jumpAhead (uint32_t x, long count)
{
    constexpr long top = 1L << (POWERS - 1);
    for (; count >= top; count -= top)
        x = jumpFrom (JUMP_POWERS.power[POWERS - 1], x);
    for (int k = 0; k < POWERS - 1; ++k)
        if ((count >> k) & 1)
            x = jumpFrom (JUMP_POWERS.power[k], x);
    return x;
}

// One table for a jump of count steps (for a count used again and again).
constexpr Jump jumpOf (long count)
{
    Jump j {};
    for (int p = 0; p < 8; ++p)
        for (uint32_t v = 0; v < 16; ++v)
            j.t[p][v] = jumpAhead (v << (4 * p), count);
    return j;
}

constexpr uint32_t stepsFrom (uint32_t x, long count)
{
    for (long i = 0; i < count; ++i)
        x = rwk::generatorStep (x);
    return x;
}

static_assert (jumpAhead (7u, 6) == stepsFrom (7u, 6) && jumpAhead (7u, 1000) == stepsFrom (7u, 1000)
               && jumpAhead (0x9e3779b9u, 32768 + 4097) == stepsFrom (0x9e3779b9u, 32768 + 4097)
               && jumpFrom (jumpOf (24), 0x12345678u) == stepsFrom (0x12345678u, 24));
} // namespace
