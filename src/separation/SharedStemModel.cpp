#include "separation/SharedStemModel.h"

namespace sw
{
namespace
{
    constexpr size_t kStackBytes = 8 * 1024 * 1024;

    juce::SpinLock& processLock()
    {
        static juce::SpinLock lock;
        return lock;
    }

    std::weak_ptr<SharedStemModel>& processLoader()
    {
        static std::weak_ptr<SharedStemModel> loader;
        return loader;
    }
} // namespace

SharedStemModel::SharedStemModel() : juce::Thread("Sorrelwick stem model", kStackBytes) {}

SharedStemModel::~SharedStemModel()
{
    stopThread(-1);
}

std::shared_ptr<SharedStemModel> SharedStemModel::obtain()
{
    const juce::SpinLock::ScopedLockType hold(processLock());
    auto loader = processLoader().lock();
    if (loader == nullptr)
    {
        loader = std::make_shared<SharedStemModel>();
        processLoader() = loader;
    }
    return loader;
}

void SharedStemModel::load(const juce::File& newFile, bool newCpuOnly, bool force)
{
    const juce::ScopedLock hold(stateLock);
    const bool same = newFile.getFullPathName().equalsIgnoreCase(file.getFullPathName()) && newCpuOnly == cpuOnly;
    if (same && ! force && (state == loading || state == ready))
        return;

    file = newFile;
    cpuOnly = newCpuOnly;
    state = failed;
    error = "Stem separation is not available in this build.";
}

int SharedStemModel::getState() const
{
    const juce::ScopedLock hold(stateLock);
    return state;
}

juce::File SharedStemModel::getFile() const
{
    const juce::ScopedLock hold(stateLock);
    return file;
}

juce::String SharedStemModel::getError() const
{
    const juce::ScopedLock hold(stateLock);
    return error;
}
} // namespace sw
