#pragma once

#include "ui/editor/PluginEditor.h"

#include <juce_audio_processors/juce_audio_processors.h>

class SorrelwickProcessor;

// What the host shows: a thin outer editor that holds the main editor and scales it.
class SorrelwickWindow : public juce::AudioProcessorEditor
{
public:
    explicit SorrelwickWindow(SorrelwickProcessor& processor);
    ~SorrelwickWindow() override;

    void resized() override {}

    // Message thread: shows the main editor at `factor` (clamped to 0.5..1.5) and fits the window to it.
    void rescale(float factor);

    SorrelwickEditor& mainEditor() noexcept { return editor; }

private:
    SorrelwickEditor editor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SorrelwickWindow)
};
