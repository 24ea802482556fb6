/*
 * Couples a slider face, a caption, a typed-value box and a badge to one parameter. Drags go
 * through the slider and its attachment, while typed values and resets write to the parameter
 * directly inside a change gesture, and the attachment brings the face along. A double click opens
 * the box through openTyping; finishTyping checks and commits the text, and closeTyping hides the
 * box. The face holds the drag state and calls back into its owner, which paints the caption and,
 * in the horizontal form, the value beside it. A missing parameter is tolerated: the knob then
 * shows no value and takes no typing.
 */
#include "ui/look/WickKnob.h"

#include "ui/look/Palette.h"
#include "ui/look/ResetClick.h"

#include <algorithm>
#include <cmath>

namespace sw
{
namespace
{
    // The constructor passes its parameter member here while initialising range, so parameter has
    // to be declared before range in the class.
    juce::NormalisableRange<float> rangeOf(const juce::RangedAudioParameter* parameter)
    {
        return parameter != nullptr ? parameter->getNormalisableRange() : juce::NormalisableRange<float>(0.0f, 1.0f);
    }

    // Accepts digits with at most one point and a sign in first place: "-.5" and "5." pass, while
    // "1-2", "1.2.3" and a lone "+" fail.
    bool isTypedNumber(const juce::String& text)
    {
        if (text.isEmpty() || !text.containsAnyOf("0123456789"))
            return false;
        int points = 0;
        for (int i = 0; i < text.length(); ++i)
        {
            const auto c = text[i];
            const bool digit = c >= '0' && c <= '9';
            if (c == '.')
                ++points;
            else if (!digit && !(i == 0 && (c == '+' || c == '-')))
                return false;
        }
        return points <= 1;
    }
} // namespace

//==============================================================================
WickKnob::WickKnob(WickLook& lookToUse, juce::AudioProcessorValueTreeState& tree, const juce::String& parameterId,
                   const juce::String& captionText, const juce::String& tooltip, Place placeOfKnob, bool isBipolar,
                   bool isLarge)
    : face(*this), look(lookToUse), caption(captionText), place(placeOfKnob), bipolar(isBipolar), large(isLarge),
      parameter(tree.getParameter(parameterId)), range(rangeOf(parameter))
{
    face.setTooltip(tooltip);
    // Pixels of drag for the full range, so the large knob moves more finely; setHorizontal
    // replaces this with a value taken from the width.
    face.setMouseDragSensitivity(large ? 320 : 220);
    addAndMakeVisible(face);

    if (parameter != nullptr)
        attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment>(tree, parameterId, face);
    face.onValueChange = [this] { face.repaint(); };

    const auto halfway = look.mix(0.5f);
    typedEntry.setJustification(juce::Justification::centred);
    // Limits characters and length alone, so "1-2" can still be entered; readTyped judges the text
    // as a whole.
    typedEntry.setInputRestrictions(8, "0123456789.-+");
    typedEntry.setSelectAllWhenFocused(true);
    typedEntry.setColour(juce::TextEditor::backgroundColourId, juce::Colour(0xf0100a1eu));
    typedEntry.setColour(juce::TextEditor::textColourId, juce::Colours::white);
    typedEntry.setColour(juce::CaretComponent::caretColourId, juce::Colours::white);
    typedEntry.setColour(juce::TextEditor::highlightColourId, halfway.withAlpha(juce::uint8(0x80)));
    typedEntry.setColour(juce::TextEditor::outlineColourId, halfway);
    typedEntry.setColour(juce::TextEditor::focusedOutlineColourId, halfway);
    // Return keeps rejected text on screen for correction, Escape discards it, and losing focus
    // commits a good value but drops a bad one.
    typedEntry.onReturnKey = [this] { finishTyping(false); };
    typedEntry.onEscapeKey = [this] { closeTyping(); };
    typedEntry.onFocusLost = [this] { finishTyping(true); };
    addChildComponent(typedEntry);

    badge.owner = this;
    addChildComponent(badge);
}

WickKnob::~WickKnob()
{
    // The parameter must stop calling into the face before anything else goes.
    attachment.reset();
}

// Switches to the sideways form. The value-change callback is replaced because the caption,
// painted by the knob and not by the face, now shows the value too; the layout differs, hence the
// closing resized().
void WickKnob::setHorizontal()
{
    horizontal = true;
    face.setSliderStyle(juce::Slider::LinearHorizontal);
    face.setSliderSnapsToMousePosition(false);
    face.setMouseCursor(juce::MouseCursor::LeftRightResizeCursor);
    face.onValueChange = [this]
    {
        face.repaint();
        repaint();
    };
    resized();
}

// Stores the state and tells the caller whether it differs from before, with offset steps up to
// 0.0005 not counted as a change. Nothing is repainted here.
bool WickKnob::setModulation(int count, bool allMuted, float offset)
{
    // A NaN would compare as unchanged below and then be stored, so it is replaced first.
    if (!std::isfinite(offset))
        offset = 0.0f;
    const bool changed = count != modCount || allMuted != modMuted || std::abs(offset - modOffset) > 0.0005f;
    modCount = count;
    modMuted = allMuted;
    modOffset = offset;
    return changed;
}

// Normalised value for display and typing: the current one if finite, else the default, else 0, so
// callers can convert it without checking.
float WickKnob::safeNormalisedValue() const
{
    if (parameter == nullptr)
        return 0.0f;
    const float value = parameter->getValue();
    if (std::isfinite(value))
        return value;
    const float fallback = parameter->getDefaultValue();
    return std::isfinite(fallback) ? fallback : 0.0f;
}

// "50" with "%" gives "50%", "3" with "dB" gives "3 dB", and "3 dB" stays as it is. "cents" is
// tested first and shortened to "c".
juce::String WickKnob::withUnit(const juce::String& text, const juce::String& label)
{
    if (label == "cents")
        return text + " c";
    if (label.isEmpty() || text.endsWith(label))
        return text;
    if (label == "%")
        return text + label;
    return text + " " + label;
}

// The first source that applies wins: a dash pair when disabled, then the owner's readoutText
// unless it returns nothing, then the parameter's own text with its unit.
juce::String WickKnob::currentText() const
{
    if (!isEnabled())
        return "--";
    if (readoutText)
        if (auto text = readoutText(); text.isNotEmpty())
            return text;
    if (parameter == nullptr)
        return {};
    return withUnit(parameter->getText(safeNormalisedValue(), 1024), parameter->getLabel());
}

// Steps of 1 or more give a whole number; finer ones give two decimals without trailing zeros, so
// 0.50 becomes "0.5" and 2.00 becomes "2". Zeros must go before the point, or the point would not
// be at the end.
juce::String WickKnob::prefillText(double plainValue, float interval)
{
    if (interval >= 1.0f)
        return juce::String(juce::roundToInt(plainValue));
    auto text = juce::String(plainValue, 2);
    if (text.containsChar('.'))
        text = text.trimCharactersAtEnd("0").trimCharactersAtEnd(".");
    return text;
}

void WickKnob::openTyping()
{
    if (!isEnabled() || parameter == nullptr)
        return;

    juce::String text;
    if (editText)
        text = editText();
    if (text.isEmpty())
        text = prefillText(range.convertFrom0to1(safeNormalisedValue()), range.interval);

    // The outline is set again at each opening because a rejected entry may have left it in the
    // warning colour.
    const auto halfway = look.mix(0.5f);
    typedEntry.setText(text, juce::dontSendNotification);
    typedEntry.setColour(juce::TextEditor::outlineColourId, halfway);
    typedEntry.setColour(juce::TextEditor::focusedOutlineColourId, halfway);
    // Shown before the focus is requested, since a hidden component cannot take the keyboard
    // focus.
    typedEntry.setVisible(true);
    typedEntry.grabKeyboardFocus();
    typedEntry.selectAll();
}

// Turns the typed text into a plain parameter value, or nothing when it is no number or is
// refused. It changes no state, so finishTyping decides what a refusal looks like.
std::optional<double> WickKnob::readTyped(const juce::String& typed) const
{
    const auto text = typed.trim();
    if (!isTypedNumber(text))
        return std::nullopt;
    // The framework's reader ignores the C library's numeric locale, which may read "0.5" as 0.
    const double x = text.getDoubleValue();
    // With a custom parser the range test below is skipped: the typed number may be in another
    // unit, and finishTyping limits the converted result.
    if (parseTyped)
    {
        const auto parsed = parseTyped(x);
        if (!parsed.has_value() || !std::isfinite(*parsed))
            return std::nullopt;
        return double(*parsed);
    }
    // The small margin lets an end value through in spite of float rounding, for example a typed
    // 0.1 against a float end slightly below it; finishTyping then clamps it.
    if (!std::isfinite(x) || x < double(range.start) - 0.000001 || x > double(range.end) + 0.000001)
        return std::nullopt;
    return x;
}

void WickKnob::finishTyping(bool dropBadText)
{
    // Hiding the box can take its focus and call this again through onFocusLost; these tests keep
    // that call from committing the text a second time.
    if (!typedEntry.isVisible() || closing)
        return;

    const auto value = readTyped(typedEntry.getText());
    if (!value.has_value() || parameter == nullptr)
    {
        if (dropBadText)
        {
            closeTyping();
        }
        else
        {
            typedEntry.setColour(juce::TextEditor::outlineColourId, look::warning);
            typedEntry.setColour(juce::TextEditor::focusedOutlineColourId, look::warning);
            typedEntry.repaint();
        }
        return;
    }

    // Clamped first, then snapped to a legal step, all in plain units; the parameter itself takes
    // the 0..1 form, hence the conversion below.
    const float plain = range.snapToLegalValue(juce::jlimit(range.start, range.end, float(*value)));
    // The begin and end calls must pair up, so that the host sees the typed value as one complete
    // edit.
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost(range.convertTo0to1(plain));
    parameter->endChangeGesture();
    closeTyping();
}

// Leaves the parameter alone, which makes it the cancel path as well as the last step of a commit.
// The flag is up while hiding the box may call back.
void WickKnob::closeTyping()
{
    closing = true;
    typedEntry.setVisible(false);
    face.repaint();
    closing = false;
}

// Needs a parameter, which Face::mouseDown checks beforehand. The default is already normalised,
// so no range conversion is made.
void WickKnob::resetToDefault()
{
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost(parameter->getDefaultValue());
    parameter->endChangeGesture();
}

void WickKnob::enablementChanged()
{
    repaint();
    face.repaint();
}

void WickKnob::resized()
{
    const int W = getWidth(), H = getHeight();
    const auto entryFont = look.capsTitleFont();

    if (!horizontal)
    {
        // The face is the largest centred square above the caption strip: a small knob of 80 x 90
        // leaves 90 - 17 = 73, placed at x = 3.
        const int s = std::min(W, std::max(0, H - (large ? 20 : 17)));
        face.setBounds((W - s) / 2, 0, s, s);

        // The box follows the face at 0.7 of its size but keeps at least 44 for the digits, so on
        // a small face it is wider than the knob.
        const int bw = std::max(44, int(0.7 * s));
        const int bh = large ? 34 : 22;
        typedEntry.setBounds(face.getX() + (face.getWidth() - bw) / 2, face.getY() + (face.getHeight() - bh) / 2, bw,
                             bh);
        typedEntry.setFont(entryFont.withHeight(large ? 24.0f : 13.0f));

        const int b = large ? 20 : 16;
        const int fx = face.getX() + face.getWidth() / 2;
        const int fy = face.getY() + face.getHeight() / 2;
        // Puts the badge's centre 0.74 of the radius to the right of and above the face's centre;
        // the limits below hold it inside the right and top edges.
        const double q = 0.74 * face.getWidth() / 2.0;
        badge.setBounds(std::min(W - b, int(fx + q) - b / 2), std::max(0, int(fy - q) - b / 2), b, b);
    }
    else
    {
        face.setBounds(0, 0, W, std::max(0, H - (large ? 21 : 18)));
        // A sideways drag across the face width less 14 covers the full range; the inner maximum
        // keeps the result at 1 or more on a tiny face.
        face.setMouseDragSensitivity(std::max(face.getWidth(), 15) - 14);
        typedEntry.setBounds(face.getX() + (face.getWidth() - 56) / 2, face.getY() + (face.getHeight() - 22) / 2, 56,
                             22);
        typedEntry.setFont(entryFont.withHeight(13.0f));
        badge.setBounds(W - 16, H - (large ? 17 : 15), 16, 16);
    }
    // The badge may overlap the face, so it is raised to stay visible and clickable; false means
    // it does not take the focus.
    badge.toFront(false);
}

void WickKnob::paint(juce::Graphics& g)
{
    juce::Colour colour;
    switch (place)
    {
        case Place::Deck:
            colour = look::deckLabel;
            break;
        case Place::Glass:
            colour = juce::Colour(0xffb9addbu);
            break;
        default:
            colour = look::stripText;
            break;
    }
    const float u = isEnabled() ? 1.0f : 0.38f;
    colour = colour.withAlpha(juce::uint8(std::min(255, juce::roundToInt(float(colour.getAlpha()) * u))));

    auto text = caption;
    // The value joins the caption while the pointer, a drag or the typing box is on the knob,
    // which is why the face repaints its owner on enter, exit and release.
    if (horizontal && isEnabled() && (face.isMouseOverOrDragging() || face.dragging || typedEntry.isVisible()))
        text << "  " << currentText();

    const int W = getWidth(), H = getHeight();
    const int F = std::min(H, large ? 18 : 15);
    // One routine serves both ways of painting, directly or into the kept picture, so the two
    // cannot drift apart.
    const auto drawCaption = [&](juce::Graphics& cg)
    {
        cg.setColour(colour);
        cg.setFont(look.capsTitleFont().withHeight(large ? 12.5f : 11.0f).withExtraKerningFactor(0.14f));
        cg.drawText(text, juce::Rectangle<int>(0, H - labelLift - F, W, F), juce::Justification::centred, true);
    };
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (!look::pictureCaches() || W <= 0 || H <= 0)
    {
        drawCaption(g);
        return;
    }
    // The caption is kept as a picture while its text, colour, place and the scale stay.
    const CaptionKey key{text, colour.getARGB(), W, H, labelLift, scale};
    // A new picture has scale 0, so the first paint builds one. A blank caption also records its
    // scale and is not rebuilt at each paint.
    if (!(key == captionKey) || !juce::approximatelyEqual(captionPicture.scale, scale))
    {
        captionPicture = look::TightPicture::make(W, H, scale, drawCaption);
        captionKey = key;
    }
    captionPicture.draw(g);
}

//==============================================================================
WickKnob::Face::Face(WickKnob& knob) : owner(&knob)
{
    setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
    setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
    setMouseCursor(juce::MouseCursor::UpDownResizeCursor);
}

// The face's position as 0..1 whatever the slider holds: a non-finite value falls back to the
// parameter's, and an empty range gives 0 instead of a division by zero.
double WickKnob::Face::shownProportion()
{
    double value = getValue();
    if (!std::isfinite(value))
        value = owner->parameter != nullptr ? double(owner->range.convertFrom0to1(owner->safeNormalisedValue()))
                                            : getMinimum();
    const double p = getMaximum() > getMinimum() ? valueToProportionOfLength(value) : 0.0;
    return std::isfinite(p) ? juce::jlimit(0.0, 1.0, p) : 0.0;
}

void WickKnob::Face::mouseEnter(const juce::MouseEvent& e)
{
    juce::Slider::mouseEnter(e);
    if (owner->onHover)
        owner->onHover(true);
    if (owner->horizontal)
        owner->repaint();
}

void WickKnob::Face::mouseExit(const juce::MouseEvent& e)
{
    juce::Slider::mouseExit(e);
    if (owner->onHover)
        owner->onHover(false);
    if (owner->horizontal)
        owner->repaint();
}

// Right or Ctrl click and the reset click return before the slider sees the press, so they start
// no drag.
void WickKnob::Face::mouseDown(const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown() || e.mods.isCtrlDown())
    {
        if (owner->onModulate && owner->isEnabled())
            owner->onModulate();
        return;
    }
    if (look::isResetClick(e.mods))
    {
        if (owner->parameter == nullptr)
            return;
        // A handler set by the owner takes the place of the plain reset; it does not run in
        // addition to it.
        if (owner->onAltClick)
            owner->onAltClick();
        else
            owner->resetToDefault();
        return;
    }
    // The drag starts at the press, in whole pixels (the slider calls startedDragging from its press).
    last = e.position.roundToInt().toFloat();
    juce::Slider::mouseDown(e);
}

void WickKnob::Face::startedDragging()
{
    dragging = true;
}

void WickKnob::Face::stoppedDragging()
{
    dragging = false;
    fineDragActive = false;
}

// Shift drags at a quarter of the speed. Once Shift has been used, the rest of the drag stays in
// this method's own arithmetic, because the slider would measure from the original press and make
// the value jump.
void WickKnob::Face::mouseDrag(const juce::MouseEvent& e)
{
    if (e.mods.isCtrlDown() || e.mods.isRightButtonDown() || look::isResetClick(e.mods))
        return;

    const bool shift = e.mods.isShiftDown();
    if ((shift || fineDragActive) && dragging && isEnabled() && getMaximum() > getMinimum())
    {
        // Each press or release of Shift starts a new anchor at the last pointer position and the
        // shown value, so the change of speed moves nothing by itself.
        if (!fineDragActive || shift != anchorShift)
        {
            fineDragActive = true;
            anchorShift = shift;
            anchor = last;
            anchorProportion = shownProportion();
        }
        // Right and up both raise a round knob; the horizontal form ignores vertical movement.
        const float d = (e.position.x - anchor.x) + (owner->horizontal ? 0.0f : anchor.y - e.position.y);
        // At a sensitivity of 220, 44 pixels move the value by 44 / 220 = 0.2 of the range, or 44
        // / 880 = 0.05 with Shift held.
        const double p = juce::jlimit(
            0.0, 1.0, anchorProportion + double(d) / ((shift ? 4.0 : 1.0) * std::max(getMouseDragSensitivity(), 1)));
        const double value =
            snapValue(juce::jlimit(getMinimum(), getMaximum(), proportionOfLengthToValue(p)), absoluteDrag);
        setValue(value, juce::sendNotificationSync);
    }
    else if (isEnabled())
    {
        juce::Slider::mouseDrag(e);
    }
    // Kept up to date after ordinary drags too, since a later Shift press anchors here.
    last = e.position;
}

void WickKnob::Face::mouseUp(const juce::MouseEvent& e)
{
    fineDragActive = false;
    juce::Slider::mouseUp(e);
    if (owner->horizontal)
        owner->repaint();
}

// The slider's own double-click handling is left out, so a double click opens the typing box and
// changes no value.
void WickKnob::Face::mouseDoubleClick(const juce::MouseEvent&)
{
    owner->openTyping();
}

//==============================================================================
WickKnob::Badge::Badge()
{
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
}

void WickKnob::Badge::mouseDown(const juce::MouseEvent&)
{
    // The owner is set after construction, in the knob's constructor, hence the null test.
    if (owner != nullptr && owner->onBadgeClick)
        owner->onBadgeClick();
}
} // namespace sw
