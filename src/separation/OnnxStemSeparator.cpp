/*
 * Opens a stem model in ONNX Runtime and readies what a model call needs: session, tensor names,
 * CPU memory description and run options. The steps in open() build on each other: the runtime
 * must be usable, then a session is created on Core ML or the main processor, then the model's
 * metadata is read into a layout, and last the real input shape is checked against that layout.
 * Each failure returns null with a sentence in `error`, and the destructor releases whatever had
 * been made by then. A Core ML failure is not final: it is kept as a reason and the main processor
 * is tried.
 */
#include "separation/OnnxStemSeparator.h"

#include "platform/RegularFile.h"

#include <onnxruntime_c_api.h>

#include <algorithm>
#include <thread>

namespace sw
{
namespace
{
    constexpr int kOptimiseAll = 99; // ORT_ENABLE_ALL
}

int OnnxStemSeparator::intraOpThreads(int processors) noexcept
{
    // Raising the count to 3 before subtracting keeps the result at 1 or more: 8 processors give 6
    // threads, while 2, 1 or 0 give 1.
    return std::max(processors, 3) - 2;
}

OnnxStemSeparator::~OnnxStemSeparator()
{
    // Without a table no handle can exist, since open() stops before making any. `runtime` is a
    // member and so is destroyed after this body, which keeps the environment alive until the
    // session is gone.
    if (const OrtApi* api = runtime->api)
    {
        if (session != nullptr)
            api->ReleaseSession(session);
        if (memoryInfo != nullptr)
            api->ReleaseMemoryInfo(memoryInfo);
        if (runOptions != nullptr)
            api->ReleaseRunOptions(runOptions);
    }
}

// The caller owns the returned options and must release them. Null means failure, with `failure`
// set and nothing left to release.
OrtSessionOptions* OnnxStemSeparator::makeSessionOptions(bool coreML, const juce::File& cacheFolder,
                                                         juce::String& failure) const
{
    const OrtApi* api = runtime->api;
    OrtSessionOptions* options = nullptr;
    if (OrtStatus* status = api->CreateSessionOptions(&options))
    {
        failure = "the session options could not be made: " + juce::String(runtime->takeError(status));
        return nullptr;
    }
    // These three settings only tune speed. A refused one has its status released and the default
    // stays in force, so it doesn't stop the model from opening.
    runtime->takeError(
        api->SetSessionGraphOptimizationLevel(options, static_cast<GraphOptimizationLevel>(kOptimiseAll)));
    runtime->takeError(api->SetIntraOpNumThreads(options, intraOpThreads(juce::SystemStats::getNumCpus())));
    // With spinning off, idle worker threads sleep instead of busy-waiting, which leaves the
    // processors to other threads.
    runtime->takeError(api->AddSessionConfigEntry(options, "session.intra_op.allow_spinning", "0"));
    if (!coreML)
        return options;

    if (!cacheFolder.isDirectory())
        cacheFolder.createDirectory();
    // Must stay alive until the provider call below returns, because `values` holds only a pointer
    // into it.
    const std::string cachePath = cacheFolder.getFullPathName().toStdString();
    // Keys and values are paired by position, and the count of 3 passed below must match both
    // arrays.
    const char* keys[] = {"ModelFormat", "MLComputeUnits", "ModelCacheDirectory"};
    const char* values[] = {"MLProgram", "CPUAndGPU", cachePath.c_str()};
    if (OrtStatus* status = api->SessionOptionsAppendExecutionProvider(options, "CoreML", keys, values, 3))
    {
        failure = "Core ML could not be set up: " + juce::String(runtime->takeError(status));
        api->ReleaseSessionOptions(options);
        return nullptr;
    }
    return options;
}

std::unique_ptr<OnnxStemSeparator> OnnxStemSeparator::open(const juce::File& model, const juce::File& cacheFolder,
                                                           Device wanted, juce::String& error)
{
    // The constructor is private, so std::make_unique can't be used. From here on, each early
    // return destroys the separator and with it any handles already stored.
    std::unique_ptr<OnnxStemSeparator> separator(new OnnxStemSeparator());
    const OrtRuntime& rt = *separator->runtime;
    if (!rt.usable())
    {
        error = rt.error;
        return nullptr;
    }
    const OrtApi* api = rt.api;

    if (!model.exists())
    {
        error = "The stem model file was not found: " + model.getFullPathName();
        return nullptr;
    }
    // The runtime would wait for ever in its open of a FIFO, or read a device without end.
    if (!platform::isRegularFile(model))
    {
        error = "The stem model is not a regular file: " + model.getFullPathName();
        return nullptr;
    }
    const std::string path = model.getFullPathName().toStdString();

    if (wanted == mainProcessor)
    {
        separator->cpuReason = "the main processor was chosen";
    }
    else
    {
        juce::String failure;
        if (OrtSessionOptions* options = separator->makeSessionOptions(true, cacheFolder, failure))
        {
            OrtStatus* status = api->CreateSession(rt.env, path.c_str(), options, &separator->session);
            api->ReleaseSessionOptions(options);
            // takeError gives an empty text only for a null status, as it puts a stock sentence in
            // place of a blank message. An empty message therefore means that the call succeeded.
            const auto message = rt.takeError(status);
            if (message.empty() && separator->session != nullptr)
            {
                separator->device = kCoreMLDevice;
                separator->onCoreML = true;
            }
            else
            {
                // A null session is what sends control into the main processor attempt below.
                separator->session = nullptr;
                separator->cpuReason = juce::String(kCoreMLDevice) + " could not load the model: " + message;
            }
        }
        else
        {
            separator->cpuReason = failure;
        }
    }

    // Reached both when the main processor was asked for and when Core ML failed; `cpuReason`
    // tells the two apart. A failure here is final.
    if (separator->session == nullptr)
    {
        juce::String failure;
        OrtSessionOptions* options = separator->makeSessionOptions(false, cacheFolder, failure);
        if (options == nullptr)
        {
            error = failure;
            return nullptr;
        }
        OrtStatus* status = api->CreateSession(rt.env, path.c_str(), options, &separator->session);
        api->ReleaseSessionOptions(options);
        if (status != nullptr || separator->session == nullptr)
        {
            separator->session = nullptr;
            error = "The stem model could not be loaded: " + juce::String(rt.takeError(status));
            return nullptr;
        }
        separator->device = kMainProcessorDevice;
    }

    // The default allocator belongs to the runtime, so it is used for freeing strings but is not
    // released.
    OrtAllocator* allocator = nullptr;
    rt.takeError(api->GetAllocatorWithDefaultOptions(&allocator));

    OrtModelMetadata* metadata = nullptr;
    if (OrtStatus* status = api->SessionGetModelMetadata(separator->session, &metadata))
    {
        error = "The stem model has no description: " + juce::String(rt.takeError(status));
        return nullptr;
    }
    std::map<std::string, std::string> values;
    for (const auto& key : stemmodel::keys())
    {
        char* value = nullptr;
        OrtStatus* status = api->ModelMetadataLookupCustomMetadataMap(metadata, allocator, key.c_str(), &value);
        if (status != nullptr)
        {
            rt.takeError(status);
            continue;
        }
        // A key the model doesn't carry comes back as null and is left out of the map, so later
        // lookups see it as absent rather than blank.
        if (value == nullptr)
            continue;
        // The text is copied into the map before the runtime's own buffer is freed.
        values[key] = value;
        rt.takeError(api->AllocatorFree(allocator, value));
    }
    api->ReleaseModelMetadata(metadata);

    // Checked ahead of the layout, so that an unrelated ONNX model is reported as foreign and not
    // as having an incomplete description.
    const auto format = values.find("sorrelwick.format");
    if (format == values.end() || format->second != stemmodel::kFormat)
    {
        error = juce::String("This file is not a Sorrelwick stem model: it carries no ") + stemmodel::kFormat +
                " description. " + stemmodel::kWhereToRead;
        return nullptr;
    }

    if (!StemModelLayout::fromMetadata(values, model.getFileNameWithoutExtension().toStdString(), separator->layout,
                                       separator->name))
    {
        error = juce::String("The stem model's description is incomplete or inconsistent. ") + stemmodel::kWhereToRead;
        return nullptr;
    }

    // Reads the name of input or output 0, the only ones looked at. The name is copied because the
    // allocator's buffer is freed at once.
    const auto readName = [&](bool input, std::string& into)
    {
        char* text = nullptr;
        OrtStatus* status = input ? api->SessionGetInputName(separator->session, 0, allocator, &text)
                                  : api->SessionGetOutputName(separator->session, 0, allocator, &text);
        if (status != nullptr || text == nullptr)
        {
            error = "The stem model's inputs could not be read: " + juce::String(rt.takeError(status));
            return false;
        }
        into = text;
        rt.takeError(api->AllocatorFree(allocator, text));
        return true;
    };
    if (!readName(true, separator->inputName) || !readName(false, separator->outputName))
        return nullptr;

    // Stays empty if any step below fails, so an unreadable shape goes to the comparison as an
    // empty list and needs no error path of its own.
    std::vector<std::int64_t> dims;
    OrtTypeInfo* typeInfo = nullptr;
    rt.takeError(api->SessionGetInputTypeInfo(separator->session, 0, &typeInfo));
    if (typeInfo != nullptr)
    {
        // A view into `typeInfo`, not a separate object: it needs no release, but must not be used
        // once `typeInfo` is released. It stays null when the input isn't a tensor.
        const OrtTensorTypeAndShapeInfo* tensorInfo = nullptr;
        rt.takeError(api->CastTypeInfoToTensorInfo(typeInfo, &tensorInfo));
        size_t count = 0;
        if (tensorInfo != nullptr)
        {
            if (OrtStatus* status = api->GetDimensionsCount(tensorInfo, &count))
                rt.takeError(status);
            else if (count > 0 && count <= 16)
            {
                dims.resize(count);
                if (OrtStatus* dimsStatus = api->GetDimensions(tensorInfo, dims.data(), count))
                {
                    rt.takeError(dimsStatus);
                    dims.clear();
                }
            }
        }
        api->ReleaseTypeInfo(typeInfo);
    }
    // The description is only a claim, so it is held against the model's real input. The match
    // must be exact in count, order and size; a dimension the model leaves open is reported as -1
    // and doesn't equal a fixed size.
    if (dims != separator->layout.inputShape())
    {
        error = juce::String("The stem model expects a different spectrum size from the one its description gives. ") +
                stemmodel::kWhereToRead;
        return nullptr;
    }

    // Describes ordinary CPU memory, whichever device runs the model.
    if (OrtStatus* status = api->CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &separator->memoryInfo))
    {
        separator->memoryInfo = nullptr;
        error = "ONNX Runtime memory could not be set up: " + juce::String(rt.takeError(status));
        return nullptr;
    }
    // Kept for the separator's whole life, not made per call, so that terminateRun() can reach
    // them from another thread.
    if (OrtStatus* status = api->CreateRunOptions(&separator->runOptions))
    {
        separator->runOptions = nullptr;
        error = "ONNX Runtime could not be set up: " + juce::String(rt.takeError(status));
        return nullptr;
    }
    return separator;
}

void OnnxStemSeparator::terminateRun()
{
    // Only sets a flag that the runtime looks at while it runs, so this returns without waiting
    // for the call to end.
    if (runOptions != nullptr)
        runtime->takeError(runtime->api->RunOptionsSetTerminate(runOptions));
}
} // namespace sw
