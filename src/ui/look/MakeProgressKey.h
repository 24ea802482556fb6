#pragma once

// The MAKE key: a dark key that fills with an accent bar while a sound is being made; idle it is full
// when enabled and empty when disabled. It paints itself (no pill style). Message thread only.

#include "ui/look/TightPicture.h"
#include "ui/look/WickLook.h"

namespace sw
{
class MakeProgressKey : public juce::TextButton
{
public:
    explicit MakeProgressKey(const juce::String& name = {}) : juce::TextButton(name) {}
    ~MakeProgressKey() override = default;

    void paintButton(juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    // The fill 0..1 drawn for `progress`: negative (idle) is full when enabled, else empty; a non-finite
    // progress counts as idle.
    static float fillFor(float progress, bool enabled);

    float progress = -1.0f; // negative: no MAKE running; 0..1 while making
    bool showCaption = true;

private:
    void paintKey(juce::Graphics&, bool over, bool down);

    // The key as last drawn, and everything it shows.
    struct Shown
    {
        int width = 0, height = 0;
        float scale = 0.0f, fill = 0.0f;
        bool over = false, down = false, enabled = false, caption = false, wick = false;
        juce::uint32 accent1 = 0, accent2 = 0;
        juce::String text;
        bool operator==(const Shown&) const = default;
    };
    Shown pictureShows;
    look::TightPicture picture;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MakeProgressKey)
};
} // namespace sw
