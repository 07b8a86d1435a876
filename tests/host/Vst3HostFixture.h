#pragma once

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// The built bundle, found and loaded once for all tests as a host scans it.
class Vst3Host : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        formats = std::make_unique<juce::AudioPluginFormatManager>();
        formats->addFormat (new juce::VST3PluginFormat());

        juce::OwnedArray<juce::PluginDescription> found;
        formats->getFormat (0)->findAllTypesForFile (found, RWK_VST3_BUNDLE);
        ASSERT_EQ (found.size(), 1) << "no plug-in found in " << RWK_VST3_BUNDLE;
        description = *found[0];
    }

    static void TearDownTestSuite() { formats.reset(); }

    // A suite set-up that failed would only skip the tests: make each one fail instead.
    void SetUp() override { ASSERT_FALSE (description.name.isEmpty()) << "the bundle was not loaded: " << RWK_VST3_BUNDLE; }

    static std::unique_ptr<juce::AudioPluginInstance> instance()
    {
        juce::String error;
        auto plugin = formats->createPluginInstance (description, 48000.0, 512, error);
        EXPECT_NE (plugin, nullptr) << error;
        return plugin;
    }

    static inline std::unique_ptr<juce::AudioPluginFormatManager> formats;
    static inline juce::PluginDescription description;
};
