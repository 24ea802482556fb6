/*
 * Draws a button showing one LFO wave and lets the user pick another from a popup menu. wavePath()
 * supplies the shape for both the key and the menu entries, so the two match. A click runs
 * openList(), which shows the menu from makeList() and returns at once; the result arrives later
 * in chosen(), which passes it to onChoose. The wave member changes only through setWave(), so the
 * owner has to answer onChoose by calling it, or the key goes on showing the old wave.
 */
#include "ui/panels/WickLfoWaveKey.h"

#include "engine/LfoWaveNames.h"
#include "ui/look/Palette.h"
#include "ui/look/WickLook.h"

#include <algorithm>
#include <cmath>

namespace sw
{
namespace
{
    constexpr float kStroke = 1.6f;
    constexpr float kIconLeft = 9.0f, kIconTop = 7.0f;
    constexpr int kIconMargin = 14, kArrowMargin = 18, kMaxArrowWidth = 7, kArrowGap = 4;
    constexpr float kDisabledAlpha = 0.38f;
    constexpr int kMenuMinWidth = 150;
    constexpr float kMenuIconWidth = 30.0f, kMenuIconHeight = 14.0f;
    constexpr float kMenuLighten = 0.58823526f; // each channel keeps this share of its distance from white
    constexpr int kSineSteps = 48;
    constexpr int kSteps = 5; // S&H steps and Random points
    // Levels are shares of half the icon's height, with positive values pointing up.
    constexpr float kHoldLevels[kSteps] = {0.55f, -0.35f, 0.95f, -0.85f, 0.15f};
    // One more entry than kSteps, because five line segments need six points.
    constexpr float kRandomLevels[kSteps + 1] = {0.1f, 0.8f, -0.5f, 0.45f, -0.9f, 0.2f}; // upwards, times half

    juce::PathStrokeType strokeType()
    {
        return juce::PathStrokeType(kStroke, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    }
} // namespace

// Screen y grows downwards, so levels are subtracted from mid, and top is the smaller number. The
// stroke is centred on the path and so reaches 0.8 points beyond r where the path touches its
// edge.
juce::Path lfoui::wavePath(int wave, juce::Rectangle<float> r)
{
    const float x = r.getX(), w = r.getWidth();
    const float half = r.getHeight() / 2.0f;
    const float mid = r.getY() + half, top = mid - half, bottom = mid + half;

    juce::Path p;
    p.setUsingNonZeroWinding(true);
    switch (wave)
    {
        case 0: // Sine: one full cycle that rises first
            p.startNewSubPath(x, mid);
            // The minus sign makes the wave rise first: at i = 12, a quarter of the way, the sine
            // is -1 and y is mid - half, the top.
            for (int i = 1; i <= kSineSteps; ++i)
                p.lineTo(x + w * (float) i / kSineSteps,
                         mid + half * std::sin(-juce::MathConstants<float>::twoPi * (float) i / kSineSteps));
            break;
        case 1: // Tri
            p.startNewSubPath(x, mid);
            p.lineTo(x + 0.25f * w, top);
            p.lineTo(x + 0.75f * w, bottom);
            p.lineTo(x + w, mid);
            break;
        case 2: // Saw
            p.startNewSubPath(x, bottom);
            p.lineTo(x + w, top);
            p.lineTo(x + w, bottom);
            break;
        case 3: // Ramp
            p.startNewSubPath(x, bottom);
            p.lineTo(x, top);
            p.lineTo(x + w, bottom);
            break;
        case 4: // Square
            p.startNewSubPath(x, mid);
            p.lineTo(x, top);
            p.lineTo(x + 0.5f * w, top);
            p.lineTo(x + 0.5f * w, bottom);
            p.lineTo(x + w, bottom);
            p.lineTo(x + w, mid);
            break;
        case 5: // S&H
        {
            const float step = w / kSteps;
            p.startNewSubPath(x, mid - kHoldLevels[0] * half);
            p.lineTo(x + step, mid - kHoldLevels[0] * half);
            // Each pass draws a vertical at the step's left edge to the new level, then holds it.
            // In a box 100 wide, k = 1 goes down at x = 20 and runs level to x = 40.
            for (int k = 1; k < kSteps; ++k)
            {
                const float y = mid - kHoldLevels[k] * half;
                p.lineTo(x + (float) k * step, y);
                p.lineTo(x + (float) (k + 1) * step, y);
            }
            break;
        }
        default: // Random
            p.startNewSubPath(x, mid - kRandomLevels[0] * half);
            for (int k = 1; k <= kSteps; ++k)
                p.lineTo(x + w * (float) k / kSteps, mid - kRandomLevels[k] * half);
            break;
    }
    return p;
}

WickLfoWaveKey::WickLfoWaveKey(WickLook& l) : juce::Button("WAVE"), look(l)
{
    WickLook::setPill(*this, WickLook::Pill::Light);
    setTooltip("The LFO's shape: click to choose");
    onClick = [this] { openList(); };
}

WickLfoWaveKey::~WickLfoWaveKey() = default;

// The value is not clamped: one outside the table draws as Random and ticks nothing in the menu.
void WickLfoWaveKey::setWave(int newWave)
{
    if (newWave == wave)
        return;
    wave = newWave;
    repaint();
}

// The arrow gets its width first and the icon what remains after a gap. For 80 x 28, d = 62 and e
// = 7, so the icon is 62 - 7 - 4 = 51 wide and 14 high, and the arrow runs from 64 to 71. At a
// width of 20, the arrow shrinks to 2 and the icon to 0; the clamps keep sizes from going
// negative.
WickLfoWaveKey::Geometry WickLfoWaveKey::geometry(int w, int h)
{
    const int a = std::max(h - kIconMargin, 0);
    const int d = std::max(w - kArrowMargin, 0);
    const int e = std::min(d, kMaxArrowWidth);
    const int iconWidth = (d - e) - std::min(d - e, kArrowGap);
    Geometry g;
    g.icon = {kIconLeft, kIconTop, (float) iconWidth, (float) a};
    g.arrowWidth = (float) e;
    g.arrowX = (float) (d + (int) kIconLeft - e);
    g.arrowCentreY = (float) a / 2.0f + kIconTop;
    return g;
}

void WickLfoWaveKey::paintButton(juce::Graphics& g, bool over, bool down)
{
    look.drawButtonBackground(g, *this, juce::Colours::transparentBlack, over, down);

    const auto colour = isEnabled() ? look::deckText : look::deckText.withMultipliedAlpha(kDisabledAlpha);
    g.setColour(colour);
    const auto box = geometry(getWidth(), getHeight());
    g.strokePath(lfoui::wavePath(wave, box.icon), strokeType());

    const float x0 = box.arrowX, e = box.arrowWidth, cy = box.arrowCentreY;
    juce::Path arrow;
    arrow.addTriangle(x0, cy - 2.0f, x0 + e, cy - 2.0f, x0 + e / 2.0f, cy + 2.5f);
    g.fillPath(arrow);
}

juce::PopupMenu WickLfoWaveKey::makeList() const
{
    // The accents mixed half-way, lightened towards white with the alpha kept.
    const auto mixed = look.mix(0.5f);
    // A channel of 100 lies 155 from white; 0.588 of that is about 91, so it becomes 163 after the
    // cast drops the fraction.
    auto lighten = [](juce::uint8 c) { return (juce::uint8)(255.0f - (255.0f - (float) c) * kMenuLighten); };
    const auto stroke =
        juce::Colour(lighten(mixed.getRed()), lighten(mixed.getGreen()), lighten(mixed.getBlue()), mixed.getAlpha());

    juce::PopupMenu menu;
    for (int w = 0; w < (int) kLfoWaveNames.size(); ++w)
    {
        auto icon = std::make_unique<juce::DrawablePath>();
        icon->setPath(lfoui::wavePath(w, {0.0f, 0.0f, kMenuIconWidth, kMenuIconHeight}));
        icon->setFill(juce::FillType());
        icon->setStrokeFill(stroke);
        icon->setStrokeType(strokeType());

        juce::PopupMenu::Item item(kLfoWaveNames[(size_t) w]);
        // Ids start at 1 because a dismissed menu reports 0; chosen() subtracts the 1 again.
        item.itemID = w + 1;
        item.isEnabled = true;
        item.isTicked = w == wave;
        item.image = std::move(icon);
        menu.addItem(std::move(item));
    }
    return menu;
}

void WickLfoWaveKey::openList()
{
    // The menu outlives this call, and the key may be deleted while it is open. The callback
    // therefore holds a SafePointer, which turns null then, and not a bare this.
    juce::Component::SafePointer<WickLfoWaveKey> self(this);
    makeList().showMenuAsync(juce::PopupMenu::Options().withTargetComponent(this).withMinimumWidth(kMenuMinWidth),
                             [self](int result) { chosen(self, result); });
}

void WickLfoWaveKey::chosen(juce::Component::SafePointer<WickLfoWaveKey> key, int result)
{
    // The null test must come first, since the last condition reads a member of the key. A result
    // of 3 passes on wave 2, Saw.
    if (key != nullptr && result >= 1 && key->onChoose)
        key->onChoose(result - 1);
}
} // namespace sw
