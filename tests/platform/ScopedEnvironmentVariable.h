#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace sw::test
{
// Sets (or, given nullptr, unsets) an environment variable for the life of the object, then puts back
// what was there before.
class ScopedEnvironmentVariable
{
public:
    ScopedEnvironmentVariable(const char* variableName, const char* value) : name(variableName)
    {
        if (const auto* old = std::getenv(name))
            previous = old;
        apply(value);
    }

    ~ScopedEnvironmentVariable() { apply(previous ? previous->c_str() : nullptr); }

    ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

private:
    void apply(const char* value) const
    {
        if (value != nullptr)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }

    const char* name;
    std::optional<std::string> previous;
};
} // namespace sw::test
