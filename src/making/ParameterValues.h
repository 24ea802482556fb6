#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace sw
{
// The raw (unnormalised) value of a parameter as the program reads it: a parameter the tree does not
// hold reads as 0, and a non-finite value (a project may restore NaN or infinity) reads as the
// parameter's default. Any thread.
float rawValue(juce::AudioProcessorValueTreeState& parameters, const juce::String& id);

// The same for a cached raw-value pointer and its parameter.
float finiteOrDefault(float value, const juce::RangedAudioParameter& parameter) noexcept;
} // namespace sw
