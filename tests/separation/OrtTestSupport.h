#pragma once

#include <gtest/gtest.h>

#include "../platform/ScopedEnvironmentVariable.h"
#include "separation/OrtRuntime.h"

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace sw::orttest
{
// The real ONNX Runtime library: SORRELWICK_ORT_LIBRARY as the test run was started with, else the one
// the build was configured with. Tests that need it fail (not skip) when it is missing.
inline const std::string& realLibrary()
{
    static const std::string path = []
    {
        const char* value = std::getenv(OrtRuntime::kLibraryVariable);
        return std::string(value != nullptr && *value != 0 ? value : SW_TEST_ORT_LIBRARY);
    }();
    return path;
}

// Sets (or, with nullopt, unsets) the library variable for one test and restores it afterwards.
class ScopedLibraryVariable
{
public:
    explicit ScopedLibraryVariable(const std::optional<std::string>& value)
    {
        realLibrary(); // captured before the first change
        if (const char* old = std::getenv(OrtRuntime::kLibraryVariable))
            previous = old;
        if (value)
            ::setenv(OrtRuntime::kLibraryVariable, value->c_str(), 1);
        else
            ::unsetenv(OrtRuntime::kLibraryVariable);
    }
    ~ScopedLibraryVariable()
    {
        if (previous)
            ::setenv(OrtRuntime::kLibraryVariable, previous->c_str(), 1);
        else
            ::unsetenv(OrtRuntime::kLibraryVariable);
    }

private:
    std::optional<std::string> previous;
};

inline int countOf(const juce::String& text, const juce::String& part)
{
    int count = 0;
    for (int at = text.indexOf(part); at >= 0; at = text.indexOf(at + 1, part))
        ++count;
    return count;
}
// A test with the real runtime library named in the environment and a scratch folder for model files,
// removed afterwards.
class ModelFolderTest : public ::testing::Test
{
protected:
    juce::TemporaryFile holder;
    juce::File folder = holder.getFile();
    ScopedLibraryVariable library { realLibrary() };

    void SetUp() override { folder.createDirectory(); }
    void TearDown() override { folder.deleteRecursively(); }
};

// The same with XDG_DATA_HOME in the scratch folder, so that installed models go there too: for tests
// of the real runtime with a model found through the model folders.
class ModelFolderWithDataHome : public ModelFolderTest
{
protected:
    test::ScopedEnvironmentVariable xdg{"XDG_DATA_HOME", folder.getFullPathName().toRawUTF8()};
};
} // namespace sw::orttest
