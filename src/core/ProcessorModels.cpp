// SorrelwickProcessor: installing a stem model into the per-user models folder.

#include "core/PluginProcessor.h"

#include "separation/ModelFolders.h"

namespace
{
// The copy goes in blocks of this many bytes, so that closing the plug-in stops it promptly.
constexpr size_t kCopyBlockBytes = size_t{1} << 20;

bool copyStopped()
{
    const auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob();
    return job != nullptr && job->shouldExit();
}

// Copies `from` into the new file `to` block by block; false when reading or writing failed or the pool
// asked the job to stop.
bool copyInBlocks(const juce::File& from, const juce::File& to)
{
    juce::FileInputStream in(from);
    if (in.failedToOpen())
        return false;
    {
        juce::FileOutputStream out(to, kCopyBlockBytes);
        if (out.failedToOpen())
            return false;
        juce::HeapBlock<char> block(kCopyBlockBytes);
        for (;;)
        {
            if (copyStopped())
                return false;
            const int got = in.read(block.get(), static_cast<int>(kCopyBlockBytes));
            if (got < 0)
                return false;
            if (got == 0)
                break;
            if (!out.write(block.get(), static_cast<size_t>(got)))
                return false;
        }
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    return in.isExhausted() && to.getSize() == from.getSize();
}

// The model in place: the newest in the folder, and no compiled model of an older one left.
void makeCurrent(const juce::File& model)
{
    model.setLastModificationTime(juce::Time::getCurrentTime());
    sw::models::cacheFolder().deleteRecursively();
}
} // namespace

juce::String
SorrelwickProcessor::placeModel(const juce::File& file,
                                const std::function<bool(const juce::File& part, const juce::File& target)>& replace)
{
    if (!file.existsAsFile())
        return "The file " + file.getFullPathName() + " was not found.";
    if (!sw::models::isModelFile(file))
        return "A stem model is a .onnx file.";

    const auto folder = sw::models::folder();
    if (!folder.createDirectory())
        return "The folder " + folder.getFullPathName() + " could not be made.";

    const auto target = folder.getChildFile(file.getFileName());
    if (target == file)
    {
        makeCurrent(target);
        return {};
    }

    // The copy lands beside the target first, so a failed copy never touches the installed model.
    const auto part = target.getSiblingFile(target.getFileName() + ".part");
    const bool partGone = !part.exists() || part.deleteFile();
    if (file != part)
    {
        if (!partGone || !file.existsAsFile() || !copyInBlocks(file, part))
        {
            part.deleteFile();
            return "The model could not be copied into " + folder.getFullPathName() + " (is the disk full?).";
        }
    }

    // One replacing rename: the installed model is never deleted before its successor is in place.
    if (!part.existsAsFile() || !replace(part, target))
    {
        part.deleteFile();
        return "The model could not be put in place in " + folder.getFullPathName() + ".";
    }
    makeCurrent(target);
    return {};
}

void SorrelwickProcessor::installModel(const juce::File& file, std::function<void(juce::String)> reply)
{
    if (modelInstalling.exchange(true))
        return;

    // Behind any MAKE or rebuild already queued; the destructor waits for it before the separation job
    // and the loader go.
    filesPool.addJob(
        [this, file, reply = std::move(reply)]
        {
            const auto message = placeModel(file, [](const juce::File& part, const juce::File& target)
                                            { return part.replaceFileIn(target); });

            separationJob.modelChanged.store(true);
            // Reopened even when it is the same file: its content may be new.
            if (const auto installed = sw::models::findInstalled(); installed != juce::File())
                separationJob.sharedModel().load(installed, false, true);

            modelInstalling.store(false);
            if (reply != nullptr)
                juce::MessageManager::callAsync([reply, message] { reply(message); });
        });
}
