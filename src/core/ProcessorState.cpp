#include "core/PluginProcessor.h"

void SorrelwickProcessor::getStateInformation(juce::MemoryBlock&) {}

void SorrelwickProcessor::setStateInformation(const void*, int) {}
