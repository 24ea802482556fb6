#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

// The processor starts timers and thread pools, so every test runs with JUCE and a message manager up.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    const juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
