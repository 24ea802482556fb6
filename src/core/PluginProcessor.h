#pragma once

#include "core/EditorView.h"
#include "core/FileNote.h"
#include "core/OnDemandPool.h"
#include "core/ParameterWatch.h"
#include "core/RawParameters.h"
#include "core/SafetyLimiter.h"
#include "core/Tempo.h"
#include "core/WickOutputEQ.h"
#include "engine/EngineSettings.h"
#include "engine/LoopEngine.h"
#include "engine/ModRoutes.h"
#include "engine/WickModMatrix.h"
#include "engine/WickWorkerPool.h"
#include "making/LoopSet.h"
#include "making/ShapePreview.h"
#include "making/ShapeSettings.h"
#include "making/SnippetJoiner.h"
#include "persistence/SharedBlobs.h"
#include "platform/AudioWorkgroup.h"
#include "separation/SeparationJob.h"
#include "separation/SourceSet.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

// The plug-in: builds and tears down everything else, owns the host parameters and the state shared
// between the message thread, the jobs and the audio thread.
class SorrelwickProcessor : public juce::AudioProcessor, private juce::Timer
{
public:
    SorrelwickProcessor();
    ~SorrelwickProcessor() override;

    const juce::String getName() const override { return "Sorrelwick"; }
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}

    void getStateInformation(juce::MemoryBlock&) override;
    void setStateInformation(const void*, int) override;

    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    // Called by prepareToPlay: the block path's own preparation (audition and preview rates, MIDI
    // reserves).
    void prepareBlockPath(double sampleRate, int samplesPerBlock);

    // Any thread, lock-free: the parameters in engine units with the host time last seen by the block
    // path. Outside the block path this is the whole record (not playing, no position, no route view,
    // bend ranges 2 and 48); the block path fills those fields for its own copy.
    sw::EngineSettings readSettings() const noexcept;

    // Message thread (constructor, control reset): sets the "voices" parameter to the per-user
    // maxVoices setting, notifying the host as a user change would.
    void applyMaxVoices();

    //==============================================================================
    // Shown state that the editor reads and the project keeps.
    juce::String source { "original" };
    double snippetStart = 0.0, snippetEnd = 0.0; // seconds, lead snippet
    int editorLfo = 0;       // under `mutex`: the LFO group the editor shows; read it through storedLfo()
    double attackEnd = -1.0; // seconds; below 0: automatic
    juce::String noticeText; // under `mutex`: a notice waiting for the editor; see takePendingNotice()
    juce::uint32 colour1 = 0xff7a2cff, colour2 = 0xffff2bd6; // under `mutex`: the two theme colours

    // Any thread, each in one hold of `mutex`: hosts restore state on their own threads while an editor
    // reads these on the message thread.
    std::array<juce::uint32, 2> themeColours() const;
    // Settings panel: the new theme colours, as a host may save them on its own thread meanwhile.
    void setThemeColours(juce::uint32 first, juce::uint32 second);
    int storedLfo() const;
    void setStoredLfo(int group);
    // Moves the waiting notice out and leaves it empty, so only one editor ever shows it.
    juce::String takePendingNotice();

    // Editor refresh (ProcessorEditorState.cpp). Each takes its lock once.
    sw::EditorView editorView() const;
    void setChosenSource(const juce::String& id);
    void setStageView(int stage, bool view3d);
    // The modulation routes, copied under the matrix spin lock.
    void copyRoutes(std::vector<sw::mod::Route>& into) const;
    // Any thread but the audio thread: the lead voice's last filter values when the last finished chunk
    // wrote them; false otherwise (the caller keeps what it had).
    bool readLiveFilter(float& cutoffHz, float& resonance) const noexcept;
    // The lead voice's band gains of the last finished chunk: their count (0 when none were published)
    // and up to 48 values per side, zeros past the count.
    int readLiveBands(std::array<float, 48>& left, std::array<float, 48>& right) const noexcept;
    int stageView = 0; // 0 source, 1 snippet, 2 made
    bool stage3D = false;
    double sourceBpm = 0.0;
    int sourceBpmFrom = 0;
    // The note read from the recording's file name, as sw::filenote::FromName::pack(). Written on the
    // message thread, read by the shaping job: relaxed loads of one value.
    std::atomic<std::uint64_t> nameNote { sw::filenote::FromName {}.pack() };

    juce::AudioProcessorValueTreeState parameters;

    juce::String presetName { "Untitled" };
    juce::File presetFile;
    juce::String presetAuthor, presetNotes;
    juce::StringArray presetTags;

    sw::WickModMatrix modMatrix;
    sw::mod::BlockRoutes blockRoutes; // audio thread only

    // The snippets (message thread): never empty, at most sw::recording::kMaxSnippets; a span's position
    // is its letter (0 = A). Times are seconds of the processed recording. The entry at `selected` may
    // lag behind snippetStart/snippetEnd, which the editor moves live.
    std::vector<sw::SnippetJoiner::Span> spans { sw::SnippetJoiner::Span {} };
    std::vector<int> order { 0 }; // playing order: positions in `spans`
    int selected = 0;
    bool samePitch = false;

    juce::AudioFormatManager formats;

    // Guards the status, the current and retired sounds, the stored sound and the sources. Held only
    // for short copies and swaps; never taken on the audio thread.
    juce::CriticalSection mutex;

    // Under `mutex`. The raw sources are the file as read (or the stem set); `sources` are them reversed
    // and normalised as asked, and what everything else reads.
    std::shared_ptr<const sw::SourceSet> rawSources, sources;
    bool recordingReversed = false;
    sw::RecordingNorm recordingNorm;
    int recordingGeneration = 0; // counts loads and unloads; separation results carry it

    // The recording audition. The message thread changes it only under `lock`; the audio thread only
    // tries `lock` and skips the audition for the block when it is busy, and reads `buffer` only while
    // it holds it, so a buffer re-pointed under the lock may be freed after the lock is released.
    struct Audition
    {
        juce::SpinLock lock;
        const juce::AudioBuffer<float>* buffer = nullptr; // not owning: a processed source or `joinedAudio`
        std::shared_ptr<juce::AudioBuffer<float>> joinedAudio; // a joined snippet the editor auditions
        std::vector<sw::SnippetPart> joinedParts;
        bool joined = false;
        juce::String sourceName; // the processed source played; empty for a joined audition
        double position = 0.0;   // samples of `buffer`, fractional
        double end = 0.0;        // samples; playing stops here
        double start = 0.0;      // samples; where this audition began (fade-in reference)
        double sourceRate = 44100.0;
        double outputRate = 44100.0;
        bool playing = false;
        std::atomic<bool> active { false };           // mirror of `playing` for lock-free readers
        std::atomic<double> playheadSeconds { 0.0 }; // position / sourceRate, for the editor
        float level = 1.0f; // linear gain, smoothed by the audio thread towards "volume"
    };
    Audition audition;

    double hostSampleRate = 44100.0;
    // The real-time workers and the host's audio workgroup. Any thread but the audio thread, also while
    // blocks run: keeps the host's new workgroup for later prepares and hands it to the running workers,
    // which follow at their next wake-up.
    void workgroupChanged(const sw::platform::Workgroup& group);
    sw::WickWorkerPool workerPool;
    sw::platform::Workgroup hostWorkgroup; // empty until the host reports one
    sw::LoopEngine engine;
    // Audio thread only after prepareToPlay; neutral until then (EQ flat, limiter unprepared).
    sw::WickOutputEQ outputEq;
    sw::SafetyLimiter limiter;
    sw::OutputMeters meters; // moved by the audio thread, taken by the editor
    // Tests only: turns off the shortcut of a silent block past a flat equaliser and a quiet limiter
    // (output, meters and limiter state are the same either way).
    bool outputSkip = true;

    //==============================================================================
    // Audio block path (ProcessorBlock.cpp).

    // The SHAPE panel's preview voices: the shaping job publishes sounds, the block path plays them.
    sw::ShapePreview shapePreview;
    // Audio thread only: a preview-route block's events split for the engine and for the preview voices.
    // prepareBlockPath reserves their storage.
    juce::MidiBuffer engineMidi, previewMidi;
    // One-shot engine reset, raised by whoever replaces the routes wholesale; the block path exchanges it
    // into its settings' resetRequested.
    std::atomic<bool> engineResetRequest { false };
    // juce::Time::getMillisecondCounter() at the start of the last block; 0 until one ran. Lets a job
    // that waits for the engine to take a sound stop waiting when no block is being rendered.
    std::atomic<juce::uint32> lastBlockMs { 0 };
    static constexpr juce::uint32 kEngineIdleMs = 100;
    // Any thread: no block has started for kEngineIdleMs.
    bool engineIdle() const noexcept
    {
        return juce::Time::getMillisecondCounter() - lastBlockMs.load(std::memory_order_relaxed) > kEngineIdleMs;
    }

    // Audio thread: splits a preview-route block's host events. A note-on goes to `toPreview` while the
    // panel is open, else to `toEngine`; a note-off to both; anything else to `toEngine`. With
    // `allNotesOff`, controller 123 on all 16 channels leads `toEngine` at sample 0. Both outputs are
    // emptied first.
    static void splitPreviewMidi(const juce::MidiBuffer& host, bool panelOpen, bool allNotesOff,
                                 juce::MidiBuffer& toEngine, juce::MidiBuffer& toPreview) noexcept;
    // Offline renders. While a stored sound is rebuilt, `soundArriving` holds that rebuild's make
    // generation (0 otherwise); the rebuild job clears it once the sound is published or failed, a MAKE
    // or a release of the sound when they supersede it. A block of a host rendering offline
    // (isNonRealtime) that starts while it is set waits for it, at most kOfflineWaitLimitMs; a real-time
    // block never waits. releaseResources and the destructor end a wait at once by moving
    // `offlineWaitEpoch`.
    static constexpr double kOfflineWaitLimitMs = 60000.0;
    static constexpr int kOfflineWaitSliceMs = 20; // how often a waiting block looks at the host's flag
    std::atomic<int> soundArriving { 0 };
    std::atomic<int> offlineWaitEpoch { 0 };
    std::atomic<bool> blockWaitingForSound { false }; // a block is inside the offline wait
    std::atomic<int> offlineWaits { 0 };              // blocks that waited, for tests and diagnostics
    juce::WaitableEvent soundArrival;                 // signalled whenever one of the above may end a wait
    // Any thread: ends the offline wait for `generation` when it is still the awaited rebuild.
    void soundArrivalEnded(int generation) noexcept;
    // Any thread: no rebuild is awaited any more (superseded or released).
    void soundArrivalCancelled() noexcept;
    // Audio thread, first step of processBlock: the offline wait. False when the processor is being
    // destroyed: the block then returns at once without touching anything else.
    bool waitForArrivingSound() noexcept;

    // Audio thread, inside processBlock: the steps of the block path.
    void readHostTime(sw::EngineSettings& settings) noexcept;
    void updateBlockRoutes() noexcept;
    void renderPreviewRoute(juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, bool panelOpen,
                            const sw::EngineSettings& settings) noexcept;
    void mixAudition(juce::AudioBuffer<float>& buffer) noexcept;

    std::shared_ptr<sw::LoopSet> currentSound;
    std::vector<std::shared_ptr<sw::LoopSet>> retiredSounds;
    std::unique_ptr<juce::XmlElement> storedSound;
    // The stored sound's blobs, held once by the process for every instance holding the same bytes.
    sw::SharedBlobs storedBlobs;
    // A sound's stored form as a save writes it: its "Sound" element and its blobs.
    struct StoredForm
    {
        std::unique_ptr<juce::XmlElement> sound;
        sw::SharedBlobs blobs;
    };
    std::atomic<int> soundRequestGeneration { 0 };

    std::atomic<bool> makeRunning { false }, makeCancel { false };
    std::atomic<float> makeProgress { 0.0f };
    juce::String statusText;
    bool statusIsError = false;

    // Cleared first by the destructor; jobs and queued replies hold a copy and do nothing once false.
    const std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);
    std::atomic<int> makeGeneration { 0 };

    // The raw values the block path reads, cached by the constructor.
    sw::RawParameters rawParameters;

    // Host tempo as last read from the play head.
    std::atomic<double> hostBpm { 120.0 }, hostBarQuarters { 4.0 };
    std::atomic<int> hostTimeSigNumerator { 4 }, hostTimeSigDenominator { 4 };

    // MIDI note of the note named in the recording's file name for the current sound, -1 for none.
    // Written by the MAKE reply and editor actions, read by readSettings.
    std::atomic<int> nameRootNote { -1 };

    std::array<juce::RangedAudioParameter*, sw::mod::kNumTargets> modTargetParameters {};
    std::array<const juce::NormalisableRange<float>*, sw::mod::kNumTargets> modTargetRanges {};

    //==============================================================================
    // Stem-model installation (ProcessorModels.cpp).

    // Set by installModel on the message thread, cleared by the installation job before it replies.
    std::atomic<bool> modelInstalling { false };

    // Message thread: copies `file` into the models folder as the newest model on `filesPool` once the
    // copy opens as a stem model through the shared loader's opener, then
    // reloads the shared loader and calls `reply` on the message thread with "" or one sentence. A
    // request made while one runs is dropped: nothing is queued and `reply` is never called.
    void installModel(const juce::File& file, std::function<void(juce::String)> reply);
    // Files pool: the file work of an installation; "" or one sentence. Only a regular file of at most
    // sw::models::kMaxModelBytes is copied. `check`, when given, says why the finished partial copy is
    // no stem model ("" when it is one): the copy is then deleted and the installed model kept. `replace`
    // moves the checked copy onto the target, replacing it in one step (tests make it fail).
    static juce::String placeModel(const juce::File& file,
                                   const std::function<bool(const juce::File& part, const juce::File& target)>& replace,
                                   const std::function<juce::String(const juce::File& part)>& check = nullptr);

    // MAKE, sound rebuilds and model installation, in queue order
    sw::OnDemandPool filesPool { [this] { wantHousekeeping(); } };

    //==============================================================================
    // Recording import. Message thread unless said otherwise.

    // Reads `file` into new sources and resets the recording and snippet state; empty on success, else
    // one sentence for the user, and then nothing has changed.
    juce::String loadFile(const juce::File& file);

    // Any thread, `mutex` not held: installs `raw` (may be null) with its processed set, built outside
    // the mutex for the current reversal and request and built again when those moved meanwhile.
    void setRawSources(std::shared_ptr<const sw::SourceSet> raw);

    // Any thread; reads no processor state. `raw` reversed and normalised as asked; `raw` itself when
    // nothing is asked, null for null. Reversal is applied after any range gain, so the range is given
    // in unreversed time.
    static std::shared_ptr<const sw::SourceSet> processed(const std::shared_ptr<const sw::SourceSet>& raw,
                                                          bool reversed, const sw::RecordingNorm& request);

    // Rebuilds the processed sources for a new reversal or normalisation; a running audition of a source
    // that is still there goes on at its position with the new audio.
    void applyRecordingChanges(bool reversed, const sw::RecordingNorm& request);

    void unloadRecording();

    // The "recording" attribute of the stored Sound element; empty when there is none.
    juce::String soundRecordingPath() const;

    // Separation thread (the separation job's onDone): installs a stem set made for `generation` when
    // that recording is still loaded; false when it was dropped.
    bool takeSeparation(std::shared_ptr<const sw::SourceSet> stems, int generation);

    // Any thread: the note of the recording's file name.
    sw::filenote::FromName fileNote() const noexcept
    {
        return sw::filenote::FromName::unpack(nameNote.load(std::memory_order_relaxed));
    }

    //==============================================================================
    // Snippets and audition. Message thread.

    // The spans with the selected entry replaced by the live range (low, high) and each letter set to
    // its position.
    std::vector<sw::SnippetJoiner::Span> snippetSpans() const;
    // The first non-empty span in playing order; else the span at the order's first entry.
    sw::SnippetJoiner::Span leadSnippet() const;
    // Drops a hand-set attack end that no longer leaves min(half the lead, 0.5 s) of the lead after it.
    void applyAttackEndCheck();
    void selectSnippet(int position);
    void removeSnippet(int position);
    // Accepted only as a permutation of the span positions; a new lead clears the attack end.
    void setSnippetOrder(std::vector<int> newOrder);
    // Restores the spans from a stored Sound element; a malformed list keeps the single span of its
    // "snippetStart" and "snippetEnd".
    void setSnippetsFromSound(const juce::XmlElement& sound);
    // Auditions `start`..`end` (seconds) of the processed source `sourceName`; nothing for a missing
    // source or a stretch under 2 samples.
    void play(const juce::String& sourceName, double start, double end);
    // The one way to stop the audition.
    void stopAudition();

    //==============================================================================
    // Project fields the editor writes. Each takes `mutex`, which a host's thread holds while it saves or
    // restores the project. Message thread.

    // The selected snippet's live range (either order); a hand-set attack end that no longer fits the
    // lead snippet goes back to automatic.
    void setSnippetRange(double start, double end);
    // The same range, both ends from one hold of `mutex` (a host's restore writes them under it).
    std::pair<double, double> snippetRange() const;
    void setAttackEnd(double seconds); // below 0: automatic
    double handSetAttackEnd() const;
    // Starts a new empty snippet after the others and selects it; false (nothing changes) at the limit.
    bool addSnippet();
    void setSamePitch(bool on);
    int storedStage() const; // 0 source, 1 snippet, 2 made
    bool storedStage3D() const;
    juce::String chosenSource() const;
    // Mirrors every non-empty span within a recording of `seconds` (the reversal's own inverse), each
    // bound clamped to it; the working range follows the selected span.
    void mirrorSnippets(double seconds);
    // The recording's tempo and where it came from (BPM; 0 none).
    void setRecordingTempo(double bpm, sw::tempo::From from);
    double recordingTempo() const;
    sw::tempo::From recordingTempoFrom() const;
    void setPendingNotice(const juce::String& text);
    // Any thread the host restores state on: `notice` becomes the pending notice, at once on the message
    // thread, else posted there for as long as this processor lives.
    void postRestoreNotice(const juce::String& notice);
    // Auditions the snippets of the chosen source joined in playing order, whole; false (and nothing
    // changes) without a recording or with under 2 joined samples.
    bool playJoinedSnippets();
    // The processed sources, copied under `mutex` (null without a recording).
    std::shared_ptr<const sw::SourceSet> processedSources() const;

    // Message thread, every 30 ms: watches what the shaped snippet depends on.
    void shapeTick();

    // Message thread (the housekeeping timer): frees the retired sounds once the audio thread has taken the
    // published sound, so no block can still be reading one of them.
    void releaseRetiredSounds();

    //==============================================================================
    // MAKE and the sound hand-over (ProcessorMake.cpp). Message thread unless said otherwise.

    // The one-time notes the editor may show after a MAKE; each is shown at most once per recording.
    enum class MakeNote
    {
        Thinner = 0, // the made sound's toneWarning is 1: the fundamental fades
        Duller = 1   // its trebleLossDb is 10 or more
    };

    // Checks the request, cuts or joins the snippet and hands it to runMake: empty when MAKE was queued,
    // else the refusal sentence (also the status, as an error, except for "already running").
    juce::String startMake();
    // Writes the status, retires the playing sound and queues the MAKE job on `filesPool`. shapeInput
    // holds `leadIn` samples of the source before the snippet; null when no shape process is on. A snippet
    // whose MAKE may need more memory than its budget is refused first, with the sound left playing:
    // returns the refusal (also the status, as an error), empty when the job was queued.
    juce::String runMake(juce::AudioBuffer<float> snippet, double sampleRate, juce::String sourceId,
                         double snippetStart, double snippetEnd, juce::String recording, double attackEndByHand,
                         double sourceBpm, sw::tempo::From sourceBpmFrom, sw::filenote::FromName nameNote,
                         bool reversed, sw::RecordingNorm norm,
                         std::shared_ptr<const juce::AudioBuffer<float>> shapeInput, int leadIn,
                         sw::ShapeSettings shape, double hostBpm, std::vector<sw::SnippetPart> parts, bool samePitch);
    // The shown source's spans in playing order joined (brought to full peak for a range-normalised
    // recording); empty when the source is missing.
    sw::SnippetJoiner::Joined joinedSnippets(const sw::SourceSet& set) const;
    // Drops the sound and supersedes any MAKE or rebuild in flight.
    void releaseSound();
    // Tempo of the current sound: limited to 0..kMaxSoundBpm (a non-finite tempo stores 0).
    void setSoundBpm(double tempo, sw::tempo::From origin);
    // The status sentence after a MAKE, e.g. "Measured pitch A2 (220.00 Hz). Attack found, 0.12 s. ".
    juce::String describeMade(const sw::LoopSet& sound) const;
    bool makeNoteShown(MakeNote note) const;
    void markMakeNoteShown(MakeNote note);
    // What a finished MAKE (or a sound rebuild) does with its sound: retire the old one, publish the new
    // one, archive it, set its tempo and root note and write describeMade as the status.
    // `stored` is the sound's stored form, written before its recipes' spectra were dropped.
    void adoptMadeSound(std::shared_ptr<sw::LoopSet> sound, StoredForm stored, double soundTempo,
                        sw::tempo::From tempoFrom, sw::filenote::FromName note);
    // Any thread but the audio thread: the "Sound" element and blobs a save writes for `sound`.
    static StoredForm storedFormOf(const sw::LoopSet& sound);
    // Job thread: waits up to 200 x 10 ms for the audio thread to take the published sound, then frees the
    // retired sounds if it has. False (at once) when the processor is going or `generation` is no longer
    // the MAKE generation or MAKE was cancelled.
    bool waitForEngine(int generation);
    // Any thread: the MIDI note of the file-name note for a made sound, -1 when the name gave none.
    static int nameRootNoteFor(sw::filenote::FromName note, const sw::LoopSet& sound);
    // The same rule before a sound exists (a dropped file): `sound` null, read as for an unpitched sound
    // (sw::autoroot::nameNote).
    static int nameRootNoteFor(sw::filenote::FromName note, const sw::LoopSet* sound);

    static constexpr double kMaxSoundBpm = 999.0;
    std::atomic<double> soundBpm { 0.0 };
    std::atomic<sw::tempo::From> soundBpmFrom { sw::tempo::From::None };
    std::array<int, 2> makeNoteMarks { 0, 0 }; // per MakeNote: loadNumber of the recording it was shown for

    //==============================================================================
    // Persistence: host state, envelopes, presets and the stored-sound rebuild (ProcessorState.cpp,
    // ProcessorPresets.cpp). The blob maps are sw::BlobMap (persistence/PresetFile.h).

    // Any thread (host state calls come from the host's own threads): the envelope of the current state,
    // kind "project" or "preset"; with a stored sound, `blobs` becomes a copy of its blobs.
    std::unique_ptr<juce::XmlElement> buildEnvelope(bool project, std::map<juce::String, juce::MemoryBlock>& blobs);
    // Any thread: applies a preset or project envelope (parameters, routes, details, project fields and
    // the stored sound, rebuilt in the background) synchronously.
    void adoptEnvelope(const juce::XmlElement& root, std::map<juce::String, juce::MemoryBlock> blobs, bool project);
    // Any thread: `tree` with a "PARAM" child added for every parameter it lacks.
    juce::ValueTree withAllParameters(juce::ValueTree tree) const;
    // Retires the playing sound, stores `sound` and `blobs` as the stored sound and queues the rebuild of
    // `set`'s layers on `filesPool`; the reply adopts it on the message thread.
    void rebuildAndAdopt(std::shared_ptr<sw::LoopSet> set, std::unique_ptr<juce::XmlElement> sound,
                         std::map<juce::String, juce::MemoryBlock> blobs);
    // Message thread: loads a preset file; empty on success, else one sentence.
    juce::String loadPreset(const juce::File& file);
    // Message thread: every control to its default, no routes, no shape order or recall, no details.
    void resetControls();

    // True while a stored sound is rebuilt; the editor treats it like a running MAKE. `rebuildGeneration`
    // is the make generation of the latest rebuild: a superseded rebuild clears the flag only when no
    // newer rebuild took it over.
    std::atomic<bool> soundLoading { false };
    std::atomic<int> rebuildGeneration { 0 };
    // Under `mutex`: the audio an older-form state made its sound from (empty when none), its rate, and
    // the source name and snippet range (seconds) the current sound was made from.
    juce::AudioBuffer<float> madeFromAudio;
    double madeFromRate = 0.0;
    juce::String madeSourceId { "original" };
    double madeSnippetStart = 0.0, madeSnippetEnd = 0.0;

    //==============================================================================
    // Shaping pipeline (ProcessorShaping.cpp): keeps a shaped copy of the snippet for the editor and the
    // preview keys while the SHAPE panel is open or a shape process is on.

    // What a shaped result depends on. The source set is held weakly and compared by owner, so a new set
    // that happens to reuse a freed set's address never matches.
    struct ShapeKey
    {
        sw::ShapeSettings settings;
        std::weak_ptr<const sw::SourceSet> sources;
        juce::String sourceName;
        int firstStart = 0, firstEnd = 0; // samples at the set's rate
        double rootHash = 0.0;            // snap x 100000 + rootAuto x 1000 + rootNote
        double hostBpm = 0.0;
        std::vector<double> spanTimes; // start, end of every span in playing order, seconds
        bool samePitch = false;
        bool rangeNormalise = false;

        bool operator==(const ShapeKey& other) const;
    };

    struct ShapedSegment
    {
        double start = 0.0; // seconds in the recording
        int offset = 0;     // samples into the shaped buffer
        int length = 0;     // samples
        double ratio = 1.0; // the joiner's playback-rate factor
    };

    // What the editor draws over the waveform.
    struct ShapedSnippet
    {
        std::shared_ptr<const juce::AudioBuffer<float>> buffer; // null: nothing shaped
        std::vector<ShapedSegment> segments;
        double sampleRate = 44100.0;
        std::weak_ptr<const sw::SourceSet> sources; // compare with isFrom
        juce::String sourceName;

        // True when this was cut from `set` (by owner, not by address).
        bool isFrom(const std::shared_ptr<const sw::SourceSet>& set) const;
    };

    // Message thread: the panel's open and close (closing releases the preview voices).
    void setShapePanelOpen(bool open);
    // The spans in playing order that last at least 0.02 s, the selected one with its live range.
    std::vector<sw::SnippetJoiner::Span> snippetsInOrder() const;
    // Any thread: a copy taken under the shaped snippet's own lock.
    ShapedSnippet shapedSnippet() const;
    // Any thread: moves `s` in, then moves shapedVersion on.
    void setShaped(ShapedSnippet s);
    // Any thread (reads parameters and the file-name note): the preview's root, a possibly fractional
    // MIDI note, for the pitch measured before shaping (0 for none). Only a pitched (steady) pitch moves
    // the root; an unpitched snippet keeps rootNote, as its made sound will.
    double previewRootMidi(double pitchHz, bool pitched) const;

    std::atomic<bool> shapePanelOpen { false };
    std::atomic<bool> allNotesOffRequest { false }; // exchanged with false by the block path
    ShapeKey lastShapeKey;                          // message thread
    std::atomic<int> shapeGeneration { 0 }, finishedShapeGeneration { 0 };
    std::atomic<double> shapingPitch { 0.0 }; // Hz, measured before shaping; shown by the SHAPE panel
    std::atomic<int> shapedVersion { 0 };
    mutable juce::CriticalSection shapedLock; // guards shapedData only, held for a move or copy
    ShapedSnippet shapedData;

    struct ShapePitchCache
    {
        std::weak_ptr<const sw::SourceSet> sources;
        juce::String sourceName;
        int start = -1, end = -1; // region, samples
        double hz = 0.0;
        bool pitched = false; // a steady pitch: the preview's root may follow it
    };
    ShapePitchCache shapePitchCache; // shaping job only

    // Ticks every kWatchMs while there is a shaped snippet to keep current, every kRestMs while a shape
    // process is on with nothing to shape yet, and not at all while no process is on and the SHAPE panel
    // is closed: then only a parameter change (ParameterWatch) or the panel opening starts it again.
    struct ShapeWatch : juce::Timer
    {
        static constexpr int kWatchMs = 30;
        static constexpr int kRestMs = 250;
        enum class Need
        {
            nothing,
            rest,
            watch
        };
        explicit ShapeWatch(SorrelwickProcessor& p) : owner(p) {}
        void timerCallback() override { owner.shapeTick(); }
        // Message thread: the interval for what there is to do; a running timer keeps its phase when unchanged.
        void watch(Need need)
        {
            if (need == Need::nothing)
            {
                stopTimer();
                return;
            }
            const int ms = need == Need::watch ? kWatchMs : kRestMs;
            if (!isTimerRunning() || getTimerInterval() != ms)
                startTimer(ms);
        }
        // Message thread: something the shaping depends on may have changed; the next tick looks.
        void wake()
        {
            if (!isTimerRunning())
                startTimer(kWatchMs);
        }
        SorrelwickProcessor& owner;
    };
    ShapeWatch shapeWatch { *this };

    sw::OnDemandPool shapePool { [this] { wantHousekeeping(); } }; // shaping preview jobs

    sw::SeparationJob separationJob;

    // Idle cost: timers that run only while they have something to do.
    // Any thread but the audio thread: something waits to be freed (a retired sound, a pool thread); the
    // housekeeping timer runs until it is.
    void wantHousekeeping();
    // `mutex` held: keeps the playing sound (if any) until the audio thread has let go of it, and asks
    // housekeeping to free it; `currentSound` is then null.
    void retireCurrentSound();
    // Any thread: whether the housekeeping timer runs (tests).
    bool housekeepingRunning() const noexcept { return isTimerRunning(); }
    // Message thread, after a run of parameter changes: writes the values into the parameter tree and
    // lets the shape watch look.
    void parametersChanged();
    std::atomic<bool> housekeepingWanted { false };
    // Audio thread: the targets the block's route copy names, found when the copy is taken.
    std::array<int, sw::mod::kNumTargets> routedTargets {};
    int numRoutedTargets = 0;
    // False: the route copy is taken and every target's base read at every block, as before the copy
    // followed the version alone (tests compare the two).
    bool routeCopySkip = true;
    std::unique_ptr<sw::ParameterWatch> parameterWatch;

private:
    void timerCallback() override { housekeep(); }
    // Message thread (the housekeeping timer): frees what can be freed, and stops when nothing is left.
    void housekeep();
    void registerFormats();

    struct Retired
    {
        std::shared_ptr<const sw::SourceSet> raw, processedSet;
    };
    // Caller holds `mutex`; `built` is processed(raw, recordingReversed, recordingNorm). Swaps the sets
    // in and re-points or stops the audition; returns the old sets, for the caller to free after the
    // mutex is released.
    [[nodiscard]] Retired installSources(std::shared_ptr<const sw::SourceSet> raw,
                                         std::shared_ptr<const sw::SourceSet> built);
    // Message thread: one span 0..0 selected, not same pitch, no hand-set attack end.
    void resetSnippets();
    // Message thread: makes `raw` (null for none) the recording, with nothing asked of it, and clears
    // what belonged to the old one; returns the replaced sets, to be freed after the mutex is released.
    [[nodiscard]] Retired replaceRecording(std::shared_ptr<const sw::SourceSet> raw);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SorrelwickProcessor)
};
