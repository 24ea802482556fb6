#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace sw
{
// The process-wide stem-model loader, shared by every processor of the process and freed with the last.
//
// Until the ONNX Runtime binding exists it only records what was asked of it: a load request leaves it
// in the failed state with a sentence saying why, and its thread is never started.
class SharedStemModel : private juce::Thread
{
public:
    enum State : int
    {
        idle = 0,
        loading = 1,
        ready = 2,
        failed = 3
    };

    SharedStemModel();
    ~SharedStemModel() override;

    // Any thread: the loader of this process, created when no processor holds one.
    static std::shared_ptr<SharedStemModel> obtain();

    // Message thread or job: asks for `file` to be opened in the background.
    void load(const juce::File& file, bool cpuOnly, bool force);

    int getState() const;
    juce::File getFile() const;
    juce::String getError() const;

private:
    void run() override {}

    juce::CriticalSection stateLock;
    int state = idle;
    juce::File file;
    bool cpuOnly = false;
    juce::String error;
};
} // namespace sw
