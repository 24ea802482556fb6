#include "separation/ModelFolders.h"

#include "platform/Folders.h"

namespace sw::models
{
juce::File baseFolder()
{
    return platform::userProductFolder();
}

juce::File folder()
{
    return baseFolder().getChildFile("Models");
}

juce::File cacheFolder()
{
    return baseFolder().getChildFile("Cache").getChildFile("CoreML");
}

juce::File findInstalled()
{
    const auto dir = folder();
    if (! dir.isDirectory())
        return {};

    juce::File newest;
    juce::Time newestTime;
    for (const auto& entry : juce::RangedDirectoryIterator(dir, false, "*.onnx", juce::File::findFiles))
    {
        const auto time = entry.getModificationTime();
        if (newest == juce::File() || time > newestTime)
        {
            newest = entry.getFile();
            newestTime = time;
        }
    }
    return newest;
}
} // namespace sw::models
