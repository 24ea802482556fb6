#include "separation/ModelFolders.h"

#include "platform/Folders.h"
#include "platform/RegularFile.h"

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

bool isModelFile(const juce::File& file)
{
    return file.getFileExtension().equalsIgnoreCase(kModelExtension);
}

juce::File findInstalled()
{
    const auto dir = folder();
    if (!dir.isDirectory())
        return {};

    // The wildcard is matched here rather than by the directory listing, whose "*.onnx" is
    // case-sensitive on some systems. findFiles also reports FIFOs and devices: only regular files count.
    juce::File newest;
    juce::int64 newestMs = 0;
    for (const auto& entry : juce::RangedDirectoryIterator(dir, false, "*", juce::File::findFiles))
    {
        const auto file = entry.getFile();
        if (!isModelFile(file) || !platform::isRegularFile(file))
            continue;
        // The time of what a link points at, as the file's own; 0 when it cannot be read.
        const auto ms = file.getLastModificationTime().toMilliseconds();
        if (newest == juce::File() || ms > newestMs)
        {
            newest = file;
            newestMs = ms;
        }
    }
    return newest;
}
} // namespace sw::models
