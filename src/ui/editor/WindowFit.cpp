/*
 * Measures the room a window has and picks a scale that fits it. usableArea and extraAround only
 * measure, and fits does the comparing. largestFitting receives that comparison as a function, so
 * it knows nothing of screens. An empty rectangle from usableArea means the room is unknown, and
 * fits then accepts every scale.
 */
#include "ui/editor/WindowFit.h"

#include "core/WickGlobalSettings.h"
#include "ui/editor/PluginEditor.h"

namespace sw::windowfit
{
bool fits(float scale, juce::Rectangle<int> usable, juce::Point<int> extra)
{
    if (usable.isEmpty())
        return true;
    // Rounded as in SorrelwickWindow::showAt, so the size tested is the size opened: at 0.75 the
    // 1280 x 1080 editor needs 960 x 810 before extra.
    const int width = juce::roundToInt(scale * (float) SorrelwickEditor::kWidth) + extra.x;
    const int height = juce::roundToInt(scale * (float) SorrelwickEditor::kHeight) + extra.y;
    return width <= usable.getWidth() && height <= usable.getHeight();
}

int largestFitting(int stored, const std::function<bool(float)>& fitsScale)
{
    const auto& scales = WickGlobalSettings::kWindowScales;
    const int index = juce::jlimit(0, WickGlobalSettings::kMaxWindowScale, stored);
    // An empty function counts as no limit; calling it would throw.
    if (!fitsScale || fitsScale(scales[(size_t) index]))
        return index;
    // The table need not be sorted: both indices are found by comparing scales, and best stays -1
    // until one fits.
    int best = -1, smallest = 0;
    for (int i = 0; i < (int) scales.size(); ++i)
    {
        if (scales[(size_t) i] < scales[(size_t) smallest])
            smallest = i;
        if (fitsScale(scales[(size_t) i]) && (best < 0 || scales[(size_t) i] > scales[(size_t) best]))
            best = i;
    }
    return best >= 0 ? best : smallest;
}

juce::Rectangle<int> usableArea(const juce::Component& window)
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    if (displays.displays.isEmpty())
        return {}; // no display at all: the mouse cannot be asked either
    const juce::Displays::Display* display = nullptr;
    // A window still being constructed is not showing and has no useful screen position, so the
    // mouse picks the display.
    if (window.isShowing())
        display = displays.getDisplayForRect(window.getScreenBounds());
    if (display == nullptr)
        display = displays.getDisplayForPoint(juce::Desktop::getMousePosition());
    if (display == nullptr)
        display = displays.getPrimaryDisplay();
    return display != nullptr ? display->userArea : juce::Rectangle<int>();
}

juce::Point<int> extraAround(const juce::Component& window)
{
    const auto* top = window.getTopLevelComponent();
    juce::Point<int> extra;
    // Clamped at 0 so that a top-level window smaller than this one never yields negative extra.
    if (top != nullptr && top != &window)
        extra = {juce::jmax(0, top->getWidth() - window.getWidth()),
                 juce::jmax(0, top->getHeight() - window.getHeight())};
    if (top != nullptr)
        if (auto* peer = top->getPeer())
            if (const auto frame = peer->getFrameSizeIfPresent())
                extra += {(*frame).getLeftAndRight(), (*frame).getTopAndBottom()};
    return extra;
}
} // namespace sw::windowfit
