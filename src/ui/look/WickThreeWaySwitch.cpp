/*
 * Shows a parameter as a knob on a three-stop track and lets the mouse move it. The switch keeps
 * no position of its own: the mouse methods turn y into a stop and send it through the attachment,
 * whose callback repaints, and paint reads the stop back from the parameter. A press opens a host
 * gesture, drags count only while it is open, and the release or the destructor closes it. Without
 * a parameter the switch rests at stop 0 and ignores the mouse.
 */
#include "ui/look/WickThreeWaySwitch.h"

#include "ui/look/PaintSupport.h"
#include "ui/look/Palette.h"
#include "ui/look/ResetClick.h"

#include <algorithm>
#include <cmath>

namespace sw
{
WickThreeWaySwitch::WickThreeWaySwitch(WickLook& lookToUse, juce::AudioProcessorValueTreeState& tree,
                                       const juce::String& parameterId, const juce::String& captionText,
                                       const juce::String& tooltip)
    : look(lookToUse), caption(captionText), parameter(tree.getParameter(parameterId))
{
    setTooltip(tooltip);
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
    if (parameter != nullptr)
    {
        // The value passed in is ignored, because paint asks currentIndex() for the parameter's
        // present state.
        attachment = std::make_unique<juce::ParameterAttachment>(
            *parameter, [this](float) { repaint(); }, nullptr);
        attachment->sendInitialUpdate();
    }
}

WickThreeWaySwitch::~WickThreeWaySwitch()
{
    // A switch deleted in mid-drag still ends its gesture, so the host gets an end for each begin.
    // This must come before the attachment is released.
    if (gestureOpen && attachment != nullptr)
        attachment->endGesture();
    attachment.reset();
}

int WickThreeWaySwitch::currentIndex() const
{
    if (parameter == nullptr)
        return 0;
    float normalised = parameter->getValue();
    if (!std::isfinite(normalised))
        normalised = parameter->getDefaultValue();
    const float plain = parameter->convertFrom0to1(normalised);
    if (!std::isfinite(plain))
        return 0;
    // Values between stops go to the nearer one and values outside are held: 1.6 and 3.0 both give
    // 2. The finite check has to come first, as rounding a NaN or infinity has no defined result.
    return std::clamp(int(std::lround(plain)), 0, 2);
}

float WickThreeWaySwitch::stopY(int i) const
{
    // The lowest 17 pixels are kept for the caption. At a height of 117, T is 100 and the stops
    // lie at 87, 50 and 13 from index 0 to 2.
    const float T = float(std::max(getHeight() - 17, 0));
    return i == 0 ? T - 13.0f : (i == 1 ? T / 2.0f : 13.0f);
}

void WickThreeWaySwitch::setFromY(float y)
{
    if (attachment == nullptr)
        return;
    const float d0 = std::abs(y - stopY(0)), d1 = std::abs(y - stopY(1)), d2 = std::abs(y - stopY(2));
    // Strict comparisons let the lower index win a tie. With stops at 87, 50 and 13, y = 68.5 is
    // 18.5 from both of the lower two and gives 0.
    const int candidate = d1 < d0 ? 1 : 0;
    const int result = d2 < (candidate == 1 ? d1 : d0) ? 2 : candidate;
    // A drag that stays near the same stop sends the host nothing.
    if (result == currentIndex())
        return;
    attachment->setValueAsPartOfGesture(float(result));
}

void WickThreeWaySwitch::mouseDown(const juce::MouseEvent& e)
{
    if (attachment == nullptr)
        return;
    if (look::isResetClick(e.mods))
    {
        // A reset is a gesture complete in itself. gestureOpen stays false, so the drag and
        // release that follow this press do nothing.
        attachment->setValueAsCompleteGesture(parameter->convertFrom0to1(parameter->getDefaultValue()));
        return;
    }
    attachment->beginGesture();
    gestureOpen = true;
    setFromY(e.position.y);
}

void WickThreeWaySwitch::mouseDrag(const juce::MouseEvent& e)
{
    // Holding the reset modifier during a drag only suspends it; the gesture stays open until the
    // release.
    if (attachment == nullptr || !gestureOpen || look::isResetClick(e.mods))
        return;
    setFromY(e.position.y);
}

void WickThreeWaySwitch::mouseUp(const juce::MouseEvent&)
{
    // Ends the gesture the press began, also when Option went down meanwhile: a gesture is never left open.
    if (attachment == nullptr || !gestureOpen)
        return;
    gestureOpen = false;
    attachment->endGesture();
}

void WickThreeWaySwitch::enablementChanged()
{
    repaint();
}

void WickThreeWaySwitch::paint(juce::Graphics& g)
{
    const bool dimmed = !isEnabled();
    // The layer fades the finished drawing as a whole, so overlapping shapes do not show through
    // each other. It must be closed at the end, so paint may not return in between.
    if (dimmed)
        g.beginTransparencyLayer(0.38f);

    const float w = float(getWidth()), h = float(getHeight());
    const float T = float(std::max(getHeight() - 17, 0));
    const float x = w / 2.0f - 6.0f;

    g.setColour(juce::Colour(0x59000000u));
    g.fillRoundedRectangle(x, 5.5f, 12.0f, std::max(T - 8.0f, 0.0f), 6.0f);
    g.setGradientFill(
        look::gradient(juce::Colour(0xff1a1622u), {0.0f, 4.0f}, juce::Colour(0xff2c2735u), {0.0f, T - 4.0f}));
    g.fillRoundedRectangle(x, 4.0f, 12.0f, std::max(T - 8.0f, 0.0f), 6.0f);
    g.setColour(juce::Colour(0xff57506au));
    g.drawRoundedRectangle(x + 0.5f, 4.5f, 11.0f, std::max(T - 9.0f, 0.0f), 6.0f, 1.0f);

    const int current = currentIndex();
    const auto texts = parameter != nullptr ? parameter->getAllValueStrings() : juce::StringArray();
    const auto stopFont = look.capsTitleFont().withHeight(10.5f);
    for (int i = 0; i < 3; ++i)
    {
        const float yi = stopY(i);
        g.setColour(juce::Colour(0xff57506au));
        g.fillEllipse(w / 2.0f - 1.5f, yi - 1.5f, 3.0f, 3.0f);

        // Without a parameter the stops are labelled 0, 1 and 2. A parameter with fewer than three
        // value strings leaves the remaining labels empty.
        const auto text = parameter != nullptr ? texts[i] : juce::String(i);
        g.setColour(i == current ? juce::Colours::white : look::stripText.withAlpha(juce::uint8(0x99)));
        g.setFont(stopFont);
        g.drawText(text, juce::Rectangle<float>(w / 2.0f + 12.0f, yi - 7.0f, std::max(w / 2.0f - 12.0f, 0.0f), 14.0f),
                   juce::Justification::centredLeft, true);
    }

    // The knob comes after the stop marks so that it covers the dot of the current stop. Its
    // shadow is the same shape, 1.5 pixels lower.
    const float y = stopY(current);
    g.setColour(juce::Colour(0x73000000u));
    g.fillRoundedRectangle(w / 2.0f - 11.0f, y - 5.0f, 22.0f, 13.0f, 5.0f);
    g.setGradientFill(
        look::gradient(look.accent1, {w / 2.0f - 11.0f, y + 6.5f}, look.accent2, {w / 2.0f + 11.0f, y - 6.5f}));
    g.fillRoundedRectangle(w / 2.0f - 11.0f, y - 6.5f, 22.0f, 13.0f, 5.0f);
    // The white sheen fades to nothing at the knob's centre line, so only the upper half is
    // lightened.
    g.setGradientFill(
        look::gradient(juce::Colour(0x73ffffffu), {0.0f, y - 6.5f}, juce::Colour(0x00ffffffu), {0.0f, y}));
    g.fillRoundedRectangle(w / 2.0f - 10.0f, y - 5.5f, 20.0f, 11.0f, 4.0f);

    const float c = std::min(h, 15.0f);
    g.setColour(look::stripText);
    g.setFont(look.capsTitleFont().withHeight(11.0f).withExtraKerningFactor(0.14f));
    g.drawText(caption, juce::Rectangle<float>(0.0f, h - c, w, c), juce::Justification::centred, true);

    if (dimmed)
        g.endTransparencyLayer();
}
} // namespace sw
