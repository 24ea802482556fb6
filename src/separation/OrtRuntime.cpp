/*
 * Finds the ONNX Runtime library, loads it and fetches its C API table, then turns the statuses of
 * that table into readable text. The constructor builds a list of candidate paths around the
 * running code's own file, and load() takes the first that opens. Loading throws no error of its
 * own: a failure leaves a sentence in `error` and usable() false, so holders must check that
 * before using the table. takeError() both reads and releases a status, so each status may pass
 * through it once.
 */
#include "separation/OrtRuntime.h"

#include <onnxruntime_c_api.h>

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string_view>

namespace sw
{
namespace
{
#if JUCE_MAC
    constexpr bool kLooksInBundle = true;
#else
    constexpr bool kLooksInBundle = false;
#endif

    bool isRegularFile(const juce::String& path)
    {
        // A bare name or relative path is refused here, because dlopen would search the system's
        // library folders for a bare name and could load a different copy.
        if (path.isEmpty() || !juce::File::isAbsolutePath(path))
            return false;
        struct stat info
        {
        };
        // stat follows symbolic links, so a link to a real library file is accepted while a folder
        // or a dangling link is not.
        return ::stat(path.toRawUTF8(), &info) == 0 && S_ISREG(info.st_mode);
    }
} // namespace

juce::File OrtRuntime::codeBinary()
{
    // The object that holds this function: the plug-in's shared object inside its bundle, or the
    // program itself for the Standalone app and the tests. The loader names the main program as it was
    // started (possibly a relative path): then the running program's own file.
    Dl_info info{};
    // The address of this very function identifies the loaded object that contains it.
    if (::dladdr(reinterpret_cast<void*>(&OrtRuntime::codeBinary), &info) != 0 && info.dli_fname != nullptr)
    {
        const auto path = juce::String::fromUTF8(info.dli_fname);
        if (juce::File::isAbsolutePath(path))
            return juce::File(path);
    }
    return juce::File::getSpecialLocation(juce::File::currentExecutableFile);
}

// getenv gives null for an unset variable, which candidatePaths() takes as no extra candidate.
OrtRuntime::OrtRuntime() : OrtRuntime(candidatePaths(codeBinary(), kLooksInBundle, std::getenv(kLibraryVariable))) {}

OrtRuntime::OrtRuntime(const std::vector<juce::String>& candidates)
{
    load(candidates);
}

OrtRuntime::~OrtRuntime()
{
    if (api != nullptr && env != nullptr)
        api->ReleaseEnv(env);
}

// The order is the precedence, since load() stops at the first library that opens: the variable is
// a last resort and doesn't override a bundled copy.
std::vector<juce::String> OrtRuntime::candidatePaths(const juce::File& binary, bool macBundle, const char* variable)
{
    std::vector<juce::String> paths;
    if (macBundle)
    {
        // For a binary at X/Contents/MacOS/Y this gives X/Contents/Frameworks.
        const auto frameworks = binary.getParentDirectory().getParentDirectory().getChildFile("Frameworks");
        paths.push_back(
            frameworks.getChildFile(juce::String("libonnxruntime.") + kRequiredVersion + ".dylib").getFullPathName());
        paths.push_back(frameworks.getChildFile("libonnxruntime.dylib").getFullPathName());
    }
    else if (binary != juce::File())
        paths.push_back(binary.getSiblingFile(kBundledLibrary).getFullPathName());
    if (variable != nullptr && *variable != 0)
        paths.push_back(juce::String::fromUTF8(variable));
    return paths;
}

void OrtRuntime::load(const std::vector<juce::String>& candidates)
{
    // Gathers one line per failed candidate. It is shown only if none opens.
    juce::String detail;
    for (const auto& path : candidates)
    {
        if (!isRegularFile(path))
        {
            detail << "\n  not found: " << path;
            continue;
        }
        // RTLD_NOW resolves the symbols at once, so an unmet dependency fails here and not in a
        // later call. RTLD_LOCAL keeps the library's symbols out of the way of other libraries in
        // the process.
        if (void* handle = ::dlopen(path.toRawUTF8(), RTLD_NOW | RTLD_LOCAL))
        {
            library = handle;
            libraryPath = path;
            break;
        }
        if (const char* text = ::dlerror())
            loaderMessage = juce::String::fromUTF8(text);
        detail << "\n  could not be opened: " << path;
        if (loaderMessage.isNotEmpty())
            detail << " (" << loaderMessage << ")";
    }

    if (library == nullptr)
    {
        error = juce::String("ONNX Runtime ") + kRequiredVersion + " was not found inside Sorrelwick." + detail;
        return;
    }

    using GetApiBase = const OrtApiBase* (*) ();
    // The only symbol looked up by name; all other functions are reached through the table it
    // leads to.
    auto* entry = reinterpret_cast<GetApiBase>(::dlsym(library, "OrtGetApiBase"));
    if (entry == nullptr)
    {
        error = "The ONNX Runtime library is damaged (OrtGetApiBase is missing): " + libraryPath;
        return;
    }

    const OrtApiBase* base = entry();
    juce::String version = "unknown";
    if (base != nullptr)
    {
        // Null when the library doesn't serve this table version, as with an older release. The
        // version text is fetched only then, for the error sentence.
        api = base->GetApi(kApiVersion);
        if (api == nullptr)
        {
            const char* text = base->GetVersionString != nullptr ? base->GetVersionString() : nullptr;
            version = text != nullptr ? juce::String::fromUTF8(text) : juce::String();
        }
    }
    if (api == nullptr)
    {
        error = "The ONNX Runtime library is version " + version + " but Sorrelwick needs " + kRequiredVersion + ".";
        return;
    }

    if (OrtStatus* status = api->CreateEnv(ORT_LOGGING_LEVEL_WARNING, "Sorrelwick", &env))
    {
        // `api` is already set at this point, which takeError() needs to read the status. A null
        // `env` keeps usable() false although the table exists.
        env = nullptr;
        error = "ONNX Runtime could not start: " + juce::String::fromUTF8(takeError(status).c_str());
        return;
    }
    // Once per process, on the thread that first needs the runtime: where it came from is what one asks
    // first when SEPARATE behaves unlike on another machine.
    juce::Logger::writeToLog("Sorrelwick: ONNX Runtime loaded from " + libraryPath);
}

std::string OrtRuntime::takeError(OrtStatus* status) const
{
    if (status == nullptr || api == nullptr)
        return {};
    // The message belongs to the status, so it is copied before the status is released.
    const char* message = api->GetErrorMessage(status);
    std::string text = message != nullptr ? message : "";
    api->ReleaseStatus(status);
    // Trimming comes second because cutting out a source place can leave white space at the end.
    text = withoutSourcePlaces(std::move(text));
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
    // Never empty for a real status, which lets callers take an empty text as success.
    return text.empty() ? std::string("unknown ONNX Runtime error") : text;
}

std::string OrtRuntime::withoutSourcePlaces(std::string text)
{
    constexpr std::string_view kSources = "/onnxruntime_src/";
    constexpr int kMaxSignatureWords = 3; // "static void onnxruntime::...(" at most
    // Each round erases at least the marker itself, so the loop ends. For example, "A
    // /onnxruntime_src/b.cc:7 void n::f(int) failed" becomes "A failed". The search resumes at
    // `at`, where the remaining text has moved up.
    for (auto at = text.find(kSources); at != std::string::npos; at = text.find(kSources, at))
    {
        // A path that runs to the end of the text gives npos, which min turns into the text's
        // size.
        auto end = std::min(text.find_first_of(" \t\r\n", at), text.size());
        // The function named after the place: up to three words before a '(' with a "::" among them,
        // then everything to the matching ')'.
        const auto next = text.find_first_not_of(' ', end);
        const auto open = next == std::string::npos ? std::string::npos : text.find('(', next);
        if (open != std::string::npos)
        {
            const std::string_view head(text.data() + next, open - next);
            // These tests keep ordinary wording: a parenthesis on a later line, or one after words
            // without "::", is not taken for a signature, and only the path is cut.
            if (head.find("::") != std::string_view::npos && head.find_first_of("\r\n") == std::string_view::npos &&
                std::count(head.begin(), head.end(), ' ') < kMaxSignatureWords)
            {
                int depth = 0;
                for (auto i = open; i < text.size(); ++i)
                {
                    // Counting depth carries the cut past nested parentheses, as in "f(int
                    // (*)(int))". If they never balance, `end` stays behind the path and the
                    // signature is kept.
                    depth += text[i] == '(' ? 1 : text[i] == ')' ? -1 : 0;
                    if (depth == 0)
                    {
                        end = i + 1;
                        break;
                    }
                }
            }
        }
        // Takes the spaces after the cut too, so the words on either side aren't left with a
        // double gap.
        while (end < text.size() && text[end] == ' ')
            ++end;
        text.erase(at, end - at);
    }
    return text;
}
} // namespace sw
