#pragma once

// A processor with an editor built on it, and synthetic mouse events for the editor's children.

#include "core/PluginProcessor.h"
#include "core/ProcessorJobSupport.h"
#include "ui/editor/PluginEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>
#include <stdexcept>

namespace editortest
{
// A pointer event at `position` in `target`'s coordinates; a drag when `downPosition` differs.
inline juce::MouseEvent mouseEvent(juce::Component& target, juce::Point<float> position,
                                   juce::ModifierKeys modifiers = {}, std::optional<juce::Point<float>> down = {})
{
    const auto now = juce::Time::getCurrentTime();
    const auto pressedAt = down.value_or(position);
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), position, modifiers,
                            juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &target, &target, now,
                            pressedAt, now, 1, pressedAt != position);
}

// The knob's face: its one slider child.
inline juce::Slider& faceOf(juce::Component& knob)
{
    for (auto* child : knob.getChildren())
        if (auto* slider = dynamic_cast<juce::Slider*>(child))
            return *slider;
    throw std::runtime_error("knob without a face");
}

// Clicks a key as the pointer would and lets its asynchronous click run.
inline void click(juce::Button& key)
{
    key.triggerClick();
    for (int i = 0; i < 50; ++i)
#if JUCE_LINUX || JUCE_BSD
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            break;
#else
        break;
#endif
}

// Counts the change gestures the host sees.
struct GestureCounter : juce::AudioProcessorListener
{
    explicit GestureCounter(juce::AudioProcessor& p) : processor(p) { processor.addListener(this); }
    ~GestureCounter() override { processor.removeListener(this); }

    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override
    {
        ++begins;
        lastIndex = index;
    }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int) override { ++ends; }

    void reset() { begins = ends = 0; }

    juce::AudioProcessor& processor;
    int begins = 0, ends = 0, lastIndex = -1;
};

// Normalised value of a parameter by id.
inline float normalised(SorrelwickProcessor& processor, const char* id)
{
    return processor.parameters.getParameter(id)->getValue();
}

inline void setNormalised(SorrelwickProcessor& processor, const char* id, float value)
{
    processor.parameters.getParameter(id)->setValueNotifyingHost(value);
}
} // namespace editortest
