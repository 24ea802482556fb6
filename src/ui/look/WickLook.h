#pragma once

// The look the editor installs on itself: DesignSystem with the interface's two accent colours (they
// follow the user's theme) and the five pill styles of keys. A key's style is data on the key, the
// integer component property "wickPill"; a key without it is drawn by DesignSystem unchanged.
// Message thread only.

#include "ui/look/DesignSystem.h"
#include "ui/look/TightPicture.h"

#include <map>
#include <tuple>

namespace sw
{
class WickLook : public DesignSystem
{
public:
    enum class Pill : int
    {
        Light = 0, // pale raised key with a shadow and a top highlight (light deck, panels)
        Dark = 1,  // dark violet raised key with a shadow
        Ghost = 2, // no body; a faint fill under the pointer (keys on the dark stage)
        Slate = 3, // flat grey-violet key (bottom strip, modulation overlay)
        Well = 4   // recessed dark display with an inner accent glow; ignores the toggle state
    };

    static inline const juce::Identifier pillProperty{"wickPill"};

    WickLook() = default;
    ~WickLook() override = default;

    // Gives `button` the style (replacing any earlier one) and the pointing-hand cursor; no repaint.
    static void setPill(juce::Button& button, Pill pill);
    // The stored style as its integer, -1 when the button has none.
    static int pillOf(const juce::Button& button);

    void drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                              bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText(juce::Graphics& g, juce::TextButton& button, bool shouldDrawButtonAsHighlighted,
                        bool shouldDrawButtonAsDown) override;

    // The accent pair: start and end of every accent gradient; the editor copies the theme colours in.
    juce::Colour accent1{0xff7a2cffu};
    juce::Colour accent2{0xffff2bd6u};

    // accent1 moved toward accent2 by t.
    juce::Colour mix(float t) const { return accent1.interpolatedWith(accent2, t); }

    // The measures of a pill key of w x h: the inner size, the corner radius min(0.32 x inner height, 9)
    // and the top of the shadow (1.5 pressed, 2.5 at rest).
    struct PillMeasures
    {
        float innerWidth = 0.0f;
        float innerHeight = 0.0f;
        float corner = 0.0f;
        float shadowTop = 0.0f;
    };
    static PillMeasures pillMeasures(int width, int height, bool pressed);

    // Pictures of pill bodies and key texts drawn so far; tests and benchmarks read it.
    int keyPicturesDrawn = 0;

private:
    // A pill's body or a key's text, kept per everything that shows: style, size, physical scale,
    // pointer and toggle states, enablement, the accent pair and (for the text) the text. Keys of one size
    // and state share a picture.
    struct KeyPicture
    {
        bool isText;
        int pill, width, height;
        float scale;
        bool over, down, on, enabled;
        juce::uint32 accent1, accent2;
        juce::String text;
        bool operator<(const KeyPicture& o) const
        {
            return std::tie(isText, pill, width, height, scale, over, down, on, enabled, accent1, accent2, text) <
                   std::tie(o.isText, o.pill, o.width, o.height, o.scale, o.over, o.down, o.on, o.enabled, o.accent1,
                            o.accent2, o.text);
        }
    };
    std::map<KeyPicture, look::TightPicture> keyPictures;

    // Draws the picture for `key`, painting it first with `paint` when there is none.
    template <typename Paint> void drawKeyPicture(juce::Graphics& g, const KeyPicture& key, Paint&& paint);
    void drawPillBody(juce::Graphics& g, juce::Button& button, bool over, bool down);
    void drawPillText(juce::Graphics& g, juce::TextButton& button, bool over);

public:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(WickLook)
};
} // namespace sw
