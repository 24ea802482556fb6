#pragma once

#include "ui/editor/PluginEditor.h"

#include <juce_audio_processors/juce_audio_processors.h>

class SorrelwickProcessor;

// What the host shows: a thin outer editor that owns the main editor, draws nothing of its own and shows
// the main editor scaled by the user's window size. The main editor keeps its own fixed layout; only its
// transform and the window's size change with the scale. Message thread only.
class SorrelwickWindow : public juce::AudioProcessorEditor
{
public:
    // Built by SorrelwickProcessor::createEditor. Opens at the user's current window size, so a size
    // chosen in one window applies to every window opened afterwards in the process.
    explicit SorrelwickWindow(SorrelwickProcessor& processor);
    ~SorrelwickWindow() override;

    // The main editor keeps its bounds at the window's origin; its transform does the scaling.
    void resized() override {}

    SorrelwickEditor& mainEditor() noexcept { return editor; }

    static constexpr float kMinScale = 0.5f;
    static constexpr float kMaxScale = 1.5f;

private:
    // Shows the main editor at `scale` and fits the window to it, keeping the window's position.
    void showAt(float scale);

    // Filled into the main editor's onWindowScale: the settings panel's way to resize the open window.
    void rescale(float factor);

    SorrelwickEditor editor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SorrelwickWindow)
};
