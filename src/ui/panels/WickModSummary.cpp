/*
 * Draws a fixed snapshot of a knob's routes on a glass panel: a caption, then one row per line
 * with label, amount and mode. lineFor turns a route into display text beforehand, so paint works
 * from stored values and the look, and a later matrix edit does not reach an open summary.
 */
#include "ui/panels/WickModSummary.h"

#include "ui/look/PaintSupport.h"
#include "ui/look/Palette.h"
#include "ui/look/WickLook.h"

#include <algorithm>

namespace sw
{
WickModSummary::WickModSummary(const WickLook& wickLook, juce::String titleText, std::vector<Line> routeLines)
    : look(&wickLook), title(std::move(titleText)), lines(std::move(routeLines))
{
    setInterceptsMouseClicks(false, false);
}

WickModSummary::Line WickModSummary::lineFor(const mod::Route& route)
{
    return {route.source, mod::sourceName(route.source), modui::depthText(route.depth, route.bipolar),
            route.bipolar ? "BIP" : "UNI", route.muted};
}

void WickModSummary::paint(juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    modui::paintGlass(g, *look, {2.0f, 2.0f, (float) W - 4.0f, (float) H - 4.0f}, 8.0f);

    // With two lines heightFor gives 74: the caption ends at 28, the rows at 46 and 64, and 10
    // points stay free below.
    const int t = std::min(H - 16, 20);
    g.setColour(look::stageText);
    g.setFont(look->capsTitleFont().withHeight(11.5f).withExtraKerningFactor(0.12f));
    g.drawText(title, juce::Rectangle<int>(12, 8, std::max(0, W - 24), std::max(0, t)),
               juce::Justification::centredLeft, true);

    g.setFont(look->capsTitleFont().withHeight(10.5f).withExtraKerningFactor(0.08f));
    const int a = W - 24;
    const int labelWidth = std::min(a, 110);
    // At a width of 220, a is 196: label 110, mode 34, amount the 52 between. When a drops under
    // 144 the amount has no width left.
    const int modeWidth = std::max(0, std::min(a - 110, 34));
    int y = 8 + t;
    for (const auto& line : lines)
    {
        // The last row is cut to the height left, and rows past the bottom are dropped.
        const int h = std::min(H - y, 18);
        if (h <= 0)
            break;
        const float m = line.muted ? 0.4f : 1.0f;
        g.setColour(look::alphaTimes(modui::brightSourceColour(*look, line.source), m));
        g.drawText(line.label, juce::Rectangle<int>(12, y, std::max(0, labelWidth), h),
                   juce::Justification::centredLeft, true);
        g.setColour(look::alphaTimes(look::stageDim, m));
        g.drawText(line.mode, juce::Rectangle<int>(12 + a - modeWidth, y, modeWidth, h),
                   juce::Justification::centredRight, false);
        g.setColour(look::alphaTimes(look::stageText, m));
        g.drawText(line.amount, juce::Rectangle<int>(12 + labelWidth, y, std::max(0, a - labelWidth - modeWidth), h),
                   juce::Justification::centredRight, false);
        y += h;
    }
}
} // namespace sw
