/*
 * Pins down how the stored shape settings become a plain record: the order text is parsed, the
 * parameters are read from a live processor, and each kind of bad input has a stated fallback. The
 * order lives as a text property on the parameter state, while the other values come from the
 * parameters themselves. Tests therefore change one store or the other and then take a fresh
 * snapshot through read(). A rejected order falls back as a whole, whereas a non-finite parameter
 * falls back on its own.
 */
#include "core/PluginProcessor.h"
#include "making/ShapeSettings.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
using Order = sw::ShapeSettings::Order;
constexpr Order kDefault = sw::ShapeSettings::kDefaultOrder;

// Takes the value in the parameter's own units, such as 8000 for a rate, and normalises it first
// because setValueNotifyingHost expects a position from 0 to 1. The fatal assertion only leaves
// this helper, so after an unknown id the calling test still runs on.
void setRaw(SorrelwickProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.parameters.getParameter(id);
    ASSERT_NE(parameter, nullptr) << id;
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}
} // namespace

TEST(ShapeOrder, ReadsOnlyExactlyEightDistinctIndexes)
{
    struct Case
    {
        const char* text;
        Order expected;
    };
    // A list is taken whole or not at all: one bad token gives the default order, never a partly
    // used list. Spaces around a number are accepted, other separators are not.
    const Case cases[] = {
        { "0,1,2,3,4,5,6,7", kDefault },
        { "7,6,5,4,3,2,1,0", { 7, 6, 5, 4, 3, 2, 1, 0 } },
        { "3 , 0, 1,2,4,5,6,7", { 3, 0, 1, 2, 4, 5, 6, 7 } },
        { "1,2,3,4,5,6,7,", { 1, 2, 3, 4, 5, 6, 7, 0 } }, // the empty last token reads as 0
        { "01,2,3,4,5,6,7,0", { 1, 2, 3, 4, 5, 6, 7, 0 } },
        { "1,2,3,4,5,6,7,007", kDefault },     // 007 repeats 7
        { "", kDefault },
        { "0,1,2,3,4,5,6", kDefault },          // seven
        { "0,1,2,3,4,5,6,7,0", kDefault },      // nine
        { "0,1,2,3,4,5,6,6", kDefault },        // repeated
        { "0,1,2,3,4,5,6,8", kDefault },        // out of range
        { "-1,0,1,2,3,4,5,6", kDefault },       // negative
        { "0,1,2,3,4,5,6,7a", kDefault },       // letter after the digits
        { "0,1,2,3,4,5,,6", kDefault },         // empty token duplicates 0
        { "garbage", kDefault },
        { "0;1;2;3;4;5;6;7", kDefault },
        { "1,0,2,3,4,5,6,99999999999999999999", kDefault },
    };
    for (const auto& c : cases)
        EXPECT_EQ(sw::shape::orderFrom(c.text), c.expected) << '"' << c.text << '"';
}

TEST(ShapeOrder, LeadingZerosDoNotHideAnIndex)
{
    // Tokens count by value, not by length. Here 007 supplies the 7 that the list still needs,
    // while 008 on the next line is out of range however many zeros precede it.
    EXPECT_EQ(sw::shape::orderFrom("1,2,3,4,5,6,0,007"), (Order { 1, 2, 3, 4, 5, 6, 0, 7 }));
    EXPECT_EQ(sw::shape::orderFrom("1,2,3,4,5,6,0,008"), kDefault);
}

TEST(ShapeSettings, ReadingAFreshProcessorGivesTheRecordDefaults)
{
    SorrelwickProcessor processor;
    auto s = sw::shape::read(processor.parameters);
    // The tree keeps a normalised position, so a default on the logarithmic range comes back within
    // float rounding rather than exactly.
    EXPECT_NEAR(s.rate, sw::ShapeSettings {}.rate, 0.01f);
    EXPECT_NEAR(s.exciteFrom, sw::ShapeSettings {}.exciteFrom, 0.01f);
    // The two fields already checked with a tolerance are overwritten with their exact defaults,
    // so the whole-record comparison below can demand exact equality of all the others.
    s.rate = sw::ShapeSettings {}.rate;
    s.exciteFrom = sw::ShapeSettings {}.exciteFrom;
    EXPECT_EQ(s, sw::ShapeSettings {});
}

TEST(ShapeSettings, ReadsEveryParameterAndTheStoredOrder)
{
    SorrelwickProcessor processor;
    setRaw(processor, "shapeEqOn", 1.0f);
    setRaw(processor, "shapeTilt", -3.5f);
    setRaw(processor, "shapeVowel", 4.0f);
    setRaw(processor, "shapeCrushOn", 1.0f);
    setRaw(processor, "shapeBits", 12.5f);
    setRaw(processor, "shapeRate", 8000.0f);
    setRaw(processor, "shapeCombTune", -7.0f);
    setRaw(processor, "shapeChopOn", 1.0f);
    setRaw(processor, "shapeChopRate", 7.0f);
    // The order goes in through writeOrder and is checked twice: as the stored text here, and as
    // the parsed array after read().
    sw::shape::writeOrder(processor.parameters, { 7, 6, 5, 4, 3, 2, 1, 0 });
    EXPECT_EQ(processor.parameters.state.getProperty("shapeOrder").toString(), "7,6,5,4,3,2,1,0");

    const auto s = sw::shape::read(processor.parameters);
    EXPECT_TRUE(s.eqOn);
    EXPECT_FLOAT_EQ(s.tilt, -3.5f);
    EXPECT_EQ(s.vowel, 4);
    // DRIVE was never switched on above, so this catches a switch read from a neighbouring
    // parameter.
    EXPECT_FALSE(s.driveOn);
    EXPECT_TRUE(s.crushOn);
    EXPECT_FLOAT_EQ(s.bits, 12.5f);
    EXPECT_NEAR(s.rate, 8000.0f, 0.5f);
    EXPECT_FLOAT_EQ(s.combTune, -7.0f);
    EXPECT_TRUE(s.chopOn);
    EXPECT_EQ(s.chopRate, 7);
    EXPECT_EQ(s.order, (Order { 7, 6, 5, 4, 3, 2, 1, 0 }));
    EXPECT_FALSE(s.normaliseToPeak);
}

TEST(ShapeSettings, AGarbledOrStaleOrderPropertyReadsAsTheDefaultOrder)
{
    SorrelwickProcessor processor;
    for (const char* text : { "0,0,0,0,0,0,0,0", "1,2,3", "x" })
    {
        // Writing the property directly bypasses writeOrder, which takes an Order and so could not
        // store text like this.
        processor.parameters.state.setProperty("shapeOrder", text, nullptr);
        EXPECT_EQ(sw::shape::read(processor.parameters).order, kDefault) << text;
    }
    // With the property gone there is no text to parse at all, and that must end in the same
    // default.
    processor.parameters.state.removeProperty("shapeOrder", nullptr);
    EXPECT_EQ(sw::shape::read(processor.parameters).order, kDefault);
}

TEST(ShapeSettings, NonFiniteRestoredValuesReadAsParameterDefaults)
{
    SorrelwickProcessor processor;
    // Storing into the raw atomic skips the range conversion that setRaw goes through, so the NaN
    // reaches read() unchanged.
    for (const char* id : { "shapeTilt", "shapeDriveOn", "shapeChopRate", "shapeRate" })
        processor.parameters.getRawParameterValue(id)->store(std::numeric_limits<float>::quiet_NaN());
    processor.parameters.getRawParameterValue("shapeBits")->store(std::numeric_limits<float>::infinity());

    const auto s = sw::shape::read(processor.parameters);
    const sw::ShapeSettings defaults;
    EXPECT_FLOAT_EQ(s.tilt, defaults.tilt);
    EXPECT_EQ(s.driveOn, defaults.driveOn);
    EXPECT_EQ(s.chopRate, defaults.chopRate);
    EXPECT_NEAR(s.rate, defaults.rate, 0.5f);
    EXPECT_FLOAT_EQ(s.bits, defaults.bits);
}
