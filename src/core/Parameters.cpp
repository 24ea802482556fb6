/*
 * Builds the parameters the plug-in offers its host and turns their values into display text.
 * Small factories wrap an id, a range and a default into a parameter object, and createLayout adds
 * these one by one in host order before the shape module appends its own. The formatters in
 * paramtext are plain functions of the value; textRule hands them to the parameters, so they keep
 * no state and need no lock. The processor's constructor passes the finished layout to its
 * parameter state, which then finds each parameter by its id string.
 */
#include "core/Parameters.h"

#include "core/HostParameters.h"
#include "core/ShapeParameters.h"
#include "engine/LfoWaveNames.h"
#include "engine/SyncTables.h"

#include <cmath>
#include <utility>

namespace sw
{
namespace
{
    constexpr float kTimeStep = 0.001f;
    constexpr float kCutoffSkew = 0.19885139f; // 632 Hz at half travel
    // With JUCE's skew rule, half travel gives 0.01 + 119.99 x 0.5^(1/0.3), about 11.9 Hz, so half
    // of the control covers the slow rates.
    constexpr float kLfoRateSkew = 0.3f;

    // The defaults for choice parameters are positions counted from 0, not values. Reordering a
    // list or an engine table without changing its constant here silently selects another default.
    constexpr int kDefaultMethod = 1;       // "Moving frozen tone"
    constexpr int kDefaultSlope = 1;        // "24 dB"
    constexpr int kDefaultKeyTrack = 1;     // "0.5"
    constexpr int kDefaultSyncLength = 4;   // "1 BAR" in both sync length lists
    constexpr int kDefaultLfoDivision = 11; // "1/4"
    constexpr int kNumLfos = 3;

    juce::ParameterID pid(const juce::String& id)
    {
        return {id, kParameterVersion};
    }

    // Nearest whole number, halves away from zero.
    int roundAway(float value)
    {
        return static_cast<int>(std::round(value));
    }

    // JUCE calls a formatter with the value and a maximum text length; this adapts a one-argument
    // rule to that signature. The length is ignored, so a host asking for short text still gets
    // the whole string.
    template <typename Fn> auto textRule(Fn fn)
    {
        return [fn](float value, int) { return fn(value); };
    }

    std::unique_ptr<juce::AudioParameterFloat> floatParam(const juce::String& id, const juce::String& name,
                                                          juce::NormalisableRange<float> range, float defaultValue,
                                                          const juce::AudioParameterFloatAttributes& attributes = {})
    {
        return std::make_unique<FloatParameter>(pid(id), name, std::move(range), defaultValue, attributes);
    }

    std::unique_ptr<juce::AudioParameterInt> intParam(const juce::String& id, const juce::String& name, int min,
                                                      int max, int defaultValue,
                                                      const juce::AudioParameterIntAttributes& attributes = {})
    {
        return std::make_unique<WholeParameter>(pid(id), name, min, max, defaultValue, attributes);
    }

    // The value runs from 0 to 100 in whole steps, not from 0 to 1, so code that reads it raw has
    // to scale it.
    std::unique_ptr<juce::AudioParameterFloat> percentParam(const juce::String& id, const juce::String& name,
                                                            float defaultValue)
    {
        return floatParam(id, name, {0.0f, 100.0f, 1.0f}, defaultValue,
                          juce::AudioParameterFloatAttributes().withLabel("%"));
    }

    std::unique_ptr<juce::AudioParameterBool> boolParam(const juce::String& id, const juce::String& name,
                                                        bool defaultValue)
    {
        return std::make_unique<SwitchParameter>(pid(id), name, defaultValue);
    }

    // The parameter's value is the index into `items`, and hosts see it as index / (count - 1).
    // Adding an entry therefore moves the normalised value of the existing choices, which matters
    // for recorded automation.
    std::unique_ptr<juce::AudioParameterChoice> choiceParam(const juce::String& id, const juce::String& name,
                                                            const juce::StringArray& items, int defaultIndex)
    {
        return std::make_unique<ChoiceParameter>(pid(id), name, items, defaultIndex);
    }

    // The choice lists that pick a row of an engine table are built from that table, so the two
    // cannot disagree.
    juce::StringArray syncLengthNames()
    {
        juce::StringArray names;
        for (const auto& row : movesync::kLengths)
            names.add(row.label);
        return names;
    }

    // Two lookups are involved: the choice index picks a row of kEven, and that row holds a
    // position in kLengths. An index from this list must go through kEven and cannot be used on
    // kLengths directly.
    juce::StringArray evenSyncLengthNames()
    {
        juce::StringArray names;
        for (const auto row : movesync::kEven)
            names.add(movesync::kLengths[static_cast<size_t>(row)].label);
        return names;
    }

    juce::StringArray lfoDivisionNames()
    {
        juce::StringArray names;
        for (const auto& division : kBeatDivisions)
            names.add(division.label);
        return names;
    }

    juce::StringArray lfoWaveNames()
    {
        juce::StringArray names;
        for (const auto* name : kLfoWaveNames)
            names.add(name);
        return names;
    }
} // namespace

namespace paramtext
{
    // The value is a power of two: 0 reads x1.00, -1 reads x0.50 and the upper limit of 4 reads
    // x16.00.
    juce::String speedRatio(float value)
    {
        return "x" + juce::String(std::pow(2.0f, value), 2);
    }

    // Three decimals match kTimeStep, so neighbouring steps of a time control read differently.
    juce::String seconds(float value)
    {
        return juce::String(value, 3) + " s";
    }

    juce::String pan(float value)
    {
        // Rounding comes before the sign test, so -0.4 reads C and not L0. The side letter
        // replaces the sign: -35 reads L35.
        const auto n = roundAway(value);
        if (n == 0)
            return "C";
        return n < 0 ? "L" + juce::String(-n) : "R" + juce::String(n);
    }

    // Reverses pan() and also accepts plain numbers: "l35", "L-35" and "-35" all give -35. Empty
    // text means centre, and text without a readable number gives 0. No limit is applied here, so
    // a result may lie outside -100 to 100.
    float panFromText(const juce::String& text)
    {
        const auto t = text.trim().toUpperCase();
        if (t.isEmpty() || t == "C")
            return 0.0f;
        if (t.startsWith("L"))
            return -std::abs(t.substring(1).getFloatValue());
        if (t.startsWith("R"))
            return std::abs(t.substring(1).getFloatValue());
        return t.getFloatValue();
    }

    // The unit is chosen from the value before rounding: 632 reads "632 Hz", 1000 reads "1.00
    // kHz".
    juce::String cutoff(float value)
    {
        if (value >= 1000.0f)
            return juce::String(value / 1000.0f, 2) + " kHz";
        return juce::String(juce::roundToInt(value)) + " Hz";
    }

    // Only positive numbers get a sign added; negative ones bring their own and zero stays bare.
    juce::String signedWhole(float value)
    {
        const auto n = juce::roundToInt(value);
        return (n > 0 ? "+" : "") + juce::String(n);
    }

    juce::String eqDecibels(float value)
    {
        // One decimal, halves away from zero; whatever rounds to zero reads unsigned.
        const auto x = std::round(value * 10.0f) / 10.0f;
        // Rounding -0.04 leaves a negative zero, which would print with a minus sign. As x is
        // already a multiple of 0.1, this test catches zero of either sign and nothing else.
        if (std::abs(x) < 0.05f)
            return "0.0 dB";
        return (x > 0.0f ? "+" : "") + juce::String(x, 1) + " dB";
    }

    // Decimals shrink as the rate grows: 2 reads "2.00 Hz", 12.5 reads "12.5 Hz" and 120 reads
    // "120 Hz".
    juce::String lfoRate(float value)
    {
        if (value < 10.0f)
            return juce::String(value, 2) + " Hz";
        if (value < 100.0f)
            return juce::String(value, 1) + " Hz";
        // juce::String with 0 decimals prints significant digits, not a whole number.
        return juce::String(juce::roundToInt(value)) + " Hz";
    }

    juce::String lfoSmooth(float value)
    {
        return juce::String(value, 2) + " s";
    }

    juce::String lfoFade(float value)
    {
        // The fade is stored in percent of a two-second maximum.
        return juce::String(value * 0.02f, 2) + " s";
    }
} // namespace paramtext

std::unique_ptr<juce::AudioParameterFloat> secondsParam(const juce::String& id, const juce::String& name, float min,
                                                        float max, float defaultValue, float centre)
{
    // Single precision throughout, so every build arrives at the same float skew.
    const float skew = -0.6931472f / std::log((centre - min) / (max - min));
    return std::make_unique<FloatParameter>(
        pid(id), name, juce::NormalisableRange<float>(min, max, kTimeStep, skew), defaultValue,
        juce::AudioParameterFloatAttributes().withLabel("s").withStringFromValueFunction(textRule(paramtext::seconds)));
}

// The order of the add calls is the order hosts see. There are 38 single parameters, 3 for the
// equaliser and 7 for each of 3 LFOs, which makes the 62 of kNumCoreParameters; adding or removing
// one means changing that constant too. Ids are lookup keys: the processor's constructor fetches
// modulation targets by id and uses the pointers at once, so a renamed target would give it a null
// pointer.
juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    const juce::StringArray methods{"Frozen tone", "Moving frozen tone", "Harmonics + remainder", "Moving harmonics"};
    const juce::StringArray filterTypes{"Low-pass", "Band-pass", "High-pass", "Notch"};
    const juce::StringArray filterSlopes{"12 dB", "24 dB"};
    const juce::StringArray keyTracks{"0", "0.5", "1"};

    // Time controls: attack and decay put 1 s at half travel, release 2 s.
    const auto attackParam = [](const juce::String& id, const juce::String& name)
    { return secondsParam(id, name, 0.0f, 10.0f, 0.0f, 1.0f); };
    // The lower bound is one kTimeStep, so unlike the attack, a decay can never be zero.
    const auto decayParam = [](const juce::String& id, const juce::String& name)
    { return secondsParam(id, name, 0.001f, 20.0f, 0.5f, 1.0f); };
    const auto releaseParam = [](const juce::String& id, const juce::String& name)
    { return secondsParam(id, name, 0.01f, 20.0f, 1.0f, 2.0f); };

    layout.add(choiceParam("method", "Method", methods, kDefaultMethod));
    layout.add(
        floatParam("speed", "Movement speed", {-4.0f, 4.0f}, 0.0f,
                   juce::AudioParameterFloatAttributes().withStringFromValueFunction(textRule(paramtext::speedRatio))));
    layout.add(percentParam("phase", "Phase", 0.0f));
    layout.add(percentParam("onset", "Onset", 100.0f));
    layout.add(percentParam("steady", "Steady", 100.0f));
    layout.add(intParam("coarse", "Coarse", -24, 24, 0, juce::AudioParameterIntAttributes().withLabel("st")));
    layout.add(floatParam("fine", "Fine", {-100.0f, 100.0f, 1.0f}, 0.0f,
                          juce::AudioParameterFloatAttributes().withLabel("cents")));
    layout.add(boolParam("snap", "Snap", false));
    layout.add(boolParam("rootAuto", "Root auto", true));
    layout.add(intParam("rootNote", "Root note", 0, 127, 60));

    layout.add(attackParam("attack", "Attack"));
    layout.add(decayParam("decay", "Decay"));
    layout.add(percentParam("sustain", "Sustain", 80.0f));
    layout.add(releaseParam("release", "Release"));
    layout.add(percentParam("velocity", "Velocity", 50.0f));
    // Both text directions are given because the display uses letters: a host that sends "L35"
    // back as typed text gets -35 again.
    layout.add(floatParam("pan", "Pan", {-100.0f, 100.0f, 1.0f}, 0.0f,
                          juce::AudioParameterFloatAttributes()
                              .withStringFromValueFunction(textRule(paramtext::pan))
                              .withValueFromStringFunction(paramtext::panFromText)));
    layout.add(percentParam("spread", "Spread", 0.0f));
    layout.add(percentParam("analog", "Analog", 0.0f));
    layout.add(percentParam("fluctuations", "Fluctuations", 0.0f));
    layout.add(intParam("unison", "Unison", 1, 8, 1));
    // Set from the editor's entry box; hosts are not offered it for automation.
    layout.add(intParam("voices", "Voices", 1, 32, 16, juce::AudioParameterIntAttributes().withAutomatable(false)));
    layout.add(floatParam("volume", "Volume", {-48.0f, 12.0f, 0.1f}, -3.0f,
                          juce::AudioParameterFloatAttributes().withLabel("dB")));

    layout.add(boolParam("filterOn", "Filter", false));
    layout.add(choiceParam("filterType", "Filter type", filterTypes, 0));
    layout.add(choiceParam("filterSlope", "Filter slope", filterSlopes, kDefaultSlope));
    // The interval of 0 leaves the value unstepped, and the default sits at the very top of the
    // travel.
    layout.add(floatParam("cutoff", "Cutoff", {20.0f, 20000.0f, 0.0f, kCutoffSkew}, 20000.0f,
                          juce::AudioParameterFloatAttributes().withLabel("Hz").withStringFromValueFunction(
                              textRule(paramtext::cutoff))));
    layout.add(percentParam("resonance", "Resonance", 0.0f));
    layout.add(floatParam("envAmount", "Filter env amount", {-100.0f, 100.0f, 1.0f}, 0.0f,
                          juce::AudioParameterFloatAttributes().withLabel("%").withStringFromValueFunction(
                              textRule(paramtext::signedWhole))));
    layout.add(percentParam("filterVelocity", "Filter velocity", 50.0f));
    layout.add(choiceParam("keyTrack", "Key track", keyTracks, kDefaultKeyTrack));
    layout.add(attackParam("fAttack", "Filter attack"));
    layout.add(decayParam("fDecay", "Filter decay"));
    layout.add(percentParam("fSustain", "Filter sustain", 80.0f));
    layout.add(releaseParam("fRelease", "Filter release"));

    layout.add(boolParam("sync", "Movement sync", false));
    layout.add(choiceParam("syncLength", "Movement sync length", syncLengthNames(), kDefaultSyncLength));
    layout.add(boolParam("syncEven", "Movement sync even", false));
    // The even lengths have a parameter and an index of their own, so changing one list's choice
    // leaves the other's untouched.
    layout.add(choiceParam("syncEvenLength", "Movement sync even length", evenSyncLengthNames(), kDefaultSyncLength));

    // The host order of the three bands follows this list. They share one range and one text rule,
    // with 0 dB as the default.
    for (const auto& [id, name] :
         {std::pair{"eqBass", "EQ bass"}, std::pair{"eqMid", "EQ mid"}, std::pair{"eqTreble", "EQ treble"}})
        layout.add(floatParam(id, name, {-12.0f, 12.0f, 0.1f}, 0.0f,
                              juce::AudioParameterFloatAttributes().withLabel("dB").withStringFromValueFunction(
                                  textRule(paramtext::eqDecibels))));

    const auto waves = lfoWaveNames();
    const auto divisions = lfoDivisionNames();
    // Counting starts at 1 because the number becomes part of the ids, from lfo1Wave to lfo3Div.
    // All seven parameters of one LFO come before the first of the next.
    for (int n = 1; n <= kNumLfos; ++n)
    {
        const auto id = "lfo" + juce::String(n);
        const auto name = "LFO " + juce::String(n);
        layout.add(choiceParam(id + "Wave", name + " wave", waves, 0));
        layout.add(floatParam(id + "Rate", name + " rate", {0.01f, 120.0f, 0.0f, kLfoRateSkew}, 2.0f,
                              juce::AudioParameterFloatAttributes().withLabel("Hz").withStringFromValueFunction(
                                  textRule(paramtext::lfoRate))));
        layout.add(floatParam(id + "Smooth", name + " smooth", {0.0f, 1.0f, 0.001f}, 0.0f,
                              juce::AudioParameterFloatAttributes().withLabel("s").withStringFromValueFunction(
                                  textRule(paramtext::lfoSmooth))));
        // One step of 0.1 percent is 2 ms of fade, finer than the two decimals shown, so several
        // neighbouring values can share a readout. 25 reads "0.50 s" and 100 reads "2.00 s".
        layout.add(floatParam(id + "Fade", name + " fade", {0.0f, 100.0f, 0.1f}, 0.0f,
                              juce::AudioParameterFloatAttributes().withLabel("%").withStringFromValueFunction(
                                  textRule(paramtext::lfoFade))));
        layout.add(boolParam(id + "Retrig", name + " retrig", false));
        layout.add(boolParam(id + "Sync", name + " sync", false));
        layout.add(choiceParam(id + "Div", name + " sync rate", divisions, kDefaultLfoDivision));
    }

    // The shape parameters go last, so the core parameters keep their positions whatever is
    // appended here.
    shape::addParameters(layout);
    return layout;
}
} // namespace sw
