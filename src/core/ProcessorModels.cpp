// SorrelwickProcessor: installing a stem model into the per-user models folder.

#include "core/PluginProcessor.h"

#include "platform/RegularFile.h"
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

// Copies `from` into the new file `to` block by block; false when reading or writing failed, the pool
// asked the job to stop, or more than the largest model arrived (a file that grows while it is copied).
bool copyInBlocks(const juce::File& from, const juce::File& to)
{
    // Checked again just before the open: a FIFO put in the file's place would block it for ever.
    if (!sw::platform::isRegularFile(from))
        return false;
    juce::FileInputStream in(from);
    if (in.failedToOpen())
        return false;
    {
        juce::FileOutputStream out(to, kCopyBlockBytes);
        if (out.failedToOpen())
            return false;
        juce::HeapBlock<char> block(kCopyBlockBytes);
        for (juce::int64 copied = 0;;)
        {
            if (copyStopped())
                return false;
            const int got = in.read(block.get(), static_cast<int>(kCopyBlockBytes));
            if (got < 0)
                return false;
            if (got == 0)
                break;
            copied += got;
            if (copied > sw::models::kMaxModelBytes)
                return false;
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
                                const std::function<bool(const juce::File& part, const juce::File& target)>& replace,
                                const std::function<juce::String(const juce::File& part)>& check)
{
    if (!file.exists())
        return "The file " + file.getFullPathName() + " was not found.";
    // A FIFO would block the copy for ever, a device such as /dev/zero would fill the disk.
    if (!sw::platform::isRegularFile(file))
        return "The file " + file.getFullPathName() + " is not a regular file.";
    if (!sw::models::isModelFile(file))
        return "A stem model is a .onnx file.";
    if (file.getSize() > sw::models::kMaxModelBytes)
        return "A stem model is at most 2 GB; " + file.getFileName() + " is larger.";

    const auto folder = sw::models::folder();
    if (!folder.createDirectory())
        return "The folder " + folder.getFullPathName() + " could not be made.";

    const auto target = folder.getChildFile(file.getFileName());
    if (target == file)
    {
        if (check != nullptr)
            if (const auto why = check(file); why.isNotEmpty())
                return why;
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

    // What is checked is the copy that would be installed; its messages name the file the user chose.
    if (check != nullptr)
        if (const auto why = check(part); why.isNotEmpty())
        {
            part.deleteFile();
            return why.replace(part.getFullPathName(), file.getFullPathName());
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
            auto& loader = separationJob.sharedModel();
            const auto message = placeModel(
                file, [](const juce::File& part, const juce::File& target) { return part.replaceFileIn(target); },
                [&loader](const juce::File& part)
                {
                    juce::String error;
                    return loader.tryOpen(part, error) ? juce::String() : error;
                });

            separationJob.modelChanged.store(true);
            // Reopened even when it is the same file: its content may be new.
            if (const auto installed = sw::models::findInstalled(); installed != juce::File())
                separationJob.sharedModel().load(installed, false, true);

            modelInstalling.store(false);
            if (reply != nullptr)
                juce::MessageManager::callAsync([reply, message] { reply(message); });
        });
}
