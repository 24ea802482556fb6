#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace sw
{
class WickLook;

// The bar of snippet chips with its "+", "−" and "SAME PITCH" keys. This stand-in builds the three keys
// as they stay and calls the callbacks from them; the chips, their order and dragging come with the
// bar's own work.
class SnippetBar : public juce::Component
{
public:
    explicit SnippetBar(WickLook& look);

    std::function<void(bool on)> onAddModeChanged;
    std::function<void()> onRemoveCurrent;
    std::function<void(int index)> onPickSnippet;
    std::function<void(std::vector<int> order)> onOrderChanged;
    std::function<void(bool on)> onSamePitchChanged;

    void paint(juce::Graphics& g) override;
    void resized() override;

    juce::TextButton addKey{"+"};
    juce::TextButton removeKey{juce::String::fromUTF8("\xe2\x88\x92")};
    juce::TextButton samePitchKey{"SAME PITCH"};

private:
    WickLook& look;
    bool addMode = false;
};
} // namespace sw
