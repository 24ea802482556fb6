#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <atomic>
#include <memory>

namespace sw
{
// The values that belong to the user rather than to a project or preset. One object per process, shared
// by every plug-in instance in it, backed by one settings file per user that all processes share.
//
// The values are plain atomics: the audio thread reads the bend ranges every block, MAKE and rebuild jobs
// read makeCores, the message thread reads the rest. Only the message thread writes them, and whoever
// stores a new value stores it already clamped, then calls save() for that key.
class WickGlobalSettings
{
public:
    // Window sizes, indexed by windowScale. The order is the order of the stored index, not of size.
    static constexpr std::array<float, 5> kWindowScales{1.0f, 0.85f, 0.75f, 1.25f, 1.5f};
    static constexpr int kMaxWindowScale = (int) kWindowScales.size() - 1;
    static constexpr int kMaxBendRange = 48; // semitones

    // Any thread: the process's object, built on first use from the user's settings file and the
    // machine's logical processor count; destroyed at process exit.
    static WickGlobalSettings& instance();

    // Before the first call of instance() only: makes the process's object use `file` instead of the
    // user's own settings file, so that test runs never read or write it. False, and no effect, once the
    // object exists.
    static bool pointInstanceAt(const juce::File& file);

    // Reads `file` (none when it is juce::File()) as if on a machine with `logicalProcessors` logical
    // processors, treated as at least 1. instance() builds the process's object this way.
    WickGlobalSettings(const juce::File& file, int logicalProcessors);
    ~WickGlobalSettings();

    // Message thread: writes one integer key to the file, after reading the file again so that keys
    // written meanwhile by other processes are kept. The whole file is written even when the value was
    // already stored. Does not touch the atomics. Waits at most 250 ms for other processes.
    void save(const char* key, int value);

private:
    // In this order, so that the file is destroyed before the lock that guards it.
    juce::InterProcessLock lock;
    std::unique_ptr<juce::PropertiesFile> file; // none when built without a file

public:
    std::atomic<int> makeCores{1};     // threads MAKE and sound rebuilds may use, 1..logical processors
    std::atomic<int> windowScale{0};   // index into kWindowScales
    std::atomic<int> bendRange{2};     // semitones, 0..kMaxBendRange
    std::atomic<int> mpeBendRange{48}; // semitones, 0..kMaxBendRange
    std::atomic<bool> tooltips{true};
    std::atomic<int> maxVoices{16}; // given to the "voices" parameter of a new or reset instrument

    // The logical processor count the object was built for, at least 1: the upper end of makeCores.
    const int logicalProcessors;

private:
    void readValues(const juce::PropertySet& stored, int logicalProcessors);

    JUCE_DECLARE_NON_COPYABLE(WickGlobalSettings)
};
} // namespace sw
