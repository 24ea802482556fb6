#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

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
        g.fillAll(juce::Colour(0xff0d0a16));
        g.setColour(juce::Colour(0xff8f86a8));
        g.drawFittedText(saving ? "Save preset" : "Presets", getLocalBounds(), juce::Justification::centred, 1);
    }

    const bool saving;

private:
    WickLook& wickLook;
};
} // namespace sw
