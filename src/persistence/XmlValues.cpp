/*
 * Reads numbers and sized binary text out of XML attribute strings, with a defined result for
 * malformed or out-of-range input. The number readers find the span of the number by hand, pass
 * just that span to std::from_chars, and turn its range error into an infinity, a zero or a limit
 * of int; text after the number is ignored. The attribute readers add a fallback for a missing
 * attribute. decodeBase64 lets the framework decode only after base64SizeFits has weighed the
 * claimed size against the text.
 */
#include "persistence/XmlValues.h"

#include <charconv>
#include <cstring>
#include <limits>
#include <string_view>

namespace sw::xmlvalues
{
namespace
{
    constexpr int kMaxExponentDigits = 9; // longer exponents only say "far out of range"

    std::string_view view(juce::StringRef text) noexcept
    {
        const char* s = text.text.getAddress();
        return s != nullptr ? std::string_view(s, std::strlen(s)) : std::string_view();
    }

    bool isDigit(char c) noexcept
    {
        return c >= '0' && c <= '9';
    }

    // The framework's white space in the ASCII range: space and 9 to 13.
    size_t skipSpace(std::string_view s) noexcept
    {
        size_t i = 0;
        while (i < s.size() && (s[i] == ' ' || (s[i] >= 9 && s[i] <= 13)))
            ++i;
        return i;
    }

    // Setting bit 0x20 turns ASCII capitals into small letters, so lower must be given in small
    // letters. Only a prefix is compared: "infinity" is read as "inf".
    bool lettersFollow(std::string_view s, size_t at, const char* lower) noexcept
    {
        for (size_t k = 0; lower[k] != 0; ++k)
            if (at + k >= s.size() || (s[at + k] | 0x20) != lower[k])
                return false;
        return true;
    }
} // namespace

double parseDouble(juce::StringRef text) noexcept
{
    const auto s = view(text);
    size_t i = skipSpace(s);
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+'))
        negative = s[i++] == '-';
    if (i < s.size() && (s[i] | 0x20) == 'n')
        return lettersFollow(s, i + 1, "an") ? std::numeric_limits<double>::quiet_NaN() : 0.0;
    if (i < s.size() && (s[i] | 0x20) == 'i')
        return lettersFollow(s, i + 1, "nf") ? (negative ? -1.0 : 1.0) * std::numeric_limits<double>::infinity() : 0.0;

    // The span of the number, and the decimal place of its first significant digit (0 for units).
    const size_t start = i;
    // Needed only when from_chars reports a range error, to tell too large from too small. "250"
    // gives 2 and "0.004" gives -3.
    long long firstPlace = 0;
    bool significant = false;
    size_t integerDigits = 0;
    while (i < s.size() && isDigit(s[i]))
        ++i, ++integerDigits;
    for (size_t k = 0; k < integerDigits && !significant; ++k)
        if (s[start + k] != '0')
            significant = true, firstPlace = (long long) (integerDigits - k - 1);
    size_t fractionDigits = 0;
    if (i < s.size() && s[i] == '.')
    {
        ++i;
        while (i < s.size() && isDigit(s[i]))
        {
            if (!significant && s[i] != '0')
                significant = true, firstPlace = -(long long) (fractionDigits + 1);
            ++i, ++fractionDigits;
        }
    }
    if (integerDigits + fractionDigits == 0)
        return 0.0;

    long long exponent = 0;
    if (i < s.size() && (s[i] | 0x20) == 'e')
    {
        // A second index looks ahead, and i follows it only if a digit is found. In "2em" the span
        // therefore ends before the 'e' and the result is 2.
        size_t j = i + 1;
        bool negativeExponent = false;
        if (j < s.size() && (s[j] == '-' || s[j] == '+'))
            negativeExponent = s[j++] == '-';
        if (j < s.size() && isDigit(s[j]))
        {
            int digits = 0;
            // Leading zeros do not use up the nine digits, and digits beyond the ninth are passed
            // over, so the sum with firstPlace cannot overflow. from_chars still sees the full
            // exponent.
            for (; j < s.size() && isDigit(s[j]); ++j)
                if (digits < kMaxExponentDigits && (exponent != 0 || s[j] != '0'))
                    exponent = exponent * 10 + (s[j] - '0'), ++digits;
            exponent = negativeExponent ? -exponent : exponent;
            i = j;
        }
    }

    double value = 0.0;
    const auto result = std::from_chars(s.data() + start, s.data() + i, value, std::chars_format::general);
    // from_chars leaves value alone on a range error, so the side is worked out here: "1e400" has
    // 0 + 400 > 0 and becomes infinity, "0.001e-400" has -3 - 400 and becomes 0.
    if (result.ec == std::errc::result_out_of_range)
        value = significant && firstPlace + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    else if (result.ec != std::errc())
        value = 0.0;
    // The span began after the sign, as from_chars takes no '+'. Applying the sign last also gives
    // infinities theirs.
    return negative ? -value : value;
}

int parseInt(juce::StringRef text) noexcept
{
    const auto s = view(text);
    const size_t start = skipSpace(s);
    // The minus stays in the span because from_chars reads it itself. A plus is not skipped, so
    // "+5" has no digits at the start and gives 0.
    size_t i = start;
    if (i < s.size() && s[i] == '-')
        ++i;
    const size_t firstDigit = i;
    while (i < s.size() && isDigit(s[i]))
        ++i;
    if (i == firstDigit)
        return 0;
    int value = 0;
    const auto result = std::from_chars(s.data() + start, s.data() + i, value);
    if (result.ec == std::errc::result_out_of_range)
        return s[start] == '-' ? std::numeric_limits<int>::min() : std::numeric_limits<int>::max();
    return value;
}

double doubleAttribute(const juce::XmlElement& e, juce::StringRef name, double fallback) noexcept
{
    return e.hasAttribute(name) ? parseDouble(e.getStringAttribute(name)) : fallback;
}

int intAttribute(const juce::XmlElement& e, juce::StringRef name, int fallback) noexcept
{
    return e.hasAttribute(name) ? parseInt(e.getStringAttribute(name)) : fallback;
}

bool base64SizeFits(juce::StringRef text) noexcept
{
    const auto s = view(text);
    const auto dot = s.find('.');
    if (dot == std::string_view::npos || dot == 0)
        return false;
    std::uint64_t size = 0;
    const auto result = std::from_chars(s.data(), s.data() + dot, size);
    // The number must reach right up to the dot, so "12x." fails. Holding the size to the range of
    // int also keeps size * 8 from overflowing.
    if (result.ec != std::errc() || result.ptr != s.data() + dot ||
        size > (std::uint64_t) std::numeric_limits<int>::max())
        return false;
    const std::uint64_t characters = s.size() - dot - 1;
    // Compared in bits: 3 bytes are 24 bits and fit 4 characters, while 4 bytes are 32 bits and
    // need 6, since 5 hold only 30.
    return size * 8 <= characters * 6;
}

bool decodeBase64(juce::StringRef text, juce::MemoryBlock& block)
{
    if (!base64SizeFits(text))
        return false;
    // Decoding goes to a local block, so a failure halfway leaves the caller's block as it was.
    juce::MemoryBlock decoded;
    if (!decoded.fromBase64Encoding(text))
        return false;
    block = std::move(decoded);
    return true;
}
} // namespace sw::xmlvalues
