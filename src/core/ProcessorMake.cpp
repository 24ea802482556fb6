// MAKE as the processor runs it (request, job, reply) and the hand-over of made sounds between the
// message thread and the audio thread.

#include "core/PluginProcessor.h"

#include "core/MakeOrchestration.h"
#include "making/AutoRoot.h"
#include "making/Pitch.h"
#include "making/Resynthesiser.h"
#include "making/SnippetShaper.h"
#include "persistence/SoundArchive.h"
#include "platform/FreeMemory.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <new>

namespace
{
namespace flow = sw::makeflow;
using Span = sw::SnippetJoiner::Span;

// The length the joiner's cross-fades leave of these spans, seconds: each later span of duration w after
// one of duration v loses min(w / 2, v / 2, 0.25).
double nominalJoinedSeconds(const std::vector<Span>& spans)
{
    double length = 0.0, previous = 0.0;
    for (size_t k = 0; k < spans.size(); ++k)
    {
        // A span whose end lies before its start counts as empty.
        const double w = std::max(spans[k].end - spans[k].start, 0.0);
        // Spans of 1.0, 0.4 and 2.0 s give 1.0, then 0.4 - min(0.2, 0.5, 0.25) = 0.2, then 2.0 -
        // min(1.0, 0.2, 0.25) = 1.8, so 3.0 s in all. The fade is taken from the full length of
        // the span before, not from what its own fade left of it.
        length += k == 0 ? w : w - std::min({w / 2.0, previous / 2.0, flow::kMaxJoinFadeSeconds});
        previous = w;
    }
    return length;
}

// The shortest decimal text that reads back as the same double.
juce::String roundTrip(double x)
{
    char text[32];
    const auto result = std::to_chars(text, text + sizeof(text), x);
    // to_chars writes no terminating zero, so the length comes from the end pointer it returns.
    return juce::String(text, size_t(result.ptr - text));
}

// Frees a list of sounds, the last first, outside any lock.
void releaseLastFirst(std::vector<std::shared_ptr<sw::LoopSet>>& sounds)
{
    while (!sounds.empty())
        sounds.pop_back();
}

// Everything the MAKE job needs, moved in by runMake and owned by the job.
struct MakeRequest
{
    juce::AudioBuffer<float> snippet;
    double sampleRate = 44100.0;
    juce::String sourceId;
    double snippetStart = 0.0, snippetEnd = 0.0;
    juce::String recording;
    // Seconds in the recording, not in the snippet; negative when no attack end was set by hand.
    double attackEndByHand = -1.0;
    double sourceBpm = 0.0;
    sw::tempo::From sourceBpmFrom = sw::tempo::From::None;
    sw::filenote::FromName nameNote;
    bool reversed = false;
    sw::RecordingNorm norm;
    // The lead-in followed by the snippet, or null when no shaping is on.
    std::shared_ptr<const juce::AudioBuffer<float>> shapeInput;
    // Samples of the recording placed before the snippet in shapeInput.
    int leadIn = 0;
    sw::ShapeSettings shape;
    double hostBpm = 120.0;
    std::vector<sw::SnippetPart> parts;
    bool samePitch = false;
    // The value of makeGeneration when this run began; once the two differ, the run is superseded
    // and its result is dropped.
    int generation = 0;
    sw::memorybudget::Claim memory; // MAKE's share of the process's budget, held until the job ends
};
} // namespace

// Makes the checks that can refuse a MAKE, copies the audio and settings the job needs, and passes
// them to runMake. An empty result means the job was queued; otherwise the result is the sentence
// to show. Each refusal also becomes the status text, except the one for a MAKE already running,
// which leaves that run's status in place.
juce::String SorrelwickProcessor::startMake()
{
    if (makeRunning.load())
        return flow::kAlreadyRunning;

    const auto refuse = [this](const juce::String& sentence)
    {
        const juce::ScopedLock hold(mutex);
        statusText = sentence;
        statusIsError = true;
        return sentence;
    };

    // The shared pointer keeps this set alive through the copying below, even if another recording
    // replaces it meanwhile.
    std::shared_ptr<const sw::SourceSet> set;
    sw::RecordingNorm norm;
    bool reversed = false;
    {
        const juce::ScopedLock hold(mutex);
        set = sources;
        norm = recordingNorm;
        reversed = recordingReversed;
    }
    if (set == nullptr)
        return refuse(flow::kNoRecording);

    const auto* shown = set->find(source);
    if (shown == nullptr || shown->audio == nullptr)
        return refuse(flow::kNoSource);
    const auto& audio = *shown->audio;

    const auto spansInOrder = snippetsInOrder();
    if (spansInOrder.empty())
        return refuse(flow::kNoSnippet);

    const int count = int(spansInOrder.size());
    // Estimated from the span lengths alone, so a selection that is far too long is refused before
    // the joiner renders it.
    if (const double nominal = nominalJoinedSeconds(spansInOrder);
        nominal > flow::kMaxSnippetSeconds + flow::kLengthToleranceSeconds)
        return refuse(flow::tooLongSentence(nominal, count));

    const double rate = set->sampleRate;
    // The smaller of the two lengths bounds the sample positions, so the copies below stay inside
    // the buffer.
    const int length = std::min(set->length, audio.getNumSamples());
    const auto& first = spansInOrder.front();
    const int firstSample = flow::samplesAt(first.start, rate, length);

    juce::AudioBuffer<float> snippet;
    std::vector<sw::SnippetPart> parts;
    if (count == 1)
    {
        const int n = flow::samplesAt(first.end, rate, length) - firstSample;
        snippet.setSize(audio.getNumChannels(), std::max(n, 0));
        // setSize leaves the new samples undefined, so a source that is marked as cleared still
        // needs the snippet cleared explicitly.
        if (audio.hasBeenCleared())
            snippet.clear();
        else
            for (int c = 0; c < audio.getNumChannels(); ++c)
                snippet.copyFrom(c, 0, audio, c, firstSample, std::max(n, 0));
    }
    else
    {
        auto joined = joinedSnippets(*set);
        // With the same pitch the joiner may stretch a span many times over: check what it gave.
        const double joinedSeconds = rate > 0.0 ? joined.buffer.getNumSamples() / rate : 0.0;
        if (joinedSeconds > flow::kMaxSnippetSeconds + flow::kLengthToleranceSeconds)
            return refuse(flow::tooLongSentence(joinedSeconds, count));
        snippet = std::move(joined.buffer);
        parts = std::move(joined.segments);
    }

    // MAKE's own refusals (too short, silent) are given here, before the playing sound is let go.
    if (const auto refused = sw::resynth::refusal(snippet, rate); refused.isNotEmpty())
        return refuse(refused);

    // Must come before attackEnd is passed on below, so that the job gets the value as the check
    // leaves it.
    if (attackEnd >= 0.0)
        applyAttackEndCheck();

    auto shape = sw::shape::read(parameters);
    shape.normaliseToPeak = norm.isRange();

    std::shared_ptr<const juce::AudioBuffer<float>> shapeInput;
    int leadIn = 0;
    if (flow::anyShapeOn(shape))
    {
        // The lead-in cannot reach back past the recording's start: a snippet that begins at
        // sample 100 gets at most 100 samples of it.
        leadIn = std::min(int(std::lround(rate * flow::kShapeLeadInSeconds)), firstSample);
        auto input =
            std::make_shared<juce::AudioBuffer<float>>(audio.getNumChannels(), leadIn + snippet.getNumSamples());
        // The snippet may have fewer channels than the source; what is not copied below must be
        // silence, not undefined samples.
        input->clear();
        for (int c = 0; c < audio.getNumChannels(); ++c)
        {
            // The lead-in is the recording's own sound just before the first snippet, also when
            // several snippets are joined.
            if (!audio.hasBeenCleared())
                input->copyFrom(c, 0, audio, c, firstSample - leadIn, leadIn);
            if (c < snippet.getNumChannels())
                input->copyFrom(c, leadIn, snippet, c, 0, snippet.getNumSamples());
        }
        shapeInput = std::move(input);
    }

    return runMake(std::move(snippet), rate, source, first.start, first.end, set->path, attackEnd, sourceBpm,
                   sw::tempo::From(sourceBpmFrom), fileNote(), reversed, norm, std::move(shapeInput), leadIn, shape,
                   hostBpm.load(), std::move(parts), samePitch);
}

// Joins the snippets of the chosen source in their playing order. MAKE and the joined audition
// both come through here, so what is heard is what the loops are made from. Without a chosen
// source the result is empty, which the audition sees as too short.
sw::SnippetJoiner::Joined SorrelwickProcessor::joinedSnippets(const sw::SourceSet& set) const
{
    const auto* shown = set.find(source);
    if (shown == nullptr || shown->audio == nullptr)
        return {};
    auto joined = sw::SnippetJoiner::join(*shown->audio, set.sampleRate, snippetsInOrder(), samePitch);

    bool range = false;
    {
        const juce::ScopedLock hold(mutex);
        range = recordingNorm.isRange();
    }
    auto& b = joined.buffer;
    // The cross-fades can leave the joined peak away from full scale, so a recording normalised to
    // a range is brought back to it. A single segment is left as it is.
    if (joined.segments.size() >= 2 && range && !b.hasBeenCleared())
    {
        float peak = 0.0f;
        for (int c = 0; c < b.getNumChannels(); ++c)
            peak = std::max(peak, b.getMagnitude(c, 0, b.getNumSamples()));
        // One gain for all channels keeps their balance: a peak of 0.5 doubles every sample. At or
        // below the silence limit the division would blow up noise, or divide by zero.
        if (peak > flow::kSilentPeak)
            b.applyGain(1.0f / peak);
    }
    return joined;
}

// Starts one MAKE run and returns at once. It claims memory, takes a new generation, lets go of
// the current sound and queues a job; the job builds the sound and posts a reply to the message
// thread, which adopts it. The generation is compared at each of these hand-overs, so a superseded
// run ends without changing the newer state. Returns an empty string when queued, or the refusal
// when the memory is not granted.
juce::String SorrelwickProcessor::runMake(juce::AudioBuffer<float> snippet, double sampleRate, juce::String sourceId,
                                          double snippetStart, double snippetEnd, juce::String recording,
                                          double attackEndByHand, double sourceBpmIn, sw::tempo::From sourceBpmFromIn,
                                          sw::filenote::FromName nameNoteIn, bool reversed, sw::RecordingNorm norm,
                                          std::shared_ptr<const juce::AudioBuffer<float>> shapeInput, int leadIn,
                                          sw::ShapeSettings shape, double hostBpmIn, std::vector<sw::SnippetPart> parts,
                                          bool samePitchIn)
{
    // Here rather than in startMake, so that a MAKE a restored state starts is measured as well.
    auto memory = flow::claimMemory(snippet.getNumChannels(), snippet.getNumSamples(), sampleRate);
    // Refused before any state changes, so the current sound goes on playing.
    if (!memory.granted())
    {
        const juce::String refused = sw::resynth::kOutOfMemory;
        const juce::ScopedLock hold(mutex);
        statusText = refused;
        statusIsError = true;
        return refused;
    }

    makeProgress.store(0.0f);
    makeRunning.store(true);
    // From here on every earlier job and reply finds a different generation and gives up.
    const int generation = ++makeGeneration;
    rebuildGeneration.store(0); // a rebuild in flight is superseded
    soundLoading.store(false);
    // An offline block may be waiting for the superseded sound; without this it would wait until
    // its time limit.
    soundArrivalCancelled();

    const auto status =
        parts.size() < 2
            ? "Making the loops from the " + sourceId + " snippet, " + juce::String(snippetEnd - snippetStart, 2) +
                  " s long"
            : "Making the loops from " + juce::String(int(parts.size())) + " " + sourceId + " snippets joined, " +
                  juce::String(sampleRate > 0.0 ? snippet.getNumSamples() / sampleRate : 0.0, 2) + " s long";
    {
        const juce::ScopedLock hold(mutex);
        statusText = status;
        statusIsError = false;
        // The old sound is retired, not freed: the audio thread may still be rendering from its
        // raw pointer until it takes up the null published below.
        retireCurrentSound();
        currentSound = nullptr;
        engine.publishedSound.store(nullptr, std::memory_order_release);
    }

    // Shared because the job is stored as a std::function, which must be copyable, while the
    // request owns things that should not be copied.
    auto request = std::make_shared<MakeRequest>();
    request->snippet = std::move(snippet);
    request->sampleRate = sampleRate;
    request->sourceId = std::move(sourceId);
    request->snippetStart = snippetStart;
    request->snippetEnd = snippetEnd;
    request->recording = std::move(recording);
    request->attackEndByHand = attackEndByHand;
    request->sourceBpm = sourceBpmIn;
    request->sourceBpmFrom = sourceBpmFromIn;
    request->nameNote = nameNoteIn;
    request->reversed = reversed;
    request->norm = norm;
    request->shapeInput = std::move(shapeInput);
    // A lead-in only has a meaning inside shapeInput, so it is 0 without one.
    request->leadIn = request->shapeInput != nullptr ? leadIn : 0;
    request->shape = shape;
    request->hostBpm = hostBpmIn;
    request->parts = std::move(parts);
    request->samePitch = samePitchIn;
    request->generation = generation;
    request->memory = std::move(memory);

    filesPool.addJob(
        [this, request, aliveFlag = alive]
        {
            // Clear the cancel flag before looking at the generation: a release or the destructor that
            // lands after the check still raises it afterwards, so it is never lost.
            makeCancel.store(false);
            if (!aliveFlag->load() || request->generation != makeGeneration.load())
                return;
            flow::detail::notifyJob(flow::detail::JobStage::afterGenerationCheck);

            // Waiting here lets the old sound be freed before the new one is built, so that the
            // two need not be in memory together.
            if (!waitForEngine(request->generation))
                return;

            std::shared_ptr<sw::LoopSet> sound;
            // Shared so that the reply, a copyable function, can carry it.
            const auto stored = std::make_shared<StoredForm>();
            juce::String message;
            // Running out of memory in any of these steps must end as a message in the status
            // line, not as an exception on the pool's thread.
            try
            {
                const juce::AudioBuffer<float>* audio = &request->snippet;
                const juce::AudioBuffer<float>* unshaped = nullptr;
                juce::AudioBuffer<float> shaped;
                if (request->shapeInput != nullptr && flow::anyShapeOn(request->shape))
                {
                    const auto& in = *request->shapeInput;
                    // Measured on the plain snippet, without the lead-in and before the shaping
                    // can alter the pitch.
                    const double pitch = flow::pitchBeforeShaping(request->snippet, 0, request->snippet.getNumSamples(),
                                                                  request->sampleRate);
                    shaped = sw::SnippetShaper::shape(in, request->leadIn, in.getNumSamples(), request->sampleRate,
                                                      request->shape, pitch, request->hostBpm);
                    audio = &shaped;
                    unshaped = &request->snippet;
                }
                flow::detail::notifyJob(flow::detail::JobStage::afterShaping);
                // Shaping can take a while, so the run is checked again before the long step. No
                // reply is sent from here: releaseSound, which raises the cancel flag, lowers
                // makeRunning itself.
                if (!aliveFlag->load() || request->generation != makeGeneration.load() || makeCancel.load())
                    return;

                const int cores = flow::makeThreads();
                // From recording time to snippet time: an attack end at 2.3 s in a snippet that
                // starts at 2.0 s is passed as 0.3. The -1 for "not set" must not be shifted.
                const double attack =
                    request->attackEndByHand < 0.0 ? -1.0 : request->attackEndByHand - request->snippetStart;

                sound = sw::Resynthesiser::make(*audio, request->sampleRate, &makeCancel, message, &makeProgress, cores,
                                                attack, unshaped);
                if (sound != nullptr)
                {
                    // Taken from the request and not from the processor, whose recording and
                    // snippet may have been changed while the job ran.
                    sound->sourceId = request->sourceId;
                    sound->recording = request->recording;
                    sound->attackEndByHand = request->attackEndByHand;
                    sound->recordingReversed = request->reversed;
                    sound->recordingNormalised = !request->norm.isOff();
                    sound->normaliseFrom = request->norm.isRange() ? request->norm.from : 0.0;
                    sound->normaliseTo = request->norm.isRange() ? request->norm.to : 0.0;
                    sound->snippetStart = request->snippetStart;
                    sound->snippetEnd = request->snippetEnd;
                    sound->parts = request->parts;
                    sound->samePitch = request->samePitch;
                    // Written here, off the message thread, while the recipes still hold their spectra.
                    *stored = storedFormOf(*sound);
                    sw::dropRecipeSpectra(*sound);
                }
            }
            catch (const std::bad_alloc&)
            {
                // The memory may have run out in storedFormOf, after the sound itself was made.
                // Both are dropped, so a sound is never adopted without its stored form.
                sound = nullptr;
                *stored = {};
                message = sw::resynth::kOutOfMemory;
            }
            // The reply shows this text whenever there is no sound, so a failure must not leave it
            // empty.
            if (sound == nullptr && message.isEmpty())
                message = sw::resynth::kOutOfMemory;

            // The reply carries these few values instead of the request, so a message that waits
            // in the queue does not hold on to the job's audio.
            const int generation = request->generation;
            const double bpm = request->sourceBpm;
            const auto bpmFrom = request->sourceBpmFrom;
            const auto note = request->nameNote;
            request->snippet.setSize(0, 0); // the job's copies are freed here, not on the message thread
            request->shapeInput = nullptr;
            // Given back after the buffers are freed, so the budget does not offer memory that is
            // still in use.
            request->memory.release();
            sw::platform::returnFreeMemory(); // the run's working memory, before the sound is handed over

            juce::MessageManager::callAsync(
                [this, aliveFlag, sound = std::move(sound), stored, message, bpm, bpmFrom, note, generation]() mutable
                {
                    // The captured flag is tested first, as the processor may be gone when the
                    // message arrives and no member can be read then. A superseded reply also
                    // leaves makeRunning alone, since it may belong to a newer run.
                    if (!aliveFlag->load() || generation != makeGeneration.load())
                        return;
                    makeRunning.store(false);
                    if (sound == nullptr)
                    {
                        const juce::ScopedLock hold(mutex);
                        statusText = message;
                        statusIsError = true;
                        return;
                    }
                    adoptMadeSound(std::move(sound), std::move(*stored), bpm, bpmFrom, note);
                });
        });
    return {};
}

// Runs on the job's thread: waits until the audio thread has taken up the published sound, then
// frees the retired ones. The wait is limited because without running blocks the playing pointer
// may never change; the retired sounds are then kept for a later call. Returns false when the run
// was superseded or cancelled, or the processor is going away.
bool SorrelwickProcessor::waitForEngine(int generation)
{
    const auto stale = [this, generation]
    { return !alive->load() || generation != makeGeneration.load() || makeCancel.load(); };

    for (int step = 0; step < flow::kEngineWaitSteps; ++step)
    {
        flow::detail::notifyJob(flow::detail::JobStage::engineWait);
        if (stale())
            return false;
        if (engine.publishedSound.load(std::memory_order_acquire) ==
            engine.playingSound.load(std::memory_order_acquire))
            break;
        juce::Thread::sleep(flow::kEngineWaitStepMs);
    }
    releaseRetiredSounds();
    return !stale();
}

SorrelwickProcessor::StoredForm SorrelwickProcessor::storedFormOf(const sw::LoopSet& sound)
{
    juce::XmlElement holder("Holder");
    sw::BlobMap blobs;
    sw::soundarchive::store(sound, holder, blobs);
    StoredForm stored;
    for (auto* child : holder.getChildIterator())
        if (child->getTagName().equalsIgnoreCase("Sound"))
        {
            // Copied because the holder owns its children and deletes them when this method
            // returns.
            stored.sound = std::make_unique<juce::XmlElement>(*child);
            break;
        }
    stored.blobs = std::move(blobs);
    return stored;
}

// The last step of a MAKE, on the message thread: puts the new sound and its stored form in place
// together, then fills in the tempo, the root note and the status. A null sound changes nothing.
void SorrelwickProcessor::adoptMadeSound(std::shared_ptr<sw::LoopSet> sound, StoredForm stored, double soundTempo,
                                         sw::tempo::From tempoFrom, sw::filenote::FromName note)
{
    if (sound == nullptr)
        return;
    {
        const juce::ScopedLock hold(mutex);
        retireCurrentSound();
        currentSound = sound;
        // The engine gets a raw pointer while currentSound keeps the ownership. The release store
        // comes after the sound is complete, so a thread that loads the pointer with acquire sees
        // all of it.
        engine.publishedSound.store(sound.get(), std::memory_order_release);
        std::swap(storedSound, stored.sound);
        storedBlobs.swap(stored.blobs);
    }
    stored = {}; // the old stored sound, outside the lock

    // Must follow the swap, as it also writes the tempo into storedSound; earlier it would mark
    // the old sound's element.
    setSoundBpm(soundTempo, tempoFrom);
    nameRootNote.store(nameRootNoteFor(note, *sound));

    // Put together before the lock is taken, which keeps the hold short.
    const auto sentence = describeMade(*sound);
    const juce::ScopedLock hold(mutex);
    // Tested again because the lock was open in between, and because storedFormOf leaves a null
    // element when the archive wrote no "Sound" child.
    if (storedSound != nullptr)
    {
        storedSound->setAttribute("namePitchClass", note.pitchClass);
        storedSound->setAttribute("nameOctave", note.octave);
    }
    statusText = sentence;
    statusIsError = false;
}

int SorrelwickProcessor::nameRootNoteFor(sw::filenote::FromName note, const sw::LoopSet* sound)
{
    // A missing sound counts as unpitched, and an unpitched one passes 0 Hz, so that an unreliable
    // measurement does not take part.
    const bool pitched = sound != nullptr && sw::autoroot::isPitched(*sound);
    return sw::autoroot::nameNote(note.pitchClass, note.octave, pitched, pitched ? sound->pitchHz : 0.0);
}

int SorrelwickProcessor::nameRootNoteFor(sw::filenote::FromName note, const sw::LoopSet& sound)
{
    return nameRootNoteFor(note, &sound);
}

juce::String SorrelwickProcessor::describeMade(const sw::LoopSet& sound) const
{
    juce::String text;
    // A pitch within the limits is named even when the sound does not count as pitched, with "not
    // steady" added; outside them no frequency is shown.
    if (sound.pitchHz >= flow::kMinShapePitchHz && sound.pitchHz <= flow::kMaxShapePitchHz)
        text << "Measured pitch " << sw::pitch::noteName(sw::pitch::nearestNote(sound.pitchHz)) << " ("
             << juce::String(sound.pitchHz, 2) << " Hz)" << (sound.pitched ? ". " : ", not steady. ");
    else
        text << flow::kNoPitch;

    if (sound.onsetSeconds > 0.0)
    {
        text << "Attack found, " << juce::String(sound.onsetSeconds, 2) << " s. ";
        // The advice depends on the cause: with toneWarning 1 the text speaks of the fading end,
        // otherwise it suggests a longer snippet.
        if (!sound.onsetSettled)
            text << (sound.toneWarning == 1 ? "No steady part: the loop is made from the fading end. "
                                            : "No steady part: a longer snippet gives a truer loop. ");
    }
    return text;
}

void SorrelwickProcessor::setSoundBpm(double tempo, sw::tempo::From origin)
{
    // Finiteness is tested first because std::clamp would let a NaN through.
    const double bpm = std::isfinite(tempo) ? std::clamp(tempo, 0.0, kMaxSoundBpm) : 0.0;
    // No tempo means no origin: an input of -20 is clamped to 0 and stored with None, whatever
    // origin was passed.
    const auto from = bpm > 0.0 ? origin : sw::tempo::From::None;
    soundBpm.store(bpm);
    soundBpmFrom.store(from);

    const juce::ScopedLock hold(mutex);
    if (storedSound != nullptr)
    {
        // Written as exact text, so the tempo read back from a project is the same double.
        storedSound->setAttribute("sourceBpm", roundTrip(bpm));
        storedSound->setAttribute("sourceBpmFrom", int(from));
    }
}

// Lets go of the current sound and of any run that would bring a new one. The generation goes up
// first, so a job or reply that checks from now on finds itself superseded. Then the cancel flag
// stops a build already under way, and the sound, its stored form and the status are cleared in
// one hold.
void SorrelwickProcessor::releaseSound()
{
    ++makeGeneration;
    // A rebuild in flight is superseded: its sound will not arrive.
    rebuildGeneration.store(0);
    soundLoading.store(false);
    soundArrivalCancelled();
    if (makeRunning.load())
        makeCancel.store(true);
    makeRunning.store(false);

    // Declared outside the locked scope, so that what is swapped into them is freed only after the
    // mutex is released.
    std::unique_ptr<juce::XmlElement> oldElement;
    sw::SharedBlobs oldBlobs;
    {
        const juce::ScopedLock hold(mutex);
        retireCurrentSound();
        currentSound = nullptr;
        engine.publishedSound.store(nullptr, std::memory_order_release);
        std::swap(storedSound, oldElement);
        std::swap(storedBlobs, oldBlobs);
        statusText.clear();
        statusIsError = false;
    }
    soundBpm.store(0.0);
    soundBpmFrom.store(sw::tempo::From::None);
}

// Frees the sounds that were replaced, once the audio thread can no longer be reading them.
void SorrelwickProcessor::releaseRetiredSounds()
{
    std::vector<std::shared_ptr<sw::LoopSet>> freed;
    {
        const juce::ScopedLock hold(mutex);
        if (retiredSounds.empty())
            return;
        // Equal pointers mean the audio thread has moved on to what is published. Until then the
        // list stays whole and a later call tries again.
        if (engine.publishedSound.load(std::memory_order_acquire) !=
            engine.playingSound.load(std::memory_order_acquire))
            return;
        // Only the list changes hands under the mutex; freeing large sounds inside it would hold
        // up every other user of the lock.
        std::swap(freed, retiredSounds);
    }
    releaseLastFirst(freed);
    sw::platform::returnFreeMemory();
}

bool SorrelwickProcessor::makeNoteShown(MakeNote note) const
{
    std::shared_ptr<const sw::SourceSet> set;
    {
        const juce::ScopedLock hold(mutex);
        set = sources;
    }
    // A note counts as shown for one load of a recording: marked at load number 4, it may appear
    // again once number 5 is in place. Without a recording it counts as not shown.
    return set != nullptr && makeNoteMarks[size_t(note)] == set->loadNumber;
}

void SorrelwickProcessor::markMakeNoteShown(MakeNote note)
{
    std::shared_ptr<const sw::SourceSet> set;
    {
        const juce::ScopedLock hold(mutex);
        set = sources;
    }
    // With no recording there is no load number to remember, so nothing is marked.
    if (set != nullptr)
        makeNoteMarks[size_t(note)] = set->loadNumber;
}
