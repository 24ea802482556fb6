#include "ui/editor/PluginEditor.h"

#include "core/PluginProcessor.h"

#include <algorithm>

// Closing the editor's owned overlays.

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
