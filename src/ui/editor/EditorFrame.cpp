/*
 * Draws the editor's background, captions and readouts, and answers file drops. paint() keeps the
 * costly grounds as images and renders them again when the display scale, the target's pixel
 * format or the picture setting changes. drawDeck() keeps the lit deck in a similar way and serves
 * both the editor and the DeckCurve child, each at its own offset. tickFilterView() eases the
 * shared filterView towards the current filter and asks for a repaint of the curve, which paint()
 * draws from filterCurvePoints(). A dropped file is checked before the processor loads it, and a
 * refused one leaves the sound and controls alone.
 */
#include "ui/editor/PluginEditor.h"

#include "BinaryData.h"
#include "core/PluginProcessor.h"
#include "engine/WickVoiceFilter.h"
#include "persistence/EnvelopeDocument.h"
#include "ui/editor/DeckSurface.h"
#include "ui/look/PictureBlit.h"
#include "ui/look/TextWidth.h"
#include "ui/look/Typefaces.h"

#include <algorithm>
#include <cmath>

#include <sys/stat.h>

// The frame's own painting under and over the children, file drag and drop, the filter display of the
// timer tick, the lit deck and the four decorative children.

juce::GlyphArrangement sourceWords(const juce::String& text, const juce::Font& font, float x, float y, float width,
                                   int maxLines, int& lines); // EditorReadout.cpp

namespace
{
const juce::Rectangle<int> kGlass{420, 696, 440, 122};
// The recess pressed into the deck has the glass's size but sits 4 points higher. deckSurface()
// grows it by 7 points on each side, to 413..867 across and 685..821 down.
const juce::Rectangle<int> kGlassRecess{420, 692, 440, 122};
// Ends at y 434, where the middle of the deck's top edge runs.
const juce::Rectangle<int> kViews{20, 66, 1240, 368};
constexpr int kHeaderHeight = 56;
constexpr int kStripTop = 852;
// These must agree with the default `area` of DeckSurface, which deckSurface() leaves as it is:
// drawDeck() places the rendered image by them. 430 + 422 = 852 is also where the strip begins.
constexpr int kDeckImageTop = 430, kDeckImageHeight = 422;
// The filter curve is clamped between these two heights.
constexpr float kCurveTop = 855.0f, kCurveBottom = 943.0f;
const juce::Colour kErrorText{0xffc4561a};

// A caption drawn in caps with extra spacing.
juce::Font capsAt(const DesignSystem& look, float height, float kerning)
{
    return look.capsTitleFont().withHeight(height).withExtraKerningFactor(kerning);
}

// The glass panel's texts: top-left, at most 3 lines, squeezed down to 0.85 before wrapping.
void fitted(juce::Graphics& g, const juce::String& text, juce::Rectangle<int> box)
{
    g.drawFittedText(text, box, juce::Justification::topLeft, 3, 0.85f);
}

// The refusal of a file no registered format reads, naming the kinds that are read: "Sorrelwick cannot
// read notes.txt: it reads .wav, .aiff and .flac files."
juce::String unreadableKindSentence(const juce::String& name, const juce::StringArray& patterns)
{
    juce::StringArray kinds;
    for (const auto& pattern : patterns)
        kinds.add(pattern.trimCharactersAtStart("*"));
    juce::String list;
    // The first kind gets no separator, the last one " and ", those between a comma. A single kind
    // counts as the first, so no "and" appears.
    for (int i = 0; i < kinds.size(); ++i)
        list << (i == 0 ? "" : i == kinds.size() - 1 ? " and " : ", ") << kinds[i];
    if (list.isEmpty())
        return "Sorrelwick cannot read " + name + ".";
    return "Sorrelwick cannot read " + name + ": it reads " + list + " files.";
}

// The deck as the renderer sees it, from the layout of the editor's children.
sw::DeckSurface deckSurface(const SorrelwickEditor& editor)
{
    sw::DeckSurface d;
    d.outline = sw::DeckSurface::deckCurve(852.0f);
    d.topColour = sw::look::deckTop;
    d.bottomColour = sw::look::deckBottom;
    // The cards' heights come from the children's bounds, so the children must be laid out before
    // the deck is rendered. As drawDeck() keeps the image, a later change of layout shows only
    // once deckImage is cleared.
    const float makeBottom = (float) editor.makeKey.getBottom();
    const float rootBottom = (float) editor.rootUpKey.getBottom();
    d.shapes.push_back({{18.0f, 494.0f, 390.0f, SorrelwickEditor::kSourceCardBottom - 494.0f}, 30.0f, false, 8.0f, 4.5f});
    // The top is 494 and the height the key's bottom minus 478, so the card ends 16 points below
    // the key.
    d.shapes.push_back({{404.0f, 494.0f, 472.0f, makeBottom - 478.0f}, 30.0f, false, 8.0f, 4.5f});
    d.shapes.push_back({{1076.0f, 494.0f, 188.0f, rootBottom - 478.0f}, 30.0f, false, 8.0f, 4.5f});
    if (auto* speed = editor.knobFor("speed"))
    {
        // The raised disc is centred half the knob's width below its top, not in the middle of its
        // bounds, and reaches 4 points past the dial. A knob 80 wide at y 540 gets its centre at y
        // 580 and a radius of 44.
        const auto b = speed->getBounds();
        const float cx = (float) (b.getX() + b.getWidth() / 2), cy = (float) b.getY() + (float) b.getWidth() / 2.0f;
        const float r = (float) b.getWidth() / 2.0f + 4.0f;
        d.shapes.push_back({{cx - r, cy - r, 2.0f * r, 2.0f * r}, 0.0f, true, 12.0f, 5.0f});
    }
    const auto recess = kGlassRecess.toFloat().expanded(7.0f);
    d.shapes.push_back({recess.withSize(std::max(recess.getWidth(), 0.0f), std::max(recess.getHeight(), 0.0f)),
                        20.0f, false, -4.0f, 1.5f});
    return d;
}
// An image of `area` (editor points) at `scale` physical pixels per point, painted by `fill`.
template <typename Fill>
juce::Image renderGround(juce::Rectangle<float> area, float scale, Fill&& fill,
                         juce::Image::PixelFormat format = juce::Image::RGB)
{
    // The image has exactly `scale` pixels per point, so where the area starts on a whole pixel it is
    // drawn without resampling.
    juce::Image image(format, std::max((int) std::ceil(area.getWidth() * scale - 0.001f), 1),
                      std::max((int) std::ceil(area.getHeight() * scale - 0.001f), 1), true, juce::SoftwareImageType());
    juce::Graphics g(image);
    // Lets `fill` draw in editor coordinates, with the area's top left on pixel 0, 0. The size is
    // rounded up to whole pixels: the 123 points of the glass ground at scale 1.5 are 184.5 pixels
    // and get 185 rows.
    g.addTransform(juce::AffineTransform::translation(-area.getX(), -area.getY()).scaled(scale));
    fill(g, area);
    return image;
}

// An opaque ground in the pixel format of the target it is drawn into, so that drawing it copies rows.
// It is rendered without alpha first: a partly covered edge pixel then holds the ground over black, as
// it always has, rather than a translucent pixel.
juce::Image inFormat(juce::Image rgb, juce::Image::PixelFormat format)
{
    return format == juce::Image::ARGB ? rgb.convertedToFormat(juce::Image::ARGB) : rgb;
}

// Puts a picture made by renderGround() back at its place in points. `scale` must be the one it
// was rendered at, as the inverse is applied here; `opaque` is for pictures without see-through
// pixels.
void drawGround(juce::Graphics& g, const juce::Image& image, juce::Rectangle<float> area, float scale,
                bool opaque = false)
{
    // Nothing is drawn when the area lies outside the part being repainted, so a small repaint
    // does not pay for the large pictures.
    if (!image.isValid() || g.getClipBounds().getIntersection(area.getSmallestIntegerContainer()).isEmpty())
        return;
    juce::Graphics::ScopedSaveState save(g);
    // An image rounded up to whole pixels is slightly larger than its area: 185 rows at scale 1.5
    // cover 123.33 points. The clip keeps the excess off the neighbouring pixels.
    g.reduceClipRegion(area.getSmallestIntegerContainer());
    // JUCE draws images with the opacity of the current colour, which may be left translucent by
    // earlier drawing.
    g.setOpacity(1.0f);
    sw::look::drawPicture(g, image, juce::AffineTransform::scale(1.0f / scale).translated(area.getX(), area.getY()),
                          opaque);
}

// The glass panel under its texts: a light lip, the dark glass and its outline. Drawn into an area one
// point taller than the glass (the lip).
void paintGlassUnder(juce::Graphics& g, juce::Rectangle<float> r)
{
    const float y = r.getY(), h = r.getHeight();
    g.setColour(juce::Colours::white.withAlpha((juce::uint8) 0xe6));
    // The same shape one point lower: the dark glass drawn next covers all but a thin light edge
    // along the bottom.
    g.fillRoundedRectangle(r.translated(0.0f, 1.0f), 14.0f);
    g.setGradientFill(juce::ColourGradient::vertical(sw::look::glassTop, y, sw::look::glassBottom, y + h));
    g.fillRoundedRectangle(r, 14.0f);
    g.setColour(juce::Colours::black.withAlpha((juce::uint8) 0x80));
    // Half a point in, the one-point outline lies wholly within the glass.
    g.drawRoundedRectangle(r.reduced(0.5f), 14.0f, 1.0f);
}

// The glass over its texts: vignette, sheen, crescent highlight and the lit and shaded rims.
void paintGlassOver(juce::Graphics& g, juce::Rectangle<float> r)
{
    const float x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();
    juce::Path glass;
    glass.addRoundedRectangle(r, 14.0f);
    {
        juce::Graphics::ScopedSaveState save(g);
        g.reduceClipRegion(glass);
        // The radial fill runs from the centre to the top left corner and stays clear for 70
        // percent of that way, so mainly the corners darken.
        juce::ColourGradient vignette(juce::Colours::transparentBlack, r.getCentre(),
                                      juce::Colours::black.withAlpha((juce::uint8) 0x47), {x, y}, true);
        vignette.addColour(0.7, juce::Colours::transparentBlack);
        g.setGradientFill(vignette);
        g.fillRect(r);
        g.setGradientFill(juce::ColourGradient::vertical(juce::Colours::white.withAlpha((juce::uint8) 0x1a), y,
                                                         juce::Colours::transparentWhite, y + 0.45f * h));
        g.fillRect(r);
    }

    juce::Path crescent;
    crescent.startNewSubPath(x, y + 0.78f * h);
    crescent.quadraticTo(x + 0.16f * w, y + 0.22f * h, x + 0.46f * w, y);
    crescent.lineTo(x + 0.30f * w, y);
    crescent.quadraticTo(x + 0.08f * w, y + 0.14f * h, x, y + 0.48f * h);
    crescent.closeSubPath();
    g.setGradientFill(juce::ColourGradient(juce::Colours::white.withAlpha((juce::uint8) 0x18), x, y,
                                           juce::Colours::transparentWhite, x + 0.32f * w, y + 0.7f * h, false));
    g.fillPath(crescent);

    // One rim is stroked twice, each time clipped to one half: light fading out towards the
    // middle, then dark growing towards the bottom. Its corner of 12.5 is the glass's 14 less the
    // inset of 1.5, which keeps the two outlines parallel.
    const auto rim = r.reduced(1.5f);
    {
        juce::Graphics::ScopedSaveState save(g);
        g.reduceClipRegion(juce::Rectangle<float>(x, y, w, h / 2.0f).getSmallestIntegerContainer());
        g.setGradientFill(juce::ColourGradient::vertical(juce::Colours::white.withAlpha((juce::uint8) 0x3d), y,
                                                         juce::Colours::transparentWhite, y + h / 2.0f));
        g.drawRoundedRectangle(rim, 12.5f, 1.0f);
    }
    {
        juce::Graphics::ScopedSaveState save(g);
        g.reduceClipRegion(juce::Rectangle<float>(x, y + h / 2.0f, w, h / 2.0f).getSmallestIntegerContainer());
        g.setGradientFill(juce::ColourGradient::vertical(juce::Colours::transparentBlack, y + h / 2.0f,
                                                         juce::Colours::black.withAlpha((juce::uint8) 0x66), y + h));
        g.drawRoundedRectangle(rim, 12.5f, 1.0f);
    }
}
} // namespace

//==============================================================================

void SorrelwickEditor::paint(juce::Graphics& g)
{
    // Header: logo, title, version.
    g.setColour(sw::look::stage);
    g.fillRect(0, 0, kWidth, kHeaderHeight);
    if (logo.isValid())
    {
        if (logo.getWidth() > 0 && logo.getHeight() > 0)
        {
            // The logo is scaled to 150 points wide and centred on y 28, half the header's height.
            // One of 600 by 160 pixels gets the factor 0.25, is 40 points high and starts at y 8.
            const float s = 150.0f / (float) logo.getWidth();
            g.setOpacity(1.0f);
            g.drawImageTransformed(logo, juce::AffineTransform::scale(s).translated(
                                             22.0f, 28.0f - (float) logo.getHeight() * s / 2.0f));
        }
        else
            g.drawImageAt(logo, 0, 0);
    }

    g.setGradientFill(juce::ColourGradient(look.accent1, 190.0f, 0.0f, look.accent2, 390.0f, 0.0f, false));
    g.setFont(titleFont);
    // The display face sits 2.5 points lower than its fallback to centre on the header.
    static const juce::String displayFaceName = []
    {
        // Runs once, at the first paint. A face that cannot be loaded leaves the name empty, and
        // the title then gets no shift.
        auto face = sw::look::typefaceFromData(BinaryData::DisplayFace_otf, (size_t) BinaryData::DisplayFace_otfSize);
        return face != nullptr ? face->getName() : juce::String();
    }();
    const float titleY =
        displayFaceName.isNotEmpty() && titleFont.getTypefacePtr()->getName() == displayFaceName ? 2.5f : 0.0f;
    g.drawText("SORRELWICK", juce::Rectangle<float>(190.0f, titleY, 300.0f, (float) kHeaderHeight),
               juce::Justification::centredLeft, true);

    g.setColour(sw::look::stageDim);
    g.setFont(look.standardFont().withHeight(12.0f));
    // The box is 220 wide and starts 234 left of the gear key, so the text ends 14 points before
    // it.
    g.drawText(juce::String("v") + sw::envelope::kVersionText, gearKey.getX() - 234, 0, 220, kHeaderHeight,
               juce::Justification::centredRight, true);

    // Stage and deck. The stage's radial gradient and the strip's ground are drawn once per layout and
    // scale into images beside the deck (a radial fill of the whole stage costs several milliseconds).
    const float scale = std::clamp(g.getInternalContext().getPhysicalPixelScaleFactor(), 1.0f, 4.0f);
    const auto format = sw::look::targetFormat(g);
    // A missing deck image counts here too: clearing deckImage after a change of layout renews
    // these grounds along with the deck, which drawDeck() renders further down. The format matters
    // because the opaque grounds are kept in the target's own.
    if (!deckImage.isValid() || !stageGround.isValid() || !juce::approximatelyEqual(scale, groundScale) ||
        format != groundFormat || stripCaptionsKept != sw::look::pictureCaches())
    {
        // Must be set before the strip is rendered, since the strip's fill reads it.
        stripCaptionsKept = sw::look::pictureCaches();
        stageGround = inFormat(renderGround(sw::look::stageArea, scale,
                                            [](juce::Graphics& gg, juce::Rectangle<float> area)
                                            {
                                                // The glow sits on the middle axis, 60 percent of
                                                // the way down the stage, and fades into the plain
                                                // stage colour over 560 points.
                                                const juce::Point<float> glow(area.getX() + area.getWidth() / 2.0f,
                                                                              area.getY() + 0.6f * area.getHeight());
                                                gg.setGradientFill(juce::ColourGradient(
                                                    sw::look::stageGlow, glow, sw::look::stage,
                                                    glow.translated(560.0f, 0.0f), true));
                                                gg.fillRect(area);
                                            }),
                               format);
        stripGround = inFormat(renderGround(juce::Rectangle<float>(0.0f, (float) kStripTop, (float) kWidth,
                                                                   (float) (kHeight - kStripTop)),
                                            scale,
                                            [this](juce::Graphics& gg, juce::Rectangle<float> area)
                                            {
                                                gg.setGradientFill(juce::ColourGradient::vertical(
                                                    sw::look::stripTop, area.getY(), sw::look::stripBottom,
                                                    area.getBottom()));
                                                gg.fillRect(area);
                                                // Captions go into the picture exactly when the flag
                                                // is set, and paint() draws them itself when it is
                                                // not. The two tests must stay opposite, or the
                                                // captions would appear twice or be lost.
                                                if (stripCaptionsKept)
                                                    paintStripCaptions(gg);
                                            }),
                               format);
        const auto glass = kGlass.toFloat();
        // Both glass layers keep their alpha, as they are laid over the deck and over the texts.
        // This one is a point taller than the glass to hold the light lip, so its fill uses the
        // captured glass rectangle instead of the area passed in.
        glassUnder = renderGround(glass.withHeight(glass.getHeight() + 1.0f), scale,
                                  [glass](juce::Graphics& gg, juce::Rectangle<float>) { paintGlassUnder(gg, glass); },
                                  juce::Image::ARGB);
        glassOver = renderGround(glass, scale, [](juce::Graphics& gg, juce::Rectangle<float> area)
                                 { paintGlassOver(gg, area); }, juce::Image::ARGB);
        groundScale = scale;
        groundFormat = format;
    }
    drawGround(g, stageGround, sw::look::stageArea, groundScale, true);
    g.setColour(sw::look::stageLine);
    g.fillRect(0, kHeaderHeight, kWidth, 1);

    // The editor draws the deck at its own origin; DeckCurve passes its position instead.
    drawDeck(g, {0, 0});

    // Column captions.
    g.setColour(sw::look::deckTitle);
    g.setFont(capsAt(look, 12.0f, 0.2f));
    g.drawText("SOURCE", 34, 506, 360, 16, juce::Justification::centredLeft, true);
    g.drawText("RESYNTHESIS", 420, 506, 440, 16, juce::Justification::centredLeft, true);
    g.drawText("MOVEMENT AND PITCH", 890, 506, 360, 16, juce::Justification::centredLeft, true);
    g.drawText("LFO", 34, 754, 120, 16, juce::Justification::centredLeft, true);

    // Source column: the description, then the load or separation message, cut to the lines that fit
    // above the card's bottom edge (the whole message is the area's tooltip then).
    const auto sourceFont = look.standardFont().withHeight(kSourceTextHeight);
    g.setColour(sw::look::deckDim);
    // The separation bar takes the place of the description while it is visible;
    // sourceMessageTop() makes the same distinction.
    if (!separationBar.isVisible())
    {
        int lines = 0;
        sourceWords(snippetText(), sourceFont, kSourceTextX, sourceTextTop(), kSourceTextWidth, 2, lines).draw(g);
    }

    // A load message hides the separation text until it is cleared. sourceMessageTipAt() must
    // choose in the same way.
    const bool useLoad = loadMessage.isNotEmpty();
    const auto& message = useLoad ? loadMessage : separationText;
    if (message.isNotEmpty())
    {
        g.setColour((useLoad ? loadMessageIsError : separationTextIsError) ? kErrorText : sw::look::deckDim);
        const float top = sourceMessageTop();
        int lines = 0;
        sourceWords(message, sourceFont, kSourceTextX, top, kSourceTextWidth, sourceMessageLines(top), lines).draw(g);
    }

    // Glass panel: its ground and its sheen are images of the same lifecycle as the deck; the texts go
    // between them.
    drawGround(g, glassUnder, kGlass.toFloat().withHeight((float) kGlass.getHeight() + 1.0f), groundScale);
    {
        g.setFont(look.standardFont().withHeight(12.5f));
        const int textX = kGlass.getX() + 16;
        // The texts end 12 points left of the phase knob, or at x 628 if there is none, which
        // gives 628 - 436 = 192 points of width.
        const int textW = (knobFor("phase") != nullptr ? knobFor("phase")->getX() - 12 : 628) - textX;
        const int headH = std::min(kGlass.getHeight() - 24, 48);
        g.setColour(glassHeadlineWarning ? sw::look::warning : juce::Colour(0xffefe8ff));
        fitted(g, glassHeadline, {textX, kGlass.getY() + 12, textW, headH});
        g.setColour(juce::Colour(0xff9d93ba));
        // The headline gets 48 points from y 708, so the detail starts at 696 + 12 + 48 + 4 = 760
        // and has 46 points down to the lower margin at 806.
        const int detailY = kGlass.getY() + 12 + headH + 4;
        fitted(g, glassDetail, {textX, detailY, textW, kGlass.getBottom() - 12 - detailY});
    }
    drawGround(g, glassOver, kGlass.toFloat(), groundScale);

    // ROOT caption.
    g.setColour(sw::look::deckLabel);
    g.setFont(capsAt(look, 11.0f, 0.14f));
    g.drawText("ROOT", rootKey.getX(), rootKey.getY() - 18, rootKey.getWidth(), 15, juce::Justification::centred,
               true);

    // Bottom strip.
    drawGround(g, stripGround, {0.0f, (float) kStripTop, (float) kWidth, (float) (kHeight - kStripTop)}, groundScale,
               true);
    if (!stripCaptionsKept)
        paintStripCaptions(g);

    // Filter curve, once the first tick has set the filter view.
    if (filterView.ready)
    {
        const auto points = filterCurvePoints();
        if (points.size() >= 2)
        {
            const float x0 = (float) filterOnKey.getX(), x1 = (float) slopeKeys[1].getRight();
            juce::Path curve;
            curve.startNewSubPath(points.front());
            for (size_t i = 1; i < points.size(); ++i)
                curve.lineTo(points[i]);
            // The fill is the curve closed along the bottom. It stays a separate path because the
            // open curve is stroked on its own, without the sides and the floor.
            auto fill = curve;
            fill.lineTo(x1, kCurveBottom);
            fill.lineTo(x0, kCurveBottom);
            fill.closeSubPath();

            juce::Graphics::ScopedSaveState save(g);
            // The clip covers y 854 to 939. The curve's floor and the fill's lower edge are at
            // 943, so a fully damped stretch runs out of sight below, while a curve held at its
            // top limit of 855 still shows its whole stroke.
            g.reduceClipRegion((int) std::lround(x0), 854, (int) std::lround(x1 - x0), 85);
            // The curve stays visible at 35 percent with the filter off and rises to full strength
            // as onAmount goes to 1.
            const float a = 0.35f + 0.65f * filterView.onAmount;
            // Scales the alpha of both accent colours by `share`. With opaque accents and the
            // filter off, the line gets round(255 * 0.35) = 89 and the fill round(255 * 0.235 *
            // 0.35) = 21.
            auto gradient = [&](float share)
            {
                auto alpha = [&](juce::Colour c)
                {
                    return c.withAlpha((juce::uint8) std::min(255, (int) std::lround((float) c.getAlpha() * share)));
                };
                return juce::ColourGradient(alpha(look.accent1), x0, 939.0f, alpha(look.accent2), x1, 854.0f, false);
            };
            g.setGradientFill(gradient(0.235f * a));
            g.fillPath(fill);
            g.setGradientFill(gradient(a));
            g.strokePath(curve, juce::PathStrokeType(1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }
    }

    // LIMIT lamp under the volume knob.
    if (auto* volume = knobFor("volume"))
    {
        const auto font = capsAt(look, 9.5f, 0.14f);
        const float tw = sw::look::textWidth(font, "LIMIT");
        // Lamp and word are centred as one group: 6 points of lamp, a gap of 5, then the text. A
        // word 33 wide makes a group of 44, which starts 22 points left of the knob's centre.
        const float lampX = (float) volume->getBounds().getCentreX() - (tw + 11.0f) / 2.0f;
        const float top = (float) volume->getBottom() + 4.0f;
        const juce::Rectangle<float> lamp(lampX, top + 4.0f, 6.0f, 6.0f);
        g.setFont(font);
        if (limitLit)
        {
            g.setColour(sw::look::warning.withAlpha((juce::uint8) 0x59));
            g.fillEllipse(lamp.expanded(3.0f));
            g.setColour(sw::look::warning);
            g.fillEllipse(lamp);
        }
        else
        {
            g.setColour(juce::Colours::black.withAlpha((juce::uint8) 0x73));
            g.fillEllipse(lamp);
            g.setColour(sw::look::stripText.withAlpha((juce::uint8) 0x4c));
            g.drawEllipse(lamp, 1.0f);
            g.setColour(sw::look::stripText.withAlpha((juce::uint8) 0x73));
        }
        g.drawText("LIMIT", juce::Rectangle<float>(lampX + 11.0f, top, tw + 2.0f, 14.0f),
                   juce::Justification::centredLeft, false);
    }
}

// The strip's top line and its fixed captions (two of them turned, drawn glyph by glyph as paths): kept
// in the strip's ground picture while the widgets keep pictures, else drawn at each paint.
float SorrelwickEditor::sourceTextTop() const
{
    return (float) playAllKey.getBottom() + 10.0f;
}

// Where the message's first line starts: 6 points under the separation bar while that shows, else
// under the description. paint() and the tooltip both take it from here, so they agree on the
// place.
float SorrelwickEditor::sourceMessageTop() const
{
    if (separationBar.isVisible())
        return (float) separationBar.getBottom() + 6.0f;
    int lines = 0;
    const float y = sourceTextTop();
    // Lays the description out again just to count its lines. Font, width and the limit of 2 must
    // match what paint() draws, or the message would overlap it or leave a gap.
    sourceWords(snippetText(), look.standardFont().withHeight(kSourceTextHeight), kSourceTextX, y, kSourceTextWidth, 2,
                lines);
    return y + (float) lines * kSourceLineStep + (float) sourceLineShift;
}

// How many message lines fit from `top` down to the card's inset. At least one is granted even
// without room, and at most kSourceMessageMaxLines.
int SorrelwickEditor::sourceMessageLines(float top)
{
    // The distance from the first line's top to the lowest top a line may have, hence the + 1
    // below. With a step of 15, a room of 40 gives floor(2.67) + 1 = 3 lines.
    const float room = kSourceCardBottom - kSourceCardInset - kSourceTextHeight - top;
    return juce::jlimit(1, kSourceMessageMaxLines, (int) std::floor(room / kSourceLineStep) + 1);
}

// The message is painted and has no component of its own, so the editor answers for it from the
// mouse position. An empty string means no tooltip.
juce::String SorrelwickEditor::getTooltip()
{
    return sourceMessageTipAt(getMouseXYRelative().toFloat());
}

juce::String SorrelwickEditor::sourceMessageTipAt(juce::Point<float> point) const
{
    const bool useLoad = loadMessage.isNotEmpty();
    const auto& message = useLoad ? loadMessage : separationText;
    if (message.isEmpty())
        return {};
    const float top = sourceMessageTop();
    const int fit = sourceMessageLines(top);
    // Reaches from the message's first line to the card's bottom edge, over the full text width,
    // however short the message is.
    const juce::Rectangle<float> area{kSourceTextX, top, kSourceTextWidth, kSourceCardBottom - top};
    if (!area.contains(point))
        return {};
    int lines = 0;
    // Laid out with one line more than fits: if that extra line is used, the painted message was
    // cut and the whole text is offered. With room for 3 lines, a text that needs 4 gets a tooltip
    // and one of 3 does not.
    sourceWords(message, look.standardFont().withHeight(kSourceTextHeight), kSourceTextX, top, kSourceTextWidth,
                fit + 1, lines);
    return lines > fit ? message : juce::String();
}

// Draws in editor coordinates, so it serves both the strip's picture and a direct paint. Positions
// are read from the keys and knobs at the time of drawing; captions kept in the picture follow a
// new layout only when the picture is rendered again.
void SorrelwickEditor::paintStripCaptions(juce::Graphics& g) const
{
    g.setColour(juce::Colour(0xff4a4558));
    g.fillRect(0, kStripTop, kWidth, 1);

    g.setColour(sw::look::stripText);
    g.setFont(capsAt(look, 11.0f, 0.14f));
    if (auto* bass = knobFor("eqBass"))
        g.drawText("OUTPUT EQ", outputMeter.getX(), bass->getY(), bass->getX() - outputMeter.getX(),
                   bass->getHeight() - 17, juce::Justification::centredLeft, true);
    for (const auto& [caption, rowY] : {std::pair<const char*, int>{"FILTER", 875}, {"AMPLITUDE", 975}})
    {
        // A quarter turn to the left about the caption's centre makes the text read upwards. For
        // FILTER the centre is (17, 916), and the box of 100 by 16 then covers x 9..25 and y
        // 866..966.
        const juce::Point<float> centre(34.0f / 2.0f, (float) rowY + 41.0f);
        // Restored at the end of each round, so the second caption is not turned on top of the
        // first one's rotation.
        juce::Graphics::ScopedSaveState save(g);
        g.addTransform(juce::AffineTransform::rotation(-juce::MathConstants<float>::halfPi, centre.x, centre.y));
        g.drawText(caption, juce::Rectangle<float>(100.0f, 16.0f).withCentre(centre), juce::Justification::centred,
                   true);
    }
    g.drawText("FILTER", filterOnKey.getX(), 942, filterOnKey.getWidth(), 15, juce::Justification::centred, true);
    g.drawText("TYPE", filterTypeKeys[0].getX(), 942, filterTypeKeys[3].getRight() - filterTypeKeys[0].getX(), 15,
               juce::Justification::centred, true);
    g.drawText("SLOPE", slopeKeys[0].getX(), 942, slopeKeys[1].getRight() - slopeKeys[0].getX(), 15,
               juce::Justification::centred, true);
    g.drawText("VOICES", 34 + 320, 942, 72, 15, juce::Justification::centred, true);
}

// Shows the drop overlay above the stage's children while a file is dragged over the editor.
// fileDragEnter() sets the flags that decide whether it shows and which sentence it carries.
void SorrelwickEditor::paintOverChildren(juce::Graphics& g)
{
    if (!dragHover)
        return;
    const auto r = kViews.reduced(4).toFloat();
    const auto mid = look.accent1.interpolatedWith(look.accent2, 0.5f);
    g.setColour(mid.withAlpha((juce::uint8) 0x1a));
    g.fillRoundedRectangle(r, 12.0f);
    g.setColour(mid.withAlpha((juce::uint8) 0xd9));
    g.drawRoundedRectangle(r, 12.0f, 1.5f);
    g.setColour(juce::Colours::white);
    g.setFont(capsAt(look, 15.0f, 0.12f));
    g.drawText(dragReadable ? "DROP TO LOAD THE RECORDING" : "SORRELWICK CANNOT READ THIS KIND OF FILE", r,
               juce::Justification::centred, true);
}

//==============================================================================
// The filter display.

std::vector<juce::Point<float>> SorrelwickEditor::filterCurvePoints() const
{
    const float x0 = (float) filterOnKey.getX(), x1 = (float) slopeKeys[1].getRight();
    // One sample per point of width, n + 1 with both ends. Without any width, as before the keys
    // are laid out, the list stays empty and paint() draws no curve.
    const int n = (int) std::lround(x1 - x0);
    std::vector<juce::Point<float>> points;
    if (n < 1)
        return points;
    points.reserve((size_t) n + 2);

    // filterView keeps the cutoff as a base 2 logarithm; here it becomes hertz again.
    const double fc = std::exp2((double) filterView.log2Cutoff);
    const auto type = (sw::WickVoiceFilter::Type) std::clamp(filterView.type, 0, 3);
    const float zeroDbY = (float) filterOnKey.getY() - 3.0f;
    auto pointAt = [&](double t)
    {
        // Maps t from 0..1 to 20 Hz..20 kHz on a logarithmic axis; the middle, t = 0.5, is 20 *
        // sqrt(1000), about 632 Hz.
        const double f = 20.0 * std::pow(1000.0, t);
        float level = sw::WickVoiceFilter::responseDb(type, filterView.steep, filterView.resonance, f / fc);
        // A response that is not finite, such as the logarithm of zero, becomes a level deep
        // enough to land on the curve's floor.
        if (!std::isfinite(level))
            level = -120.0f;
        // 15 dB take 16 points, so a peak of 15 dB stands 16 points above the 0 dB line unless it
        // meets the upper limit.
        const float y = std::clamp(zeroDbY - level * 1.0666667f, kCurveTop, kCurveBottom);
        return juce::Point<float>(x0 + (float) t * (x1 - x0), y);
    };

    // The cutoff's own point goes between its two samples, so a resonant peak is never cut off. A cutoff
    // within a thousandth of a sample of one (the float log2 it is kept as) counts as on it.
    constexpr double onSample = 1.0e-3;
    // The cutoff's place counted in samples, the inverse of the mapping in pointAt. With n = 300
    // and a cutoff of 1000 Hz, p is 300 * ln(50) / ln(1000), about 169.9, so an extra point goes
    // in between samples 169 and 170.
    const double p = (double) n * std::log(fc / 20.0) / std::log(1000.0);
    for (int i = 0; i <= n; ++i)
    {
        points.push_back(pointAt((double) i / n));
        if (p > (double) i + onSample && p < (double) (i + 1) - onSample)
            points.push_back(pointAt(p / n));
    }
    return points;
}

// Moves the displayed filter one step towards the current one and repaints the curve if anything
// changed. It is also what first makes filterView ready; until then paint() leaves the curve out.
void SorrelwickEditor::tickFilterView()
{
    const auto s = processor.readSettings();
    double cutoff = s.cutoff;
    double resonance = s.resonance;
    float liveCutoff = 0.0f, liveResonance = 0.0f;
    // When the processor has live values they replace the settings, so the curve follows the
    // filter as it runs.
    if (processor.readLiveFilter(liveCutoff, liveResonance))
    {
        cutoff = liveCutoff;
        resonance = liveResonance;
    }
    // A value that is not finite must be caught here: std::clamp lets NaN through, and once eased
    // into filterView it would stay there, because each step starts from the last value.
    if (!std::isfinite(cutoff))
        cutoff = 1000.0;
    if (!std::isfinite(resonance))
        resonance = 0.0;

    // Easing on the logarithm moves the curve by equal shares of an octave wherever the cutoff is.
    // The range of 16 to 30000 Hz becomes 4 to about 14.87.
    const float targetCutoff = (float) std::log2(std::clamp(cutoff, 16.0, 30000.0));
    const float targetResonance = (float) std::clamp(resonance, 0.0, 1.0);
    const float targetOn = s.filterOn ? 1.0f : 0.0f;
    const int type = std::clamp((int) s.filterType, 0, 3);

    const auto before = filterView;
    // The first tick takes the targets as they are, so the curve does not slide in from default
    // values.
    if (!filterView.ready)
    {
        filterView.ready = true;
        filterView.log2Cutoff = targetCutoff;
        filterView.resonance = targetResonance;
        filterView.onAmount = targetOn;
    }
    else
    {
        // Halves the distance at each tick and lands exactly on the target once less than `snap`
        // remains. onAmount going from 0 to 1 passes 0.5, 0.75, 0.875 and so on, and is 1 at the
        // seventh tick, when 0.0078 would be left.
        auto approach = [](float value, float target, float snap)
        {
            const float half = value + (target - value) * 0.5f;
            return std::abs(target - half) < snap ? target : half;
        };
        filterView.log2Cutoff = approach(filterView.log2Cutoff, targetCutoff, 0.002f);
        filterView.resonance = approach(filterView.resonance, targetResonance, 0.0005f);
        filterView.onAmount = approach(filterView.onAmount, targetOn, 0.01f);
    }
    // Type and slope have no values in between, so they switch at once.
    filterView.type = type;
    filterView.steep = s.filterSlope24;

    // Exact comparison works because the easing ends on the target itself; a settled filter
    // therefore causes no more repaints.
    if (before.ready && before.log2Cutoff == filterView.log2Cutoff && before.resonance == filterView.resonance &&
        before.onAmount == filterView.onAmount && before.type == filterView.type && before.steep == filterView.steep)
        return;

    // The same rows, 854 to 939, to which paint() clips the curve, cut to the editor's size.
    const int left = std::max(filterOnKey.getX(), 0), right = std::min(slopeKeys[1].getRight(), getWidth());
    const int bottom = std::min(getHeight(), 939);
    if (right > left && bottom > 854)
        repaint(left, 854, right - left, bottom - 854);
}

//==============================================================================
// File drag and drop.

// The drop patterns of the registered formats: "*.wav" from ".wav" or "wav", no empties, no duplicates
// ignoring case.
juce::StringArray SorrelwickEditor::recordingPatterns() const
{
    juce::StringArray patterns;
    for (int i = 0; i < processor.formats.getNumKnownFormats(); ++i)
        for (auto extension : processor.formats.getKnownFormat(i)->getFileExtensions())
        {
            extension = extension.trim();
            if (extension.isEmpty())
                continue;
            const auto pattern = extension.startsWithChar('.') ? "*" + extension : "*." + extension;
            patterns.addIfNotAlreadyThere(pattern, true);
        }
    return patterns;
}

bool SorrelwickEditor::readableKind(const juce::File& file) const
{
    // Only the name is judged, ignoring case, so "TAKE.WAV" passes for "*.wav". That lets a drag
    // be answered without opening the file.
    const auto name = file.getFileName();
    for (const auto& pattern : recordingPatterns())
        if (name.matchesWildcard(pattern, true))
            return true;
    return false;
}

// Every file drag is answered, the readable kinds with the drop overlay and the others with the overlay's
// refusal. Refusing a drag here would lose the next one: JUCE's window remembers the child the refused
// drag was over and, when the next drag enters over that same child, looks for no target at all.
bool SorrelwickEditor::isInterestedInFileDrag(const juce::StringArray& files)
{
    return !files.isEmpty();
}

void SorrelwickEditor::fileDragEnter(const juce::StringArray& files, int, int)
{
    dragHover = true;
    dragReadable = !files.isEmpty() && readableKind(juce::File(files[0])); // the drop loads the first file
    repaint();
}

void SorrelwickEditor::fileDragExit(const juce::StringArray&)
{
    dragHover = false;
    repaint();
}

void SorrelwickEditor::filesDropped(const juce::StringArray& files, int, int)
{
    dragHover = false;
    repaint();
    if (files.isEmpty())
        return;
    // The modifier keys as they are now, not as the drag began.
    loadDropped(files, juce::ModifierKeys::getCurrentModifiersRealtime().isShiftDown());
}

// Loads the first file of a drop. `message` stays empty on success, and only then are the old
// sound, the controls and the view reset; a refusal just sets the message. `keepControls` spares
// the controls from that reset.
void SorrelwickEditor::loadDropped(const juce::StringArray& files, bool keepControls)
{
    if (files.isEmpty())
        return;
    closeModOverlay();

    // Only a regular file is read: a FIFO or device named like a recording would block the read.
    const juce::File file(files[0]);
    // stat follows links, so a link to a regular file is accepted. If stat itself fails, as for a
    // file that is gone, the file still goes to loadFile(), whose message then decides.
    struct stat info{};
    juce::String message;
    if (!readableKind(file))
        message = unreadableKindSentence(file.getFileName(), recordingPatterns());
    else if (::stat(file.getFullPathName().toRawUTF8(), &info) == 0 && !S_ISREG(info.st_mode))
        message = "\"" + file.getFileName() + "\" is not a regular file, so it was not read.";
    else
        message = processor.loadFile(file);

    if (message.isEmpty())
    {
        processor.releaseSound();
        if (!keepControls)
            processor.resetControls();
        // The note read for the file becomes the root that AUTO uses; rootStepClicked() takes a
        // negative value as none.
        const int hint = SorrelwickProcessor::nameRootNoteFor(processor.fileNote(), nullptr);
        processor.nameRootNote.store(hint, std::memory_order_release);
    }
    // A recording read only in part leaves a notice to show in place of an error.
    loadMessage = message.isNotEmpty() ? message : processor.takePendingNotice();
    // A notice is coloured like an error too, although the load succeeded; success is judged by
    // `message`, not by this flag.
    loadMessageIsError = loadMessage.isNotEmpty();

    if (message.isEmpty())
    {
        showLfo(juce::jlimit(0, kNumLfos - 1, processor.storedLfo()));
        processor.setStageView(0, false);
    }
    // Runs after a refusal as well, with the new message already in place.
    refreshFromProcessor(true);
}

//==============================================================================
// The deck and the decorations.

void SorrelwickEditor::drawDeck(juce::Graphics& g, juce::Point<int> point)
{
    const float s = std::clamp(g.getInternalContext().getPhysicalPixelScaleFactor(), 1.0f, 4.0f);
    if (!deckImage.isValid() || !juce::approximatelyEqual(s, deckImageScale))
    {
        // The opaque copy is cut from deckImage, so both must go together; a copy left from the
        // old scale would otherwise still pass the format test below.
        deckImage = {};
        deckOpaque = {};
        deckImage = deckSurface(*this).render(s);
        deckImageScale = s;
        ++deckRenders;
    }
    // Below the curved top every pixel is opaque: that part is also kept in the target's pixel format
    // without alpha, so most of the deck is drawn as a plain copy of rows.
    const auto format = sw::look::targetFormat(g);
    // The curve drops to y 456 at the sides, 26 points below the image's top at 430; 28 leaves 2
    // points to spare. At scale 2 the image is 844 rows high and the split falls at row 56.
    const int top = std::min((int) std::ceil(28.0f * (float) deckImage.getHeight() / (float) kDeckImageHeight),
                             deckImage.getHeight());
    // The copy is missing after a new render and has the wrong format when the target changes; in
    // the second case the deck itself is not rendered again.
    if (top < deckImage.getHeight() && (!deckOpaque.isValid() || deckOpaque.getFormat() != format))
    {
        // Cleared: the deck's edge columns are not quite opaque at every scale, and what lies under them
        // must not be whatever the memory held.
        juce::Image rgb(juce::Image::RGB, deckImage.getWidth(), deckImage.getHeight() - top, true,
                        juce::SoftwareImageType());
        {
            juce::Graphics copy(rgb);
            copy.drawImageAt(deckImage, 0, -top);
        }
        deckOpaque = format == juce::Image::ARGB ? rgb.convertedToFormat(juce::Image::ARGB) : rgb;
    }
    g.setOpacity(1.0f);
    if (g.getClipBounds().isEmpty())
        return;

    // The factors come from the image's real size, not from 1 / s, because rendering rounds to
    // whole pixels. At scale 1.25 the height of 527.5 becomes 528 rows, and 422 / 528 makes them
    // fill the 422 points exactly.
    const float sx = 1280.0f / (float) deckImage.getWidth(), sy = (float) kDeckImageHeight / (float) deckImage.getHeight();
    const float x0 = (float) -point.x, y0 = (float) (kDeckImageTop - point.y);
    // No opaque part exists when the image is no taller than the curved top; the whole deck is
    // then blended in one go.
    if (!deckOpaque.isValid())
    {
        sw::look::drawPicture(g, deckImage, juce::AffineTransform(sx, 0.0f, x0, 0.0f, sy, y0));
        return;
    }
    const float split = y0 + (float) top * sy;
    {
        juce::Graphics::ScopedSaveState save(g);
        // The clip is rounded outwards, so a split at a fraction gives a small overlap and no gap.
        // In the editor at scale 1.25 the split is at about y 458.8 and the blended part reaches
        // to 459; the opaque part is drawn over it afterwards.
        g.reduceClipRegion(juce::Rectangle<float>(x0, y0, 1280.0f, split - y0).getSmallestIntegerContainer());
        sw::look::drawPicture(g, deckImage, juce::AffineTransform(sx, 0.0f, x0, 0.0f, sy, y0));
    }
    sw::look::drawPicture(g, deckOpaque, juce::AffineTransform(sx, 0.0f, x0, 0.0f, sy, split), true);
}

void SorrelwickEditor::GearKey::paintButton(juce::Graphics& g, bool over, bool down)
{
    // Under another look and feel the cast gives null, and the hover colour falls back to the
    // stage's text colour.
    const auto* wick = dynamic_cast<sw::WickLook*>(&getLookAndFeel());
    const auto hover = wick != nullptr ? wick->accent1.interpolatedWith(wick->accent2, 0.5f) : sw::look::stageText;
    const float w = (float) getWidth(), h = (float) getHeight();
    // The key's box lies one point inside its bounds on each side and cannot turn negative on a
    // tiny key.
    const float a = std::max(w - 2.0f, 0.0f), b = std::max(h - 2.0f, 0.0f);
    if (over || down)
    {
        g.setColour(juce::Colours::white.withAlpha((juce::uint8) (down ? 0x1a : 0x0f)));
        g.fillRoundedRectangle(1.0f, 1.0f, a, b, 8.0f);
    }
    g.setColour(over ? hover : juce::Colour(0xff3a3150));
    g.drawRoundedRectangle(1.5f, 1.5f, std::max(a - 1.0f, 0.0f), std::max(b - 1.0f, 0.0f), 8.0f, 1.0f);

    // `e` is the cog's outer radius. The body reaches 0.72 e, and each tooth runs from e inwards
    // to 0.5 e, so it overlaps the body and leaves no seam.
    const float cx = a / 2.0f + 1.0f, cy = b / 2.0f + 1.0f, e = 0.3f * b;
    juce::Path cog;
    cog.addEllipse(cx - 0.72f * e, cy - 0.72f * e, 1.44f * e, 1.44f * e);
    // Each tooth is built at the top and turned about the centre in steps of 45 degrees.
    for (int i = 0; i < 8; ++i)
    {
        juce::Path tooth;
        tooth.addRoundedRectangle(cx - 0.2f * e, cy - e, 0.4f * e, 0.5f * e, 1.0f);
        cog.addPath(tooth, juce::AffineTransform::rotation(juce::degreesToRadians(45.0f * (float) i), cx, cy));
    }
    g.setColour(over ? juce::Colours::white : juce::Colour(0xffcbbcf0));
    g.fillPath(cog);
    // The hole is painted in the stage colour, not cut out of the cog, so the hover fill does not
    // show through it.
    const float hole = 0.45f * 0.72f * e;
    g.setColour(sw::look::stage);
    g.fillEllipse(cx - hole, cy - hole, 2.0f * hole, 2.0f * hole);
}

// Draws the sheen directly when widgets keep no pictures. Otherwise it is painted once into a
// picture and reused until the scale or the size changes; moving the component does not count,
// since the bounds compared are local.
void SorrelwickEditor::StageGlass::paint(juce::Graphics& g)
{
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (!sw::look::pictureCaches())
    {
        paintSheen(g, (float) getWidth(), (float) getHeight());
        return;
    }
    if (!juce::approximatelyEqual(picture.scale, scale) || pictureBounds != getLocalBounds())
    {
        picture = sw::look::TightPicture::make(getWidth(), getHeight(), scale, [this](juce::Graphics& gg)
                                               { paintSheen(gg, (float) getWidth(), (float) getHeight()); });
        pictureBounds = getLocalBounds();
    }
    picture.draw(g);
}

void SorrelwickEditor::StageGlass::paintSheen(juce::Graphics& g, float w, float h)
{
    // Past 0.38 h the sheen is transparent: only its upper part is filled.
    g.setGradientFill(juce::ColourGradient::vertical(juce::Colours::white.withAlpha((juce::uint8) 0x0e), 0.0f,
                                                     juce::Colours::white.withAlpha((juce::uint8) 0), 0.38f * h));
    g.fillRect(0.0f, 0.0f, w, std::ceil(0.38f * h));

    // The glare is the band between two curves from the left edge to the top edge. At 1000 by 400
    // it leaves the left edge between y 160 and 248 and meets the top between x 400 and 580.
    juce::Path glare;
    glare.startNewSubPath(0.0f, 0.62f * h);
    glare.quadraticTo(0.22f * w, 0.18f * h, 0.58f * w, 0.0f);
    glare.lineTo(0.4f * w, 0.0f);
    glare.quadraticTo(0.12f * w, 0.12f * h, 0.0f, 0.4f * h);
    glare.closeSubPath();
    g.setGradientFill(juce::ColourGradient(juce::Colours::white.withAlpha((juce::uint8) 0x09), 0.0f, 0.0f,
                                           juce::Colours::white.withAlpha((juce::uint8) 0), 0.5f * w, 0.5f * h, false));
    g.fillPath(glare);

    g.setColour(juce::Colours::white.withAlpha((juce::uint8) 0x17));
    g.fillRect(0.0f, 0.0f, w, 1.0f);
}

// Draws the plate behind the stage and view keys and the caption pill to its left. The keys'
// bounds are in editor coordinates, so this component's position is subtracted from each of them.
void SorrelwickEditor::StagePlate::paint(juce::Graphics& g)
{
    const int px = getX(), py = getY();
    auto u = editor.stageKeys[0].getBounds();
    const auto last = editor.viewKeys[1].getBounds();
    // The first stage key and the last view key span the whole row. If one of them has no size,
    // the other alone gives the plate.
    u = u.isEmpty() ? last : (last.isEmpty() ? u : u.getUnion(last));
    const juce::Rectangle<float> r((float) (u.getX() - 4 - px), (float) (u.getY() - 3 - py), (float) u.getWidth() + 8.0f,
                                   (float) u.getHeight() + 6.0f);
    g.setColour(juce::Colour(0xcc0a0814));
    g.fillRoundedRectangle(r, 10.0f);
    g.setColour(juce::Colour(0xff2a2340));
    g.drawRoundedRectangle(r.reduced(0.5f), 10.0f, 1.0f);
    g.setColour(juce::Colour(0xff3a3150));
    // The divider stands 8 points left of the first view key and parts the two groups.
    g.fillRect((float) (editor.viewKeys[0].getX() - px - 8), r.getY() + 7.0f, 1.0f, r.getHeight() - 14.0f);

    const auto text = editor.stageCaption();
    const auto font = capsAt(editor.look, 12.0f, 0.14f);
    const float tw = sw::look::textWidth(font, text);
    // The pill has 8 points of padding on both sides of the text, but its width is capped by the
    // plate's position. With this component at x 0 it starts at 16 and ends at least 24 points
    // before the plate; a longer caption is shortened with an ellipsis.
    const float pillW = std::max(std::min(tw + 16.0f, r.getX() - 40.0f), 0.0f);
    g.setColour(sw::look::stage.withAlpha((juce::uint8) 0x8c));
    g.fillRoundedRectangle((float) (24 - px - 8), 5.0f, pillW, std::max((float) getHeight() - 10.0f, 0.0f), 7.0f);
    g.setColour(juce::Colour(0xffcbbcf0));
    g.setFont(font);
    g.drawText(text, juce::Rectangle<float>((float) (24 - px), 0.0f, r.getX() - 40.0f, (float) getHeight()),
               juce::Justification::centredLeft, true);
}

void SorrelwickEditor::DeckCurve::paint(juce::Graphics& g)
{
    const int px = getX(), py = getY();
    g.setColour(juce::Colours::black.withAlpha((juce::uint8) 0x59));
    // The deck's outline in translucent black, 2 points higher than the deck. Drawn first, it
    // stays visible only as a thin shadow above the curved edge. It is shifted vertically alone,
    // so it matches the deck when this component sits at x 0.
    g.fillPath(sw::DeckSurface::deckCurve(504.0f), juce::AffineTransform::translation(0.0f, (float) (-py - 2)));
    editor.drawDeck(g, {px, py});
}
