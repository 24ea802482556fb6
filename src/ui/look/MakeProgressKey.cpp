/*
 * Paints a key whose accent bar shows progress, and keeps the result as a picture to reuse.
 * paintButton gathers the current state into a Shown value and calls paintKey again only when that
 * differs from the state last drawn. Setting progress does not repaint by itself; the new fill
 * appears at the next paint.
 */
#include "ui/look/MakeProgressKey.h"

#include "ui/look/PaintSupport.h"

#include <algorithm>
#include <cmath>

namespace sw
{
float MakeProgressKey::fillFor(float value, bool enabled)
{
    // The finite test is needed because NaN is not below 0 and would pass through std::min
    // unchanged. A progress of 0 is not idle: it gives an empty bar even when enabled.
    if (!std::isfinite(value) || value < 0.0f)
        return enabled ? 1.0f : 0.0f;
    return std::min(value, 1.0f);
}

void MakeProgressKey::paintButton(juce::Graphics& g, bool over, bool down)
{
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (!look::pictureCaches() || getWidth() <= 0 || getHeight() <= 0)
    {
        paintKey(g, over, down);
        return;
    }
    const auto* wick = dynamic_cast<WickLook*>(&getLookAndFeel());
    // Whatever paintKey reads has to be represented here, or a change to it leaves the old picture
    // on screen. The pixel scale is included so the picture is redrawn for a display of another
    // density.
    const Shown shown{getWidth(),
                      getHeight(),
                      scale,
                      fillFor(progress, isEnabled()),
                      over,
                      down,
                      isEnabled(),
                      showCaption,
                      wick != nullptr,
                      wick != nullptr ? wick->accent1.getARGB() : 0u,
                      wick != nullptr ? wick->accent2.getARGB() : 0u,
                      getButtonText()};
    if (!(shown == pictureShows) || !picture.image.isValid())
    {
        picture = look::TightPicture::make(getWidth(), getHeight(), scale,
                                           [&](juce::Graphics& pg) { paintKey(pg, over, down); });
        pictureShows = shown;
    }
    picture.draw(g);
}

void MakeProgressKey::paintKey(juce::Graphics& g, bool over, bool down)
{
    const float w = float(getWidth()), h = float(getHeight());
    // The body sits 3 in from each side: a 200 x 46 key gives a = 194 and b = 40.
    const float a = std::max(w - 6.0f, 0.0f), b = std::max(h - 6.0f, 0.0f);
    const bool enabled = isEnabled();
    const juce::Rectangle<float> body{3.0f, 3.0f, a, b};

    g.setGradientFill(
        look::gradient(juce::Colour(0xff2a1a48u), {0.0f, 3.0f}, juce::Colour(0xff140b26u), {0.0f, b + 3.0f}));
    g.fillRoundedRectangle(body, 10.0f);

    auto* wick = dynamic_cast<WickLook*>(&getLookAndFeel());
    if (wick != nullptr)
    {
        const float p = fillFor(progress, enabled);
        if (p > 0.0f)
        {
            juce::Graphics::ScopedSaveState saved(g);
            // The clip rounds the bar's outer corners while its moving end stays straight.
            juce::Path clip;
            clip.addRoundedRectangle(body, 10.0f);
            g.reduceClipRegion(clip);
            const float alpha = down ? 0.75f : (over ? 0.95f : 0.88f);
            // The gradient spans the whole body, not just the filled part, so colours stay in
            // place as the bar grows.
            g.setGradientFill(look::alphaTimes(
                look::gradient(wick->accent1, {3.0f, b + 3.0f}, wick->accent2, {a + 3.0f, 3.0f}), alpha));
            // With a = 194, a fill of 0.5 is 97 wide and ends at x = 100.
            g.fillRect(juce::Rectangle<float>(3.0f, 3.0f, std::max(p * a, 0.0f), b));
        }
    }

    g.setColour(juce::Colour(enabled ? 0x2effffffu : 0x14ffffffu));
    // The extra half unit keeps the 1 unit line inside the body's edge.
    g.drawRoundedRectangle(3.5f, 3.5f, std::max(a - 1.0f, 0.0f), std::max(b - 1.0f, 0.0f), 10.0f, 1.0f);

    if (showCaption)
    {
        g.setColour(juce::Colours::white.withAlpha(enabled ? 1.0f : 0.4f));
        g.setFont(wick != nullptr ? wick->capsTitleFont().withHeight(16.0f).withExtraKerningFactor(0.3f)
                                  : juce::Font(16.0f));
        g.drawText(getButtonText(), getLocalBounds(), juce::Justification::centred, true);
    }
}
} // namespace sw
