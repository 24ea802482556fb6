#include <juce_audio_devices/juce_audio_devices.h>

#include <gtest/gtest.h>

// The Standalone app's audio settings list the device types JUCE was built with: on Linux JACK beside
// ALSA, so a JACK or PipeWire-JACK system has a way in. JACK's type loads libjack only when it scans.

#if JUCE_LINUX
TEST(AudioDeviceTypes, TheStandaloneOffersJackBesideAlsa)
{
    juce::AudioDeviceManager devices;
    juce::StringArray names;
    for (auto* type : devices.getAvailableDeviceTypes())
        names.add(type->getTypeName());
    EXPECT_TRUE(names.contains("ALSA")) << names.joinIntoString(", ");
    EXPECT_TRUE(names.contains("JACK")) << names.joinIntoString(", ");
}
#endif
