/*
 * Converts between the plugin's stored state and a plain ShapeSettings value. The switches,
 * amounts and choices come from raw parameter values, while the running order is text in a
 * property of the state tree. Reading that text either yields a full permutation or falls back to
 * the default order, so the processes can use it without checking it again.
 */
#include "making/ShapeSettings.h"

#include "making/ParameterValues.h"

namespace sw::shape
{
namespace
{
    bool on(juce::AudioProcessorValueTreeState& parameters, const char* id)
    {
        return rawValue(parameters, id) > 0.5f;
    }

    int index(juce::AudioProcessorValueTreeState& parameters, const char* id, int last)
    {
        // Rounds before limiting, so the result is a valid index even for a value outside the
        // range: with last = 5, 4.6 gives 5 and 7.2 also gives 5.
        return juce::jlimit(0, last, juce::roundToInt(rawValue(parameters, id)));
    }
} // namespace

ShapeSettings read(juce::AudioProcessorValueTreeState& parameters)
{
    ShapeSettings s;
    s.eqOn = on(parameters, "shapeEqOn");
    s.tilt = rawValue(parameters, "shapeTilt");
    s.vowel = index(parameters, "shapeVowel", 5);
    s.driveOn = on(parameters, "shapeDriveOn");
    s.drive = rawValue(parameters, "shapeDrive");
    s.symmetry = rawValue(parameters, "shapeSymmetry");
    s.foldOn = on(parameters, "shapeFoldOn");
    s.folds = rawValue(parameters, "shapeFolds");
    s.bias = rawValue(parameters, "shapeBias");
    s.crushOn = on(parameters, "shapeCrushOn");
    s.bits = rawValue(parameters, "shapeBits");
    s.rate = rawValue(parameters, "shapeRate");
    s.exciteOn = on(parameters, "shapeExciteOn");
    s.excite = rawValue(parameters, "shapeExcite");
    s.exciteFrom = rawValue(parameters, "shapeExciteFrom");
    s.combOn = on(parameters, "shapeCombOn");
    s.combTune = rawValue(parameters, "shapeCombTune");
    s.combFeedback = rawValue(parameters, "shapeCombFeedback");
    s.combSweep = rawValue(parameters, "shapeCombSweep");
    s.bellOn = on(parameters, "shapeBellOn");
    s.ring = rawValue(parameters, "shapeRing");
    s.shift = rawValue(parameters, "shapeShift");
    s.chopOn = on(parameters, "shapeChopOn");
    s.chopRate = index(parameters, "shapeChopRate", 7);
    s.chopDepth = rawValue(parameters, "shapeChopDepth");
    // A state without this property yields an empty text, which orderFrom turns into the default
    // order.
    s.order = orderFrom(parameters.state.getProperty(kOrderProperty).toString());
    return s;
}

ShapeSettings::Order orderFrom(const juce::String& text)
{
    // An empty text has no tokens; otherwise every comma separates two tokens, empty ones included.
    juce::StringArray tokens;
    if (text.isNotEmpty())
        tokens.addTokens(text, ",", {});

    // Checking the count first makes tokens[i] valid below. A trailing comma after eight numbers
    // makes a ninth, empty token and so gives the default order.
    if (tokens.size() != ShapeSettings::kNumProcesses)
        return ShapeSettings::kDefaultOrder;

    ShapeSettings::Order order {};
    std::array<bool, ShapeSettings::kNumProcesses> taken {};
    for (int i = 0; i < ShapeSettings::kNumProcesses; ++i)
    {
        const auto token = tokens[i].trim();
        // Needed because getIntValue reads leading digits and ignores the rest, so "3x" would
        // otherwise pass as 3. This also rejects a minus sign.
        if (! token.containsOnly("0123456789"))
            return ShapeSettings::kDefaultOrder;
        // Only digits remain, so the number is the whole token; an empty token reads as 0. Past any
        // leading zeros, more than one digit is out of range however long the run.
        const auto digits = token.trimCharactersAtStart("0");
        // "007" is trimmed to "7" and accepted, "0" becomes empty and reads as 0, and "12" gives
        // -1. Long runs of digits never reach getIntValue, where they could overflow.
        const int value = digits.length() > 1 ? -1 : digits.getIntValue();
        // The range tests come first so that `taken` is not indexed outside its bounds. Eight
        // distinct values within 0..7 must form a permutation.
        if (value < 0 || value >= ShapeSettings::kNumProcesses || taken[(size_t) value])
            return ShapeSettings::kDefaultOrder;
        taken[(size_t) value] = true;
        order[(size_t) i] = value;
    }
    return order;
}

void writeOrder(juce::AudioProcessorValueTreeState& parameters, const ShapeSettings::Order& order)
{
    juce::StringArray parts;
    for (int index : order)
        parts.add(juce::String(index));
    // The null undo manager keeps the change out of any undo history. The order is written
    // unchecked; a text that is not a permutation reads back as the default.
    parameters.state.setProperty(kOrderProperty, parts.joinIntoString(","), nullptr);
}
} // namespace sw::shape
