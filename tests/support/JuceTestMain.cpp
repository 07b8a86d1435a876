#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// GoogleTest main for programs that build processors or editors: the framework's
// message manager must exist before any of them is constructed.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
