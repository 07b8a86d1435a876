#pragma once

#include "RwkStatusSlots.h"

#include <array>
#include <atomic>
#include <cstdint>

// What the page shows of the running instrument: the output level, the
// processing load, the status vector and the waveform ring. The audio thread
// writes them after every block and the editor reads them on the message
// thread, neither waiting for the other; a reader may see values of two
// neighbouring blocks.
class RwkMeters
{
public:
    static constexpr int VIZ_SIZE = rwk::STATUS_SIZE;
    static constexpr int WAVE_SIZE = 2048;
    using Status = std::array<float, VIZ_SIZE>;

    // Audio thread. The ring keeps one value per sample: the mean of the two
    // channels, or the left one alone when right is null (a mono output,
    // already folded). The write position is published once per block.
    void captureWave (const float* left, const float* right, int n) noexcept;
    // The level rises to the block's peaks and falls only when the editor takes it.
    void raiseLevel (float leftPeak, float rightPeak) noexcept;
    void storeStatus (const Status& status) noexcept;
    // ratio: the block's compute time over its duration.
    void smoothLoad (float ratio) noexcept;

    // Message thread.
    float takeLevel() noexcept { return level.exchange (0.0f); }
    float currentLoad() const noexcept { return load.load(); }
    float status (int slot) const noexcept { return viz[(size_t) slot].load (std::memory_order_relaxed); }
    // The index the next sample goes to, which is the oldest sample's.
    int waveWritePosition() const noexcept { return waveWritePos.load(); }
    float waveSample (int index) const noexcept { return wave[(size_t) index].load (std::memory_order_relaxed); }

private:
    friend struct RwkProcessorProbe;  // the tests look inside (tests/support/ProcessorProbe.h)

    std::atomic<float> level { 0.0f };                 // largest output sample since the editor took it
    std::atomic<float> load { 0.0f };                  // smoothed compute time over real time
    std::array<std::atomic<float>, VIZ_SIZE> viz {};   // the status vector, by StatusSlot
    std::array<std::atomic<float>, WAVE_SIZE> wave {}; // the dry instrument mix, a ring
    std::atomic<int32_t> waveWritePos { 0 };
};
