#include "ui/editor/PluginEditor.h"

#include "core/PluginProcessor.h"

#include <algorithm>

// The handlers the constructor binds to the controls. Most are stand-ins that record their call (with
// the index or id they were bound to) until the work that gives them their effect lands.

void SorrelwickEditor::standIn(const juce::String& call)
{
    standInCalls.add(call);
}

template <typename Panel> void SorrelwickEditor::closeLater(std::unique_ptr<Panel>& panel)
{
    // The panel asked from its own mouse handler: delete it once that handler has returned.
    juce::Component::SafePointer<SorrelwickEditor> self(this);
    juce::MessageManager::callAsync(
        [self, &panel]
        {
            if (self != nullptr)
                panel.reset();
        });
}

void SorrelwickEditor::closeModOverlay()
{
    modOverlay.reset();
}

void SorrelwickEditor::openColourPanel()
{
    standIn("openColourPanel");
    if (colourPanel != nullptr)
        return;
    closeModOverlay();
    colourPanel = std::make_unique<sw::ColourPanel>(look);
    colourPanel->onClose = [this] { closeLater(colourPanel); };
    colourPanel->setBounds(getLocalBounds());
    addAndMakeVisible(*colourPanel);
}

void SorrelwickEditor::openShapePanel()
{
    standIn("openShapePanel");
    if (shapePanel != nullptr)
        return;
    shapePanel = std::make_unique<sw::ShapePanel>(look);
    shapePanel->onClose = [this]
    {
        processor.setShapePanelOpen(false);
        closeLater(shapePanel);
    };
    shapePanel->setBounds(getLocalBounds());
    addAndMakeVisible(*shapePanel);
    processor.setShapePanelOpen(true);
}

void SorrelwickEditor::openModOverlay(int target)
{
    standIn("openModOverlay " + juce::String(target));
    closeModOverlay();
    modSummary.reset();
    modOverlay = std::make_unique<sw::WickModOverlay>(look, target);
    modOverlay->onClose = [this] { closeLater(modOverlay); };
    modOverlay->setBounds(getLocalBounds().withSizeKeepingCentre(560, 360));
    addAndMakeVisible(*modOverlay);
}

void SorrelwickEditor::badgeClicked(int target)
{
    standIn("badgeClicked " + juce::String(target));
    auto& matrix = processor.modMatrix;
    {
        const juce::SpinLock::ScopedLockType hold(matrix.lock);
        const auto indexes = matrix.indicesFor(target);
        const bool allMuted = !indexes.empty() && std::all_of(indexes.begin(), indexes.end(),
                                                              [&](int i) { return matrix.routes[(size_t) i].muted; });
        for (int i : indexes)
            matrix.routes[(size_t) i].muted = !allMuted;
    }
    matrix.version.fetch_add(1);
    refreshModulation();
}

void SorrelwickEditor::showModSummary(int target, bool show)
{
    standIn("showModSummary " + juce::String(target) + " " + juce::String(show ? 1 : 0));
}
