#pragma once

// The editor's look-and-feel: the framework's fourth-generation look in its dark scheme, with the Inter
// faces, the fonts every widget starts from, keys without a pill style, text fields and tooltips.
// sw::WickLook derives from it and draws the pill keys. Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

class DesignSystem : public juce::LookAndFeel_V4
{
public:
    DesignSystem();
    ~DesignSystem() override;

    void drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                              bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont(juce::TextButton&, int buttonHeight) override;
    void drawButtonText(juce::Graphics& g, juce::TextButton& button, bool shouldDrawButtonAsHighlighted,
                        bool shouldDrawButtonAsDown) override;
    void fillTextEditorBackground(juce::Graphics&, int width, int height, juce::TextEditor&) override;
    juce::Font getPopupMenuFont() override;
    juce::Rectangle<int> getTooltipBounds(const juce::String& tipText, juce::Point<int> screenPos,
                                          juce::Rectangle<int> parentArea) override;
    void drawTooltip(juce::Graphics& g, const juce::String& text, int width, int height) override;

    // The fill, edge and lit flag of a key without a pill style; toggled wins over pressed, pressed over
    // the pointer being over it.
    struct LightKeyState
    {
        juce::Colour fill;
        juce::Colour edge;
        bool lit = false;
    };
    LightKeyState lightKeyState(bool toggled, bool down, bool over) const;

    // One rounded raised key in `area`: lit keys sit lower (small shadow, darker gradient, inner shade);
    // disabled keys keep their colours at reduced alpha (fill x 0.3, edge x 0.4).
    static void drawLightKey(juce::Graphics& g, juce::Rectangle<float> area, juce::Colour fill, juce::Colour edge,
                             bool lit, bool enabled);

    // Each a new font: ordinary text (12), captions in capitals and the base every widget re-sizes (14),
    // tooltips (11); heights times fontScale, in the framework's font units.
    juce::Font standardFont() const;
    juce::Font capsTitleFont() const;
    juce::Font tooltipFont() const;

    const juce::Colour keyFace{0xffedf2f5u};
    const juce::Colour keyAccent{0xff13ad9au};
    const juce::Colour keyText{0xff2a3a4au};
    const juce::Colour keyEdge{0xff6a7a8au};
    const juce::Colour tooltipFill{0xf0202030u}; // slightly see-through
    const float fontScale = 1.0f;
    // Inter Regular and Medium from the embedded font files; the default sans-serif face when the bytes
    // give no face, so text is always drawn.
    juce::Typeface::Ptr regularFace;
    juce::Typeface::Ptr mediumFace;

private:
    juce::Font fontOf(const juce::Typeface::Ptr& face, float height) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(DesignSystem)
};
