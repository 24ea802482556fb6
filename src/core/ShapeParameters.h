#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace sw::shape
{
// Appends the 25 shape parameters (none automatable) to the layout. Called last by createLayout.
void addParameters(juce::AudioProcessorValueTreeState::ParameterLayout& layout);

// The choice labels of "shapeVowel" and "shapeChopRate"; built once per process.
const juce::StringArray& vowelNames();
const juce::StringArray& chopNames();

namespace text
{
    juce::String percent(float value);
    juce::String signedPercent(float value);
    juce::String frequency(float value);
    juce::String tiltDecibels(float value);
    juce::String twoDecimals(float value);
    juce::String oneDecimal(float value);
    juce::String signedSemitones(float value);
    juce::String ringRatio(float value);
} // namespace text
} // namespace sw::shape
