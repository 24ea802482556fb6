/*
 * Stores doubles as the hexadecimal digits of their bit pattern, so a value survives text without
 * decimal rounding. write and decode are inverses for every pattern; read and readAttribute build
 * on decode and put a fallback in place of whatever isn't a finite number.
 */
#include "persistence/HexDouble.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace sw::hexdouble
{
namespace
{
    constexpr int kMaxDigits = 16; // 64 bits, four per digit

    int digitValue(juce::juce_wchar c) noexcept
    {
        if (c >= '0' && c <= '9')
            return int(c - '0');
        if (c >= 'a' && c <= 'f')
            return int(c - 'a') + 10;
        if (c >= 'A' && c <= 'F')
            return int(c - 'A') + 10;
        return -1;
    }
} // namespace

juce::String write(double value)
{
    auto bits = std::bit_cast<std::uint64_t>(value);
    // The loop below would produce no digits for zero. Negative zero has its sign bit set and
    // takes the loop.
    if (bits == 0)
        return "0";

    char digits[kMaxDigits + 1]{};
    int first = kMaxDigits;
    while (bits != 0)
    {
        // Digits come out lowest first, so the buffer fills from its end: bits 0x1a give "1a".
        digits[--first] = "0123456789abcdef"[bits & 0xfu];
        bits >>= 4;
    }
    return juce::String(digits + first, size_t(kMaxDigits - first));
}

std::optional<double> decode(juce::StringRef text)
{
    const int length = text.length();
    // At most 16 digits means the shifts below never push a digit out of the 64 bits.
    if (length < 1 || length > kMaxDigits)
        return std::nullopt;

    std::uint64_t bits = 0;
    for (auto p = text.text; !p.isEmpty(); ++p)
    {
        const int digit = digitValue(*p);
        if (digit < 0)
            return std::nullopt;
        bits = (bits << 4) | std::uint64_t(digit);
    }
    return std::bit_cast<double>(bits);
}

double read(juce::StringRef text, double fallback)
{
    const auto value = decode(text);
    return value && std::isfinite(*value) ? *value : fallback;
}

double readAttribute(const juce::XmlElement& element, juce::StringRef name, double fallback)
{
    if (!element.hasAttribute(name))
        return fallback;
    return read(element.getStringAttribute(name), fallback);
}
} // namespace sw::hexdouble
