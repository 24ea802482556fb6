#pragma once

#include <juce_core/juce_core.h>

// Numbers and binary values in stored XML, read without the framework's text parsers: its decimal
// reader overflows its exponent on long exponents, and its MemoryBlock text decoder reserves whatever
// size its prefix claims. The rules are the framework's otherwise, so stored files read as before.
namespace sw::xmlvalues
{
// Any thread: a decimal number at the start of `text`: leading white space, a sign, "nan" or "inf"
// (any case), digits with a point and an exponent; 0 without digits. Locale-independent; a value
// beyond the range of a double reads as an infinity, one too small for it as 0.
double parseDouble(juce::StringRef text) noexcept;

// Any thread: a decimal integer at the start of `text`: leading white space, a minus sign, digits; 0
// without digits; saturated to the range of int.
int parseInt(juce::StringRef text) noexcept;

// Any thread: the attribute read as parseDouble or parseInt would; `fallback` when it is absent.
double doubleAttribute(const juce::XmlElement& e, juce::StringRef name, double fallback) noexcept;
int intAttribute(const juce::XmlElement& e, juce::StringRef name, int fallback) noexcept;

// Any thread: true when `text` is the framework's MemoryBlock text ("<size>.<characters>") whose size,
// written as decimal digits, is no larger than its characters can hold (six bits each).
bool base64SizeFits(juce::StringRef text) noexcept;

// Any thread: the framework's MemoryBlock text decoded into `block` when base64SizeFits holds; false
// (and `block` untouched) otherwise.
bool decodeBase64(juce::StringRef text, juce::MemoryBlock& block);
} // namespace sw::xmlvalues
