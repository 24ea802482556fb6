#include "core/PluginProcessor.h"

#include "core/Parameters.h"
#include "core/QuietMessageThread.h"
#include "separation/ModelFolders.h"

namespace
{
constexpr int kHousekeepingMs = 500;

// The parameter state copies parameter values into its tree on a timer of its own that never stops: it
// fires at least twice a second with nothing to copy. That timer is a private base of the state, which
// only an explicit cast may name; the processor stops it and runs its callback itself after changes.
juce::Timer& treeFlushTimer(juce::AudioProcessorValueTreeState& state)
{
    return *(juce::Timer*) &state;
}
} // namespace

SorrelwickProcessor::SorrelwickProcessor()
    : juce::AudioProcessor(BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      parameters(*this, nullptr, "SorrelwickParams", sw::createLayout())
{
    // The loader opens the installed model on its own thread; nothing here waits for it.
    if (const auto installed = sw::models::findInstalled(); installed != juce::File())
        separationJob.sharedModel().load(installed, false, false);

    registerFormats();

    separationJob.onDone = [this](std::shared_ptr<const sw::SourceSet> stems, int generation)
    { return takeSeparation(std::move(stems), generation); };

    // "voices" takes the per-user voice count right after the voice counts are cached, before the rest.
    rawParameters.cache(parameters, sw::RawParameters::method, sw::RawParameters::kFirstAfterVoices);
    applyMaxVoices();
    rawParameters.cache(parameters, sw::RawParameters::kFirstAfterVoices, sw::RawParameters::numIds);

    for (size_t i = 0; i < sw::mod::paramId.size(); ++i)
    {
        // Every target id names a parameter of the layout.
        auto* parameter = parameters.getParameter(sw::mod::paramId[i]);
        jassert(parameter != nullptr);
        modTargetParameters[i] = parameter;
        modTargetRanges[i] = &parameter->getNormalisableRange();
    }

    // The first tick decides whether the shape watch keeps running; housekeeping starts when something
    // waits to be freed.
    shapeWatch.startTimer(ShapeWatch::kWatchMs);
    treeFlushTimer(parameters).stopTimer();
    parameterWatch = std::make_unique<sw::ParameterWatch>(*this, [this] { parametersChanged(); });

    // An idle instance wakes nothing: the LV2 wrapper's message thread sleeps until a message comes. (The
    // VST3 wrapper hands its messages to the host's run loop once the host offers one; it keeps its own.)
    if (wrapperType == wrapperType_LV2)
        sw::quietmessages::settle();
}

void SorrelwickProcessor::wantHousekeeping()
{
    housekeepingWanted.store(true);
    startTimer(kHousekeepingMs);
}

void SorrelwickProcessor::retireCurrentSound()
{
    if (currentSound == nullptr)
        return;
    retiredSounds.push_back(std::move(currentSound));
    currentSound = nullptr;
    wantHousekeeping();
}

void SorrelwickProcessor::housekeep()
{
    housekeepingWanted.store(false);
    releaseRetiredSounds();
    const bool filesIdle = filesPool.releaseIfIdle();
    const bool shapeIdle = shapePool.releaseIfIdle();
    bool retiredLeft = false;
    {
        const juce::ScopedLock hold(mutex);
        retiredLeft = !retiredSounds.empty();
    }
    if (!filesIdle || !shapeIdle || retiredLeft)
        return;
    stopTimer();
    // A wish made on another thread while this ran (its start may have come before the stop) restarts it.
    if (housekeepingWanted.load())
        startTimer(kHousekeepingMs);
}

void SorrelwickProcessor::parametersChanged()
{
    auto& flush = treeFlushTimer(parameters);
    flush.timerCallback(); // copies the changed values into the tree, then restarts itself
    flush.stopTimer();
    shapeWatch.wake();
}

SorrelwickProcessor::~SorrelwickProcessor()
{
    alive->store(false);
    makeCancel.store(true);

    // A block waiting offline for a sound returns at once; nothing below may run while it is inside.
    offlineWaitEpoch.fetch_add(1);
    soundArrival.signal();
    while (blockWaitingForSound.load(std::memory_order_acquire))
        juce::Thread::yield();

    stopTimer();
    shapeWatch.stopTimer();

    // Running jobs see the alive and cancel flags promptly, so these waits are short; no pool thread is
    // ever stopped by force.
    shapePool.close();
    filesPool.close();

    separationJob.cancel();

    // A host may destroy the plug-in without releasing resources: the workers end here, joined.
    engine.workers.store(nullptr, std::memory_order_release);
    workerPool.stopWorkers();
}

void SorrelwickProcessor::registerFormats()
{
    // The order is the order of preference when a recording is opened; WAV is the default format.
    formats.registerFormat(new juce::WavAudioFormat(), true);
    formats.registerFormat(new juce::AiffAudioFormat(), false);
    formats.registerFormat(new juce::FlacAudioFormat(), false);
    formats.registerFormat(new juce::OggVorbisAudioFormat(), false);
#if JUCE_MAC
    formats.registerFormat(new juce::CoreAudioFormat(), false);
#endif
    formats.registerFormat(new juce::MP3AudioFormat(), false);
}

bool SorrelwickProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    return out == juce::AudioChannelSet::stereo() || out == juce::AudioChannelSet::mono();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new SorrelwickProcessor();
}
