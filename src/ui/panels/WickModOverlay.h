#pragma once

#include "ui/views/StandInPainting.h"

#include <functional>

namespace sw
{
class WickLook;

// The modulation editor of one target. This stand-in is what the editor opens, owns and closes, so
// opening and teardown work; its contents come with the panel's own work.
class WickModOverlay : public juce::Component
{
public:
    WickModOverlay(WickLook& look, int modTarget) : target(modTarget), wickLook(look) {}

    const int target; // the modulation target shown

    // Asked by a click on the stand-in; the owner deletes it asynchronously.
    std::function<void()> onClose;

    void mouseDown(const juce::MouseEvent&) override
    {
        if (onClose)
            onClose();
    }

    void paint(juce::Graphics& g) override { standin::paintPlaceholder(g, getLocalBounds(), "WickModOverlay"); }

private:
    WickLook& wickLook;
};
} // namespace sw
