#pragma once

#include "ui/views/StandInPainting.h"

#include <functional>

namespace sw
{
class WickLook;

// The settings panel: colours, cores, voices, window size, bend ranges, stem model and tooltips. This stand-in is what
// the editor opens, owns and closes, so opening and teardown work; its contents come with the panel's own work.
class ColourPanel : public juce::Component
{
public:
    explicit ColourPanel(WickLook& look) : wickLook(look) {}

    // Asked by a click on the stand-in; the owner deletes it asynchronously.
    std::function<void()> onClose;

    void mouseDown(const juce::MouseEvent&) override
    {
        if (onClose)
            onClose();
    }

    void paint(juce::Graphics& g) override { standin::paintPlaceholder(g, getLocalBounds(), "ColourPanel"); }

private:
    WickLook& wickLook;
};
} // namespace sw
