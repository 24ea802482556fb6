#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class SorrelwickProcessor;

// The main editor, laid out at its own fixed size; the host window scales it.
class SorrelwickEditor : public juce::Component
{
public:
    static constexpr int kWidth = 1280;
    static constexpr int kHeight = 1080;

    explicit SorrelwickEditor(SorrelwickProcessor& processor);
    ~SorrelwickEditor() override;

    void paint(juce::Graphics& g) override;

    // Filled by the host window: rescales the open window to the given factor.
    std::function<void(float)> onWindowScale;

private:
    SorrelwickProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SorrelwickEditor)
};
