#include "ui/editor/PluginEditor.h"

#include "core/PluginProcessor.h"

SorrelwickEditor::SorrelwickEditor(SorrelwickProcessor& p) : processor(p)
{
    setBounds(getX(), getY(), kWidth, kHeight);
}

SorrelwickEditor::~SorrelwickEditor() = default;

void SorrelwickEditor::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff16131c));
}
