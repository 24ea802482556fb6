#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace sw::hexdouble
{
// Doubles kept exactly in text: the lower-case hexadecimal form of the 64-bit pattern without leading
// zeros, so 0.0 is "0" and -0.0 is "8000000000000000". Any thread.
juce::String write(double value);

// The exact value of a written pattern, NaN and infinities included; nothing for text that is not 1 to
// 16 hexadecimal digits (either case). Any thread.
std::optional<double> decode(juce::StringRef text);

// What a stored attribute means to its reader: the decoded value when it is a finite number, else
// `fallback` (missing, malformed, NaN or infinite). Any thread.
double read(juce::StringRef text, double fallback = 0.0);
double readAttribute(const juce::XmlElement& element, juce::StringRef name, double fallback = 0.0);
} // namespace sw::hexdouble
