/*
 * Paints a caption, two level bars and a decibel scale from the two levels stored in the
 * component. Each bar's fill comes from barProportion and its clip mark from clips, so both read
 * the same linear level. Nothing is cached, and storing a level does not repaint by itself.
 */
#include "ui/look/OutputMeter.h"

#include "ui/look/PaintSupport.h"
#include "ui/look/Palette.h"

#include <algorithm>
#include <cmath>

namespace sw
{
float OutputMeter::barProportion(float level)
{
    // Caught before the arithmetic: a NaN would pass through both std::max and std::clamp
    // unchanged.
    if (!std::isfinite(level))
        return 1.0f;
    // The floor of 0.00001 is -100 dB and keeps zero away from the logarithm. A level of 0.5 is
    // about -6 dB and fills about 0.9 of the bar.
    const float dB = 20.0f * std::log10(std::max(level, 0.00001f));
    return std::clamp((dB + 60.0f) / 60.0f, 0.0f, 1.0f);
}

bool OutputMeter::clips(float level)
{
    return !std::isfinite(level) || level >= 1.0f;
}

void OutputMeter::paint(juce::Graphics& g)
{
    const float w = float(getWidth()), h = float(getHeight());
    const auto accent1 = look != nullptr ? look->accent1 : juce::Colour(0xff7a2cffu);
    const auto accent2 = look != nullptr ? look->accent2 : juce::Colour(0xffff2bd6u);
    const auto captionFont = look != nullptr ? look->capsTitleFont() : juce::Font(14.0f);
    const auto scaleFont = look != nullptr ? look->standardFont() : juce::Font(12.0f);

    const float c = std::min(h, 14.0f);
    g.setColour(look::stripText);
    g.setFont(captionFont.withHeight(10.5f).withExtraKerningFactor(0.14f));
    g.drawText("OUTPUT", juce::Rectangle<float>(0.0f, 0.0f, w, c), juce::Justification::centredLeft, true);

    float rest = h - c;
    // Hands out height from the top down, so a short component loses its lowest parts first. With
    // h = 30, 16 remain under the caption: gap 6, bar 8, gap 2, second bar 0.
    const auto take = [&rest](float want)
    {
        const float got = std::max(std::min(rest, want), 0.0f);
        rest -= got;
        return got;
    };
    const float g1 = take(6.0f);
    const float y1 = c + g1;
    const float b1 = take(8.0f);
    const float g2 = take(5.0f);
    const float y2 = y1 + b1 + g2;
    const float b2 = take(8.0f);
    const float g3 = take(5.0f);
    const float ys = y2 + b2 + g3;

    const struct
    {
        float level, y, b;
    } bars[] = {{firstLevel, y1, b1}, {secondLevel, y2, b2}};
    for (const auto& bar : bars)
    {
        g.setColour(juce::Colour(0xff0d0b13u));
        g.fillRoundedRectangle(0.0f, bar.y, w, bar.b, 3.0f);
        const float t = barProportion(bar.level);
        if (t > 0.0f)
        {
            // The gradient spans the full width, not the filled part, so a given level keeps its
            // colour at any fill.
            g.setGradientFill(look::gradient(accent1, {0.0f, 0.0f}, accent2, {w, 0.0f}));
            g.fillRoundedRectangle(0.0f, bar.y, std::max(t * w, 0.0f), bar.b, 3.0f);
        }
        if (clips(bar.level))
        {
            g.setColour(look::warning);
            const float mark = std::min(w, 6.0f);
            g.fillRoundedRectangle(w - mark, bar.y, mark, bar.b, 2.0f);
        }
    }

    g.setColour(look::stripText.withAlpha(juce::uint8(0x99)));
    g.setFont(scaleFont.withHeight(9.5f));
    // The middle boxes are 28 wide and centred on (dB + 60) / 60 of the width, matching
    // barProportion: -20 lands at 40/60.
    const struct
    {
        const char* text;
        float x;
        juce::Justification justification;
    } labels[] = {{"-60", 0.0f, juce::Justification::centredLeft},
                  {"-40", w * 20.0f / 60.0f - 14.0f, juce::Justification::centred},
                  {"-20", w * 40.0f / 60.0f - 14.0f, juce::Justification::centred},
                  {"-6", w * 54.0f / 60.0f - 14.0f, juce::Justification::centred},
                  {"0", w - 28.0f, juce::Justification::centredRight}};
    for (const auto& label : labels)
        g.drawText(label.text, juce::Rectangle<float>(label.x, ys, 28.0f, 12.0f), label.justification, true);
}
} // namespace sw
