/*
 * Shows the main editor inside the host's window through a scaling transform and sizes that window
 * to the result.
 */
#include "core/SorrelwickWindow.h"

#include "core/PluginProcessor.h"

SorrelwickWindow::SorrelwickWindow(SorrelwickProcessor& p) : juce::AudioProcessorEditor(p), editor(p)
{
    addAndMakeVisible(editor);
    editor.onWindowScale = [this](float factor) { rescale(factor); };
    rescale(1.0f);
}

SorrelwickWindow::~SorrelwickWindow() = default;

void SorrelwickWindow::rescale(float factor)
{
    const float s = juce::jlimit(0.5f, 1.5f, factor);
    editor.setTransform(juce::AffineTransform::scale(s));
    // The editor's own size ignores its transform, so repeated calls scale from the same base and
    // never compound.
    setBounds(getX(), getY(), juce::roundToInt(s * (float) editor.getWidth()),
              juce::roundToInt(s * (float) editor.getHeight()));
}
