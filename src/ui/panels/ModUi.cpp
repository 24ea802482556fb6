/*
 * Computes how far the live modulation shifts a target, and supplies the panel background, texts
 * and colours that go with it. liveOffset copies the matching routes under the matrix's lock, then
 * reads the published atomics and does the arithmetic after releasing it. The other functions keep
 * no state and work from their arguments; depthText relies on roundEven for its rounding, and
 * brightSourceColour on sourceColour for its choice of accent.
 */
#include "ui/panels/ModUi.h"

#include "engine/WickModMatrix.h"
#include "ui/look/Palette.h"
#include "ui/look/WickLook.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace sw::modui
{
float liveOffset(const WickModMatrix& matrix, int target)
{
    // The target's usable, unmuted routes with their indexes; the lock covers only this copy.
    struct Entry
    {
        mod::Route route;
        int index;
    };
    // A fixed array on the stack, so nothing is allocated for it while the spin lock is held. n is
    // capped at its size, so count cannot run past the end.
    std::array<Entry, mod::kMaxRoutes> entries;
    int count = 0;
    {
        const juce::SpinLock::ScopedLockType hold(matrix.lock);
        const int n = (int) std::min(matrix.routes.size(), entries.size());
        for (int i = 0; i < n; ++i)
        {
            // The original index is kept because filtering closes the gaps, while routeValues is
            // indexed by position in the matrix: if routes 0 and 3 match, entries[1] must still
            // read value 3.
            const auto& r = matrix.routes[(size_t) i];
            if (r.target == target && !r.muted && mod::isUsable(r))
                entries[(size_t) count++] = {r, i};
        }
    }
    if (count == 0)
        return 0.0f;

    std::array<float, mod::kNumSources> sources, levels;
    for (size_t s = 0; s < sources.size(); ++s)
    {
        // Relaxed loads give no ordering between the values, so they may stem from slightly
        // different moments.
        sources[s] = matrix.sourceValues[s].load(std::memory_order_relaxed);
        levels[s] = matrix.sourceLevels[s].load(std::memory_order_relaxed);
    }

    double sum = 0.0;
    for (int k = 0; k < count; ++k)
    {
        const auto& [r, index] = entries[(size_t) k];
        double v = 0.0, gain = 1.0;
        // For these two the published value replaces the shaping and gain stays 1, so only the
        // depth scales it: 0.5 at depth 0.4 adds 0.2.
        if (r.via == mod::kViaSmooth || r.via == mod::kViaSlow)
            v = index < mod::kMaxRoutes ? matrix.routeValues[(size_t) index].load(std::memory_order_relaxed) : 0.0f;
        else
        {
            v = mod::shapedSource(r, sources.data(), levels.data());
            gain = mod::viaGain(r, sources.data());
        }
        sum = std::fma(v, (double) r.depth * gain, sum);
    }
    return (float) sum;
}

void paintGlass(juce::Graphics& g, const WickLook& look, juce::Rectangle<float> area, float r)
{
    const float x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

    g.setColour(juce::Colours::black.withAlpha((juce::uint8) 0x73));
    g.fillRoundedRectangle(x - 2.0f, y + 2.0f, w + 4.0f, h + 4.0f, r + 2.0f);

    g.setGradientFill(juce::ColourGradient(look::glassTop, x, y, look::glassBottom, x, y + h, false));
    g.fillRoundedRectangle(x, y, w, h, r);

    g.setGradientFill(juce::ColourGradient(look.accent1.withAlpha((juce::uint8) 0x29), x, y,
                                           look.accent2.withAlpha((juce::uint8) 0x1a), x + w, y + h, false));
    g.fillRoundedRectangle(x, y, w, h, r);

    // The rim's gradient runs from bottom left to top right, across the tint's diagonal, so the
    // accents meet different corners.
    g.setGradientFill(juce::ColourGradient(look.accent1.withMultipliedAlpha(0.75f), x, y + h,
                                           look.accent2.withMultipliedAlpha(0.75f), x + w, y, false));
    g.drawRoundedRectangle(x + 0.5f, y + 0.5f, w - 1.0f, h - 1.0f, r, 1.2f);

    // The highlight spans only the straight part between the rounded corners, so a panel no wider
    // than 2r gets none.
    if (x + r < x + w - r)
    {
        g.setColour(juce::Colours::white.withAlpha((juce::uint8) 0x1a));
        g.fillRect(x + r, std::floor(y) + 2.0f, w - 2.0f * r, 1.0f);
    }
}

int roundEven(double x)
{
    // Must come before the clamp, which lets a NaN through; converting that to int is undefined.
    if (std::isnan(x))
        return 0;
    // nearbyint follows the current rounding mode, by default halves to even: 2.5 gives 2, 3.5
    // gives 4.
    return (int) std::nearbyint(std::clamp(x, -2147483648.0, 2147483647.0));
}

juce::String depthText(float depth, bool bipolar)
{
    double d = std::isfinite(depth) ? (double) depth : 0.0;
    if (!bipolar)
        d = std::clamp(d, 0.0, 1.0);
    const int p = roundEven(100.0 * d);
    // The sign is decided after rounding, so a bipolar 0.004 reads "0 %", not "+0 %".
    return (bipolar && p > 0 ? "+" : "") + juce::String(p) + " %";
}

juce::String scaleCaption(int scale)
{
    // Guards the table lookup below; row 0 also gets "P".
    if (scale < 1 || scale >= (int) modlaws::kScales.size())
        return "P";
    const juce::String name = modlaws::kScales[(size_t) scale].name;
    if (name == "Chromatic")
        return "CHROM";
    if (name == "Mixolydian")
        return "MIXO";
    if (name == "Whole tone")
        return "WHOLE";
    if (name == "Phrygian")
        return "PHRYG";
    return name.substring(0, 5).toUpperCase();
}

juce::Colour sourceColour(const WickLook& look, int source)
{
    const bool controller =
        source == mod::Src::pitchBend || source == mod::Src::footPedal || source == mod::Src::modWheel;
    return controller ? look.accent1 : look.accent2;
}

juce::Colour brightSourceColour(const WickLook& look, int source)
{
    return sourceColour(look, source).brighter(0.45f);
}
} // namespace sw::modui
