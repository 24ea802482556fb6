/*
 * Turns the processor's sound settings into an XML envelope and back, and brings a saved sound
 * back to life from it. buildEnvelope writes the parameters, modulation routes, details and stored
 * sound; adoptEnvelope reads them and hands the sound to rebuildAndAdopt, which builds its layers
 * on filesPool and publishes the result to the engine. loadPreset checks a file and the loaded
 * recording before going down the same path. A generation number decides which sound job still
 * counts. The mutex guards the status text and the stored and current sound, while the route list
 * has its own spin lock; the two are never held together here.
 */
#include "core/PluginProcessor.h"
#include "core/WickGlobalSettings.h"
#include "making/MemoryBudget.h"
#include "making/Resynthesiser.h"
#include "making/ShapeSettings.h"
#include "persistence/EnvelopeDocument.h"
#include "persistence/HexDouble.h"
#include "persistence/PresetFile.h"
#include "persistence/SoundArchive.h"
#include "persistence/SoundRebuild.h"
#include "persistence/XmlValues.h"
#include "platform/FreeMemory.h"
#include "presets/WickPresetLibrary.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>
#include <thread>

namespace
{
constexpr const char* kLoadingStatus = "Loading the sound...";
constexpr const char* kUnreadableStatus = "The saved sound could not be read. Press MAKE to make it again.";
constexpr const char* kDamagedStatus = "The saved sound is damaged. Press MAKE to make it again.";
constexpr const char* kShapeRecallProperty = "shapeRecall";
// 200 steps of 10 ms make about two seconds at most.
constexpr int kEngineWaitSteps = 200; // x kEngineWaitStep: the longest a rebuild waits for the audio thread
constexpr auto kEngineWaitStep = std::chrono::milliseconds(10);
constexpr int kMaxSoundBpmFrom = 3;
// Stands for a missing pitch class, a missing octave and a missing root note alike, so saved
// values below -1 are brought up to it.
constexpr int kNoRoot = -1;
constexpr int kHighestPitchClass = 11;

// Parameters a state saved before they existed must load as 0, not at their defaults.
bool loadsAsZeroWhenMissing(const juce::String& id)
{
    return id == "keyTrack" || id == "filterVelocity";
}

// A span read from a project: finite, not below 0, start before end.
sw::SnippetJoiner::Span readSpan(const juce::XmlElement& e, int letter)
{
    // A start of 5 and an end of 2 come back as 2 to 5, and a start of -1 becomes 0. The letter is
    // not read from the element; the caller passes the span's position.
    double a = std::max(0.0, sw::envelope::finiteAttribute(e, "start", 0.0));
    double b = std::max(0.0, sw::envelope::finiteAttribute(e, "end", 0.0));
    return {std::min(a, b), std::max(a, b), letter};
}
} // namespace

// Fills in a PARAM child for each parameter the tree does not mention. Without it, replaceState
// would leave such a parameter at the value it had before the load, so the result would depend on
// what was open earlier. A ValueTree is a shared handle, so the children are added to the caller's
// tree as well.
juce::ValueTree SorrelwickProcessor::withAllParameters(juce::ValueTree tree) const
{
    for (auto* p : getParameters())
    {
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*>(p);
        if (withId == nullptr || withId->paramID.isEmpty())
            continue;
        const auto& id = withId->paramID;
        if (tree.getChildWithProperty("id", id).isValid())
            continue;

        juce::ValueTree child("PARAM");
        child.setProperty("id", id, nullptr);
        // The tree holds values in the parameter's own range, while getDefaultValue is normalised:
        // on a linear range of 0 to 100, a default of 0.5 is written as 50.
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p))
            child.setProperty("value",
                              loadsAsZeroWhenMissing(id) ? 0.0f : ranged->convertFrom0to1(ranged->getDefaultValue()),
                              nullptr);
        tree.appendChild(child, nullptr);
    }
    return tree;
}

// Builds the tree for a preset or, with `project` set, for the host's session, which also keeps
// the colours, view, source and snippets. `blobs` is filled only when there is a stored sound;
// otherwise the caller's map stays as it was. Each lock is taken in a scope of its own, so the
// parameter tree's lock and the route lock are not taken while the mutex is held.
std::unique_ptr<juce::XmlElement> SorrelwickProcessor::buildEnvelope(bool project,
                                                                     std::map<juce::String, juce::MemoryBlock>& blobs)
{
    auto root = std::make_unique<juce::XmlElement>(sw::envelope::kRootTag);
    root->setAttribute("version", sw::envelope::kVersionText);
    root->setAttribute("kind", project ? "project" : "preset");
    {
        const juce::ScopedLock hold(mutex);
        root->setAttribute("name", presetName);
        root->setAttribute("author", presetAuthor);
        root->setAttribute("notes", presetNotes);
        root->setAttribute("tags", sw::WickPresetLibrary::cleanTags(presetTags).joinIntoString(","));
    }
    if (!project)
        root->setAttribute("saved", sw::envelope::savedStampNow());

    // copyState flushes the parameter values into the tree under the tree's own lock.
    const auto state = parameters.copyState();
    if (state.isValid())
        if (auto xml = state.createXml())
            root->addChildElement(xml.release());

    std::vector<sw::mod::Route> routes;
    {
        // Only the copy is made under the spin lock; the XML is built from it afterwards, so that
        // whoever spins on the lock waits briefly.
        const juce::SpinLock::ScopedLockType hold(modMatrix.lock);
        routes = modMatrix.routes;
    }
    root->addChildElement(sw::envelope::writeRoutes(routes).release());

    const juce::ScopedLock hold(mutex);
    if (project)
    {
        auto* p = root->createNewChildElement("Project");
        p->setAttribute("presetFile", presetFile.getFullPathName());
        p->setAttribute("colour1", juce::Colour(colour1).toDisplayString(true));
        p->setAttribute("colour2", juce::Colour(colour2).toDisplayString(true));
        p->setAttribute("stageView", stageView);
        p->setAttribute("stage3D", stage3D ? 1 : 0);
        p->setAttribute("source", source);
        p->setAttribute("snippetStart", snippetStart);
        p->setAttribute("snippetEnd", snippetEnd);
        p->setAttribute("attackEnd", attackEnd);
        // A single span is not written, because snippetStart and snippetEnd above already describe
        // it and adoptEnvelope rebuilds it from them.
        if (spans.size() >= 2)
        {
            auto* s = p->createNewChildElement("Snippets");
            s->setAttribute("selected", selected);
            s->setAttribute("samePitch", samePitch ? 1 : 0);
            juce::StringArray orderText;
            for (const int i : order)
                orderText.add(juce::String(i));
            s->setAttribute("order", orderText.joinIntoString(","));
            for (size_t i = 0; i < spans.size(); ++i)
            {
                auto* span = s->createNewChildElement("Span");
                // The selected span's limits live in snippetStart and snippetEnd, and its entry in
                // `spans` may lag behind them. They may also be in either order: a start of 4.0
                // and an end of 1.5 are saved as 1.5 to 4.0.
                const bool live = (int) i == selected;
                span->setAttribute("start", live ? std::min(snippetStart, snippetEnd) : spans[i].start);
                span->setAttribute("end", live ? std::max(snippetStart, snippetEnd) : spans[i].end);
            }
        }
    }
    if (storedSound != nullptr)
    {
        // The root owns its children, so it gets a copy and storedSound stays here for the next
        // save. The blobs are taken under the same lock, so that they belong to this very record.
        root->addChildElement(new juce::XmlElement(*storedSound));
        blobs = storedBlobs.copy();
    }
    return root;
}

// Applies an envelope in order: parameters, routes, details, project settings, then the sound. The
// earlier parts stay applied even if the sound turns out to be unreadable. An envelope without a
// parameter child leaves the current parameters alone.
void SorrelwickProcessor::adoptEnvelope(const juce::XmlElement& root, std::map<juce::String, juce::MemoryBlock> blobs,
                                        bool project)
{
    if (auto* params = root.getChildByName(parameters.state.getType().toString()))
        parameters.replaceState(withAllParameters(sw::envelope::parameterTree(*params)));

    auto routes = sw::envelope::readRoutes(root.getChildByName("Modulation"));
    {
        // Swapping keeps the time under the spin lock short: the old routes end up in the local
        // vector and are freed when the method returns, outside the lock.
        const juce::SpinLock::ScopedLockType hold(modMatrix.lock);
        modMatrix.routes.swap(routes);
    }
    // Moved only after the swap, so a reader that sees the new number and then takes the lock
    // cannot find the old routes.
    modMatrix.version.fetch_add(1);
    engineResetRequest.store(true);

    {
        sw::WickPresetLibrary::Entry details;
        details.name = "Untitled";
        sw::WickPresetLibrary::readDetails(root, details);
        const juce::ScopedLock hold(mutex);
        presetName = details.name;
        presetAuthor = details.author;
        presetNotes = details.notes;
        presetTags = details.tags;
    }

    if (project)
        if (auto* p = root.getChildByName("Project"))
        {
            const juce::ScopedLock hold(mutex);
            const auto file = p->getStringAttribute("presetFile");
            // juce::File expects an absolute path, so an empty or relative one leaves the project
            // without a preset file.
            presetFile = juce::File::isAbsolutePath(file) ? juce::File(file) : juce::File();
            colour1 = p->hasAttribute("colour1") ? juce::Colour::fromString(p->getStringAttribute("colour1")).getARGB()
                                                 : sw::envelope::kDefaultColour1;
            colour2 = p->hasAttribute("colour2") ? juce::Colour::fromString(p->getStringAttribute("colour2")).getARGB()
                                                 : sw::envelope::kDefaultColour2;
            stageView = std::clamp(sw::xmlvalues::intAttribute(*p, "stageView", 0), 0, sw::envelope::kMaxStageView);
            stage3D = p->getBoolAttribute("stage3D", false);
            source = p->getStringAttribute("source", "original");
            snippetStart = sw::envelope::finiteAttribute(*p, "snippetStart", 0.0);
            snippetEnd = sw::envelope::finiteAttribute(*p, "snippetEnd", 0.0);
            const double savedAttackEnd = sw::envelope::finiteAttribute(*p, "attackEnd", -1.0);

            // One span covering the saved snippet is the starting point. It stands when there is
            // no Snippets element or when its number of spans is out of range.
            spans.assign(1, sw::SnippetJoiner::Span{snippetStart, snippetEnd, 0});
            order.assign(1, 0);
            selected = 0;
            samePitch = false;
            if (auto* s = p->getChildByName("Snippets"))
            {
                std::vector<sw::SnippetJoiner::Span> read;
                for (auto* span : s->getChildWithTagNameIterator("Span"))
                {
                    // Reading stops at one span over the maximum, which is enough for the range
                    // check below to reject the list. A list that is too long is thus dropped
                    // whole instead of being cut short.
                    if ((int) read.size() > sw::envelope::kMaxProjectSpans)
                        break;
                    read.push_back(readSpan(*span, (int) read.size()));
                }
                const int n = (int) read.size();
                if (n >= sw::envelope::kMinProjectSpans && n <= sw::envelope::kMaxProjectSpans)
                {
                    spans = std::move(read);
                    // The spans start in their natural order, 0, 1, 2 and so on, so `order`
                    // already matches the new number of spans when setSnippetOrder is given the
                    // saved one.
                    order.resize((size_t) n);
                    for (int i = 0; i < n; ++i)
                        order[(size_t) i] = i;
                    std::vector<int> savedOrder;
                    for (const auto& piece : juce::StringArray::fromTokens(s->getStringAttribute("order"), ",", {}))
                        savedOrder.push_back(sw::xmlvalues::parseInt(piece));
                    setSnippetOrder(std::move(savedOrder));
                    // With three spans, a saved selection of 7 becomes 2. The live limits are then
                    // taken from the selected span, because buildEnvelope saves them in place of
                    // that span's own entry.
                    selected = std::clamp(sw::xmlvalues::intAttribute(*s, "selected", 0), 0, n - 1);
                    samePitch = s->getBoolAttribute("samePitch", false);
                    snippetStart = spans[(size_t) selected].start;
                    snippetEnd = spans[(size_t) selected].end;
                }
            }
            // After the order: a saved order that moves the lead would otherwise drop the saved attack end.
            attackEnd = savedAttackEnd;
        }

    // An envelope without a sound leaves the current sound and the stored one as they are.
    // loadPreset turns such files away before it gets here.
    auto* sound = root.getChildByName("Sound");
    if (sound == nullptr)
        return;
    std::set<juce::String> named;
    // Fails before any generation is taken, so after an unreadable sound the one already playing
    // goes on and only the status text changes. `named` collects the blobs the records refer to.
    auto restored = sw::soundarchive::restore(root, blobs, &named);
    if (restored == nullptr)
    {
        const juce::ScopedLock hold(mutex);
        statusText = kUnreadableStatus;
        statusIsError = true;
        return;
    }
    // Blobs that no record of the sound reads would otherwise travel into every later save.
    std::erase_if(blobs, [&named](const auto& blob) { return !named.contains(blob.first); });
    // The stored record has to outlive `root`, which belongs to the caller, hence the copy.
    rebuildAndAdopt(std::move(restored), std::make_unique<juce::XmlElement>(*sound), std::move(blobs));
}

// Retires the current sound, stores the new record and blobs at once, and leaves the costly
// building of layers to a job on filesPool. Because the record is stored first, a save made during
// the rebuild, or after it failed, still contains the sound. The outcome reaches the user through
// statusText, since the caller has returned long before.
void SorrelwickProcessor::rebuildAndAdopt(std::shared_ptr<sw::LoopSet> set, std::unique_ptr<juce::XmlElement> sound,
                                          std::map<juce::String, juce::MemoryBlock> blobs)
{
    jassert(set != nullptr && sound != nullptr);
    if (set == nullptr || sound == nullptr)
        return;
    // Taken in before the lock: an instance already holding these bytes lends its copy.
    sw::SharedBlobs shared(std::move(blobs));
    // Taking a new number makes older jobs stale: with the counter at 4 this rebuild becomes 5,
    // and a job still holding 4 no longer publishes. rebuildGeneration records that the loading
    // flag belongs to this rebuild.
    const int generation = makeGeneration.fetch_add(1) + 1;
    rebuildGeneration.store(generation);
    makeRunning.store(true);
    soundLoading.store(true);

    const double bpm = sw::envelope::finiteAttribute(*sound, "sourceBpm", 0.0);
    // A tempo of 0 means none is known, and its origin is then 0 too, whatever the record says. A
    // saved tempo of -3 ends up as 0 with origin 0.
    const double tempo = std::clamp(bpm, 0.0, kMaxSoundBpm);
    const int from =
        tempo > 0.0 ? std::clamp(sw::xmlvalues::intAttribute(*sound, "sourceBpmFrom", 0), 0, kMaxSoundBpmFrom) : 0;
    sw::filenote::FromName note;
    note.pitchClass = sw::xmlvalues::intAttribute(*sound, "namePitchClass", kNoRoot);
    note.octave = sw::xmlvalues::intAttribute(*sound, "nameOctave", kNoRoot);
    // A pitch class of 14 becomes 11 and one of -5 becomes -1. Without a pitch class there is no
    // root note, whatever the octave says.
    note.pitchClass = note.pitchClass < 0 ? kNoRoot : std::min(note.pitchClass, kHighestPitchClass);
    note.octave = std::max(kNoRoot, note.octave);

    {
        const juce::ScopedLock hold(mutex);
        statusText = kLoadingStatus;
        statusIsError = false;
        // The engine holds only a raw pointer and may still be playing this sound, so it is
        // retired rather than freed. The job below frees retired sounds once the engine has moved
        // on.
        if (currentSound != nullptr)
        {
            retireCurrentSound();
            engine.publishedSound.store(nullptr, std::memory_order_release);
        }
        storedSound = std::move(sound);
        // The old blobs move into `shared` and are released when the method returns, after the
        // mutex has been let go.
        storedBlobs.swap(shared);
        soundBpm.store(tempo);
        soundBpmFrom.store(static_cast<sw::tempo::From>(from));
        nameRootNote.store(note.pitchClass < 0 ? kNoRoot : nameRootNoteFor(note, *set));
    }

    // Before the job is queued, so that an offline block that starts from now on waits for it.
    soundArriving.store(generation, std::memory_order_release);

    // The job holds its own handle to `alive`, so the flag can still be read when the processor is
    // gone; nothing of `this` may be touched before that check.
    filesPool.addJob(
        [this, alive = alive, set = std::move(set), generation]() mutable
        {
            if (!alive->load())
                return;
            // A superseded job skips its work; its reply still tells the message thread it ended.
            const bool current = makeGeneration.load() == generation;

            // A host that renders no blocks (stopped transport in some hosts, an offline load) would
            // never take the sound: the wait ends once no block has started for a while, or at once
            // while a block waits offline for this very rebuild.
            for (int i = 0; i < kEngineWaitSteps && alive->load() && makeGeneration.load() == generation &&
                            engine.playingSound.load(std::memory_order_acquire) !=
                                engine.publishedSound.load(std::memory_order_acquire) &&
                            !engineIdle() && !blockWaitingForSound.load(std::memory_order_acquire);
                 ++i)
                std::this_thread::sleep_for(kEngineWaitStep);
            if (!alive->load())
                return;
            std::vector<std::shared_ptr<sw::LoopSet>> freed; // freed outside the mutex
            {
                const juce::ScopedLock hold(mutex);
                // When the playing and the published pointer agree, the audio thread has let go of
                // the retired sounds. If the wait ran out first, they stay in the list for a later
                // rebuild to free.
                if (engine.playingSound.load(std::memory_order_acquire) ==
                    engine.publishedSound.load(std::memory_order_acquire))
                    freed.swap(retiredSounds);
            }
            // Freed before the memory claim below, so the old layers are gone by the time new ones
            // are built.
            freed.clear();

            const int cores = sw::WickGlobalSettings::instance().makeCores.load();
            // At least one thread, and no more than the machine has processors: on 8 processors a
            // setting of 0 gives 1 thread, 4 gives 4 and 16 gives 8.
            const int threads = cores < 1 ? 1 : std::min(std::max(1, juce::SystemStats::getNumCpus()), cores);
            bool ok = false, refused = false;
            if (current)
            {
                // The rebuild's layers share the process's budget with every instance's MAKE runs and
                // rebuilds: two large presets restored at once must not take the machine between them.
                // Layers another instance already holds cost nothing: they are taken first, and only
                // what is left to build is claimed.
                sw::soundarchive::takeSharedLayers(*set);
                sw::memorybudget::Claim memory(sw::soundarchive::layerBytesToBuild(*set));
                // A refused claim builds nothing and leaves `ok` false; `refused` is kept apart so
                // that the reply can report lack of memory instead of a damaged sound.
                refused = !memory.granted();
                if (!refused)
                {
                    sw::MakeWorkers workers(threads);
                    ok = sw::soundarchive::rebuildLayers(*set, workers, sw::memorybudget::limit());
                }
                // The stored blobs hold the spectra for the next save: the sound needs them no more.
                if (ok)
                    sw::dropRecipeSpectra(*set);
                // Released as soon as building has ended, whether it worked or not, so that other
                // instances need not wait for this job to finish.
                memory.release();
                sw::platform::returnFreeMemory();
            }

            // The sound is published here rather than by the reply, so that a block waiting offline
            // (perhaps on the message thread itself) gets it without the message loop. A MAKE or release
            // moves the generation before it retires the current sound under the mutex, so a superseded
            // rebuild never publishes and a published one is retired by whatever superseded it.
            if (ok)
            {
                const juce::ScopedLock hold(mutex);
                if (makeGeneration.load() == generation)
                {
                    retireCurrentSound();
                    // currentSound shares ownership and so keeps the raw pointer published on the
                    // next line valid; it has to be set first.
                    currentSound = set;
                    engine.publishedSound.store(set.get(), std::memory_order_release);
                    madeFromAudio.setSize(0, 0);
                    madeFromRate = 0.0;
                    madeSourceId = set->sourceId;
                    madeSnippetStart = set->snippetStart;
                    madeSnippetEnd = set->snippetEnd;
                }
            }
            // Reached after a failed, refused or superseded rebuild as well, so that an offline
            // block does not go on waiting for a sound that will not come. It follows the
            // publication, so a block released here finds the new sound.
            soundArrivalEnded(generation);

            juce::MessageManager::callAsync(
                [this, alive, set = std::move(set), ok, refused, generation]() mutable
                {
                    if (!alive->load())
                        return;
                    if (makeGeneration.load() != generation)
                    {
                        // Superseded by a MAKE or a release: the loading flag is this rebuild's
                        // to clear only while no newer rebuild holds it.
                        int expected = generation;
                        // If a MAKE took generation 6 after this rebuild's 5, rebuildGeneration is
                        // still 5, so the exchange succeeds and the loading flag is cleared. If a
                        // newer rebuild took 6, it holds 6 and the flag stays set for that one.
                        // makeRunning is left alone in both cases.
                        if (rebuildGeneration.compare_exchange_strong(expected, 0))
                            soundLoading.store(false);
                        return;
                    }
                    makeRunning.store(false);
                    soundLoading.store(false);
                    if (!ok)
                    {
                        const juce::ScopedLock hold(mutex);
                        statusText = refused ? juce::String(sw::resynth::kOutOfMemory) : juce::String(kDamagedStatus);
                        statusIsError = true;
                        return;
                    }
                    const auto sentence = describeMade(*set);
                    const juce::ScopedLock hold(mutex);
                    statusText = sentence;
                    statusIsError = false;
                });
        });
}

// Returns an empty string once the preset is accepted, or else the reason for refusing it.
// Acceptance does not mean the sound is ready: trouble in restoring or rebuilding it shows up
// later in statusText. A rebuild sets makeRunning too, so a second preset is refused until the
// first one's reply has run.
juce::String SorrelwickProcessor::loadPreset(const juce::File& file)
{
    if (makeRunning.load())
        return "Wait for MAKE to finish.";

    juce::FileInputStream in(file);
    if (!in.openedOk())
        return "Sorrelwick could not open " + file.getFileName();

    sw::BlobMap blobs;
    juce::String refusal;
    const auto root = sw::presetfile::read(in, &blobs, false, &refusal);
    const auto* sound = root != nullptr ? root->getChildByName("Sound") : nullptr;
    // Checked before any state changes, so a refused file leaves the current sound, recording and
    // settings untouched.
    if (sound == nullptr)
        return file.getFileName() + " is not a Sorrelwick preset, or it is damaged." +
               (refusal.isNotEmpty() ? " " + refusal : juce::String());

    std::shared_ptr<const sw::SourceSet> loaded;
    {
        const juce::ScopedLock hold(mutex);
        presetFile = file;
        // The shared pointer keeps this source set alive for the comparison below, after the mutex
        // is released.
        loaded = sources;
    }

    if (loaded != nullptr)
    {
        const auto recording = sound->getStringAttribute("recording");
        // juce::File compares as the file system does: ignoring case on macOS, exactly on Linux.
        const bool sameRecording = recording.isNotEmpty() && juce::File::isAbsolutePath(recording) &&
                                   juce::File::isAbsolutePath(loaded->path) &&
                                   juce::File(recording) == juce::File(loaded->path);
        // A loaded recording stays only if the preset's sound was made from it; its source,
        // changes, snippets and tempo are then set as they were for that sound. Any other
        // recording is unloaded, so that the stage does not show audio unrelated to the preset.
        if (sameRecording)
        {
            const auto storedSource = sound->getStringAttribute("sourceId", "original");
            const auto* found = loaded->find(storedSource);
            // Falls back to the original when the stored source is not in the loaded set or has no
            // audio there.
            source = found != nullptr && found->audio != nullptr ? storedSource : juce::String("original");

            sw::RecordingNorm norm;
            norm.whole = sound->getBoolAttribute("recordingNormalised", false);
            norm.from = sw::envelope::finiteAttribute(*sound, "normaliseFrom", 0.0);
            norm.to = sw::envelope::finiteAttribute(*sound, "normaliseTo", 0.0);
            applyRecordingChanges(sound->getBoolAttribute("recordingReversed", false), norm);
            setSnippetsFromSound(*sound);
            attackEnd = sw::hexdouble::readAttribute(*sound, "attackEndByHand", -1.0);

            const double bpm = sw::envelope::finiteAttribute(*sound, "sourceBpm", 0.0);
            // A missing or out-of-range tempo leaves the recording's present one alone, unlike
            // rebuildAndAdopt, which clamps it for the sound. As a tempo is known here, its origin
            // is at least 1: a saved 0 becomes 1.
            if (bpm > 0.0 && bpm <= kMaxSoundBpm)
            {
                sourceBpm = bpm;
                sourceBpmFrom =
                    std::clamp(sw::xmlvalues::intAttribute(*sound, "sourceBpmFrom", 1), 1, kMaxSoundBpmFrom);
            }
        }
        else
            unloadRecording();
    }

    // Set here because adoptEnvelope changes the view only for a project. For the same reason, the
    // presetFile set above survives the call below.
    stageView = 2;
    adoptEnvelope(*root, std::move(blobs), false);
    return {};
}

// Puts the parameters, shape properties, routes and preset details back to their starting values.
// The sound itself, its stored record and the loaded recording are not touched.
void SorrelwickProcessor::resetControls()
{
    for (auto* p : getParameters())
    {
        p->beginChangeGesture();
        // getDefaultValue is already normalised, as setValueNotifyingHost expects. The gesture
        // around it lets the host record each reset as a complete edit.
        p->setValueNotifyingHost(p->getDefaultValue());
        p->endChangeGesture();
    }
    applyMaxVoices();

    // These two are properties of the state tree and not parameters, so the loop above does not
    // reach them.
    parameters.state.removeProperty(sw::shape::kOrderProperty, nullptr);
    parameters.state.removeProperty(kShapeRecallProperty, nullptr);

    {
        const juce::SpinLock::ScopedLockType hold(modMatrix.lock);
        modMatrix.routes.clear();
    }
    modMatrix.version.fetch_add(1);

    const juce::ScopedLock hold(mutex);
    editorLfo = 0;
    presetName = "Untitled";
    presetFile = juce::File();
    presetAuthor.clear();
    presetNotes.clear();
    presetTags.clear();
}
