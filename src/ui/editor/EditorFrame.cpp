#include "ui/editor/PluginEditor.h"

// The frame's own painting: the header, stage, deck and strip grounds under the children. The title,
// glass panel, captions, filter curve and lit deck surface are drawn by the frame's later work; until
// then these plain grounds keep every child readable.

namespace
{
constexpr int kHeaderHeight = 56;
constexpr int kDeckTop = 434, kStripTop = 852;
} // namespace

void SorrelwickEditor::paint(juce::Graphics& g)
{
    g.setColour(sw::look::stage);
    g.fillRect(0, 0, kWidth, kDeckTop);

    if (logo.isValid() && logo.getWidth() > 0 && logo.getHeight() > 0)
    {
        const float s = 150.0f / (float) logo.getWidth();
        g.drawImageTransformed(logo, juce::AffineTransform::scale(s).translated(
                                         22.0f, (float) kHeaderHeight / 2.0f - (float) logo.getHeight() * s / 2.0f));
    }
    g.setGradientFill(juce::ColourGradient(look.accent1, 190.0f, 0.0f, look.accent2, 390.0f, 0.0f, false));
    g.setFont(titleFont);
    g.drawText("SORRELWICK", juce::Rectangle<float>(190.0f, 0.0f, 300.0f, (float) kHeaderHeight),
               juce::Justification::centredLeft, true);

    g.setColour(sw::look::stageLine);
    g.fillRect(0, kHeaderHeight, kWidth, 1);

    g.setGradientFill(juce::ColourGradient(sw::look::deckTop, 0.0f, (float) kDeckTop, sw::look::deckBottom, 0.0f,
                                           (float) kStripTop, false));
    g.fillRect(0, kDeckTop, kWidth, kStripTop - kDeckTop);

    g.setGradientFill(juce::ColourGradient(sw::look::stripTop, 0.0f, (float) kStripTop, sw::look::stripBottom, 0.0f,
                                           (float) kHeight, false));
    g.fillRect(0, kStripTop, kWidth, kHeight - kStripTop);

    if (loadMessage.isNotEmpty())
    {
        g.setColour(loadMessageIsError ? juce::Colour(0xffc4561a) : sw::look::deckDim);
        g.setFont(look.standardFont().withHeight(12.5f));
        g.drawFittedText(loadMessage, 34, 656, 360, 90, juce::Justification::topLeft, 6);
    }
}

void SorrelwickEditor::paintOverChildren(juce::Graphics&) {}

bool SorrelwickEditor::isInterestedInFileDrag(const juce::StringArray&)
{
    return false;
}

void SorrelwickEditor::fileDragEnter(const juce::StringArray&, int, int) {}

void SorrelwickEditor::fileDragExit(const juce::StringArray&) {}

void SorrelwickEditor::filesDropped(const juce::StringArray& files, int, int)
{
    standIn("filesDropped " + juce::String(files.size()));
}

//==============================================================================
// Decorations.

void SorrelwickEditor::GearKey::paintButton(juce::Graphics& g, bool over, bool)
{
    const auto area = getLocalBounds().toFloat().reduced(7.0f);
    g.setColour(over ? sw::look::stageText : sw::look::stageDim);
    g.drawEllipse(area, 2.0f);
    g.fillEllipse(area.reduced(area.getWidth() * 0.32f));
}

void SorrelwickEditor::StageGlass::paint(juce::Graphics&) {}

void SorrelwickEditor::StagePlate::paint(juce::Graphics&) {}

void SorrelwickEditor::DeckCurve::paint(juce::Graphics&) {}
