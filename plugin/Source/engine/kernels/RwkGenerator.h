#pragma once

#include <cstdint>

namespace rwk
{
// The step of the engine's one random generator, the 32-bit xorshift (13, 17, 5):
// on one state (the engine's draws, the kernels' tables) or on a register of
// states, one a 32-bit lane (the kernels' noise, each lane its own generator).
// Always inlined: the kernels compiled for wider instruction sets must share no
// out-of-line copy with the rest of the program.
template <class State>
[[gnu::always_inline]] constexpr State generatorStep (State x)
{
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}
} // namespace rwk
