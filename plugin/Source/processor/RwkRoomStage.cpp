#include "RwkRoomStage.h"

#include "RwkFinite.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace
{
constexpr double RAMP_SECONDS = 0.05;
constexpr double ROOM_SIZE_EPSILON = 1e-6;
} // namespace

void RwkRoomStage::prepare (const juce::dsp::ProcessSpec& spec)
{
    room.prepare (spec);
    roomBlockSize = (int) spec.maximumBlockSize;
    roomBuffer.setSize (2, (int) spec.maximumBlockSize);
    dryGain.reset (spec.sampleRate, RAMP_SECONDS);
    wetGain.reset (spec.sampleRate, RAMP_SECONDS);
}

bool RwkRoomStage::sizeMoved (double size) const
{
    return std::abs (size - lastRoomSize.load (std::memory_order_relaxed)) > ROOM_SIZE_EPSILON;
}

void RwkRoomStage::build (double size, double sampleRate)
{
    // A size that is no number (a host can leave one) builds nothing: the room keeps its response.
    if (std::isnan (size) || std::abs (size - lastRoomSize.load (std::memory_order_relaxed)) < ROOM_SIZE_EPSILON)
        return;
    lastRoomSize.store (size, std::memory_order_relaxed);

    roomHandOver.post (rwk::makeRoomResponse (size, sampleRate), sampleRate);
    roomBuildCount.fetch_add (1);
}

void RwkRoomStage::beginPreparationBuild()
{
    // No block runs during a preparation, so the audio thread never waits here.
    roomPreparesWaiting.fetch_add (1);
    while (roomBuilding.exchange (true))
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    roomPreparesWaiting.fetch_sub (1);
}

bool RwkRoomStage::tryBeginTickBuild()
{
    // A preparation that waits for the flag or holds it builds the room itself.
    return roomPreparesWaiting.load() == 0 && ! roomBuilding.exchange (true);
}

void RwkRoomStage::loadWaitingResponse()
{
    roomHandOver.take ([this] (juce::AudioBuffer<float>&& response, double rate)
    {
        room.loadImpulseResponse (std::move (response), rate,
                                  juce::dsp::Convolution::Stereo::yes,
                                  juce::dsp::Convolution::Trim::no,
                                  juce::dsp::Convolution::Normalise::no);
    });
}

void RwkRoomStage::reserve (int n)
{
    if (roomBuffer.getNumChannels() < 2 || roomBuffer.getNumSamples() < n)
        roomBuffer.setSize (2, n, false, false, true);
}

void RwkRoomStage::process (float* left, float* right, int n, float wet)
{
    // A host can leave the parameter holding no number; the room then keeps
    // the mix it was heading for.
    if (! std::isnan (wet))
    {
        dryGain.setTargetValue (wet * -0.4f + 1.0f);
        wetGain.setTargetValue (wet * 0.9f);
    }

    // A response built since the last block goes into the room here, on this
    // thread: the room must not be loaded while another thread processes.
    loadWaitingResponse();

    std::copy (left, left + n, roomBuffer.getWritePointer (0));
    const float* const send1 = right != nullptr ? right : left;
    std::copy (send1, send1 + n, roomBuffer.getWritePointer (1));

    convolve (n);
    mix (left, right, n);
    if (! rwk::keepFinite (left, right, n))
        restart();
}

void RwkRoomStage::convolve (int n)
{
    // The room is fed at most the block size it was prepared for: its
    // cross-fade between responses has no room for more.
    juce::dsp::AudioBlock<float> send (roomBuffer);
    if (n == 0 || roomBlockSize <= 0)
    {
        auto whole = send.getSubBlock (0, (size_t) n);
        room.process (juce::dsp::ProcessContextReplacing<float> (whole));
        return;
    }
    for (int a = 0; a < n; a += roomBlockSize)
    {
        auto piece = send.getSubBlock ((size_t) a, (size_t) std::min (roomBlockSize, n - a));
        room.process (juce::dsp::ProcessContextReplacing<float> (piece));
    }
}

void RwkRoomStage::mix (float* left, float* right, int n)
{
    const float* const room0 = roomBuffer.getReadPointer (0);
    const float* const room1 = roomBuffer.getReadPointer (1);
    for (int i = 0; i < n; ++i)
    {
        const float dg = dryGain.getNextValue();
        const float wg = wetGain.getNextValue();
        left[i] = left[i] * dg + room0[i] * wg;
        if (right != nullptr)
            right[i] = right[i] * dg + room1[i] * wg;
    }
}

void RwkRoomStage::restart()
{
    // The convolution's history and both gain ramps may hold what spoilt the
    // block; they start again from silence at the mix they were heading for.
    room.reset();
    const float dry = dryGain.getTargetValue();
    const float wet = wetGain.getTargetValue();
    dryGain.setCurrentAndTargetValue (std::isfinite (dry) ? dry : 1.0f);
    wetGain.setCurrentAndTargetValue (std::isfinite (wet) ? wet : 0.0f);
}
