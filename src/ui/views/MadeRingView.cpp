/*
 * Turns a sound's band levels, envelope and sounding keys into rings, comets, ripples and markers
 * on a tilted ellipse. A paint first lets the base class render the still picture when it is out
 * of date, and that render is also where geometry() sets the centre and radii that all drawing
 * reads. Zoom and tilt changes therefore only store a value, mark the background dirty and ask for
 * a repaint. The still rings have an image of their own, because a key in its loop replaces them
 * with live ones. Press times arrive through notePressed() and leave in drawRipples().
 */
#include "ui/views/MadeRingView.h"

#include "ui/look/Palette.h"
#include "ui/look/WickLook.h"
#include "ui/views/LineBlending.h"

#include <algorithm>
#include <cmath>

namespace sw
{
namespace
{
    constexpr float kTwoPiF = 6.2831853f;

    // The floor of 1.0e-4 puts silence at -80 dB, so a gain of 0 never reaches the logarithm.
    inline float ringDbOf(float gain) noexcept
    {
        return 20.0f * std::log10(std::max(gain, 1.0e-4f));
    }

    inline float ringUnit(float v) noexcept
    {
        return std::isfinite(v) ? juce::jlimit(0.0f, 1.0f, v) : 0.0f;
    }

    // The cast turns a negative band into a huge index, so one size test covers both ends. A
    // missing or non-finite level counts as 0 dB.
    inline float levelDbAt(const MethodLoops& m, int band) noexcept
    {
        const float v = size_t(band) < m.bandLevelDb.size() ? m.bandLevelDb[(size_t) band] : 0.0f;
        return std::isfinite(v) ? v : 0.0f;
    }

    // Spreads the rings evenly up to the full radius: five bands give 0.42, 0.565, 0.71, 0.855 and
    // 1.0. A single band has no spread to divide by and takes the middle, 0.71.
    inline float ringFactor(int i, int n) noexcept
    {
        const float t = n > 1 ? float(i) / float(n - 1) : 0.5f;
        return 0.42f + 0.58f * t;
    }
} // namespace

MadeRingView::MadeRingView(WickLook& look) : MadeViewBase(look)
{
    // notePressed() stops at this size, so the list never has to grow its storage later.
    pressTimes.reserve(kMaxRipples);
}

MadeRingView::~MadeRingView() = default;

double MadeRingView::now() const
{
    return clock ? clock() : juce::Time::getMillisecondCounterHiRes() / 1000.0;
}

void MadeRingView::notePressed(const Key&)
{
    // Entries leave only in drawRipples(), so presses past the limit are dropped, not queued,
    // until a paint has removed expired ones.
    if (pressTimes.size() < size_t(kMaxRipples))
        pressTimes.push_back(now());
}

// ---- mouse ---------------------------------------------------------------------------------------------

void MadeRingView::mouseDown(const juce::MouseEvent&)
{
    tiltAtDrag = tilt;
}

void MadeRingView::mouseDrag(const juce::MouseEvent& e)
{
    // Measured from the tilt at mouse down, not from the last event, so coming back to the start
    // point restores it. From 0.4, dragging up 100 pixels gives 0.7; dragging down 100 gives 0.1,
    // which is held at 0.12.
    const float t = juce::jlimit(kTiltMin, kTiltMax, tiltAtDrag - 0.003f * float(e.getDistanceFromDragStartY()));
    if (std::abs(t - tilt) > 1.0e-4f)
    {
        tilt = t;
        backgroundDirty = true;
        repaint();
    }
}

void MadeRingView::zoomTo(float z)
{
    // A NaN stored here would stick, because each wheel or pinch step multiplies the current zoom.
    if (!std::isfinite(z))
        return;
    z = juce::jlimit(kZoomMin, kZoomMax, z);
    // At either limit further scrolling clamps to the same value, and this test keeps it from
    // rendering the background again.
    if (std::abs(z - zoom) >= 1.0e-4f)
    {
        zoom = z;
        backgroundDirty = true;
        repaint();
    }
}

void MadeRingView::mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // The stronger axis wins, so sideways scrolling zooms too. The exponential makes equal steps
    // in and out cancel, as long as no limit was hit between them.
    const float d = std::abs(wheel.deltaX) > std::abs(wheel.deltaY) ? -wheel.deltaX : wheel.deltaY;
    zoomTo(zoom * std::exp(0.9f * d));
}

void MadeRingView::mouseMagnify(const juce::MouseEvent&, float scale)
{
    if (scale > 0.0f)
        zoomTo(zoom * scale);
}

void MadeRingView::mouseDoubleClick(const juce::MouseEvent&)
{
    zoom = 1.0f;
    tilt = kTiltReset;
    backgroundDirty = true;
    repaint();
}

// ---- geometry ------------------------------------------------------------------------------------------

void MadeRingView::geometry()
{
    const float W = float(getWidth()), H = float(getHeight());
    // The radius factor that must fit in the view. The spiral starts at 1.75 in spiralPoint();
    // without it the outer ring reaches 1.05 at most when a loud key swells it, which 1.08 covers.
    const float k = usableOnset() ? 1.75f : 1.08f;
    // Margins are 20 pixels at each side, 30 above and 22 below, where the caption row starts. The
    // clamps keep a tiny view at radius 0 instead of a negative one.
    const float a = std::max(W - 40.0f, 0.0f) / 2.0f, b = std::max(H - 52.0f, 0.0f) / 2.0f;
    centreX = a + 20.0f;
    centreY = b + 30.0f;
    // Fits the picture at the reset tilt of 0.4, not the current one, so tilting changes the
    // height but never the width. A 1000 x 400 view without an onset has a = 480 and b = 174; the
    // height decides, and R is about 403.
    const float R = std::min(a / k, b / k / 0.4f);
    radiusX = zoom * R;
    radiusY = tilt * radiusX;
}

juce::Point<float> MadeRingView::pointAt(float d, float theta) const noexcept
{
    return {centreX + d * radiusX * std::cos(theta), centreY + d * radiusY * std::sin(theta)};
}

// Progress 0 lies at factor 1.75, 1.2 turns before the end. Progress 1 lands on factor 1 at angle
// 0, the point of the outer ring where a loop cycle begins, so a marker passes from the spiral to
// the loop at the same angle.
juce::Point<float> MadeRingView::spiralPoint(float progress) const noexcept
{
    const float s = 1.0f - juce::jlimit(0.0f, 1.0f, progress);
    return pointAt(1.0f + 0.75f * s, -2.4f * juce::MathConstants<float>::pi * s);
}

// With a null key this draws the still rings at their plain radii; with a key, its live gain also
// moves each ring's radius and brightness. The radii must already be set by geometry(), and the
// pixel access ends on return, before the caller draws the image.
void MadeRingView::drawRings(juce::Image& target, const MethodLoops& m, const Key* key, int S)
{
    juce::Image::BitmapData out(target, juce::Image::BitmapData::readWrite);
    const int n = (int) m.layers.size();
    const int F = m.numFrames;
    const float steadyDb = ringDbOf(steadyLevel);
    S = std::max(S, 1);
    for (int i = 0; i < n; ++i)
    {
        float D = ringFactor(i, n), d = 0.0f;
        if (key != nullptr)
        {
            const float gain = liveGain(*key, m, i);
            d = ringDbOf(gain);
            // A gain of 1 leaves the radius alone; the swing is at most 5 percent either way.
            // drawComets() repeats this formula so that comets keep to the radius of their key's
            // rings.
            D *= 1.0f + 0.05f * juce::jlimit(-1.0f, 1.0f, gain - 1.0f);
        }
        const auto colour = bandColour(i, n);
        const float lift = (1.0f - 0.3f * D) * 10.0f;
        const float bandDb = levelDbAt(m, i);
        // Envelope height in dB at a position 0..1 of the cycle, interpolated between frames and
        // wrapping at the end. With 4 frames, position 0.9 gives p = 3.6, which mixes 40 percent
        // of frame 3 with 60 percent of frame 0. Fewer than 2 frames means no movement, so the
        // ring stays flat.
        const auto heightAt = [&](double position)
        {
            if (F < 2)
                return 0.0f;
            const double p = position * F;
            const int f0 = juce::jlimit(0, F - 1, (int) p);
            const float e0 = envelopeAt(m, f0, i, 1.0f), e1 = envelopeAt(m, (f0 + 1) % F, i, 1.0f);
            return ringDbOf(e0 + (e1 - e0) * float(p - f0));
        };
        const auto pointFor = [&](int j, float h)
        {
            const float theta = float(j) * kTwoPiF / float(S);
            // Screen y grows downwards, so a louder point needs a negative offset. The full lift
            // is reached at 12 dB either way and shrinks from about 8.7 pixels on the inner ring
            // to 7 on the outer.
            return pointAt(D, theta).translated(0.0f, -lift * juce::jlimit(-1.0f, 1.0f, h / 12.0f));
        };
        auto previous = pointFor(0, heightAt(0.0));
        for (int j = 1; j <= S; ++j)
        {
            // The last segment reads position 0 again, so the ring closes at the height it started
            // from.
            const float h = heightAt(j == S ? 0.0 : double(j) / S);
            const auto point = pointFor(j, h);
            // Maps -50..0 dB to 0..1: a sum of -25 dB gives 0.5 and an alpha of 0.59. Even at 0
            // the ring keeps an alpha of 0.18, so quiet bands stay visible.
            const float Y = ringUnit((0.35f * d + bandDb + h + steadyDb + 50.0f) / 50.0f);
            linedraw::blendLine(
                out, previous, point,
                linedraw::Pen{colour.brighter(0.4f * Y).withAlpha(0.18f + 0.82f * Y).getPixelARGB(), 1.3f});
            previous = point;
        }
    }
}

// ---- background ----------------------------------------------------------------------------------------

void MadeRingView::drawSpiral(juce::Graphics& g, const MethodLoops& m)
{
    const auto& onset = sound->onset;
    const int frames = onset.numFrames;
    const int B = std::min((int) onset.layers.size(), (int) m.layers.size());
    std::vector<float> share((size_t) frames, 0.5f);
    std::vector<float> level((size_t) frames, 0.0f);
    for (int f = 0; f < frames && B > 0; ++f)
    {
        double sum = 0.0;
        for (int b = 0; b < B; ++b)
            sum += ringDbOf(onsetGain(m, b, f));
        level[(size_t) f] = float(sum / B);
    }
    const auto [lo, hi] = std::minmax_element(level.begin(), level.end());
    const float low = *lo, high = *hi;
    // Loudness is relative to this onset's own quietest and loudest frame, so even a small change
    // shows. A flat onset has no range to divide by and takes the middle value.
    for (int f = 0; f < frames; ++f)
        share[(size_t) f] = high > low ? (level[(size_t) f] - low) / (high - low) : 0.5f;

    constexpr int kSegments = 200;
    const float mFactor = onsetLevel > 0.0f ? 1.0f : 0.25f;
    struct Pass
    {
        float width, alpha;
    };
    // Wide faint strokes go first and the thin solid one last, which makes a glow around a sharp
    // line.
    for (const auto pass : {Pass{7.0f, 0.06f}, Pass{3.5f, 0.15f}, Pass{1.4f, 1.0f}})
    {
        auto previous = spiralPoint(0.0f);
        for (int j = 1; j <= kSegments; ++j)
        {
            const float progress = float(j) / kSegments;
            const float s = 1.0f - progress;
            const auto point = spiralPoint(progress);
            const int f = juce::jlimit(0, frames - 1, (int) (progress * float(frames - 1)));
            const float sf = share[(size_t) f];
            const auto colour =
                wickLook.accent1.interpolatedWith(wickLook.accent2, juce::jlimit(0.0f, 1.0f, 0.6f + 0.4f * s));
            g.setColour(colour.withAlpha(ringUnit(pass.alpha * mFactor * (0.25f + 0.75f * sf))));
            g.drawLine(juce::Line<float>(previous, point), (sf + 0.4f) * pass.width);
            previous = point;
        }
    }
}

void MadeRingView::renderBackground(const MethodLoops& m)
{
    const int W = std::max(getWidth(), 1), H = std::max(getHeight(), 1);
    background = juce::Image(juce::Image::ARGB, W, H, true);
    ringsImage = juce::Image(juce::Image::ARGB, W, H, true);
    ++backgroundRenders;
    backgroundDirty = false;
    // The accents and the cleared dirty flag are what backgroundNeeded() checks next time; without
    // them each paint would render again. geometry() has to run before the glow, rings and spiral,
    // which all use its radii.
    noteBackgroundAccents();
    geometry();

    juce::Graphics g(background);
    // The fixed seed puts the stars at the same relative places in each render, so they don't jump
    // while zooming or tilting.
    juce::Random random(3);
    const juce::Colour star(0xFFB9A6FF);
    for (int i = 0; i < 220; ++i)
    {
        const float r1 = random.nextFloat(), r2 = random.nextFloat(), r3 = random.nextFloat(), r4 = random.nextFloat();
        const float size = r3 + 0.4f;
        g.setColour(star.withAlpha(0.1f + 0.45f * r4));
        g.fillEllipse(r1 * float(getWidth()) - size / 2.0f, r2 * float(getHeight()) - size / 2.0f, size, size);
    }

    const juce::Point<float> centre(centreX, centreY);
    struct Glow
    {
        float radius;
        juce::uint8 alpha;
    };
    for (const auto glow : {Glow{0.42f, 0x14}, Glow{0.252f, 0x1F}, Glow{0.126f, 0x33}})
    {
        const float rx = glow.radius * radiusX;
        // A view too small for its margins has radius 0, which leaves no glow to draw.
        if (!(rx > 0.0f))
            continue;
        const auto colour = wickLook.accent1.withAlpha(glow.alpha);
        g.setGradientFill(
            juce::ColourGradient(colour, centre, colour.withAlpha(0.0f), centre.translated(rx, 0.0f), true));
        g.fillEllipse(centreX - rx, centreY - 0.6f * rx, 2.0f * rx, 1.2f * rx);
    }

    drawRings(ringsImage, m, nullptr, 240);

    const bool onset = usableOnset();
    if (onset)
        drawSpiral(g, m);

    const int Hi = getHeight(), Wi = getWidth();
    const int h = std::min(std::max(Hi - 16, 0), 14);
    // In a view 400 pixels high the row spans 378 to 392, just below the area geometry() leaves
    // for the picture. The captions share this box and differ only in justification.
    const auto box = juce::Rectangle<int>(14, std::max(Hi - 16, 0) - h + 8, std::max(Wi - 28, 0), h);
    auto font = wickLook.capsTitleFont();
    font.setHeight(10.5f);
    g.setFont(font.withExtraKerningFactor(0.1f));
    g.setColour(look::stageDim);
    const juce::String dot(juce::CharPointer_UTF8("  \xc2\xb7  "));
    g.drawText(m.numFrames >= 2 ? "ONE TRIP ROUND = ONE MOVEMENT CYCLE, " + number(m.frameSeconds * m.numFrames) + " s"
                                : juce::String("STILL: EVERY TRIP ROUND IS THE SAME"),
               box, juce::Justification::centredLeft, true);
    g.drawText("SCROLL TO ZOOM" + dot + "DRAG TO TILT" + dot + "DOUBLE-CLICK TO RESET", box,
               juce::Justification::centred, true);
    if (onset)
        g.drawText("THE SPIRAL IS THE ONSET, " + number(sound->onset.seconds) + " s" +
                       (onsetLevel <= 0.0f ? ", SILENT" : ""),
                   box, juce::Justification::centredRight, true);
}

// ---- live layer ----------------------------------------------------------------------------------------

void MadeRingView::drawComets(juce::Image& target, const MethodLoops& m)
{
    juce::Image::BitmapData out(target, juce::Image::BitmapData::readWrite);
    const int n = (int) m.layers.size();
    const bool onset = usableOnset();
    for (const auto& q : keys)
    {
        // A key still in a usable onset has no place on the rings yet; drawMarkers() shows it on
        // the spiral.
        if (!keySounds(q) || (onset && q.onsetSeconds >= 0.0f))
            continue;
        const float w = q.state == 1 ? 1.0f : 0.45f;
        const float u = loopCycles(q, m);
        // Only the fraction of the cycle count matters for the angle: 1.25 cycles is a quarter
        // turn, the bottom of the ring.
        const float theta = kTwoPiF * (u - std::floor(u));
        for (int i = 0; i < n; ++i)
        {
            const float gain = liveGain(q, m, i);
            const float a = ringUnit((ringDbOf(gain) + levelDbAt(m, i) + 45.0f) / 45.0f);
            // Skips bands that would be all but invisible, below about -44 dB, before their 14
            // segments are blended.
            if (!(a > 0.02f))
                continue;
            const float D = ringFactor(i, n) * (1.0f + 0.05f * juce::jlimit(-1.0f, 1.0f, gain - 1.0f));
            const auto colour = bandColour(i, n).brighter(0.8f);
            for (int k = 1; k <= 14; ++k)
            {
                // The tail spans 1.3 radians behind the head. Opacity follows the square of the
                // share, so halfway along it is a quarter of the head's.
                const float from = theta - 1.3f * (1.0f - float(k - 1) / 14.0f);
                const float to = theta - 1.3f * (1.0f - float(k) / 14.0f);
                const float share = float(k) / 14.0f;
                linedraw::blendLine(out, pointAt(D, from), pointAt(D, to),
                                    linedraw::Pen{colour.withAlpha(ringUnit(w * a * share * share * 0.9f)).getPixelARGB(),
                                                  1.2f + 1.6f * a * share});
            }
        }
    }
}

void MadeRingView::drawRipples(juce::Graphics& g)
{
    const double t = now();
    // Removing expired presses here is what lets stillMoving() turn false and the repaints stop.
    pressTimes.erase(std::remove_if(pressTimes.begin(), pressTimes.end(),
                                    [t](double pressed) { return t - pressed > kRippleSeconds; }),
                     pressTimes.end());
    for (const double pressed : pressTimes)
    {
        const float q = juce::jlimit(0.0f, 1.0f, float((t - pressed) / kRippleSeconds));
        // Rings grow from 0.3 to 1.8 times the radius while fading. Halfway through its life a
        // ripple is at 1.05 with a strength of about 0.32.
        const float R = 0.3f + 1.5f * q;
        const float f = 0.9f * std::pow(1.0f - q, 1.5f);
        const auto ellipse =
            juce::Rectangle<float>(2.0f * R * radiusX, 2.0f * R * radiusY).withCentre({centreX, centreY});
        g.setColour(wickLook.accent2.withAlpha(0.25f * f));
        g.drawEllipse(ellipse, 12.0f);
        g.setColour(wickLook.accent2.withAlpha(0.45f * f));
        g.drawEllipse(ellipse, 5.0f);
        g.setColour(wickLook.accent2.brighter(0.7f).withAlpha(f));
        g.drawEllipse(ellipse, 2.2f);
    }
}

void MadeRingView::drawMarkers(juce::Graphics& g, const MethodLoops& m)
{
    const bool onset = usableOnset();
    const juce::PathStrokeType trailStroke(1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    for (const auto& q : keys)
    {
        if (!keySounds(q))
            continue;
        const float w = q.state == 1 ? 1.0f : 0.45f;
        juce::Path trail;
        juce::Point<float> head;
        if (onset && q.onsetSeconds >= 0.0f)
        {
            // The floor on the length avoids a division by zero. A key 0.1 s into a 0.4 s onset
            // sits at 0.25, with its trail starting at 0.13.
            const float P = ringUnit(float(double(q.onsetSeconds) / std::max(sound->onset.seconds, 1.0e-4)));
            const float from = std::max(P - 0.12f, 0.0f);
            head = spiralPoint(P);
            for (int k = 0; k <= 12; ++k)
            {
                const auto p = spiralPoint(from + (P - from) * float(k) / 12.0f);
                k == 0 ? trail.startNewSubPath(p) : trail.lineTo(p);
            }
        }
        else
        {
            // Higher notes run further out: note 24 is at 0.45, note 60 at about 0.68 and note 108
            // at 0.98. Notes beyond those ends are clamped.
            const float r = juce::jlimit(0.45f, 0.98f, 0.45f + 0.53f * float(q.note - 24) / 84.0f);
            const float u = loopCycles(q, m);
            const float theta = kTwoPiF * (u - std::floor(u));
            head = pointAt(r, theta);
            for (int k = 0; k <= 16; ++k)
            {
                const auto p = pointAt(r, theta - 0.6f + 0.6f * float(k) / 16.0f);
                k == 0 ? trail.startNewSubPath(p) : trail.lineTo(p);
            }
        }
        g.setColour(juce::Colour(0xFFFFB3F5).withAlpha(0.4f * w));
        g.strokePath(trail, trailStroke);
        const juce::Colour glow(0xFFFFE3FB);
        struct Dot
        {
            float diameter;
            juce::Colour colour;
        };
        for (const auto dot : {Dot{22.0f, glow.withAlpha(0.06f * w)}, Dot{13.0f, glow.withAlpha(0.14f * w)},
                               Dot{7.0f, glow.withAlpha(0.5f * w)}, Dot{3.6f, juce::Colours::white.withAlpha(w)}})
        {
            g.setColour(dot.colour);
            g.fillEllipse(juce::Rectangle<float>(dot.diameter, dot.diameter).withCentre(head));
        }
    }
}

void MadeRingView::paint(juce::Graphics& g)
{
    // Has to come first, since it may render the background and so set the radii used by
    // everything below.
    const auto* m = beginPaint(g);
    if (m == nullptr)
        return;
    if (background.isValid())
        g.drawImageAt(background, 0, 0);
    // The live rings and the comets are thousands of short lines a frame: blended into one image.
    const int W = std::max(getWidth(), 1), H = std::max(getHeight(), 1);
    if (!liveImage.isValid() || liveImage.getWidth() != W || liveImage.getHeight() != H)
        liveImage = juce::Image(juce::Image::ARGB, W, H, true);
    else
        liveImage.clear(liveImage.getBounds());
    const int lead = leadKey();
    // Live rings take the place of the still ones, never both, or the lines would double. They use
    // half the segments because they are drawn again in each paint.
    if (lead >= 0 && keys[(size_t) lead].onsetSeconds < 0.0f)
        drawRings(liveImage, *m, &keys[(size_t) lead], 120);
    else if (ringsImage.isValid())
        g.drawImageAt(ringsImage, 0, 0);
    drawComets(liveImage, *m);
    g.drawImageAt(liveImage, 0, 0);
    drawRipples(g);
    drawMarkers(g, *m);
}
} // namespace sw
