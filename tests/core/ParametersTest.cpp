/*
 * Pins the plugin's parameter set by building a real processor and comparing what it exposes with
 * tables written out by hand. One table holds identity, range and default in host order, and the
 * other tests hold their own short case lists for curves, display text, typed text and choice
 * items. The fixture turns an id into a parameter and converts between raw values and the 0..1
 * values hosts use, while the plain tests call the text rules without a processor. Because
 * expectations are literals, a deliberate parameter change needs the matching row changed too, and
 * the choice lists must also agree with the engine's tables.
 */
#include "core/Parameters.h"
#include "core/PluginProcessor.h"
#include "core/ShapeParameters.h"
#include "engine/LfoWaveNames.h"
#include "engine/SyncTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <vector>

namespace
{
// Stands for the framework's concrete parameter class, which decides how a value is stepped and
// how its default text is written and read.
enum class Kind
{
    Float,
    Int,
    Bool,
    Choice
};

// One expected parameter. The position of a row in the table is part of the expectation, since row
// i is compared with the processor's parameter i.
struct Definition
{
    const char* id;
    const char* name;
    Kind kind;
    // In raw units, not 0..1. A step of 0 means the value is continuous, and a skew of 1 means
    // travel is linear unless the range has its own mapping functions.
    float start, end, step, skew;
    float defaultValue; // raw; the item index of a choice, 0 or 1 of a bool
    // The unit the host receives separately from the value text. Some texts carry their unit as
    // well: attack shows "0.000 s" with label "s", while volume shows "-3.0" and leaves "dB" to
    // the label.
    const char* label;
    bool automatable;
};

// A skew puts a chosen value at half travel: ln 0.5 / ln((value - start) / (end - start)). Here 1
// s in 0..10 gives ln 0.5 / ln 0.1 = 0.30103. Changing either end of a range without recomputing
// its skew moves the midpoint.
constexpr float kAttackSkew = 0.30103f;
// 1 s at half travel in 0.001..20: the proportion is 0.999 / 19.999 = 0.04995, which gives 0.2313.
constexpr float kDecaySkew = 0.2313048f;
// 2 s at half travel in 0.01..20: the proportion is 1.99 / 19.99 = 0.09955, which gives 0.3004.
constexpr float kReleaseSkew = 0.3004412f;
// 632 Hz at half travel in 20..20000: the proportion is 612 / 19980 = 0.03063, which gives
// 0.19885.
constexpr float kCutoffSkew = 0.19885139f;

constexpr Kind F = Kind::Float, I = Kind::Int, B = Kind::Bool, C = Kind::Choice;

// Host order. Ranges of bools and choices are the framework's: 0..1 and 0..items-1, step 1. The two
// log-range shape frequencies have no skew; their mapping is checked at half travel below.
const std::vector<Definition> kDefinitions{
    {"method", "Method", C, 0, 3, 1, 1, 1, "", true},
    {"speed", "Movement speed", F, -4, 4, 0, 1, 0, "", true},
    {"phase", "Phase", F, 0, 100, 1, 1, 0, "%", true},
    {"onset", "Onset", F, 0, 100, 1, 1, 100, "%", true},
    {"steady", "Steady", F, 0, 100, 1, 1, 100, "%", true},
    {"coarse", "Coarse", I, -24, 24, 1, 1, 0, "st", true},
    {"fine", "Fine", F, -100, 100, 1, 1, 0, "cents", true},
    {"snap", "Snap", B, 0, 1, 1, 1, 0, "", true},
    {"rootAuto", "Root auto", B, 0, 1, 1, 1, 1, "", true},
    {"rootNote", "Root note", I, 0, 127, 1, 1, 60, "", true},
    {"attack", "Attack", F, 0, 10, 0.001f, kAttackSkew, 0, "s", true},
    {"decay", "Decay", F, 0.001f, 20, 0.001f, kDecaySkew, 0.5f, "s", true},
    {"sustain", "Sustain", F, 0, 100, 1, 1, 80, "%", true},
    {"release", "Release", F, 0.01f, 20, 0.001f, kReleaseSkew, 1, "s", true},
    {"velocity", "Velocity", F, 0, 100, 1, 1, 50, "%", true},
    {"pan", "Pan", F, -100, 100, 1, 1, 0, "", true},
    {"spread", "Spread", F, 0, 100, 1, 1, 0, "%", true},
    {"analog", "Analog", F, 0, 100, 1, 1, 0, "%", true},
    {"fluctuations", "Fluctuations", F, 0, 100, 1, 1, 0, "%", true},
    {"unison", "Unison", I, 1, 8, 1, 1, 1, "", true},
    {"voices", "Voices", I, 1, 32, 1, 1, 16, "", false},
    {"volume", "Volume", F, -48, 12, 0.1f, 1, -3, "dB", true},
    {"filterOn", "Filter", B, 0, 1, 1, 1, 0, "", true},
    {"filterType", "Filter type", C, 0, 3, 1, 1, 0, "", true},
    {"filterSlope", "Filter slope", C, 0, 1, 1, 1, 1, "", true},
    {"cutoff", "Cutoff", F, 20, 20000, 0, kCutoffSkew, 20000, "Hz", true},
    {"resonance", "Resonance", F, 0, 100, 1, 1, 0, "%", true},
    {"envAmount", "Filter env amount", F, -100, 100, 1, 1, 0, "%", true},
    {"filterVelocity", "Filter velocity", F, 0, 100, 1, 1, 50, "%", true},
    {"keyTrack", "Key track", C, 0, 2, 1, 1, 1, "", true},
    {"fAttack", "Filter attack", F, 0, 10, 0.001f, kAttackSkew, 0, "s", true},
    {"fDecay", "Filter decay", F, 0.001f, 20, 0.001f, kDecaySkew, 0.5f, "s", true},
    {"fSustain", "Filter sustain", F, 0, 100, 1, 1, 80, "%", true},
    {"fRelease", "Filter release", F, 0.01f, 20, 0.001f, kReleaseSkew, 1, "s", true},
    {"sync", "Movement sync", B, 0, 1, 1, 1, 0, "", true},
    {"syncLength", "Movement sync length", C, 0, 16, 1, 1, 4, "", true},
    {"syncEven", "Movement sync even", B, 0, 1, 1, 1, 0, "", true},
    {"syncEvenLength", "Movement sync even length", C, 0, 8, 1, 1, 4, "", true},
    {"eqBass", "EQ bass", F, -12, 12, 0.1f, 1, 0, "dB", true},
    {"eqMid", "EQ mid", F, -12, 12, 0.1f, 1, 0, "dB", true},
    {"eqTreble", "EQ treble", F, -12, 12, 0.1f, 1, 0, "dB", true},
    {"lfo1Wave", "LFO 1 wave", C, 0, 6, 1, 1, 0, "", true},
    {"lfo1Rate", "LFO 1 rate", F, 0.01f, 120, 0, 0.3f, 2, "Hz", true},
    {"lfo1Smooth", "LFO 1 smooth", F, 0, 1, 0.001f, 1, 0, "s", true},
    {"lfo1Fade", "LFO 1 fade", F, 0, 100, 0.1f, 1, 0, "%", true},
    {"lfo1Retrig", "LFO 1 retrig", B, 0, 1, 1, 1, 0, "", true},
    {"lfo1Sync", "LFO 1 sync", B, 0, 1, 1, 1, 0, "", true},
    {"lfo1Div", "LFO 1 sync rate", C, 0, 22, 1, 1, 11, "", true},
    {"lfo2Wave", "LFO 2 wave", C, 0, 6, 1, 1, 0, "", true},
    {"lfo2Rate", "LFO 2 rate", F, 0.01f, 120, 0, 0.3f, 2, "Hz", true},
    {"lfo2Smooth", "LFO 2 smooth", F, 0, 1, 0.001f, 1, 0, "s", true},
    {"lfo2Fade", "LFO 2 fade", F, 0, 100, 0.1f, 1, 0, "%", true},
    {"lfo2Retrig", "LFO 2 retrig", B, 0, 1, 1, 1, 0, "", true},
    {"lfo2Sync", "LFO 2 sync", B, 0, 1, 1, 1, 0, "", true},
    {"lfo2Div", "LFO 2 sync rate", C, 0, 22, 1, 1, 11, "", true},
    {"lfo3Wave", "LFO 3 wave", C, 0, 6, 1, 1, 0, "", true},
    {"lfo3Rate", "LFO 3 rate", F, 0.01f, 120, 0, 0.3f, 2, "Hz", true},
    {"lfo3Smooth", "LFO 3 smooth", F, 0, 1, 0.001f, 1, 0, "s", true},
    {"lfo3Fade", "LFO 3 fade", F, 0, 100, 0.1f, 1, 0, "%", true},
    {"lfo3Retrig", "LFO 3 retrig", B, 0, 1, 1, 1, 0, "", true},
    {"lfo3Sync", "LFO 3 sync", B, 0, 1, 1, 1, 0, "", true},
    {"lfo3Div", "LFO 3 sync rate", C, 0, 22, 1, 1, 11, "", true},

    {"shapeEqOn", "Shape EQ", B, 0, 1, 1, 1, 0, "", false},
    {"shapeTilt", "Shape tilt", F, -12, 12, 0.1f, 1, 6, "dB", false},
    {"shapeVowel", "Shape vowel", C, 0, 5, 1, 1, 0, "", false},
    {"shapeDriveOn", "Shape drive", B, 0, 1, 1, 1, 0, "", false},
    {"shapeDrive", "Shape drive amount", F, 0, 100, 1, 1, 40, "%", false},
    {"shapeSymmetry", "Shape symmetry", F, 0, 100, 1, 1, 20, "%", false},
    {"shapeFoldOn", "Shape fold", B, 0, 1, 1, 1, 0, "", false},
    {"shapeFolds", "Shape folds", F, 1, 8, 0.01f, 1, 2.5f, "", false},
    {"shapeBias", "Shape bias", F, -100, 100, 1, 1, 0, "%", false},
    {"shapeCrushOn", "Shape crush", B, 0, 1, 1, 1, 0, "", false},
    {"shapeBits", "Shape bits", F, 1, 16, 0.1f, 1, 4, "", false},
    {"shapeRate", "Shape rate", F, 500, 48000, 0, 1, 4000, "Hz", false},
    {"shapeExciteOn", "Shape excite", B, 0, 1, 1, 1, 0, "", false},
    {"shapeExcite", "Shape excite amount", F, 0, 100, 1, 1, 50, "%", false},
    {"shapeExciteFrom", "Shape excite from", F, 500, 8000, 0, 1, 2000, "Hz", false},
    {"shapeCombOn", "Shape comb", B, 0, 1, 1, 1, 0, "", false},
    {"shapeCombTune", "Shape comb tune", F, -24, 24, 1, 1, 12, "st", false},
    {"shapeCombFeedback", "Shape comb feedback", F, -95, 95, 1, 1, 70, "%", false},
    {"shapeCombSweep", "Shape comb sweep", F, 0, 100, 1, 1, 0, "%", false},
    {"shapeBellOn", "Shape bell", B, 0, 1, 1, 1, 0, "", false},
    {"shapeRing", "Shape ring", F, 0, 4, 0.01f, 1, 1.41f, "", false},
    {"shapeShift", "Shape shift", F, 0, 500, 1, 0.5f, 0, "Hz", false},
    {"shapeChopOn", "Shape chop", B, 0, 1, 1, 1, 0, "", false},
    {"shapeChopRate", "Shape chop rate", C, 0, 7, 1, 1, 5, "", false},
    {"shapeChopDepth", "Shape chop depth", F, 0, 100, 1, 1, 100, "%", false},
};

// Tells the kinds apart by run-time type. Float is the fallback, so a parameter of some other
// class, or a null pointer, is reported as Float too.
Kind kindOf(const juce::AudioProcessorParameter* parameter)
{
    if (dynamic_cast<const juce::AudioParameterInt*>(parameter) != nullptr)
        return Kind::Int;
    if (dynamic_cast<const juce::AudioParameterBool*>(parameter) != nullptr)
        return Kind::Bool;
    if (dynamic_cast<const juce::AudioParameterChoice*>(parameter) != nullptr)
        return Kind::Choice;
    return Kind::Float;
}

// One line per list, so that a failure shows the items.
juce::String joined(const juce::StringArray& items)
{
    // Joining keeps number and order significant: a missing, extra or swapped item changes the
    // string.
    return items.joinIntoString(" | ");
}

// Allows for float error from a trip through 0..1. The allowance grows with the value, 0.2 at
// 20000, but never drops below 0.00001, so an expected value of 0 still has some room.
float relativeTolerance(float value)
{
    return 1.0e-5f * std::max(1.0f, std::abs(value));
}

// GoogleTest builds a new fixture for each test, so every test sees a newly constructed processor
// with its parameters at their initial values.
class ParameterLayout : public ::testing::Test
{
protected:
    SorrelwickProcessor processor;

    juce::RangedAudioParameter& parameter(const juce::String& id)
    {
        // The lookup returns null for an unknown id. Throwing ends the test with the id in the
        // message; an ASSERT macro can't be used here because it needs a function returning void.
        auto* found = processor.parameters.getParameter(id);
        if (found == nullptr)
            throw std::runtime_error(("no parameter " + id).toStdString());
        return *found;
    }

    // The parameter's text for a raw value, as a host asks for it.
    juce::String textOf(const juce::String& id, float value)
    {
        auto& p = parameter(id);
        // The conversion to 0..1 first snaps the value to the parameter's range and step, so the
        // text belongs to the nearest legal value: a pan of 0.4 would be shown as 0. The length 0
        // asks for uncut text.
        return p.getText(p.convertTo0to1(value), 0);
    }

    float valueOfText(const juce::String& id, const juce::String& text)
    {
        auto& p = parameter(id);
        // The parameter parses text into a 0..1 value, so the result is converted back to raw
        // units and is snapped and limited to the range on the way.
        return p.convertFrom0to1(p.getValueForText(text));
    }

    juce::StringArray choicesOf(const juce::String& id)
    {
        // A parameter of another kind gives an empty list instead of a crash, which then differs
        // from the expected items.
        auto* choice = dynamic_cast<juce::AudioParameterChoice*>(&parameter(id));
        return choice != nullptr ? choice->choices : juce::StringArray{};
    }
};
} // namespace

TEST_F(ParameterLayout, HoldsEveryParameterInHostOrderAsDefined)
{
    const auto& all = processor.getParameters();
    // Stops here on a wrong count, because every later row would be compared with the wrong
    // parameter or with none.
    ASSERT_EQ(all.size(), static_cast<int>(kDefinitions.size()));

    int automatable = 0;
    for (size_t i = 0; i < kDefinitions.size(); ++i)
    {
        const auto& expected = kDefinitions[i];
        // Adds the id to each failure message below, which would otherwise not say which row it
        // concerns.
        SCOPED_TRACE(expected.id);
        // The id, range and raw conversions belong to the ranged class, not to the base class the
        // list holds. A failed cast ends the test before the pointer is used.
        auto* p = dynamic_cast<juce::RangedAudioParameter*>(all[static_cast<int>(i)]);
        ASSERT_NE(p, nullptr);

        EXPECT_EQ(p->getParameterID(), juce::String(expected.id));
        // The argument is a maximum length, large enough that no expected name is cut.
        EXPECT_EQ(p->getName(1024), juce::String(expected.name));
        EXPECT_EQ(kindOf(p), expected.kind);
        // The version hint is part of the identity hosts may see, notably in the Audio Unit
        // format, so it is pinned along with the id.
        EXPECT_EQ(p->getVersionHint(), 1);
        EXPECT_EQ(p->getLabel(), juce::String(expected.label));
        EXPECT_EQ(p->isAutomatable(), expected.automatable);
        EXPECT_FALSE(p->isMetaParameter());
        EXPECT_FALSE(p->isOrientationInverted());
        EXPECT_EQ(p->getCategory(), juce::AudioProcessorParameter::genericParameter);

        const auto& range = p->getNormalisableRange();
        // The ends must match exactly, while step and skew, which may be computed, get a small
        // tolerance.
        EXPECT_EQ(range.start, expected.start);
        EXPECT_EQ(range.end, expected.end);
        EXPECT_FLOAT_EQ(range.interval, expected.step);
        EXPECT_NEAR(range.skew, expected.skew, 1.0e-6f);
        EXPECT_FALSE(range.symmetricSkew);

        // The default is stored as 0..1 and must be converted first. For syncLength, item 4 of
        // 0..16 is stored as 0.25 and comes back as 4.
        EXPECT_NEAR(p->convertFrom0to1(p->getDefaultValue()), expected.defaultValue,
                    relativeTolerance(expected.defaultValue));

        automatable += p->isAutomatable() ? 1 : 0;
    }

    // A second check on the table itself: the 62 rows before the shape group are automatable
    // except voices, and none of the 25 shape rows is. Adding an automatable parameter means
    // raising this number.
    EXPECT_EQ(automatable, 61);
    // The parameters must form one flat list with no groups, at any depth.
    EXPECT_TRUE(processor.getParameterTree().getSubgroups(true).isEmpty());
}

TEST_F(ParameterLayout, ControlsPutTheirMarkedValueAtHalfTravel)
{
    struct Case
    {
        const char* id;
        float valueAtHalf;
        // In raw units, chosen per row. The 0 for shapeShift demands an exact result: skew 0.5
        // squares the travel, so 0.5 becomes 0.25 and 0.25 of 500 is 125.
        float tolerance;
    };
    // The two log ranges have their geometric mean at half travel: the square root of 500 * 48000
    // is 500 * sqrt(96), about 4899, and that of 500 * 8000 is 2000. The others follow from their
    // skew.
    const Case cases[]{
        {"cutoff", 632.0f, 0.5f},
        {"attack", 1.0f, 0.001f},
        {"decay", 1.0f, 0.001f},
        {"release", 2.0f, 0.001f},
        {"fDecay", 1.0f, 0.001f},
        {"fRelease", 2.0f, 0.001f},
        {"shapeRate", 500.0f * std::sqrt(96.0f), 0.05f},
        {"shapeExciteFrom", 2000.0f, 0.01f},
        {"shapeShift", 125.0f, 0.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.id);
        const auto& range = parameter(c.id).getNormalisableRange();
        // Asks the range directly, since the parameter's own conversion would also snap to the
        // step and could hide a small error in the curve.
        EXPECT_NEAR(range.convertFrom0to1(0.5f), c.valueAtHalf, c.tolerance);
        // Checks the inverse as well, because a custom range supplies the two directions as
        // separate functions that can disagree.
        EXPECT_NEAR(range.convertTo0to1(c.valueAtHalf), 0.5f, 1.0e-4f);
    }
}

// These ranges report skew 1, so the table of definitions can't tell them from linear ones; only
// their mapping shows the difference.
TEST_F(ParameterLayout, ShapeFrequenciesMapOctavesEvenlyAndDoNotSnap)
{
    for (const auto* id : {"shapeRate", "shapeExciteFrom"})
    {
        SCOPED_TRACE(id);
        const auto& range = parameter(id).getNormalisableRange();
        EXPECT_FLOAT_EQ(range.convertFrom0to1(0.0f), range.start);
        EXPECT_NEAR(range.convertFrom0to1(1.0f), range.end, relativeTolerance(range.end));
        // Equal steps of travel multiply the frequency by equal ratios.
        EXPECT_NEAR(range.convertFrom0to1(0.25f) / range.start,
                    range.convertFrom0to1(0.75f) / range.convertFrom0to1(0.5f), 1.0e-4f);
        // With step 0 a fractional frequency inside the range must come back unchanged.
        EXPECT_FLOAT_EQ(range.snapToLegalValue(1234.5f), 1234.5f);
    }
    // The default of 4000 Hz lies below the midpoint of about 4899 Hz, at ln 8 / ln 96 = 0.456 of
    // the travel.
    EXPECT_LT(parameter("shapeRate").getDefaultValue(), 0.5f);
}

// Calls the formatting functions directly, so values between steps reach them. Through a
// parameter, a pan of 0.5 would be snapped to a whole number before it was formatted.
TEST(ParameterText, RulesFormatValuesAtTheirEdges)
{
    using Rule = std::function<juce::String(float)>;
    namespace pt = sw::paramtext;
    namespace st = sw::shape::text;
    struct Case
    {
        // Used only in the failure message, since the function itself can't be printed.
        const char* rule;
        Rule format;
        float value;
        const char* text;
    };
    // The rows sit where a rule changes. Speed is an exponent of 2, so -1 gives x0.50 and 4 gives
    // x16.00. Pan rounds halves away from zero, so 0.5 is R1. EQ values that round to zero lose
    // their sign, so -0.04 shows "0.0 dB". LFO rates drop a decimal at 10 and again at 100. Fade
    // is a share of 2 s, so 50 shows "1.00 s". Frequency switches to kHz at 1000 and to one
    // decimal at 10000. Ring reads OFF below 0.01.
    const Case cases[]{
        {"speed", pt::speedRatio, 0.0f, "x1.00"},
        {"speed", pt::speedRatio, -1.0f, "x0.50"},
        {"speed", pt::speedRatio, 4.0f, "x16.00"},
        {"seconds", pt::seconds, 0.0f, "0.000 s"},
        {"seconds", pt::seconds, 1.0f, "1.000 s"},
        {"pan", pt::pan, 0.0f, "C"},
        {"pan", pt::pan, 0.4f, "C"},
        {"pan", pt::pan, -0.4f, "C"},
        {"pan", pt::pan, 0.5f, "R1"},
        {"pan", pt::pan, -0.5f, "L1"},
        {"pan", pt::pan, -100.0f, "L100"},
        {"pan", pt::pan, 35.0f, "R35"},
        {"cutoff", pt::cutoff, 999.0f, "999 Hz"},
        {"cutoff", pt::cutoff, 1000.0f, "1.00 kHz"},
        {"cutoff", pt::cutoff, 20000.0f, "20.00 kHz"},
        {"signed whole", pt::signedWhole, 0.0f, "0"},
        {"signed whole", pt::signedWhole, 25.0f, "+25"},
        {"signed whole", pt::signedWhole, -40.0f, "-40"},
        {"signed whole", pt::signedWhole, 0.5f, "0"}, // halves to even
        {"EQ dB", pt::eqDecibels, 0.0f, "0.0 dB"},
        {"EQ dB", pt::eqDecibels, 0.04f, "0.0 dB"},
        {"EQ dB", pt::eqDecibels, -0.04f, "0.0 dB"},
        {"EQ dB", pt::eqDecibels, 0.05f, "+0.1 dB"},
        {"EQ dB", pt::eqDecibels, -1.25f, "-1.3 dB"},
        {"EQ dB", pt::eqDecibels, 3.5f, "+3.5 dB"},
        {"EQ dB", pt::eqDecibels, 12.0f, "+12.0 dB"},
        {"EQ dB", pt::eqDecibels, -12.0f, "-12.0 dB"},
        {"LFO rate", pt::lfoRate, 2.0f, "2.00 Hz"},
        {"LFO rate", pt::lfoRate, 9.99f, "9.99 Hz"},
        {"LFO rate", pt::lfoRate, 10.0f, "10.0 Hz"},
        {"LFO rate", pt::lfoRate, 12.5f, "12.5 Hz"},
        {"LFO rate", pt::lfoRate, 100.0f, "100 Hz"},
        {"LFO rate", pt::lfoRate, 120.0f, "120 Hz"},
        {"LFO smooth", pt::lfoSmooth, 0.25f, "0.25 s"},
        {"LFO fade", pt::lfoFade, 0.0f, "0.00 s"},
        {"LFO fade", pt::lfoFade, 50.0f, "1.00 s"},
        {"LFO fade", pt::lfoFade, 100.0f, "2.00 s"},

        {"percent", st::percent, 40.0f, "40 %"},
        {"signed percent", st::signedPercent, 70.0f, "+70 %"},
        {"signed percent", st::signedPercent, 0.0f, "0 %"},
        {"signed percent", st::signedPercent, -25.0f, "-25 %"},
        {"frequency", st::frequency, 500.0f, "500 Hz"},
        {"frequency", st::frequency, 999.0f, "999 Hz"},
        {"frequency", st::frequency, 1000.0f, "1.00 kHz"},
        {"frequency", st::frequency, 4000.0f, "4.00 kHz"},
        {"frequency", st::frequency, 9990.0f, "9.99 kHz"},
        {"frequency", st::frequency, 10000.0f, "10.0 kHz"},
        {"frequency", st::frequency, 48000.0f, "48.0 kHz"},
        {"tilt dB", st::tiltDecibels, 0.0f, "0 dB"},
        {"tilt dB", st::tiltDecibels, 0.04f, "0 dB"},
        {"tilt dB", st::tiltDecibels, -12.0f, "-12.0 dB"},
        {"tilt dB", st::tiltDecibels, 6.0f, "+6.0 dB"},
        {"tilt dB", st::tiltDecibels, -1.25f, "-1.3 dB"},
        {"two decimals", st::twoDecimals, 2.5f, "2.50"},
        {"one decimal", st::oneDecimal, 4.0f, "4.0"},
        {"semitones", st::signedSemitones, 12.0f, "+12 st"},
        {"semitones", st::signedSemitones, -24.0f, "-24 st"},
        {"ring", st::ringRatio, 0.0f, "OFF"},
        {"ring", st::ringRatio, 0.009f, "OFF"},
        {"ring", st::ringRatio, 0.01f, "x0.01"},
        {"ring", st::ringRatio, 1.41f, "x1.41"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.format(c.value), juce::String(c.text)) << c.rule << " of " << c.value;
}

// Checks which rule is attached to which parameter, where the test above checks only the rules.
// Attaching the wrong formatter leaves that one passing but fails here.
TEST_F(ParameterLayout, EachParameterShowsItsValueByItsOwnRuleOrTheFrameworks)
{
    struct Case
    {
        const char* id;
        float value;
        const char* text;
    };
    // Choices show the item at their index, so lfo3Div 11 is "1/4". Phase, coarse and volume show
    // a bare number, with volume's one decimal matching its step of 0.1.
    const Case cases[]{
        {"method", 1, "Moving frozen tone"},
        {"speed", -1, "x0.50"},
        {"phase", 40, "40"},
        {"coarse", -7, "-7"},
        {"snap", 1, "On"},
        {"attack", 0, "0.000 s"},
        {"fRelease", 1, "1.000 s"},
        {"pan", -100, "L100"},
        {"pan", 35, "R35"},
        {"volume", -3, "-3.0"},
        {"cutoff", 20000, "20.00 kHz"},
        {"envAmount", 25, "+25"},
        {"syncLength", 4, "1 BAR"},
        {"syncEvenLength", 4, "1 BAR"},
        {"eqTreble", -12, "-12.0 dB"},
        {"lfo1Fade", 100, "2.00 s"},
        {"lfo1Fade", 50, "1.00 s"},
        {"lfo2Rate", 120, "120 Hz"},
        {"lfo3Smooth", 0.25f, "0.25 s"},
        {"lfo3Div", 11, "1/4"},
        {"shapeTilt", 0, "0 dB"},
        {"shapeVowel", 0, "OFF"},
        {"shapeDrive", 40, "40 %"},
        {"shapeFolds", 2.5f, "2.50"},
        {"shapeBias", -25, "-25 %"},
        {"shapeBits", 4, "4.0"},
        {"shapeRate", 48000, "48.0 kHz"},
        {"shapeExciteFrom", 500, "500 Hz"},
        {"shapeCombTune", 12, "+12 st"},
        {"shapeCombFeedback", 70, "+70 %"},
        {"shapeRing", 0, "OFF"},
        {"shapeShift", 125, "125 Hz"},
        {"shapeChopRate", 5, "1/16"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(textOf(c.id, c.value), juce::String(c.text)) << c.id << " at " << c.value;
}

// A leading L or R decides the side and the number gives only the distance, so "R-20" is 20 and
// "L-30" is -30. Without a letter the number keeps its own sign. Case and outer spaces don't
// matter, and text without a number, even a lone "L", means centre.
TEST(ParameterText, PanReadsSideLettersThenPlainNumbers)
{
    struct Case
    {
        const char* text;
        float value;
    };
    const Case cases[]{
        {"l 30", -30}, {"L-30", -30}, {"R-20", 20}, {" r35 ", 35},   {"c", 0}, {"centre", 0},
        {"", 0},       {"  ", 0},     {"-15", -15}, {"42.5", 42.5f}, {"L", 0}, {"abc", 0},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(sw::paramtext::panFromText(c.text), c.value) << "\"" << c.text << "\"";
}

TEST_F(ParameterLayout, TextTypedIntoAParameterReadsBackByItsKind)
{
    struct Case
    {
        const char* id;
        const char* text;
        float value;
    };
    // Text is read in raw units: shapeRate takes "4000" as Hz although it displays kHz. A trailing
    // unit or leading plus is accepted, a choice is found by its item text, and "on" works in
    // lower case.
    const Case cases[]{
        {"pan", "l 30", -30},     {"pan", "R-20", 20},         {"pan", "R500", 100}, // clamped to the range
        {"pan", "centre", 0},     {"volume", "-6.5", -6.5f},   {"eqBass", "-3.5 dB", -3.5f},
        {"envAmount", "+25", 25}, {"coarse", "7", 7},          {"method", "Harmonics + remainder", 2},
        {"snap", "on", 1},        {"shapeRate", "4000", 4000}, {"shapeCombTune", "-12 st", -12},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(valueOfText(c.id, c.text), c.value, relativeTolerance(c.value)) << c.id << " \"" << c.text << "\"";
}

// Order matters because a host holds a choice as index / (items - 1). Item 11 of the 23 LFO
// divisions is 0.5; with a 24th item, 0.5 would fall between items 11 and 12, so stored values and
// automation could land elsewhere.
TEST_F(ParameterLayout, ChoiceListsHoldTheirItemsInIndexOrder)
{
    using L = juce::StringArray;
    // Written out as literals, so that a change made to both an engine table and the parameter
    // built from it is still noticed.
    const std::pair<const char*, L> cases[]{
        {"method", L{"Frozen tone", "Moving frozen tone", "Harmonics + remainder", "Moving harmonics"}},
        {"filterType", L{"Low-pass", "Band-pass", "High-pass", "Notch"}},
        {"filterSlope", L{"12 dB", "24 dB"}},
        {"keyTrack", L{"0", "0.5", "1"}},
        {"syncLength", L{"16 BARS", "8 BARS", "4 BARS", "2 BARS", "1 BAR", "1/2D", "1/2", "1/4D", "1/2T", "1/4", "1/8D",
                         "1/4T", "1/8", "1/16D", "1/8T", "1/16", "1/16T"}},
        {"syncEvenLength", L{"16 BARS", "8 BARS", "4 BARS", "2 BARS", "1 BAR", "1/2", "1/4", "1/8", "1/16"}},
        {"lfo2Wave", L{"Sine", "Tri", "Saw", "Ramp", "Square", "S&H", "Random"}},
        {"lfo3Div", L{"8 bars", "6 bars", "5 bars", "4 bars", "3 bars", "2 bars", "1.5 bars", "1 bar",
                      "1/2",    "1/2D",   "1/2T",   "1/4",    "1/4D",   "1/4T",   "1/8",      "1/8D",
                      "1/8T",   "1/16",   "1/16D",  "1/16T",  "1/32",   "1/32D",  "1/32T"}},
        {"shapeVowel", L{"OFF", "AH", "EH", "EE", "OH", "OO"}},
        {"shapeChopRate", L{"1/2", "1/4", "1/4T", "1/8", "1/8T", "1/16", "1/16T", "1/32"}},
    };
    for (const auto& [id, items] : cases)
        EXPECT_EQ(joined(choicesOf(id)), joined(items)) << id;

    // The shape names are also published as lists of their own, which must stay in step with the
    // parameters' items.
    EXPECT_EQ(joined(choicesOf("shapeVowel")), joined(sw::shape::vowelNames()));
    EXPECT_EQ(joined(choicesOf("shapeChopRate")), joined(sw::shape::chopNames()));
}

// Compares labels row by row, so that item n of a choice names row n of the matching table. If
// they drifted apart, an index would show one length or wave and select another.
TEST_F(ParameterLayout, ChoiceIndexesPickTheRowsOfTheEngineTables)
{
    juce::StringArray lengths, evenLengths, divisions, waves;
    for (const auto& row : sw::movesync::kLengths)
        lengths.add(row.label);
    // This table holds row numbers of kLengths, not labels, so one more lookup is needed. The even
    // list skips dotted and triplet lengths: its item 5, "1/2", is row 6 of the full list.
    for (const auto row : sw::movesync::kEven)
        evenLengths.add(sw::movesync::kLengths[static_cast<size_t>(row)].label);
    for (const auto& division : sw::kBeatDivisions)
        divisions.add(division.label);
    for (const auto* wave : sw::kLfoWaveNames)
        waves.add(wave);

    EXPECT_EQ(joined(choicesOf("syncLength")), joined(lengths));
    EXPECT_EQ(joined(choicesOf("syncEvenLength")), joined(evenLengths));
    // Covers all three LFOs, while the literal lists above spell out the waves of one and the
    // divisions of another.
    for (const auto* lfo : {"lfo1", "lfo2", "lfo3"})
    {
        EXPECT_EQ(joined(choicesOf(juce::String(lfo) + "Div")), joined(divisions)) << lfo;
        EXPECT_EQ(joined(choicesOf(juce::String(lfo) + "Wave")), joined(waves)) << lfo;
    }
}
