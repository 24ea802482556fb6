#pragma once

// A vertical switch with three stops (index 2 at the top) bound to a three-valued parameter; the stops are
// labelled with the parameter's value texts. Message thread only; host changes reach it through the
// attachment.

#include "ui/look/WickLook.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace sw
{
class WickThreeWaySwitch : public juce::Component, public juce::SettableTooltipClient
{
public:
    WickThreeWaySwitch(WickLook& look, juce::AudioProcessorValueTreeState& tree, const juce::String& parameterId,
                       const juce::String& caption, const juce::String& tooltip);
    ~WickThreeWaySwitch() override;

    void mouseDown(const juce::MouseEvent&) override;
    void mouseDrag(const juce::MouseEvent&) override;
    void mouseUp(const juce::MouseEvent&) override;
    void enablementChanged() override;
    void paint(juce::Graphics&) override;

    // Moves to the stop nearest y (ties go to the lower index), as part of the open gesture.
    void setFromY(float y);

    // The stop shown: the parameter's plain value rounded and clamped to 0..2 (its default when the
    // stored value is not finite); 0 without a parameter.
    int currentIndex() const;

    // The centre y of stop i (0 bottom, 2 top) for the switch's height.
    float stopY(int i) const;

    WickLook& look;
    const juce::String caption;
    juce::RangedAudioParameter* const parameter;

private:
    std::unique_ptr<juce::ParameterAttachment> attachment;
    bool gestureOpen = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(WickThreeWaySwitch)
};
} // namespace sw
