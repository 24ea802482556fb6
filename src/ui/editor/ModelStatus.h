#pragma once

#include "separation/SharedStemModel.h"

#include <juce_core/juce_core.h>

namespace sw::modelstatus
{
// The stem-model sentence beside INSTALL MODEL and whether it is drawn as a warning.
struct Sentence
{
    juce::String text;
    bool isError = false;
};

// The first that applies: an installation running; the last installation's failure; the model ready;
// the newest installed file (loading, or waiting for SEPARATE); none installed. `newestInstalled` is
// an empty File when no model is installed.
Sentence compose(bool installing, const juce::String& installMessage, const SharedStemModel::Snapshot& model,
                 const juce::File& newestInstalled);
} // namespace sw::modelstatus
