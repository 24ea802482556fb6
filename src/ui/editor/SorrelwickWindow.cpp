#include "ui/editor/SorrelwickWindow.h"

#include "core/PluginProcessor.h"
#include "core/WickGlobalSettings.h"
#include "ui/editor/WindowFit.h"

#include <cmath>

SorrelwickWindow::SorrelwickWindow(SorrelwickProcessor& p) : juce::AudioProcessorEditor(p), editor(p)
{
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
    editor.setTransform(juce::AffineTransform::scale(scale));
    setBounds(getX(), getY(), juce::roundToInt(scale * (float) editor.getWidth()),
              juce::roundToInt(scale * (float) editor.getHeight()));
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
