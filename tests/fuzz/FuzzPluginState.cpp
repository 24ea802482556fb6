// The plug-in state, both forms: any block the host hands back is restored or ignored, a MAKE or
// rebuild it starts ends, and the processor's state then saves and reads back equal.
//
// One processor serves the whole run: building one (its pools, its parameters, the worker threads of
// prepareToPlay) costs far more than most inputs. Every input starts from what a fresh processor saves:
// after an input that left anything else, the processor is reset and the harness checks that it saves
// exactly the fresh state again, so no input can leak into the next one's result. An input that leaves
// the fresh state (most are refused) needs no reset.

#include "core/PluginProcessor.h"
#include "core/ProcessorJobSupport.h"
#include "fuzz/FuzzSupport.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr int kJobTimeoutMs = 60000;
constexpr double kRate = 48000.0;
constexpr int kBlockSamples = 64;

class Harness
{
public:
    Harness()
    {
        processor.prepareToPlay(kRate, kBlockSamples);
        processor.getStateInformation(fresh);
        juce::MemoryInputStream in(fresh, false);
        sw::BlobMap blobs;
        sw::fuzzing::require(sw::presetfile::read(in, &blobs, false) != nullptr, "the fresh state reads back");
    }

    // Restores `data` as a host would, waits for the jobs it started, and returns the saved state.
    juce::MemoryBlock restoreAndSave(const void* data, int size)
    {
        processor.setStateInformation(data, size);
        sw::fuzzing::require(jobtest::pumpUntil([this] { return jobsEnded(); }, kJobTimeoutMs),
                             "a restored state's jobs end");
        juce::MemoryBlock state;
        processor.getStateInformation(state);
        return state;
    }

    // Back to the fresh processor's state: no sound, no recording, every control at its default and the
    // project fields of the fresh state. Only a processor that saved something else since it was last
    // known fresh needs the whole way back, checked by saving.
    void startFresh()
    {
        processor.releaseSound();
        processor.unloadRecording();
        if (!dirty)
            return;
        processor.resetControls();
        const auto state = restoreAndSave(fresh.getData(), (int) fresh.getSize());
        sw::fuzzing::require(state == fresh, "the processor is back to its fresh state between inputs");
        dirty = false;
    }

    // Whether `saved` (the last save) is the fresh state; when not, the processor needs resetting.
    bool isFresh(const juce::MemoryBlock& saved)
    {
        dirty = saved != fresh;
        return !dirty;
    }

private:
    // Dispatches replies and plays an empty block each turn, as a host does: a MAKE waits for the audio
    // thread to take its sound.
    bool jobsEnded()
    {
        if (!processor.makeRunning.load() && !processor.soundLoading.load() && processor.filesPool.getNumJobs() == 0)
            return true;
        juce::MidiBuffer midi;
        processor.processBlock(audio, midi);
        return false;
    }

    SorrelwickProcessor processor;
    juce::MemoryBlock fresh;
    bool dirty = false;
    juce::AudioBuffer<float> audio { 2, kBlockSamples };
};
} // namespace

std::vector<sw::fuzzinputs::Input> sw::fuzzing::inputs()
{
    return fuzzinputs::stateInputs();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace sw;
    // Ended by the run's shutdown, before the framework's timer thread and message manager go.
    static Harness& harness = []() -> Harness&
    {
        auto* made = new Harness();
        fuzzing::atEnd([made] { delete made; });
        return *made;
    }();
    harness.startFresh();
    const auto saved = harness.restoreAndSave(data, (int) std::min<std::size_t>(size, 1u << 30));
    if (harness.isFresh(saved))
        return 0; // refused, or nothing new: the fresh state, read back at the start

    // The saved state reads back, and reads back as exactly what was saved: written again, the same bytes.
    juce::MemoryInputStream in(saved, false);
    BlobMap blobs;
    const auto root = presetfile::read(in, &blobs, false);
    fuzzing::require(root != nullptr, "the state saves and reads back");
    juce::MemoryOutputStream rewritten;
    fuzzing::require(presetfile::write(rewritten, *root, blobs), "the state read back writes again");
    fuzzing::require(rewritten.getDataSize() == saved.getSize() &&
                         std::memcmp(rewritten.getData(), saved.getData(), saved.getSize()) == 0,
                     "the state reads back equal");
    return 0;
}
