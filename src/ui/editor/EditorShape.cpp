// The editor's side of the SHAPE panel: opening it from the SHAPE key, its info line and closing it.

#include "core/PluginProcessor.h"
#include "ui/editor/PluginEditor.h"

void SorrelwickEditor::relightShapeKey()
{
    const auto s = sw::shape::read(processor.parameters);
    const bool anyOn = s.eqOn || s.driveOn || s.foldOn || s.crushOn || s.exciteOn || s.combOn || s.bellOn || s.chopOn;
    shapeKey.setToggleState(anyOn, juce::dontSendNotification);
}

void SorrelwickEditor::openShapePanel()
{
    relightShapeKey();
    if (shapePanel != nullptr)
        return;
    closeModOverlay();

    shapePanel = std::make_unique<sw::ShapePanel>(look, processor.parameters);
    shapePanel->infoText = [this] { return shapeInfoText(); };

    // The panel asks from inside its own key, key press or mouse handler: close it from a later message,
    // which does nothing once the editor is gone.
    juce::Component::SafePointer<SorrelwickEditor> self(this);
    shapePanel->onDone = [self](bool changed)
    {
        juce::MessageManager::callAsync(
            [self, changed]
            {
                if (self != nullptr)
                    self->shapePanelClosed(true, changed);
            });
    };
    shapePanel->onCancel = [self]
    {
        juce::MessageManager::callAsync(
            [self]
            {
                if (self != nullptr)
                    self->shapePanelClosed(false, false);
            });
    };

    shapePanel->setBounds(getLocalBounds());
    addAndMakeVisible(*shapePanel);
    shapePanel->toFront(false);
    processor.setShapePanelOpen(true);
    if (isShowing())
        shapePanel->grabKeyboardFocus();
}

void SorrelwickEditor::shapePanelClosed(bool done, bool changed)
{
    if (shapePanel != nullptr)
    {
        processor.setShapePanelOpen(false);
        shapePanel.reset();
        updateButtons();
        repaint();
    }
    // The edited settings stay in the parameters when MAKE already runs; its result is not waited for.
    if (done && changed && !processor.makeRunning.load())
        processor.startMake();
}

juce::String SorrelwickEditor::shapeInfoText() const
{
    bool normalisesSnippet = false;
    {
        const juce::ScopedLock lock(processor.mutex);
        normalisesSnippet = processor.recordingNorm.isRange();
    }
    // The working range may have been dragged either way round.
    const auto [start, end] = processor.snippetRange();
    const double seconds = std::abs(end - start);
    return sw::ShapePanel::infoFor(seconds, processor.shapingPitch.load(), normalisesSnippet);
}
