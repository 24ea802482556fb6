#pragma once

#include <juce_core/juce_core.h>

#include <charconv>
#include <cmath>

namespace sw::viewtext
{
// A number with a fixed count of decimals and a dot, whatever the host's locale; never "-0.00".
inline juce::String fixed(double value, int decimals)
{
    if (!std::isfinite(value))
        value = 0.0;
    const double unit = std::pow(10.0, -decimals);
    if (std::abs(value) < unit / 2.0)
        value = 0.0;
    char text[64];
    const auto result = std::to_chars(text, text + sizeof(text), value, std::chars_format::fixed, decimals);
    return juce::String(text, size_t(result.ptr - text));
}
} // namespace sw::viewtext
