/*
 * Audio-thread writers for the meters; each stores into atomics that the editor reads without a
 * lock.
 */
#include "RwkMeters.h"

#include <algorithm>

void RwkMeters::captureWave (const float* left, const float* right, int n) noexcept
{
    int idx = waveWritePos.load();
    for (int i = 0; i < n; ++i)
    {
        wave[(size_t) idx].store (right == nullptr ? left[i] : (left[i] + right[i]) * 0.5f, std::memory_order_relaxed);
        // The mask wraps the index because WAVE_SIZE is a power of two, so 2047 + 1 becomes 0.
        idx = (idx + 1) & (WAVE_SIZE - 1);
    }
    waveWritePos.store (idx);
}

void RwkMeters::raiseLevel (float leftPeak, float rightPeak) noexcept
{
    level.store (std::max ({ level.load(), leftPeak, rightPeak }));
}

void RwkMeters::storeStatus (const Status& status) noexcept
{
    for (int i = 0; i < VIZ_SIZE; ++i)
        viz[(size_t) i].store (status[(size_t) i], std::memory_order_relaxed);
}

void RwkMeters::smoothLoad (float ratio) noexcept
{
    // Each block weighs 0.05, so a steady ratio of 1 starting from 0 reaches about 0.4 after ten
    // blocks.
    load.store (0.95f * load.load() + 0.05f * ratio);
}
