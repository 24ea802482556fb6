/*
 * Picks one sentence about the stem model from the installer's state, the shared model's snapshot
 * and the newest installed file, through a chain of early returns whose order is the priority.
 */
#include "ui/editor/ModelStatus.h"

#include "separation/StemSeparator.h"

namespace sw::modelstatus
{
Sentence compose(bool installing, const juce::String& installMessage, const SharedStemModel::Snapshot& model,
                 const juce::File& newestInstalled)
{
    if (installing)
        return {"Installing the stem model. This takes a few moments.", false};
    // Tested before the ready case, so a failed installation is reported even while an earlier
    // model is loaded and usable.
    if (installMessage.isNotEmpty())
        return {installMessage, true};
    if (model.state == SharedStemModel::ready && model.separator != nullptr)
        return {"Installed and ready: " + juce::String(model.separator->modelName()) + ", running on " +
                    juce::String(model.separator->deviceDescription()) + ".",
                false};
    if (newestInstalled != juce::File())
        return {"Installed: " + newestInstalled.getFileName() +
                    (model.state == SharedStemModel::loading ? ". Getting it ready in the background."
                                                             : ". It loads when you press SEPARATE."),
                false};
    return {"No stem model is installed yet.", false};
}
} // namespace sw::modelstatus
