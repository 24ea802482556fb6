#pragma once

#include "ui/views/StandInPainting.h"

#include <functional>

namespace sw
{
class WickLook;

// The zoomable waveform on which snippets are marked. This stand-in keeps the callback slots, the empty
// text and the mode that the editor wires and sets; the waveform itself comes with the view's own work.
class SnippetWaveView : public juce::Component
{
public:
    enum Mode
    {
        Source = 0, // the whole source
        Snippet = 1 // close-up of the selection
    };

    explicit SnippetWaveView(WickLook& look) : wickLook(look) {}

    std::function<void(double start, double end)> onSnippetChanged;
    std::function<void()> onReload;
    std::function<void(double seconds)> onAttackEndChanged;
    std::function<void()> onAttackEndAuto;
    std::function<void(int index)> onPickSnippet;
    std::function<void()> onNewSnippetBegin;
    std::function<void()> onNewSnippetCancel;
    std::function<void(int index)> onRemoveSnippet;

    void setEmptyText(const juce::String& text)
    {
        emptyText = text;
        repaint();
    }
    const juce::String& getEmptyText() const noexcept { return emptyText; }

    void setMode(int newMode) { mode = newMode; }
    int getMode() const noexcept { return mode; }

    void paint(juce::Graphics& g) override { standin::paintPlaceholder(g, getLocalBounds(), emptyText); }

private:
    WickLook& wickLook;
    juce::String emptyText;
    int mode = Source;
};
} // namespace sw
