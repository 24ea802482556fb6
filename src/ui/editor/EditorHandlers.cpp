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
