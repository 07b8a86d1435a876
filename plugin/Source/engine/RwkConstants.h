#pragma once

// Numbers the engine and its per-width kernels share. Constants only, no inline
// code: the kernel files are compiled for other instruction sets and must share
// no function with the rest of the program.

namespace rwk
{
inline constexpr double PI = 3.141592653589793;
inline constexpr double TWO_PI = 6.283185307179586;   // 2 PI, the exact double of twice PI

inline constexpr int VOICES = 16;      // the most hits that sound at once
inline constexpr int HIT_MODES = 64;   // ring or strike modes of one fitted hit at most
} // namespace rwk
