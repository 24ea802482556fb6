/*
 * Looks up each id in a half-open range and stores its value pointer and default at the same
 * index.
 */
#include "core/RawParameters.h"

namespace sw
{
void RawParameters::cache(juce::AudioProcessorValueTreeState& parameters, Id first, Id end)
{
    for (int i = first; i < end; ++i)
    {
        const auto slot = static_cast<size_t>(i);
        auto* parameter = parameters.getParameter(kIds[slot]);
        auto* value = parameters.getRawParameterValue(kIds[slot]);
        jassert(parameter != nullptr && value != nullptr);
        values[slot] = value;
        // The default arrives normalised, so it is converted to raw units.
        defaults[slot] = parameter->convertFrom0to1(parameter->getDefaultValue());
    }
}
} // namespace sw
