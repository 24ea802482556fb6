#pragma once

#include "ui/editor/PluginEditor.h"

#include <juce_audio_processors/juce_audio_processors.h>

class SorrelwickProcessor;

// What the host shows: a thin outer editor that owns the main editor and shows it scaled by the user's
// window size; it draws only the editor's background where a host window is larger than the editor. The main editor
// keeps its own fixed layout; only its transform and the window's size change with the scale. Message thread only.
class SorrelwickWindow : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    // Built by SorrelwickProcessor::createEditor. Opens at the user's current window size, so a size
    // chosen in one window applies to every window opened afterwards in the process.
    explicit SorrelwickWindow(SorrelwickProcessor& processor);
    ~SorrelwickWindow() override;

    // The main editor keeps its bounds at the window's origin; its transform does the scaling. A host
    // that gives the window less room than the chosen size (a host window that opened smaller than the
    // editor) gets the largest size that fits the room, or the smallest size and a line saying how to see
    // all of it; more room than the size is filled with the editor's own background.
    void resized() override;
    void paint(juce::Graphics& g) override;
    void paintOverChildren(juce::Graphics& g) override;

    SorrelwickEditor& mainEditor() noexcept { return editor; }
    // The scale factor the main editor is shown at, and the one the user chose (opening or a size key).
    float shownScale() const noexcept { return shown; }
    float chosenScale() const noexcept { return chosen; }
    // Whether the room the host gives is smaller than even the smallest size: the line is shown.
    bool showsTooSmallHint() const noexcept { return tooSmall; }
    // The room a host's own window leaves: its size when it is smaller than this window (an empty
    // rectangle: no such window). Called by the window's timer; tests call it directly.
    void followHostRoom(juce::Rectangle<int> hostWindow);
    static constexpr const char* kTooSmallHint = "Make this window larger to see all of Sorrelwick.";

    static constexpr float kMinScale = 0.5f;
    static constexpr float kMaxScale = 1.5f;

private:
    // Shows the main editor at `scale` and fits the window to it, keeping the window's position.
    void showAt(float scale);

    // Filled into the main editor's onWindowScale: the settings panel's way to resize the open window.
    void rescale(float factor);

    // The largest of the per-user sizes, at most `limit`, whose editor fits `room`; 0 when none does.
    static float largestSizeIn(juce::Rectangle<int> room, float limit);
    // Shows the main editor at the largest size that fits `room` (the part of the window the musician
    // sees), at most the chosen one; the smallest size and the line when none fits.
    void fitInto(juce::Rectangle<int> room);
    // Twice a second: what a host that embeds the window shows of it may have changed without a resize.
    void timerCallback() override;

    juce::Rectangle<int> visibleRoom; // the window's part inside the host's own window

    SorrelwickEditor editor;
    float chosen = 1.0f, shown = 1.0f;
    bool tooSmall = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SorrelwickWindow)
};
