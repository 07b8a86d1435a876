#include "RwkParameterSync.h"

#include <cmath>
#include <limits>

void RwkParameterSync::connect (juce::AudioProcessorValueTreeState& tree,
                                juce::AudioProcessorValueTreeState::Listener& listener)
{
    for (int j = 0; j < rwk::NUM_PARAMS; ++j)
    {
        const juce::String id (rwk::PARAM_SPECS[j].id);
        lastRawValues[(size_t) j] = std::numeric_limits<double>::quiet_NaN();
        rawValues[(size_t) j] = tree.getRawParameterValue (id);
        params[(size_t) j] = tree.getParameter (id);
        tree.addParameterListener (id, &listener);
    }
}

void RwkParameterSync::disconnect (juce::AudioProcessorValueTreeState& tree,
                                   juce::AudioProcessorValueTreeState::Listener& listener)
{
    for (const auto& spec : rwk::PARAM_SPECS)
        tree.removeParameterListener (spec.id, &listener);
}

void RwkParameterSync::forgetHandedOver()
{
    lastRawValues.fill (std::numeric_limits<double>::quiet_NaN());
}

void RwkParameterSync::handToEngine (RwkEngine& engine)
{
    handMuteToEngine (engine);

    for (int j = 1; j < rwk::NUM_PARAMS; ++j)
    {
        const double r = (double) rawValues[(size_t) j]->load();
        if (! std::isnan (r) && r != lastRawValues[(size_t) j])
        {
            engine.setParameter (j, rwk::clamp (r, rwk::PARAM_SPECS[j].min, rwk::PARAM_SPECS[j].max));
            lastRawValues[(size_t) j] = r;
        }
    }
}

void RwkParameterSync::handMuteToEngine (RwkEngine& engine)
{
    // A raw value that echoes the tick's latest wheel hand-over leaves the
    // engine alone, because the engine already has the wheel's value.
    const float r = rawValues[rwk::P_MUTE]->load();
    const double last = lastRawValues[rwk::P_MUTE];
    if (! std::isnan (r) && (double) r != last)
    {
        if (std::isnan (last) || r != modWheelParamValue.load())
            engine.setParameter (rwk::P_MUTE, rwk::clamp ((double) r, 0.0, 1.0));
        lastRawValues[rwk::P_MUTE] = (double) r;
    }
}

void RwkParameterSync::followModWheel (RwkEngine& engine, float value)
{
    // lastRawValues[mute] still holds the parameter's value, so the next
    // blocks see no change until the tick has handed the wheel's value over.
    engine.setParameter (rwk::P_MUTE, std::min (1.0, (double) value));
    pendingModWheel.store (value);
}

void RwkParameterSync::handOverModWheel()
{
    const float v = pendingModWheel.exchange (-1.0f);
    if (v >= 0.0f && params[rwk::P_MUTE] != nullptr)
    {
        auto* mute = params[rwk::P_MUTE];
        const float q = mute->convertTo0to1 (v);
        // Stored before the raw value changes, so a block that sees the new raw
        // value also sees what it is the echo of.
        modWheelParamValue.store (mute->convertFrom0to1 (q));
        mute->setValueNotifyingHost (q);
    }
}
