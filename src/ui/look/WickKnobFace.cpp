// The drawing of the knob's face (rotary or horizontal bar) and of its route badge.

#include "ui/look/PaintSupport.h"
#include "ui/look/Palette.h"
#include "ui/look/PictureBlit.h"
#include "ui/look/WickKnob.h"

#include <algorithm>
#include <cmath>

namespace sw
{
namespace
{
    using look::alphaTimes;
    using look::atAlpha;

    // The span is twice the start, so the ring ends at -kRingStart and proportion 0.5 falls on
    // angle 0, twelve o'clock. The bipolar origin and the background track both rely on this.
    constexpr float kRingStart = -2.3561945f; // -135 degrees, clockwise from twelve o'clock
    constexpr float kRingSpan = 4.712389f;    // 270 degrees

    struct PlaceColours
    {
        juce::Colour bodyTop, bodyBottom;
        float shadowAlpha;
    };

    // Only Deck gets the light body with the weak shadow; Glass, Strip and values past them share
    // the dark colours.
    PlaceColours placeColours(WickKnob::Place place)
    {
        if (place == WickKnob::Place::Deck)
            return {juce::Colour(0xfffafafcu), juce::Colour(0xffbcbcc6u), 0.18f};
        return {juce::Colour(0xff5a5468u), juce::Colour(0xff1c1924u), 0.35f};
    }

    // Angles run clockwise from twelve o'clock, as in addCentredArc, and y grows downwards: angle
    // 0 gives (cx, cy - radius). Dots placed here therefore land on the arcs that strokeArc draws.
    juce::Point<float> onCircle(float cx, float cy, float radius, float angle)
    {
        return {cx + radius * std::sin(angle), cy - radius * std::cos(angle)};
    }

    // The rounded ends reach half the stroke width past both angles, so even a very short arc
    // shows as a dot.
    void strokeArc(juce::Graphics& g, float cx, float cy, float radius, float from, float to, float width)
    {
        juce::Path arc;
        arc.addCentredArc(cx, cy, radius, radius, 0.0f, from, to, true);
        g.strokePath(arc, juce::PathStrokeType(width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    juce::Rectangle<float> circleAt(juce::Point<float> centre, float diameter)
    {
        return {centre.x - diameter * 0.5f, centre.y - diameter * 0.5f, diameter, diameter};
    }

    // The rotary face's measures, built from its size and shared by the cached body and the ring: the
    // square d that fits 2 points inside the face, its radius r and centre, the cap's radius R, the value
    // ring's radius Ra and its stroke width t.
    struct RotaryGeometry
    {
        // The initialiser in of() and the structured bindings in the paint methods go by position,
        // so reordering these fields would silently swap measures.
        float d, r, cx, cy, R, Ra, t;

        // A small knob on a 64 x 80 face gives d = 60, r = 30, centre (32, 40), R = 27, Ra = 22.68
        // and t = 2.4. The stroke width has a floor, so it stays positive even when d is 0.
        static RotaryGeometry of(float w, float h, bool large)
        {
            const float wc = std::max(w - 4.0f, 0.0f), hc = std::max(h - 4.0f, 0.0f);
            const float d = std::min(wc, hc), r = d / 2.0f, R = r * (large ? 0.93f : 0.9f);
            return {d,
                    r,
                    wc / 2.0f + 2.0f,
                    hc / 2.0f + 2.0f,
                    R,
                    0.84f * R,
                    std::max(d * (large ? 0.026f : 0.04f), large ? 3.0f : 2.2f)};
        }
    };

    float enablement(const juce::Component& face)
    {
        return face.isEnabled() ? 1.0f : 0.38f;
    }

    bool showsModulation(const WickKnob& knob)
    {
        return knob.modCount >= 1 && !knob.modMuted && std::abs(knob.modOffset) > 0.0005f;
    }
} // namespace

void WickKnob::Face::paint(juce::Graphics& g)
{
    if (owner->horizontal)
        paintHorizontal(g);
    else
        paintRotary(g);
}

// Draws in points; the caller sets the pixel scale. Whatever is read here that can change must
// also be in BodyKey, or the cached image goes stale. The knob's place and large are const and
// need no entry.
void WickKnob::Face::paintRotaryBody(juce::Graphics& g)
{
    const auto& knob = *owner;
    const auto& look = knob.look;
    const auto [d, r, cx, cy, R, Ra, t] = RotaryGeometry::of(float(getWidth()), float(getHeight()), knob.large);
    juce::ignoreUnused(d, Ra, t);
    const float u = enablement(*this);
    const auto place = placeColours(knob.place);
    const auto white = juce::Colours::white;
    const auto black = juce::Colours::black;

    // Shadow and body.
    g.setColour(atAlpha(black, u * place.shadowAlpha));
    // The same circle 1.5 points lower; the 2-point margin in RotaryGeometry leaves room for the
    // drop.
    g.fillEllipse(cx - r, cy - r + 1.5f, 2.0f * r, 2.0f * r);
    g.setGradientFill(alphaTimes(look::gradient(place.bodyTop, {cx, cy - r}, place.bodyBottom, {cx, cy + r}), u));
    g.fillEllipse(cx - r, cy - r, 2.0f * r, 2.0f * r);

    // Cap with its rim.
    const juce::Rectangle<float> cap{cx - R, cy - R, 2.0f * R, 2.0f * R};
    {
        // The cap keeps only a tint of the accent: 28% at the bright spot up and to the left, 14%
        // at the middle stop, none at the end.
        auto fill = look::gradient(look.accent1.interpolatedWith(juce::Colour(0xff1a1030u), 0.72f),
                                   {cx - 0.35f * R, cy - 0.45f * R}, juce::Colour(0xff07040eu),
                                   {cx + 0.6f * R, cy + 0.8f * R}, true);
        fill.addColour(0.55, look.accent1.interpolatedWith(juce::Colour(0xff0c0718u), 0.86f));
        g.setGradientFill(alphaTimes(fill, u));
        g.fillEllipse(cap);
    }
    g.setColour(atAlpha(white, 0.1f * u));
    // The half-point inset puts the outer edge of the 1-point stroke exactly on radius R.
    g.drawEllipse(cx - R + 0.5f, cy - R + 0.5f, 2.0f * R - 1.0f, 2.0f * R - 1.0f, 1.0f);

    {
        juce::Graphics::ScopedSaveState saved(g);
        juce::Path capPath;
        capPath.addEllipse(cap);
        // The glow's centre lies about 0.56R from the cap's and its radius is 0.62R, so it would
        // spill past the cap without this clip. The clip ends with the block; the highlights and
        // gloss below are drawn without it.
        g.reduceClipRegion(capPath);

        // Both gradients are fully transparent past a radius: only the area inside it is filled (the same
        // pixels at a fraction of the cost).
        const float glowRadius = 0.62f * R;
        // The gradient ends 0.62R to the right of its centre (0.94 - 0.32), which is glowRadius;
        // change both together or the glow gets a hard edge.
        g.setGradientFill(look::gradient(atAlpha(look.accent2, 0.3f * u), {cx + 0.32f * R, cy + 0.46f * R},
                                         atAlpha(look.accent2, 0.0f), {cx + 0.94f * R, cy + 0.46f * R}, true));
        g.fillEllipse(cx + 0.32f * R - glowRadius, cy + 0.46f * R - glowRadius, 2.0f * glowRadius, 2.0f * glowRadius);

        auto vignette =
            look::gradient(juce::Colour(0x00000000u), {cx, cy}, atAlpha(black, 0.5f * u), {cx + R, cy}, true);
        // Clear up to 0.76R, then darkening to half black at R. The hole cut below has radius
        // 0.76R - 1, one point inside the clear zone, so its edge can't show.
        vignette.addColour(0.76, juce::Colour(0x00000000u));
        g.setGradientFill(vignette);
        juce::Path rim;
        rim.addEllipse(cap);
        rim.addEllipse(cap.reduced(0.24f * R + 1.0f));
        // Even-odd filling makes the inner ellipse a hole; with non-zero winding the two would
        // fill the whole cap.
        rim.setUsingNonZeroWinding(false);
        g.fillPath(rim);
    }

    // Rim highlights, all centred on -0.975.
    {
        const float radius = R - std::max(0.035f * R, 1.0f);
        const float width = std::max(0.03f * R, 1.0f);
        const struct
        {
            float from, to, alpha;
        } highlights[] = {{-1.75f, -0.2f, 0.1f}, {-1.44f, -0.51f, 0.16f}, {-1.2075f, -0.7425f, 0.24f}};
        // The arcs are nested, so their alphas add up towards the middle: 1 - 0.9 * 0.84 * 0.76 is
        // about 0.43 there when enabled, against 0.1 at the ends.
        for (const auto& arc : highlights)
        {
            g.setColour(atAlpha(white, arc.alpha * u));
            strokeArc(g, cx, cy, radius, arc.from, arc.to, width);
        }
    }

    // Gloss: two ellipses 0.6R from the centre at -0.82, turned by the same angle.
    {
        // The two long factors are sin 0.82 and cos 0.82, so a new angle means changing them along
        // with the rotation. Turning about (hx, hy) tilts the ellipses without moving their
        // centre.
        const float hx = cx - 0.6f * R * 0.7311458f, hy = cy - 0.6f * R * 0.6822212f;
        const auto turn = juce::AffineTransform::rotation(-0.82f, hx, hy);
        const struct
        {
            float w, h, alpha;
        } glosses[] = {{0.48f * R, 0.18f * R, 0.1f}, {0.3f * R, 0.09f * R, 0.55f}};
        for (const auto& gloss : glosses)
        {
            juce::Path ellipse;
            ellipse.addEllipse(hx - gloss.w * 0.5f, hy - gloss.h * 0.5f, gloss.w, gloss.h);
            g.setColour(atAlpha(white, gloss.alpha * u));
            g.fillPath(ellipse, turn);
        }
    }
}

// A snapshot taken on every rotary paint, even when the cached picture is then reused, so the
// readout callbacks run each time. Anything changeable that paintRotaryValue draws must be held
// here or in BodyKey.
WickKnob::Face::Shown WickKnob::Face::shownNow()
{
    const auto& knob = *owner;
    Shown shown;
    shown.proportion = float(shownProportion());
    shown.modulated = showsModulation(knob);
    // Clamped to the ring's ends: 0.9 with an offset of 0.3 gives 1. It stays 0 while no
    // modulation shows, so a muted or tiny offset that moves does not force a redraw.
    shown.modulatedTo = shown.modulated ? std::clamp(shown.proportion + knob.modOffset, 0.0f, 1.0f) : 0.0f;
    // The readout is hidden while a value is being typed.
    shown.typing = knob.typedEntry.isVisible();
    if (!shown.typing)
    {
        shown.text = knob.currentText();
        // The callback is optional, and calling an empty std::function throws, hence the test
        // first. A disabled knob has no second line.
        shown.sub = knob.subReadoutText && knob.isEnabled() ? knob.subReadoutText() : juce::String();
    }
    return shown;
}

void WickKnob::Face::paintRotary(juce::Graphics& g)
{
    const auto& knob = *owner;
    const auto& look = knob.look;
    const float w = float(getWidth()), h = float(getHeight());
    // A face no more than 4 points wide or high gives d = 0 and draws nothing.
    if (RotaryGeometry::of(w, h, knob.large).d <= 0.0f)
        return;

    // Body, cap and gloss do not change with the value: drawn once into an image at the display's pixel
    // scale, redrawn only when the size, the scale, the accent pair or the enablement changes.
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const BodyKey key{getWidth(), getHeight(), scale, look.accent1.getARGB(), look.accent2.getARGB(), isEnabled()};
    // Rounded up so that a fractional size keeps its last pixels: 45 points at scale 1.5 need 68,
    // not 67. The image starts out transparent, which the corners around the disc rely on.
    const auto imageOfFace = [&]
    {
        return juce::Image(juce::Image::ARGB, std::max(1, int(std::ceil(w * scale))),
                           std::max(1, int(std::ceil(h * scale))), true);
    };
    if (!body.isValid() || !(key == bodyKey))
    {
        body = imageOfFace();
        juce::Graphics bodyGraphics(body);
        bodyGraphics.addTransform(juce::AffineTransform::scale(scale));
        paintRotaryBody(bodyGraphics);
        bodyKey = key;
        // The picture contains a copy of the old body, and Shown records neither size, accents nor
        // enablement, so comparing Shown alone would keep a stale picture.
        picture = {};
    }

    // Nearest pixels: at a fractional pixel offset (odd positions at scale 1.5) a filtered blit would
    // blur the body and cost a quarter of a full repaint; the body moves by at most half a pixel instead.
    const auto blit = [&](const juce::Image& image)
    {
        // The inverse scale cancels the display's, so one image pixel covers one display pixel.
        // The saved state restores the caller's resampling quality.
        juce::Graphics::ScopedSaveState saved(g);
        g.setImageResamplingQuality(juce::Graphics::lowResamplingQuality);
        look::drawPicture(g, image, juce::AffineTransform::scale(1.0f / scale));
    };

    const auto shown = shownNow();
    // Without picture caching the body still comes from its image, but ring and readout are drawn
    // afresh on every paint.
    if (!look::pictureCaches())
    {
        blit(body);
        paintRotaryValue(g, shown);
        return;
    }
    // The whole face with its ring, marks and readout, kept while nothing it shows changes: the ring's
    // gradient strokes cost far more than copying the picture.
    if (!picture.isValid() || !(shown == pictureShows))
    {
        picture = imageOfFace();
        juce::Graphics pictureGraphics(picture);
        // Copied pixel for pixel before the scale is added; the other way round the body would be
        // scaled twice.
        pictureGraphics.drawImageAt(body, 0, 0);
        pictureGraphics.addTransform(juce::AffineTransform::scale(scale));
        paintRotaryValue(pictureGraphics, shown);
        pictureShows = shown;
    }
    blit(picture);
}

// Paints onto the screen or into the cached picture alike. Take changing values from `shown`, not
// from the knob, so that the picture matches what pictureShows records.
void WickKnob::Face::paintRotaryValue(juce::Graphics& g, const Shown& shown)
{
    const auto& knob = *owner;
    const auto& look = knob.look;
    const auto [d, r, cx, cy, R, Ra, t] = RotaryGeometry::of(float(getWidth()), float(getHeight()), knob.large);
    juce::ignoreUnused(r);
    const float u = enablement(*this);
    const auto white = juce::Colours::white;

    // Value ring.
    const float p = shown.proportion;
    // For example, p = 0.25 gives -1.178 radians, or -67.5 degrees. The coloured arc runs from z
    // to a, and for a bipolar knob below its middle a is the smaller angle, hence the min and max
    // below.
    const float a = kRingStart + kRingSpan * p;
    const float z = knob.bipolar ? 0.0f : kRingStart;

    g.setColour(atAlpha(white, 0.1f * u));
    strokeArc(g, cx, cy, Ra, kRingStart, -kRingStart, 0.7f * t);

    // Below 0.01 radians, about 0.2% of the range, the rounded ends would leave a blob of ring and
    // glow at the origin.
    if (std::abs(a - z) > 0.01f)
    {
        const auto ring =
            alphaTimes(look::gradient(look.accent1, {cx - Ra, cy + Ra}, look.accent2, {cx + Ra, cy - Ra}), u);
        const auto glow = alphaTimes(ring, 0.12f);
        // Three strokes at 12% overlap into a soft falloff: about 32% under the ring where all
        // three lie, 12% at the outer edge.
        for (const float width : {3.7f * t, 2.8f * t, 1.9f * t})
        {
            g.setGradientFill(glow);
            strokeArc(g, cx, cy, Ra, std::min(a, z), std::max(a, z), width);
        }
        g.setGradientFill(ring);
        strokeArc(g, cx, cy, Ra, std::min(a, z), std::max(a, z), t);
    }

    if (shown.modulated)
    {
        // The white arc joins the value to its modulated position, in either direction, and the
        // marker sits at the modulated end.
        const float am = kRingStart + kRingSpan * shown.modulatedTo;
        g.setColour(atAlpha(white, 0.55f * u));
        strokeArc(g, cx, cy, Ra, std::min(a, am), std::max(a, am), 0.55f * t);
        const auto at = onCircle(cx, cy, Ra, am);
        g.setColour(atAlpha(look::lifted(look.accent2), 0.45f * u));
        g.fillEllipse(circleAt(at, 3.0f * t));
        g.setColour(atAlpha(white, u));
        g.drawEllipse(circleAt(at, 1.8f * t), std::max(0.35f * t, 1.0f));
    }

    // Drawn after the arcs and the modulation marker so that the value's dot stays on top, and
    // outside the test above so that it shows even when the arc is skipped.
    g.setColour(atAlpha(white, u));
    g.fillEllipse(circleAt(onCircle(cx, cy, Ra, a), 1.5f * t));

    if (shown.typing)
        return;
    const auto& text = shown.text;
    const auto& sub = shown.sub;
    // With d = 60, a small knob's text is 12 high for up to five characters and 10.2 for longer
    // ones, kept within 9.5 to 15. A large knob's text grows with d without limit.
    const float f = knob.large ? 0.17f * d : std::clamp(d * (text.length() > 5 ? 0.17f : 0.2f), 9.5f, 15.0f);
    const float s = 0.42f * f;
    // The main text moves up to make room for the second line: with f = 12, s is 5.04 and the
    // shift is 3.78.
    const float y0 = sub.isNotEmpty() ? cy - 0.75f * s : cy;
    const auto ink = juce::Colour(0xfff4ecffu);
    const auto rounded = [](float x, float y, float rw, float rh) {
        return juce::Rectangle<int>(juce::roundToInt(x), juce::roundToInt(y), juce::roundToInt(rw),
                                    juce::roundToInt(rh));
    };

    g.setColour(atAlpha(ink, u));
    g.setFont(look.capsTitleFont().withHeight(f));
    g.drawFittedText(text, rounded(cx - 0.8f * R, y0 - 0.75f * f, 1.6f * R, 1.5f * f), juce::Justification::centred, 1,
                     0.7f);
    if (sub.isNotEmpty())
    {
        g.setColour(atAlpha(ink, 0.55f * u));
        g.setFont(look.capsTitleFont().withHeight(s).withExtraKerningFactor(0.06f));
        g.drawFittedText(sub, rounded(cx - 0.7f * R, y0 + 0.55f * f, 1.4f * R, 1.5f * s), juce::Justification::centred,
                         1, 0.8f);
    }
}

// Nothing is cached here: the bar is drawn in full on each paint. Its heights are fixed, a
// 12-point track and a 22-point handle centred on yc; only the width follows the component.
void WickKnob::Face::paintHorizontal(juce::Graphics& g)
{
    const auto& knob = *owner;
    const auto& look = knob.look;
    const float u = isEnabled() ? 1.0f : 0.38f;
    const float W = float(getWidth());
    const float y = float(getHeight()) / 2.0f - 6.0f, yc = y + 6.0f;
    const float p = float(shownProportion());
    const auto white = juce::Colours::white;

    g.setColour(atAlpha(juce::Colours::black, 0.35f * u));
    g.fillRoundedRectangle(0.0f, y + 1.5f, W, 12.0f, 6.0f);
    g.setGradientFill(alphaTimes(
        look::gradient(juce::Colour(0xff1a1622u), {0.0f, y}, juce::Colour(0xff2c2735u), {0.0f, y + 12.0f}), u));
    g.fillRoundedRectangle(0.0f, y, W, 12.0f, 6.0f);
    g.setColour(alphaTimes(juce::Colour(0xff57506au), u));
    g.drawRoundedRectangle(0.5f, y + 0.5f, std::max(W - 1.0f, 0.0f), 11.0f, 6.0f, 1.0f);

    // The 7-point inset keeps the 13-point handle inside: at W = 100 its centre runs from 7 to 93,
    // so its edges stay between 0.5 and 99.5.
    const float J = 7.0f + (W - 14.0f) * p;

    // Uses the same mapping as J, so both positions share one scale. It is painted before the
    // handle, which covers the marker while the two centres are within 2 points.
    if (showsModulation(knob))
    {
        const float I = 7.0f + (W - 14.0f) * std::clamp(p + knob.modOffset, 0.0f, 1.0f);
        g.setColour(atAlpha(white, 0.55f * u));
        g.fillRect(juce::Rectangle<float>(std::min(I, J), yc - 1.0f, std::abs(I - J), 2.0f));
        g.setColour(atAlpha(look::lifted(look.accent2), 0.45f * u));
        g.fillEllipse(I - 4.5f, yc - 4.5f, 9.0f, 9.0f);
        g.setColour(atAlpha(white, u));
        g.drawEllipse(I - 2.7f, yc - 2.7f, 5.4f, 5.4f, 1.0f);
    }

    g.setColour(atAlpha(juce::Colours::black, 0.45f * u));
    g.fillRoundedRectangle(J - 6.5f, yc - 9.5f, 13.0f, 22.0f, 5.0f);
    g.setGradientFill(
        alphaTimes(look::gradient(look.accent1, {J - 6.5f, yc + 11.0f}, look.accent2, {J + 6.5f, yc - 11.0f}), u));
    g.fillRoundedRectangle(J - 6.5f, yc - 11.0f, 13.0f, 22.0f, 5.0f);
    // The sheen fades to nothing at yc, so the lower half of its rectangle adds no light.
    g.setGradientFill(look::gradient(atAlpha(white, 0.45f * u), {0.0f, yc - 11.0f}, atAlpha(white, 0.0f), {0.0f, yc}));
    g.fillRoundedRectangle(J - 5.5f, yc - 10.0f, 11.0f, 20.0f, 4.0f);
}

void WickKnob::Badge::paint(juce::Graphics& g)
{
    // The owner is assigned from outside after construction, and the accents, count and muted flag
    // all come from it.
    if (owner == nullptr)
        return;
    const auto& look = owner->look;
    const float w = float(getWidth()), h = float(getHeight());
    // The 1-point margin leaves room for the shadow, which is the same disc moved down by 1.
    const juce::Rectangle<float> area{1.0f, 1.0f, std::max(w - 2.0f, 0.0f), std::max(h - 2.0f, 0.0f)};

    g.setColour(juce::Colour(0x59000000u));
    g.fillEllipse(area.translated(0.0f, 1.0f));
    g.setGradientFill(look::gradient(look::glassTop, {0.0f, 1.0f}, look::glassBottom, {0.0f, h - 1.0f}));
    g.fillEllipse(area);

    if (owner->modMuted)
        g.setColour(look::deckDim);
    else
        g.setGradientFill(look::gradient(look.accent1, {1.0f, h - 1.0f}, look.accent2, {w - 1.0f, 1.0f}));
    // The inset is the 1-point margin plus half the 1.5-point stroke, so the outline's outer edge
    // meets the disc's edge.
    g.drawEllipse(1.75f, 1.75f, std::max(w - 3.5f, 0.0f), std::max(h - 3.5f, 0.0f), 1.5f);

    g.setColour(owner->modMuted ? look::stageDim : juce::Colours::white);
    // A badge 18 high gives text 9.92 high; the floor keeps the height positive when the badge is
    // 2 points high or less.
    g.setFont(look.capsTitleFont().withHeight(std::max((h - 2.0f) * 0.62f, 0.1f)));
    g.drawText(juce::String(owner->modCount), area.toNearestInt(), juce::Justification::centred, true);
}
} // namespace sw
