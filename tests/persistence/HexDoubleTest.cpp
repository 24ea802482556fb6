/*
 * Checks the text form that stores a double exactly: its 64 bits as up to 16 hexadecimal digits.
 * decode gives an empty optional for text it can't take, while read turns both that and a NaN or
 * infinity into a fallback, 0 unless another is given.
 */
#include "persistence/HexDouble.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

TEST(HexDouble, WritesTheBitPatternInLowerCaseWithoutLeadingZeros)
{
    struct Case
    {
        double value;
        const char* text;
    };
    // For -2.5 the sign and exponent give c00 and the fraction of 1.25 gives 4, hence c004 and
    // twelve zeros.
    const Case cases[] = {
        {0.0, "0"},
        {-0.0, "8000000000000000"},
        {1.0, "3ff0000000000000"},
        {-2.5, "c004000000000000"},
        {std::numeric_limits<double>::denorm_min(), "1"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(sw::hexdouble::write(c.value), c.text);
        const auto back = sw::hexdouble::decode(c.text);
        ASSERT_TRUE(back.has_value()) << c.text;
        // Bits are compared because -0.0 == 0.0 is true and would hide a lost sign.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(*back), std::bit_cast<std::uint64_t>(c.value)) << c.text;
    }
}

TEST(HexDouble, RoundTripsEveryValueExactly)
{
    juce::Random random(20261028);
    for (int i = 0; i < 1000; ++i)
    {
        // NaN patterns can turn up here, and a NaN never equals itself, so this test compares bits
        // as well.
        const auto bits = std::uint64_t(random.nextInt64());
        const double value = std::bit_cast<double>(bits);
        const auto back = sw::hexdouble::decode(sw::hexdouble::write(value));
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(std::bit_cast<std::uint64_t>(*back), bits);
    }
}

TEST(HexDouble, MalformedOrNonFiniteTextReadsAsTheFallback)
{
    // The third text has 17 digits, one more than 64 bits can fill.
    const char* const bad[] = {"", "0x10", "3FF00000000000001", "12g4", " 3ff0000000000000", "-1"};
    for (const char* text : bad)
    {
        EXPECT_FALSE(sw::hexdouble::decode(text).has_value()) << text;
        EXPECT_EQ(sw::hexdouble::read(text), 0.0) << text;
    }
    EXPECT_EQ(sw::hexdouble::read("3FF0000000000000"), 1.0) << "upper case is read too";
    EXPECT_TRUE(std::isnan(*sw::hexdouble::decode("7ff8000000000000")));
    EXPECT_EQ(sw::hexdouble::read("7ff8000000000000"), 0.0);
    EXPECT_EQ(sw::hexdouble::read("7ff0000000000000", -1.0), -1.0);

    juce::XmlElement e("Sound");
    e.setAttribute("a", "3ff0000000000000");
    EXPECT_EQ(sw::hexdouble::readAttribute(e, "a"), 1.0);
    EXPECT_EQ(sw::hexdouble::readAttribute(e, "missing", -1.0), -1.0);
}
