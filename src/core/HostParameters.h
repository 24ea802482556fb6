#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cmath>
#include <utility>

namespace sw
{
// The parameter kinds as hosts see them. A host may send any float, NaN and values outside 0..1
// included; each kind keeps only a value it can play, so what a host reads back, what the state stores
// and what the block path plays are one value:
// - NaN and infinities read as the parameter's default; the rest is clamped to 0..1;
// - the value is snapped to the parameter's steps: a switch holds exactly 0 or 1 (0.5 and above is on),
//   a whole number or a choice one of its steps.
// JUCE 7.0.5's bool keeps whatever fraction a host sends and reads it back (a restored state whose
// switch was already on then left that fraction in place), and its float, int and choice keep NaN.
//
// The framework's kinds keep their value private and their setValue private, so this keeps its own
// value: hosts, attachments, the parameter tree and the state all go through getValue and setValue.
// The framework's non-virtual get() (and getIndex(), operator bool ...) of these classes reads an unused
// copy and must not be called. Any thread (hosts set parameters on their own threads); no allocation.
template <typename Kind> class HostParameter : public Kind
{
public:
    template <typename... Args>
    explicit HostParameter(Args&&... args) : Kind(std::forward<Args>(args)...), normalised(defaultNormalised())
    {
    }

    float getValue() const override { return normalised.load(std::memory_order_relaxed); }

    void setValue(float newValue) override
    {
        const float sane = std::isfinite(newValue) ? juce::jlimit(0.0f, 1.0f, newValue) : defaultNormalised();
        // The framework's own conversion snaps to the steps; a switch's step of 1 puts 0.5 on.
        normalised.store(this->convertTo0to1(this->convertFrom0to1(sane)), std::memory_order_relaxed);
    }

private:
    float defaultNormalised() const
    {
        // The framework's kinds declare getDefaultValue private; the base interface's is public.
        return static_cast<const juce::AudioProcessorParameter&>(*this).getDefaultValue();
    }

    std::atomic<float> normalised;
};

using FloatParameter = HostParameter<juce::AudioParameterFloat>;
using ChoiceParameter = HostParameter<juce::AudioParameterChoice>;
using SwitchParameter = HostParameter<juce::AudioParameterBool>;

// A whole number that hosts see as discrete, one step per value from min to max: JUCE 7.0.5's int
// reports itself continuous, so a host's generic control sweeps through fractions the plug-in rounds
// away.
class WholeParameter : public HostParameter<juce::AudioParameterInt>
{
public:
    using HostParameter<juce::AudioParameterInt>::HostParameter;

    bool isDiscrete() const override { return true; }
};
} // namespace sw
