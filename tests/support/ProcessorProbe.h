#pragma once

#include "processor/RwkProcessor.h"

// The tests' and benchmarks' way inside the processor: each of its stages and
// their state, as the processor holds them, to check them or to spoil them on
// purpose. Nothing that ships uses it; the processor alone drives its stages.
// Each accessor takes a processor or a const one.
struct RwkProcessorProbe
{
    template <typename P> static auto& engine (P& p) { return p.engine; }
    template <typename P> static auto& sampleRate (P& p) { return p.sampleRate; }

    // The parameters' hand-over to the engine.
    template <typename P> static auto& lastRawValues (P& p) { return p.parameters.lastRawValues; }
    template <typename P> static auto& rawValues (P& p) { return p.parameters.rawValues; }
    template <typename P> static auto& params (P& p) { return p.parameters.params; }
    template <typename P> static auto& pendingModWheel (P& p) { return p.parameters.pendingModWheel; }
    template <typename P> static auto& modWheelParamValue (P& p) { return p.parameters.modWheelParamValue; }

    template <typename P> static auto& requests (P& p) { return p.requests; }

    // The room.
    template <typename P> static auto& room (P& p) { return p.roomStage.room; }
    template <typename P> static auto& roomBuffer (P& p) { return p.roomStage.roomBuffer; }
    template <typename P> static auto& lastRoomSize (P& p) { return p.roomStage.lastRoomSize; }
    template <typename P> static auto& dryGain (P& p) { return p.roomStage.dryGain; }
    template <typename P> static auto& wetGain (P& p) { return p.roomStage.wetGain; }
    template <typename P> static auto& roomHandOver (P& p) { return p.roomStage.roomHandOver; }
    template <typename P> static int roomBlockSize (P& p) { return p.roomStage.roomBlockSize; }
    template <typename P> static auto& roomBuildCount (P& p) { return p.roomStage.roomBuildCount; }

    // The output stages.
    template <typename P> static auto& compressor (P& p) { return p.output.compressor; }
    template <typename P> static auto& limiter (P& p) { return p.output.limiter; }

    // The meters, read without taking anything.
    template <typename P> static auto& level (P& p) { return p.meterValues.level; }
    template <typename P> static auto& load (P& p) { return p.meterValues.load; }
    template <typename P> static auto& viz (P& p) { return p.meterValues.viz; }
    template <typename P> static auto& wave (P& p) { return p.meterValues.wave; }
    template <typename P> static auto& waveWritePos (P& p) { return p.meterValues.waveWritePos; }
};

using Probe = RwkProcessorProbe;
