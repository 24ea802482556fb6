/*
 * Reads plug-in parameters in their own units, replacing values that are not finite.
 */
#include "making/ParameterValues.h"

#include <cmath>

namespace sw
{
float finiteOrDefault(float value, const juce::RangedAudioParameter& parameter) noexcept
{
    // getDefaultValue is normalised to 0..1, so it is converted to the units of value.
    return std::isfinite(value) ? value : parameter.convertFrom0to1(parameter.getDefaultValue());
}

float rawValue(juce::AudioProcessorValueTreeState& parameters, const juce::String& id)
{
    auto* value = parameters.getRawParameterValue(id);
    auto* parameter = parameters.getParameter(id);
    if (value == nullptr || parameter == nullptr)
        return 0.0f;
    return finiteOrDefault(value->load(std::memory_order_relaxed), *parameter);
}
} // namespace sw
