#include "Vst3HostFixture.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
struct Row
{
    const char* name;
    double min, max, def;
};

// What a host must list, in this order: display names and plain ranges and defaults.
const Row rows[] = {
    { "Second kind of hit", 0, 1, 0 },         { "Velocity curve", 0, 1, 0.5 },
    { "Tuning", -12, 12, 0 },                  { "Pitch bend range", 0, 12, 2 },
    { "Ring time", 0.25, 2, 1 },               { "A new hit stops the last", 0, 1, 1 },
    { "Hit to hit variation", 0, 1, 0.5 },     { "Strike level", 0, 2, 1 },
    { "Pan", -1, 1, 0 },                       { "Low drum place", -1, 1, 0 },
    { "Frame drum place", -1, 1, -0.17 },      { "Middle drum place", -1, 1, -0.45 },
    { "Barrel drum place", -1, 1, 0.46 },      { "Tiny drum place", -1, 1, 0.1 },
    { "Very small drum place", -1, 1, 0.17 },  { "Finger cymbals place", -1, 1, -0.13 },
    { "Low drum tuning", -12, 12, 0 },         { "Frame drum tuning", -12, 12, 0 },
    { "Middle drum tuning", -12, 12, 0 },      { "Barrel drum tuning", -12, 12, 0 },
    { "Tiny drum tuning", -12, 12, 0 },        { "Very small drum tuning", -12, 12, 0 },
    { "Finger cymbals tuning", -12, 12, 0 },   { "Volume", 0, 1, 0.7 },
    { "Room", 0, 1, 0.25 },                    { "Room size", 0, 1, 0.3 },
};

// The wrapper can add parameters of its own (a bypass, MIDI controller
// stand-ins); the instrument's own are the ones with a plain index below 26.
juce::Array<juce::AudioProcessorParameter*> ownParameters (juce::AudioPluginInstance& plugin)
{
    juce::Array<juce::AudioProcessorParameter*> list;
    for (auto* p : plugin.getParameters())
        if (list.size() < 26)
            list.add (p);
    return list;
}
} // namespace

TEST_F (Vst3Host, DescriptionAsTheHostScansIt)
{
    EXPECT_EQ (description.name, juce::String ("Rattlewick"));
    EXPECT_EQ (description.descriptiveName, juce::String ("Rattlewick"));
    EXPECT_EQ (description.manufacturerName, juce::String ("quellmoor"));
    EXPECT_EQ (description.version, juce::String ("1.0.0"));
    EXPECT_TRUE (description.isInstrument);
    EXPECT_EQ (description.category, juce::String ("Instrument|Synth"));
    EXPECT_EQ (description.pluginFormatName, juce::String ("VST3"));
}

TEST_F (Vst3Host, InstanceAnswers)
{
    auto plugin = instance();
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getName(), juce::String ("Rattlewick"));
    EXPECT_TRUE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
    EXPECT_TRUE (plugin->hasEditor());
    EXPECT_DOUBLE_EQ (plugin->getTailLengthSeconds(), 10.0);
    EXPECT_EQ (plugin->getTotalNumInputChannels(), 0);
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 2);
}

TEST_F (Vst3Host, ParametersInTableOrderWithNamesAndDefaults)
{
    auto plugin = instance();
    ASSERT_NE (plugin, nullptr);
    const auto list = ownParameters (*plugin);
    ASSERT_EQ (list.size(), 26);

    for (int j = 0; j < 26; ++j)
    {
        const auto& row = rows[j];
        auto* p = list[j];
        EXPECT_EQ (p->getName (100), juce::String (row.name)) << j;
        const float defaultNormalised = (float) ((float) row.def - (float) row.min) / (float) (row.max - row.min);
        EXPECT_NEAR (p->getDefaultValue(), defaultNormalised, 1e-6) << row.name;
        EXPECT_NEAR (p->getValue(), defaultNormalised, 1e-6) << row.name;
        EXPECT_TRUE (p->isAutomatable()) << row.name;
    }
    // Beyond the 26 the wrapper may list only its own stand-ins, never one of ours twice.
    for (int j = 26; j < plugin->getParameters().size(); ++j)
        for (const auto& row : rows)
            EXPECT_NE (plugin->getParameters()[j]->getName (100), juce::String (row.name));
}

TEST_F (Vst3Host, StateSurvivesSaveAndLoadThroughTheWrapper)
{
    auto first = instance();
    ASSERT_NE (first, nullptr);
    auto params = ownParameters (*first);
    const std::pair<int, float> changes[] = { { 2, 0.75f }, { 4, 0.1f }, { 12, 0.9f }, { 23, 0.3f }, { 25, 1.0f } };
    for (const auto& [index, value] : changes)
        params[index]->setValueNotifyingHost (value);

    juce::MemoryBlock block;
    first->getStateInformation (block);
    ASSERT_GT (block.getSize(), 0u);

    auto second = instance();
    ASSERT_NE (second, nullptr);
    second->setStateInformation (block.getData(), (int) block.getSize());
    const auto loaded = ownParameters (*second);
    for (int j = 0; j < 26; ++j)
        EXPECT_NEAR (loaded[j]->getValue(), params[j]->getValue(), 1e-6) << rows[j].name;
    for (const auto& [index, value] : changes)
        EXPECT_NEAR (loaded[index]->getValue(), value, 1e-6) << rows[index].name;
}

namespace
{
// Renders `blocks` blocks of 512 stereo samples with a note-on at sample 0 of
// the first block (or none), and returns the whole output of the left and right channels.
std::vector<float> render (juce::AudioPluginInstance& plugin, int note, int blocks)
{
    plugin.setPlayConfigDetails (0, 2, 48000.0, 512);
    plugin.prepareToPlay (48000.0, 512);
    std::vector<float> out;
    juce::AudioBuffer<float> buffer (2, 512);
    for (int b = 0; b < blocks; ++b)
    {
        buffer.clear();
        juce::MidiBuffer midi;
        if (b == 0 && note > 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 110), 0);
        plugin.processBlock (buffer, midi);
        for (int i = 0; i < 512; ++i)
            for (int c = 0; c < 2; ++c)
                out.push_back (buffer.getSample (c, i));
    }
    plugin.releaseResources();
    return out;
}

float peakOf (const std::vector<float>& v, size_t from, size_t to)
{
    float m = 0.0f;
    for (size_t i = from; i < std::min (to, v.size()); ++i)
        m = std::max (m, std::abs (v[i]));
    return m;
}
} // namespace

TEST_F (Vst3Host, ReportsTheLimiterLatency)
{
    auto plugin = instance();
    ASSERT_NE (plugin, nullptr);
    plugin->setPlayConfigDetails (0, 2, 48000.0, 512);
    plugin->prepareToPlay (48000.0, 512);
    EXPECT_EQ (plugin->getLatencySamples(), 72);
    plugin->releaseResources();
    plugin->setPlayConfigDetails (0, 2, 44100.0, 256);
    plugin->prepareToPlay (44100.0, 256);
    EXPECT_EQ (plugin->getLatencySamples(), 66);
    plugin->releaseResources();
}

TEST_F (Vst3Host, NoteSoundsAfterTheLatencyAndSilenceWithoutNotes)
{
    auto plugin = instance();
    ASSERT_NE (plugin, nullptr);

    const auto silent = render (*plugin, 0, 20);
    EXPECT_EQ (peakOf (silent, 0, silent.size()), 0.0f);

    const auto hit = render (*plugin, 55, 20);   // Barrel drum
    // The look-ahead delays everything by 72 samples: those (interleaved) are silent...
    EXPECT_EQ (peakOf (hit, 0, 2 * 72), 0.0f);
    // ... and the hit is there within the rest of the first block.
    EXPECT_GT (peakOf (hit, 2 * 72, 2 * 512), 1e-4f);
    EXPECT_LE (peakOf (hit, 0, hit.size()), 0.8912509f);
    for (float x : hit)
        ASSERT_TRUE (std::isfinite (x));
}

// The host's bypass reaches the instrument through the wrapper's bypass
// parameter: the output fades out and back in, and the instrument keeps its
// time meanwhile, so that once the fade is over the output is what it would
// have been without a bypass. The room is off, so two instances agree bit for bit.
TEST_F (Vst3Host, BypassFadesAndKeepsTheInstrumentsTime)
{
    constexpr int n = 512, before = 20, bypassed = 60, after = 20, fade = 240;
    std::vector<float> out[2];
    for (int k = 0; k < 2; ++k)
    {
        auto plugin = instance();
        ASSERT_NE (plugin, nullptr);
        ASSERT_NE (plugin->getBypassParameter(), nullptr);
        ownParameters (*plugin)[24]->setValueNotifyingHost (0.0f);  // Room
        plugin->setPlayConfigDetails (0, 2, 48000.0, n);
        plugin->prepareToPlay (48000.0, n);
        juce::AudioBuffer<float> buffer (2, n);
        for (int b = 0; b < before + bypassed + after; ++b)
        {
            buffer.clear();
            juce::MidiBuffer midi;
            if (b == 1 || b == before + bypassed - 10)
                midi.addEvent (juce::MidiMessage::noteOn (1, 72, (juce::uint8) 110), 0);  // Finger cymbals
            if (k == 0 && b >= before && b < before + bypassed)
                plugin->processBlockBypassed (buffer, midi);
            else
                plugin->processBlock (buffer, midi);
            out[k].insert (out[k].end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + n);
        }
        plugin->releaseResources();
    }

    const int on = before * n, off = (before + bypassed) * n;
    ASSERT_GT (peakOf (out[1], (size_t) off, (size_t) off + fade), 0.01f);
    float largestStep = 0.0f;
    for (int i = 1; i < (int) out[0].size(); ++i)
    {
        const float got = out[0][(size_t) i], heard = out[1][(size_t) i];
        if (i < on || i >= off + fade)
            ASSERT_EQ (got, heard) << "at " << i;
        else if (i >= on + fade && i < off)
            ASSERT_EQ (got, 0.0f) << "at " << i;
        else
            ASSERT_LE (std::abs (got), std::abs (heard) + 1e-6f) << "at " << i;
        if ((i >= on && i < on + fade) || (i >= off && i < off + fade))
            largestStep = std::max (largestStep, std::abs (got - out[0][(size_t) i - 1])
                                                   - std::abs (heard - out[1][(size_t) i - 1]));
    }
    // Across the fades no step is larger than the unswitched signal's own by more than a fade step's share.
    EXPECT_LE (largestStep, 1.0f / fade);
}

TEST_F (Vst3Host, LoadedStateChangesTheSound)
{
    auto plugin = instance();
    ASSERT_NE (plugin, nullptr);
    const auto before = render (*plugin, 62, 20);
    ASSERT_GT (peakOf (before, 0, before.size()), 1e-3f);

    // Save a state with the volume at 0, load it into a fresh instance: that one is silent.
    ownParameters (*plugin)[23]->setValueNotifyingHost (0.0f);
    juce::MemoryBlock block;
    plugin->getStateInformation (block);

    auto other = instance();
    ASSERT_NE (other, nullptr);
    other->setStateInformation (block.getData(), (int) block.getSize());
    const auto after = render (*other, 62, 20);
    EXPECT_EQ (peakOf (after, 0, after.size()), 0.0f);
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}

// The editor's web view loads its libraries into the host's process, and their
// JavaScript engine starts a thread there that nothing ends. When the plug-in's
// last instance goes, the libraries must stay mapped: unmapped, that thread wakes
// in code that is gone and the host crashes (a quarter of the runs here did).
TEST_F (Vst3Host, TheWebViewsLibrariesOutliveTheLastInstance)
{
    const char* const library = "libjavascriptcoregtk-4.1.so";
    {
        auto plugin = instance();
        ASSERT_NE (plugin, nullptr);
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        void* loaded = dlopen (library, RTLD_LAZY | RTLD_NOLOAD);
        if (loaded == nullptr)
            GTEST_SKIP() << library << " is not what the web view loads here";
        dlclose (loaded);
    }
    void* kept = dlopen (library, RTLD_LAZY | RTLD_NOLOAD);
    EXPECT_NE (kept, nullptr) << library << " was unloaded with the last instance";
    if (kept != nullptr)
        dlclose (kept);
}
