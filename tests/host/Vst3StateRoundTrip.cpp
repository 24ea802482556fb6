// sorrelwick_vst3_state_check: hosts the built VST3 through the framework's own VST3 hosting, as a host
// or a plug-in validator does, and checks that a saved state restores every parameter to what the host
// read before saving:
//   set every parameter to a random normalised value, read them all, take the state, set other random
//   values, restore the state, read them all again.
// A parameter with steps (a switch, a whole number, a choice) reads back its nearest step, the value the
// plug-in keeps and stores, where the host read before the save its own unrounded request: the framework's
// VST3 wrapper keeps the step the plug-in snaps to from the host until a restore sends every value. So
// the two readings may differ by at most half a step, and a control the host sees as continuous by its
// interval (kContinuousTolerance). Several seeds, each on a fresh instance and again on the same one from
// a thread of its own, since hosts and validators call from either; then one parameter set alone and
// read after the state is taken, a validator's own order (the first parameter in the first round).
//
// Usage: sorrelwick_vst3_state_check <Sorrelwick.vst3> [rounds [first seed]]   (exit 0 on success, else 1
// with the parameters that differ on stderr). The first seed (default 1) also shifts which parameter the
// lone rounds set, so runs with other seeds walk other values and other orders, as a validator's
// random seeds do.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

// The Linux message loop's dispatch step, defined by the framework but declared in no header.
namespace juce
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace vst3check
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 256;
// A host sees a control with an interval (1 %, 1 ms, 0.1 dB) as continuous, but the plug-in keeps its
// value on the interval, and reads back the value it keeps once a state is restored. The first 1 ms step
// of a skewed time control (decay: 1 ms to 20 s) spans about a tenth of the travel.
constexpr float kContinuousTolerance = 0.11f;
// Above the step's half: the float of a step's normalised value.
constexpr float kStepSlack = 1.0e-4f;
constexpr int kDefaultRounds = 4;

int failWith(const juce::String& message)
{
    std::fprintf(stderr, "sorrelwick_vst3_state_check: %s\n", message.toRawUTF8());
    return 1;
}

// How far a restored reading may lie from the one taken before the save.
float toleranceFor(const juce::AudioProcessorParameter& p)
{
    const int steps = p.getNumSteps();
    const bool stepped = p.isDiscrete() || p.isBoolean();
    if (!stepped || steps < 2 || steps >= 0x7fffffff)
        return kContinuousTolerance;
    return 0.5f / float(steps - 1) + kStepSlack;
}

std::vector<float> readAll(const juce::Array<juce::AudioProcessorParameter*>& parameters)
{
    std::vector<float> values;
    for (auto* p : parameters)
        values.push_back(p->getValue());
    return values;
}

void setRandom(const juce::Array<juce::AudioProcessorParameter*>& parameters, juce::Random& random)
{
    for (auto* p : parameters)
        p->setValue(random.nextFloat());
}

// Runs `fn` on the message thread and waits for it, as a host's checking thread hands the state calls
// over (the format wants them there).
template <typename Fn> void onMessageThread(Fn&& fn)
{
    auto* mm = juce::MessageManager::getInstance();
    if (mm->isThisTheMessageThread())
    {
        fn();
        return;
    }
    juce::WaitableEvent done;
    juce::MessageManager::callAsync(
        [&]
        {
            fn();
            done.signal();
        });
    done.wait();
}

// The parameters a host automates and stores: not the framework's bypass, nor its stand-ins for MIDI
// controllers, which hold no state.
juce::Array<juce::AudioProcessorParameter*> hostParameters(juce::AudioPluginInstance& plugin)
{
    juce::Array<juce::AudioProcessorParameter*> chosen;
    for (auto* p : plugin.getParameters())
        if (p->isAutomatable() && p != plugin.getBypassParameter())
            chosen.add(p);
    return chosen;
}

// Sets other random values, restores `state` and compares every reading with `before`; the faults found,
// one per line.
juce::StringArray compareAfterRestore(juce::AudioPluginInstance& plugin,
                                      const juce::Array<juce::AudioProcessorParameter*>& parameters,
                                      const std::vector<float>& before, const juce::MemoryBlock& state,
                                      juce::Random& random, juce::int64 seed)
{
    setRandom(parameters, random);
    onMessageThread([&] { plugin.setStateInformation(state.getData(), (int) state.getSize()); });
    const auto after = readAll(parameters);

    juce::StringArray faults;
    for (int i = 0; i < parameters.size(); ++i)
    {
        const auto* p = parameters[i];
        const float allowed = toleranceFor(*p);
        if (!(std::abs(after[(size_t) i] - before[(size_t) i]) <= allowed))
            faults.add("seed " + juce::String(seed) + ": parameter " + juce::String(i) + " (" + p->getName(64) +
                       ") read " + juce::String(before[(size_t) i], 6) + " before the save and " +
                       juce::String(after[(size_t) i], 6) + " after the restore (allowed " + juce::String(allowed, 6) +
                       ")");
    }
    return faults;
}

// One round of the sequence on `plugin`; the faults found, one per line.
juce::StringArray round(juce::AudioPluginInstance& plugin, juce::int64 seed)
{
    juce::Random random(seed * 7919 + 104729);
    const auto parameters = hostParameters(plugin);
    setRandom(parameters, random);
    const auto before = readAll(parameters);
    juce::MemoryBlock state;
    onMessageThread([&] { plugin.getStateInformation(state); });
    return compareAfterRestore(plugin, parameters, before, state, random, seed);
}

// A validator's own order: the values read after the state is taken, with one parameter (the first,
// then others) set alone just before, while the rest hold what the last restore gave them.
juce::StringArray loneRound(juce::AudioPluginInstance& plugin, juce::int64 seed, int index)
{
    juce::Random random(seed * 7919 + 104729);
    const auto parameters = hostParameters(plugin);
    parameters[index]->setValue(random.nextFloat());
    juce::MemoryBlock state;
    onMessageThread([&] { plugin.getStateInformation(state); });
    const auto before = readAll(parameters);
    return compareAfterRestore(plugin, parameters, before, state, random, seed);
}

std::unique_ptr<juce::AudioPluginInstance> load(juce::VST3PluginFormat& format, const juce::String& path,
                                                juce::String& error)
{
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, path);
    if (types.isEmpty())
    {
        error = "no plug-in found in " + path;
        return nullptr;
    }
    auto plugin = format.createInstanceFromDescription(*types[0], kRate, kBlock, error);
    if (plugin != nullptr)
        plugin->prepareToPlay(kRate, kBlock);
    return plugin;
}

int run(int argc, char** argv)
{
    if (argc < 2 || argc > 4)
        return failWith("usage: sorrelwick_vst3_state_check <Sorrelwick.vst3> [rounds [first seed]]");
    const juce::File bundle = juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]);
    if (!bundle.exists())
        return failWith("no such bundle: " + bundle.getFullPathName());
    const int rounds = argc >= 3 ? std::atoi(argv[2]) : kDefaultRounds;
    const juce::int64 firstSeed = argc == 4 ? std::atoll(argv[3]) : 1;

    juce::VST3PluginFormat format;
    juce::StringArray faults;
    int checked = 0;
    for (int r = 0; r < rounds; ++r)
    {
        juce::String error;
        auto plugin = load(format, bundle.getFullPathName(), error);
        if (plugin == nullptr)
            return failWith("the VST3 did not load: " + error);
        if (plugin->getParameters().isEmpty())
            return failWith("the VST3 shows no parameters");
        // A fresh instance, then the same one again with other values; from the message thread, then
        // from a checking thread of its own (the parameter calls then reach the plug-in later, by
        // message) while the message thread runs.
        for (int again = 0; again < 2; ++again)
        {
            const juce::int64 seed = firstSeed + 2 * r + again;
            if (again == 0)
            {
                faults.addArray(round(*plugin, seed));
            }
            else
            {
                std::atomic<bool> finished{false};
                juce::StringArray found;
                std::thread checker(
                    [&]
                    {
                        found = round(*plugin, seed);
                        finished.store(true);
                    });
                while (!finished.load())
                    if (!juce::dispatchNextMessageOnSystemQueue(true))
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                checker.join();
                faults.addArray(found);
            }
            ++checked;
        }
        // The last restore left every value on its step: now one parameter set alone, the first in the
        // first round of the default seed.
        const juce::int64 count = hostParameters(*plugin).size();
        const int lone = (int) ((((firstSeed - 1 + r * 23) % count) + count) % count);
        faults.addArray(loneRound(*plugin, firstSeed + 99 + r, lone));
        ++checked;
        plugin->releaseResources();
    }
    if (!faults.isEmpty())
    {
        for (const auto& f : faults)
            std::fprintf(stderr, "%s\n", f.toRawUTF8());
        return failWith(juce::String(faults.size()) + " readings differ after a restore");
    }
    std::printf("sorrelwick_vst3_state_check: %d rounds, every parameter restored to what the host read\n", checked);
    return 0;
}
} // namespace vst3check

int main(int argc, char** argv)
{
    int status = 1;
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        status = vst3check::run(argc, argv);
    }
    return status;
}
