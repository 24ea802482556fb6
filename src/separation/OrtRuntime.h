#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

// Opaque ONNX Runtime types, declared as the C API header declares them; only OrtRuntime.cpp and the
// separator's own sources include that header.
struct OrtApi;
struct OrtEnv;
struct OrtStatus;

namespace sw
{
// The process-wide binding to the ONNX Runtime library, loaded at run time and reached only through
// its C API table. Shared through juce::SharedResourcePointer<OrtRuntime>: the first holder loads it,
// the last one releases the environment. The library itself is never unloaded.
struct OrtRuntime
{
    // The library release the plug-in bundle carries, as the user sees it in sentences.
    static constexpr const char* kRequiredVersion = "1.24.4";
    // The C API table the binding asks for; any library that serves it is accepted.
    static constexpr unsigned kApiVersion = 24;
    static constexpr const char* kLibraryVariable = "SORRELWICK_ORT_LIBRARY";
    // The runtime's file name beside the plug-in's code on Linux (the build puts it there).
    static constexpr const char* kBundledLibrary = "libonnxruntime.so.1";

    // Any thread (under the shared pointer's lock): loads from the platform's candidates.
    OrtRuntime();
    // Any thread: loads from the given candidate paths, in order (tests use it with stand-ins).
    explicit OrtRuntime(const std::vector<juce::String>& candidates);
    ~OrtRuntime();

    OrtRuntime(const OrtRuntime&) = delete;
    OrtRuntime& operator=(const OrtRuntime&) = delete;

    // Where the library is looked for: with `macBundle`, the two names in the bundle's "Frameworks"
    // folder (two levels above `binary`), else kBundledLibrary beside `binary` (none for an empty File);
    // then `variable` when it is set and not empty. The variable is kept as given; a relative value is
    // later reported as not found rather than searched for.
    static std::vector<juce::String> candidatePaths(const juce::File& binary, bool macBundle, const char* variable);

    // The file of the shared object (or program) that holds the plug-in's code, found with dladdr.
    static juce::File codeBinary();

    bool usable() const noexcept { return api != nullptr && env != nullptr; }

    // Any thread: the status text (trailing white space trimmed, the runtime's own source places taken
    // out), releasing the status. Empty for a null status or a runtime without a table.
    std::string takeError(OrtStatus* status) const;

    // Any thread: `text` without the places in the runtime's own sources that its messages carry (a
    // path under "/onnxruntime_src/" with its line, and the signature of the function that follows it):
    // they mean nothing to the user and name no file of theirs.
    static std::string withoutSourcePlaces(std::string text);

    void* library = nullptr;
    const OrtApi* api = nullptr;
    OrtEnv* env = nullptr;
    juce::String libraryPath;
    juce::String error;
    juce::String loaderMessage;

private:
    void load(const std::vector<juce::String>& candidates);
};
} // namespace sw
