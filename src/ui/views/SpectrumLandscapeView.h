#pragma once

#include "ui/views/StandInPainting.h"

#include <functional>

namespace sw
{
class WickLook;

// The 3D spectrum landscape of the SOURCE and SNIPPET stages. This stand-in keeps the reload slot, the
// empty text and the mode that the editor sets; the analysis and picture come with the view's own work.
class SpectrumLandscapeView : public juce::Component
{
public:
    enum Mode
    {
        Source = 0, // the whole source
        Snippet = 1 // the selection only
    };

    explicit SpectrumLandscapeView(WickLook& look) : wickLook(look) {}

    std::function<void()> onReload;

    void setEmptyText(const juce::String& text)
    {
        emptyText = text;
        repaint();
    }
    const juce::String& getEmptyText() const noexcept { return emptyText; }

    void setMode(Mode newMode) { mode = newMode; }
    Mode getMode() const noexcept { return mode; }

    void paint(juce::Graphics& g) override { standin::paintPlaceholder(g, getLocalBounds(), emptyText); }

private:
    WickLook& wickLook;
    juce::String emptyText;
    Mode mode = Source;
};
} // namespace sw
