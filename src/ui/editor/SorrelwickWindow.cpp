#include "ui/editor/SorrelwickWindow.h"

#include "core/PluginProcessor.h"
#include "core/WickGlobalSettings.h"
#include "ui/editor/HostRoom.h"
#include "ui/editor/WindowFit.h"
#include "ui/look/Palette.h"

#include <algorithm>

#include <cmath>

SorrelwickWindow::SorrelwickWindow(SorrelwickProcessor& p) : juce::AudioProcessorEditor(p), editor(p)
{
    setOpaque(true);
#if JUCE_LINUX || JUCE_BSD
    startTimer(500);
#endif
    addAndMakeVisible(editor);
    editor.onWindowScale = [this](float factor) { rescale(factor); };

    // The settings panel stores windowScale directly, so an out-of-range index can reach this point. A
    // stored size whose window no longer fits the screen opens at the largest that does; the stored
    // choice stays for a larger screen.
    const auto usable = sw::windowfit::usableArea(*this);
    const int index =
        sw::windowfit::largestFitting(sw::WickGlobalSettings::instance().windowScale.load(),
                                      [usable](float scale) { return sw::windowfit::fits(scale, usable); });
    showAt(juce::jmin(kMaxScale, sw::WickGlobalSettings::kWindowScales[(size_t) index]));
}

SorrelwickWindow::~SorrelwickWindow() = default;

void SorrelwickWindow::showAt(float scale)
{
    chosen = scale;
    shown = scale;
    tooSmall = false;
    editor.setTransform(juce::AffineTransform::scale(scale));
    // Hosts follow the editor's size: the framework's wrappers pass a new size on to the host window,
    // smaller as well as larger. A host that keeps a larger window calls resized() with its own size.
    setBounds(getX(), getY(), juce::roundToInt(scale * (float) editor.getWidth()),
              juce::roundToInt(scale * (float) editor.getHeight()));
}

float SorrelwickWindow::largestSizeIn(juce::Rectangle<int> room, float limit)
{
    float best = 0.0f;
    for (const float scale : sw::WickGlobalSettings::kWindowScales)
        if (scale <= limit && scale > best && !room.isEmpty() && sw::windowfit::fits(scale, room))
            best = scale;
    return best;
}

void SorrelwickWindow::resized()
{
    fitInto(visibleRoom.isEmpty() ? getLocalBounds() : getLocalBounds().getIntersection(visibleRoom));
}

void SorrelwickWindow::followHostRoom(juce::Rectangle<int> hostWindow)
{
    const auto room = hostWindow.isEmpty() ? juce::Rectangle<int>() : hostWindow.withPosition(0, 0);
    if (room == visibleRoom)
        return;
    visibleRoom = room;
    resized();
    repaint();
}

void SorrelwickWindow::timerCallback()
{
    followHostRoom(sw::hostroom::parentWindowSize(*this));
}

void SorrelwickWindow::fitInto(juce::Rectangle<int> room)
{
    if (room.getWidth() <= 0 || room.getHeight() <= 0)
        return;
    const float fitting = largestSizeIn(room, chosen);
    float scale = chosen;
    if (fitting <= 0.0f) // not even the smallest size fits: show it, and say how to see the rest
    {
        scale = *std::min_element(sw::WickGlobalSettings::kWindowScales.begin(),
                                  sw::WickGlobalSettings::kWindowScales.end());
        scale = juce::jmin(scale, chosen);
    }
    else if (fitting < chosen)
        scale = fitting;
    const bool small = !sw::windowfit::fits(scale, room);
    if (scale != shown)
    {
        shown = scale;
        editor.setTransform(juce::AffineTransform::scale(scale));
    }
    if (small != tooSmall)
    {
        tooSmall = small;
        repaint();
    }
}

void SorrelwickWindow::paint(juce::Graphics& g)
{
    // Only what the scaled editor leaves uncovered shows: a host window larger than the editor.
    g.fillAll(sw::look::stage);
}

void SorrelwickWindow::paintOverChildren(juce::Graphics& g)
{
    if (!tooSmall)
        return;
    constexpr int kBarHeight = 28;
    auto seen = visibleRoom.isEmpty() ? getLocalBounds() : getLocalBounds().getIntersection(visibleRoom);
    const auto bar = seen.removeFromBottom(kBarHeight);
    g.setColour(sw::look::stage.withAlpha(0.92f));
    g.fillRect(bar);
    g.setColour(sw::look::stageText);
    g.setFont(editor.look.standardFont().withHeight(15.0f));
    g.drawFittedText(kTooSmallHint, bar.reduced(12, 0), juce::Justification::centred, 1, 0.8f);
}

void SorrelwickWindow::rescale(float factor)
{
    const float finite = std::isfinite(factor) ? factor : 1.0f;
    showAt(juce::jlimit(kMinScale, kMaxScale, finite));
}

// Defined beside the window it builds, so the processor's own files name only juce::AudioProcessorEditor.
juce::AudioProcessorEditor* SorrelwickProcessor::createEditor()
{
    return new SorrelwickWindow(*this);
}
