#pragma once

#include "ui/views/StandInPainting.h"

#include <functional>

namespace sw
{
class WickLook;

// The preset browser laid over the editor. This stand-in is what the editor opens (in browsing or
// saving mode), owns and closes; listing, filtering, loading and saving come with its own work.
class WickPresetBrowser : public juce::Component
{
public:
    WickPresetBrowser(WickLook& look, bool startSaving) : saving(startSaving), wickLook(look) {}

    // Asked by a click on the stand-in; the owner deletes it asynchronously.
    std::function<void()> onClose;

    void mouseDown(const juce::MouseEvent&) override
    {
        if (onClose)
            onClose();
    }

    void paint(juce::Graphics& g) override
    {
        standin::paintPlaceholder(g, getLocalBounds(), saving ? "Save preset" : "Presets");
    }

    const bool saving;

private:
    WickLook& wickLook;
};
} // namespace sw
