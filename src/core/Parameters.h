#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace sw
{
constexpr int kParameterVersion = 1;
constexpr int kNumCoreParameters = 62;
constexpr int kNumShapeParameters = 25;
constexpr int kNumParameters = kNumCoreParameters + kNumShapeParameters;

// The whole host parameter layout: the 62 core parameters in host order, then the 25 shape parameters.
// Message thread (processor constructor).
juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

// A time parameter in seconds whose control puts `centre` at half travel.
std::unique_ptr<juce::AudioParameterFloat> secondsParam(const juce::String& id, const juce::String& name, float min,
                                                        float max, float defaultValue, float centre);

// The value-to-text and text-to-value rules of the parameters, shared with the editor's readouts.
namespace paramtext
{
    juce::String speedRatio(float value);
    juce::String seconds(float value);
    juce::String pan(float value);
    float panFromText(const juce::String& text);
    juce::String cutoff(float value);
    juce::String signedWhole(float value);
    juce::String eqDecibels(float value);
    juce::String lfoRate(float value);
    juce::String lfoSmooth(float value);
    juce::String lfoFade(float value);
} // namespace paramtext
} // namespace sw
