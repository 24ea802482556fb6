#pragma once

#include "ui/views/StandInPainting.h"

namespace sw
{
class WickLook;

// What the two pictures of the made sound share. This stand-in keeps the empty text the editor sets; the
// sound, levels and voices come with the views' own work.
class MadeViewBase : public juce::Component
{
public:
    explicit MadeViewBase(WickLook& look) : wickLook(look) {}

    void setEmptyText(const juce::String& text)
    {
        emptyText = text;
        repaint();
    }
    const juce::String& getEmptyText() const noexcept { return emptyText; }

    void paint(juce::Graphics& g) override { standin::paintPlaceholder(g, getLocalBounds(), emptyText); }

protected:
    WickLook& wickLook;

private:
    juce::String emptyText;
};
} // namespace sw
