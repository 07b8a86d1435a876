#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

// The guard between the output stages: whatever a stage is handed, what it
// passes on is a finite signal.
namespace rwk
{
// True when none of the n samples is infinite or not a number. It reads the
// exponent bits, so it costs a few integer operations a sample, holds in any
// floating-point mode and cannot be folded away by the compiler.
inline bool allFinite (const float* x, int n) noexcept
{
    constexpr uint32_t EXPONENT = 0x7f800000u;  // all ones: infinite or not a number
    uint32_t highest = 0;
    for (int i = 0; i < n; ++i)
    {
        uint32_t bits;
        std::memcpy (&bits, x + i, sizeof bits);
        highest = std::max (highest, bits & EXPONENT);
    }
    return highest != EXPONENT;
}

// When either channel (right may be null) holds a sample that is not a finite
// number, both are silenced over the block and false comes back, so that the
// caller can start the stage that made it afresh.
inline bool keepFinite (float* left, float* right, int n) noexcept
{
    if (allFinite (left, n) && (right == nullptr || allFinite (right, n)))
        return true;
    std::fill (left, left + n, 0.0f);
    if (right != nullptr)
        std::fill (right, right + n, 0.0f);
    return false;
}
} // namespace rwk
