#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace sw
{
class WickLook;

// A card over the stage that explains a weakness of a newly made sound once. It covers the whole editor
// while open, dims the stage area, and any click or key asks `onClose` (its owner deletes it later,
// never inside this handler).
class AdviceNote : public juce::Component
{
public:
    AdviceNote(juce::String title, juce::String body, WickLook& look, juce::Rectangle<int> area);
    ~AdviceNote() override = default;

    void mouseDown(const juce::MouseEvent&) override;
    void paint(juce::Graphics&) override;
    bool keyPressed(const juce::KeyPress&) override;

    // The body laid out at the text width.
    juce::TextLayout layout(int width) const;
    // The card's bounds inside `area` for a body `bodyHeight` points high.
    static juce::Rectangle<int> cardFor(juce::Rectangle<int> area, int bodyHeight);

    std::function<void()> onClose;

    static constexpr int kCardWidth = 600;
    static constexpr int kTextWidth = 544;

private:
    WickLook& look;
    juce::String title, body;
    juce::Rectangle<int> area;
};
} // namespace sw
