#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstring>

namespace
{
// Helper mode for tests that need another process to hold an inter-process lock: enter the named lock,
// say "1" (or "0" when it could not be entered) on stdout, and hold it until stdin closes, which also
// happens when the test process dies, so the helper never outlives it.
int holdLock(const char* name)
{
    juce::InterProcessLock lock(name);
    const bool entered = lock.enter(5000);
    std::fputs(entered ? "1\n" : "0\n", stdout);
    std::fflush(stdout);
    while (std::fgetc(stdin) != EOF)
    {
    }
    return entered ? 0 : 1;
}
} // namespace

// The processor starts timers and thread pools, so every test runs with JUCE and a message manager up.
int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--hold-lock") == 0)
        return holdLock(argv[2]);

    ::testing::InitGoogleTest(&argc, argv);
    const juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
