#pragma once

#include "separation/OrtRuntime.h"
#include "separation/StemModelLayout.h"
#include "separation/StemSeparator.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <mutex>

struct OrtSession;
struct OrtMemoryInfo;
struct OrtRunOptions;
struct OrtSessionOptions;

namespace sw
{
// A stem model opened in ONNX Runtime. Made only by open(); immutable afterwards apart from the run
// mutex and the run options' terminate flag, so one separator may serve several jobs at once.
class OnnxStemSeparator final : public StemSeparator
{
public:
    enum Device
    {
        preferCoreML = 0,
        mainProcessor = 1
    };

    static constexpr const char* kCoreMLDevice = "the Apple graphics processor (Core ML)";
    static constexpr const char* kMainProcessorDevice = "the main processor";

    // Any thread: opens `model`, or returns null with `error` set to a sentence. Core ML keeps its
    // compiled models in `cacheFolder`.
    static std::unique_ptr<OnnxStemSeparator> open(const juce::File& model, const juce::File& cacheFolder,
                                                   Device device, juce::String& error);

    ~OnnxStemSeparator() override;

    std::string modelName() const override { return name; }
    std::vector<std::string> stemNames() const override { return layout.stems; }
    int sampleRate() const override { return layout.sampleRate; }
    int numChannels() const override { return layout.channels; }
    std::string deviceDescription() const override { return device; }

    bool separate(const std::vector<std::vector<float>>& audio, std::vector<std::vector<std::vector<float>>>& stems,
                  const std::function<void(double)>& progress, const std::atomic<bool>* cancel,
                  std::string& error) override;

    // Any thread: ends a running model call early; the next separate() clears the request.
    void terminateRun() override;

    const StemModelLayout& modelLayout() const noexcept override { return layout; }
    // Why the main processor runs the model; empty on Core ML.
    const juce::String& mainProcessorReason() const noexcept override { return cpuReason; }
    bool runsOnCoreML() const noexcept override { return onCoreML; }

    // Threads for one model call on `processors` logical processors: all but two, at least one.
    static int intraOpThreads(int processors) noexcept;

private:
    OnnxStemSeparator() = default;

    OrtSessionOptions* makeSessionOptions(bool coreML, const juce::File& cacheFolder, juce::String& failure) const;
    bool runChunk(const float* input, float* output, std::string& error);

    juce::SharedResourcePointer<OrtRuntime> runtime;
    OrtSession* session = nullptr;
    OrtMemoryInfo* memoryInfo = nullptr;
    OrtRunOptions* runOptions = nullptr;
    StemModelLayout layout;
    std::string name;
    std::string device;
    std::string inputName;
    std::string outputName;
    juce::String cpuReason;
    bool onCoreML = false;
    std::mutex runMutex;
};
} // namespace sw
