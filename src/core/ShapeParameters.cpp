/*
 * Declares the adjustable settings of the shape section and the text in which their values are
 * shown. addParameters appends them to the caller's layout group by group: a switch that starts
 * off, then the settings that belong to it. Small local lambdas build the switches, numbers and
 * choices, so automation is turned off in one place per kind. Numeric settings pair a range with a
 * formatter from the text namespace, while choice settings pair a name list with a default index
 * into it.
 */
#include "core/ShapeParameters.h"

#include "core/HostParameters.h"
#include "core/Parameters.h"

#include <cmath>

namespace sw::shape
{
namespace
{
    // Both defaults are zero-based positions in the lists below, so inserting or reordering names
    // there moves the default too: item 5 of chopNames is "1/16" only while five items stand
    // before it.
    constexpr int kDefaultVowel = 0;    // "OFF"
    constexpr int kDefaultChopRate = 5; // "1/16"

    // The id string is the key under which the value tree state finds and stores a parameter, so
    // changing one disconnects values saved under the old id.
    juce::ParameterID shapePid(const juce::String& id)
    {
        return {id, kParameterVersion};
    }

    // Frequencies spread evenly in octaves over the control's travel.
    juce::NormalisableRange<float> logRange(float start, float end)
    {
        // Equal steps of travel multiply the frequency by equal factors: from 500 to 8000 Hz, half
        // travel gives 500 * 16^0.5 = 2000 Hz. The second lambda is the exact inverse of the
        // first, and both must change together. The start must be above 0 because both divide by
        // it, so a range that begins at 0, like that of "shapeShift", cannot be built here. No
        // step is given, so values are not snapped.
        return {start, end,
                [](float rangeStart, float rangeEnd, float proportion)
                { return rangeStart * std::pow(rangeEnd / rangeStart, proportion); },
                [](float rangeStart, float rangeEnd, float value)
                { return std::log(value / rangeStart) / std::log(rangeEnd / rangeStart); }};
    }

    juce::String signedWhole(float value, const char* unit)
    {
        // The sign is chosen after rounding, so 0.3 reads "0" and not "+0". Negative numbers bring
        // their own minus.
        const auto n = juce::roundToInt(value);
        return (n > 0 ? "+" : "") + juce::String(n) + unit;
    }
} // namespace

const juce::StringArray& vowelNames()
{
    static const juce::StringArray names{"OFF", "AH", "EH", "EE", "OH", "OO"};
    return names;
}

// Item i is row i of the shaper's chop length table.
const juce::StringArray& chopNames()
{
    static const juce::StringArray names{"1/2", "1/4", "1/4T", "1/8", "1/8T", "1/16", "1/16T", "1/32"};
    return names;
}

namespace text
{
    juce::String percent(float value)
    {
        return juce::String(juce::roundToInt(value)) + " %";
    }

    juce::String signedPercent(float value)
    {
        return signedWhole(value, " %");
    }

    juce::String frequency(float value)
    {
        // The largest threshold is tested first. Precision falls as the value grows: 125 reads
        // "125 Hz", 4000 reads "4.00 kHz" and 12500 reads "12.5 kHz".
        if (value >= 10000.0f)
            return juce::String(value / 1000.0f, 1) + " kHz";
        if (value >= 1000.0f)
            return juce::String(value / 1000.0f, 2) + " kHz";
        return juce::String(juce::roundToInt(value)) + " Hz";
    }

    juce::String tiltDecibels(float value)
    {
        // The output EQ's rule, except that a flat tilt reads without a decimal.
        const auto eqText = paramtext::eqDecibels(value);
        // The match is on the finished text, so it depends on the exact wording and spacing that
        // eqDecibels returns for zero.
        return eqText == "0.0 dB" ? juce::String("0 dB") : eqText;
    }

    juce::String twoDecimals(float value)
    {
        return juce::String(value, 2);
    }

    juce::String oneDecimal(float value)
    {
        return juce::String(value, 1);
    }

    juce::String signedSemitones(float value)
    {
        return signedWhole(value, " st");
    }

    juce::String ringRatio(float value)
    {
        // "shapeRing" moves in steps of 0.01, so 0 is its one setting that reads OFF; the default
        // reads "x1.41".
        if (value < 0.01f)
            return "OFF";
        return "x" + juce::String(value, 2);
    }
} // namespace text

void addParameters(juce::AudioProcessorValueTreeState::ParameterLayout& layout)
{
    // The shape settings are read only when a snippet is shaped, so automating them would do nothing
    // audible until the next MAKE or preview: none is offered to hosts.
    const auto onSwitch = [](const juce::String& id, const juce::String& name)
    {
        return std::make_unique<SwitchParameter>(shapePid(id), name, false,
                                                 juce::AudioParameterBoolAttributes().withAutomatable(false));
    };
    const auto amount = [](const juce::String& label, juce::String (*toText)(float) = nullptr)
    {
        auto attributes = juce::AudioParameterFloatAttributes().withLabel(label).withAutomatable(false);
        // The lambda captures a plain function pointer by value, so it stays valid after
        // addParameters returns. The ignored int is the maximum text length a host may ask for.
        if (toText != nullptr)
            attributes = attributes.withStringFromValueFunction([toText](float value, int) { return toText(value); });
        return attributes;
    };
    const auto floatParam = [&layout](const juce::String& id, const juce::String& name,
                                      juce::NormalisableRange<float> range, float defaultValue,
                                      const juce::AudioParameterFloatAttributes& attributes)
    { layout.add(std::make_unique<FloatParameter>(shapePid(id), name, std::move(range), defaultValue, attributes)); };
    const auto choiceParam =
        [&layout](const juce::String& id, const juce::String& name, const juce::StringArray& items, int defaultIndex)
    {
        layout.add(std::make_unique<ChoiceParameter>(shapePid(id), name, items, defaultIndex,
                                                     juce::AudioParameterChoiceAttributes().withAutomatable(false)));
    };

    layout.add(onSwitch("shapeEqOn", "Shape EQ"));
    floatParam("shapeTilt", "Shape tilt", {-12.0f, 12.0f, 0.1f}, 6.0f, amount("dB", text::tiltDecibels));
    choiceParam("shapeVowel", "Shape vowel", vowelNames(), kDefaultVowel);

    layout.add(onSwitch("shapeDriveOn", "Shape drive"));
    floatParam("shapeDrive", "Shape drive amount", {0.0f, 100.0f, 1.0f}, 40.0f, amount("%", text::percent));
    floatParam("shapeSymmetry", "Shape symmetry", {0.0f, 100.0f, 1.0f}, 20.0f, amount("%", text::percent));

    layout.add(onSwitch("shapeFoldOn", "Shape fold"));
    floatParam("shapeFolds", "Shape folds", {1.0f, 8.0f, 0.01f}, 2.5f, amount({}, text::twoDecimals));
    floatParam("shapeBias", "Shape bias", {-100.0f, 100.0f, 1.0f}, 0.0f, amount("%", text::signedPercent));

    layout.add(onSwitch("shapeCrushOn", "Shape crush"));
    floatParam("shapeBits", "Shape bits", {1.0f, 16.0f, 0.1f}, 4.0f, amount({}, text::oneDecimal));
    floatParam("shapeRate", "Shape rate", logRange(500.0f, 48000.0f), 4000.0f, amount("Hz", text::frequency));

    layout.add(onSwitch("shapeExciteOn", "Shape excite"));
    floatParam("shapeExcite", "Shape excite amount", {0.0f, 100.0f, 1.0f}, 50.0f, amount("%", text::percent));
    floatParam("shapeExciteFrom", "Shape excite from", logRange(500.0f, 8000.0f), 2000.0f,
               amount("Hz", text::frequency));

    layout.add(onSwitch("shapeCombOn", "Shape comb"));
    floatParam("shapeCombTune", "Shape comb tune", {-24.0f, 24.0f, 1.0f}, 12.0f, amount("st", text::signedSemitones));
    floatParam("shapeCombFeedback", "Shape comb feedback", {-95.0f, 95.0f, 1.0f}, 70.0f,
               amount("%", text::signedPercent));
    floatParam("shapeCombSweep", "Shape comb sweep", {0.0f, 100.0f, 1.0f}, 0.0f, amount("%", text::percent));

    layout.add(onSwitch("shapeBellOn", "Shape bell"));
    floatParam("shapeRing", "Shape ring", {0.0f, 4.0f, 0.01f}, 1.41f, amount({}, text::ringRatio));
    // Skew 0.5 puts 125 Hz at half travel.
    floatParam("shapeShift", "Shape shift", {0.0f, 500.0f, 1.0f, 0.5f}, 0.0f, amount("Hz", text::frequency));

    layout.add(onSwitch("shapeChopOn", "Shape chop"));
    choiceParam("shapeChopRate", "Shape chop rate", chopNames(), kDefaultChopRate);
    floatParam("shapeChopDepth", "Shape chop depth", {0.0f, 100.0f, 1.0f}, 100.0f, amount("%", text::percent));
}
} // namespace sw::shape
