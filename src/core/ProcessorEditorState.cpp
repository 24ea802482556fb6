#include "core/PluginProcessor.h"

std::array<juce::uint32, 2> SorrelwickProcessor::themeColours() const
{
    const juce::ScopedLock hold(mutex);
    return {colour1, colour2};
}

void SorrelwickProcessor::setThemeColours(juce::uint32 first, juce::uint32 second)
{
    const juce::ScopedLock hold(mutex);
    colour1 = first;
    colour2 = second;
}

int SorrelwickProcessor::storedLfo() const
{
    const juce::ScopedLock hold(mutex);
    return editorLfo;
}

void SorrelwickProcessor::setStoredLfo(int group)
{
    const juce::ScopedLock hold(mutex);
    editorLfo = group;
}

juce::String SorrelwickProcessor::takePendingNotice()
{
    const juce::ScopedLock hold(mutex);
    return std::exchange(noticeText, juce::String());
}
