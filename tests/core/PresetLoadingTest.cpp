/*
 * Saves presets from a throwaway processor, loads them into a second one and checks what the load
 * changed, what it refused and what a control reset clears. writePreset turns a LoopSet into a
 * file on disk, and loadTake gives the loading processor a recording whose path may or may not
 * match the one named in that file. loadPreset returns an empty string when it accepts the file,
 * and most fields can be checked at once. The sound itself is rebuilt by a job, so a test waits
 * with rebuildEnded before it looks at currentSound under the processor's mutex.
 */
#include "core/ProcessorJobSupport.h"
#include "core/WickGlobalSettings.h"
#include "fuzz/FuzzInputs.h"
#include "making/ShapeSettings.h"
#include "persistence/ArchiveFixtures.h"
#include "persistence/HexDouble.h"
#include "persistence/PresetFile.h"
#include "persistence/SoundArchive.h"

#include <gtest/gtest.h>

namespace
{
const juce::String kTake = "/recordings/take.wav"; // the path jobtest::setOf gives its set

// Writes a preset holding `set` as its sound (with the tempo attributes the processor adds) to `file`.
void writePreset(const juce::File& file, const sw::LoopSet& set, double bpm, int bpmFrom,
                 std::function<void(SorrelwickProcessor&)> adjust = {})
{
    // This processor serves only to build the envelope and is gone when the function returns, so
    // nothing but the file links it to the processor under test.
    SorrelwickProcessor maker;
    juce::XmlElement holder("Holder");
    sw::BlobMap blobs;
    sw::soundarchive::store(set, holder, blobs);
    // The holder owns the element that store() made, so the processor gets a copy that outlives
    // the holder.
    auto sound = std::make_unique<juce::XmlElement>(*holder.getChildByName("Sound"));
    sound->setAttribute("sourceBpm", bpm);
    sound->setAttribute("sourceBpmFrom", bpmFrom);
    {
        // The lock covers both moves, so the stored sound and its blobs change together, and it is
        // released before buildEnvelope runs.
        const juce::ScopedLock hold(maker.mutex);
        maker.storedSound = std::move(sound);
        maker.storedBlobs = std::move(blobs);
    }
    maker.presetName = "Glass";
    jobtest::setParameter(maker, "cutoff", 2000.0f);
    // The hook runs last, so it can override the name, the cutoff or the stored sound before they
    // are written.
    if (adjust)
        adjust(maker);
    sw::BlobMap written;
    const auto envelope = maker.buildEnvelope(false, written);
    // A juce::FileOutputStream starts at the end of an existing file. The tempo test writes the
    // same name once per case, so without this line the second preset would follow the first.
    file.deleteFile();
    juce::FileOutputStream out(file);
    // A failed ASSERT leaves only this helper. The calling test goes on and loads whatever is on
    // disk.
    ASSERT_TRUE(sw::presetfile::write(out, *envelope, written));
}

// The settings are binary fractions such as 0.125 and 0.75, which survive as exact doubles, so the
// tests may compare them with EXPECT_EQ. The two parts come back as two spans.
std::shared_ptr<sw::LoopSet> soundFrom(const juce::String& recording)
{
    auto set = sw::testing::makeRecipeSound();
    set->recording = recording;
    set->sourceId = "drums";
    set->recordingReversed = true;
    set->normaliseFrom = 0.25;
    set->normaliseTo = 0.75;
    set->attackEndByHand = 0.125;
    set->snippetStart = 0.5;
    set->snippetEnd = 0.75;
    set->parts = {{0.5, 0.75, 0.0, 1.0, 1}, {0.125, 0.25, 0.25, 1.0, 0}};
    return set;
}

// A processor with a recording at kTake that has a "drums" stem.
void loadTake(SorrelwickProcessor& p)
{
    // One second at 44100 Hz gives 44100 samples. The "drums" stem shares the buffer of
    // "original", as only its id matters here.
    auto set = jobtest::setOf(jobtest::sine(220.0, 1.0, 44100.0), 44100.0);
    set->sources.push_back({"drums", set->sources.front().audio});
    p.setRawSources(set);
}

// Message thread only, because it dispatches the queued replies that end a load. Both flags must
// be down at the same moment; false means the wait timed out.
bool rebuildEnded(SorrelwickProcessor& p)
{
    return jobtest::pumpUntil([&] { return !p.makeRunning.load() && !p.soundLoading.load(); });
}
} // namespace

TEST(PresetLoading, SameRecordingRestoresItsSettingsAndTheSound)
{
    swtest::TempFolder folder;
    const auto file = folder["Glass.swpreset"];
    writePreset(file, *soundFrom(kTake), 93.5, 2);

    SorrelwickProcessor p;
    loadTake(p);
    // An empty string is the success result; a refusal returns the text to show.
    EXPECT_EQ(p.loadPreset(file), juce::String());
    EXPECT_EQ(p.source, "drums");
    EXPECT_TRUE(p.recordingReversed);
    EXPECT_EQ(p.recordingNorm, (sw::RecordingNorm{false, 0.25, 0.75}));
    ASSERT_EQ(p.spans.size(), 2u);
    EXPECT_EQ(p.attackEnd, 0.125);
    EXPECT_EQ(p.sourceBpm, 93.5);
    EXPECT_EQ(p.sourceBpmFrom, 2);
    EXPECT_EQ(p.stageView, 2);
    EXPECT_EQ(p.presetFile, file);
    EXPECT_EQ(p.presetName, "Glass");
    // The value passes through the parameter's 0 to 1 range in float, so it comes back near 2000
    // and not exactly there.
    EXPECT_NEAR(p.parameters.getRawParameterValue("cutoff")->load(), 2000.0f, 0.5f);
    EXPECT_NE(p.sources, nullptr);

    ASSERT_TRUE(rebuildEnded(p));
    const juce::ScopedLock hold(p.mutex);
    ASSERT_NE(p.currentSound, nullptr);
    EXPECT_FALSE(p.statusIsError) << p.statusText;
}

// The preset names another path than the loaded take, so the take is dropped. The sound still
// appears because the rebuild works from what the preset stores and needs no recording.
TEST(PresetLoading, AnotherRecordingIsUnloadedAndTheSoundStillLoads)
{
    swtest::TempFolder folder;
    const auto file = folder["Other.swpreset"];
    writePreset(file, *soundFrom("/recordings/other.wav"), 0.0, 0);

    SorrelwickProcessor p;
    loadTake(p);
    EXPECT_EQ(p.loadPreset(file), juce::String());
    EXPECT_EQ(p.sources, nullptr);
    EXPECT_EQ(p.stageView, 2);
    ASSERT_TRUE(rebuildEnded(p));
    const juce::ScopedLock hold(p.mutex);
    EXPECT_NE(p.currentSound, nullptr);
}

TEST(PresetLoading, TempoOriginIsClampedAndAZeroTempoIsIgnored)
{
    struct Case
    {
        double bpm;
        int from;
        double expectedBpm;
        int expectedFrom;
    };
    // Origins are held to 1 to 3, so 0 becomes 1 and 7 becomes 3. With a tempo of 0 or 1000 the
    // whole pair is ignored: the earlier 77 stays and the origin is 0, not the 2 in the file.
    const std::vector<Case> cases{
        {120.0, 0, 120.0, 1},
        {120.0, 7, 120.0, 3},
        {0.0, 2, 77.0, 0},
        {1000.0, 2, 77.0, 0},
    };
    swtest::TempFolder folder;
    for (const auto& c : cases)
    {
        const auto file = folder["Tempo.swpreset"];
        writePreset(file, *soundFrom(kTake), c.bpm, c.from);
        SorrelwickProcessor p;
        loadTake(p);
        // A value that no case writes, so an ignored tempo can be told from a loaded one.
        p.sourceBpm = 77.0;
        ASSERT_EQ(p.loadPreset(file), juce::String());
        EXPECT_EQ(p.sourceBpm, c.expectedBpm) << c.bpm << " " << c.from;
        EXPECT_EQ(p.sourceBpmFrom, c.expectedFrom) << c.bpm << " " << c.from;
        ASSERT_TRUE(rebuildEnded(p));
    }
}

TEST(PresetLoading, RefusalsChangeNothing)
{
    swtest::TempFolder folder;
    const auto noSound = folder["NoSound.swpreset"];
    {
        // A processor without a stored sound writes a well-formed container that has no sound in
        // it, which loadPreset refuses like a damaged file. The inner scope closes the stream
        // before the file is read.
        SorrelwickProcessor maker;
        sw::BlobMap blobs;
        const auto envelope = maker.buildEnvelope(false, blobs);
        juce::FileOutputStream out(noSound);
        ASSERT_TRUE(sw::presetfile::write(out, *envelope, blobs));
    }
    const auto damaged = folder["Damaged.swpreset"];
    damaged.replaceWithText("SWPRESET\n\nnot really");
    const auto hostile = folder["Hostile.swpreset"];
    const auto references = sw::fuzzinputs::container(sw::fuzzinputs::referencesInValue());
    ASSERT_TRUE(hostile.replaceWithData(references.data(), references.size()));

    SorrelwickProcessor p;
    loadTake(p);
    // An accepted preset moves stageView to 2, so 1 shows at the end that no refusal got that far.
    p.stageView = 1;
    EXPECT_EQ(p.loadPreset(noSound), "NoSound.swpreset is not a Sorrelwick preset, or it is damaged.");
    EXPECT_EQ(p.loadPreset(damaged), "Damaged.swpreset is not a Sorrelwick preset, or it is damaged.");
    // Text the XML gate refuses is refused with the gate's reason.
    EXPECT_EQ(p.loadPreset(hostile), "Hostile.swpreset is not a Sorrelwick preset, or it is damaged. The text holds "
                                     "more character references inside attribute values than a stored document "
                                     "ever does.");
    EXPECT_EQ(p.loadPreset(folder["Missing.swpreset"]), "Sorrelwick could not open Missing.swpreset");
    // The same file was refused as damaged above. Getting the MAKE message now shows that a
    // running MAKE is reported ahead of the file's own fault.
    p.makeRunning.store(true);
    EXPECT_EQ(p.loadPreset(noSound), "Wait for MAKE to finish.");
    p.makeRunning.store(false);
    EXPECT_EQ(p.stageView, 1);
    EXPECT_NE(p.sources, nullptr);
    EXPECT_EQ(p.presetFile, juce::File());
}

TEST(PresetLoading, PresetWithoutAReadableSoundKeepsThePlayingSound)
{
    swtest::TempFolder folder;
    const auto file = folder["Broken.swpreset"];
    auto set = soundFrom(kTake);
    set->methods[0].length = 0; // refused when read back
    writePreset(file, *set, 0.0, 0);

    SorrelwickProcessor p;
    // Installed by hand as the sound in use, so the pointer comparison below proves that it was
    // neither replaced nor cleared.
    auto playing = sw::testing::makeRecipeSound();
    {
        const juce::ScopedLock hold(p.mutex);
        p.currentSound = playing;
    }
    // The preset is accepted although its sound is not; that failure is reported through
    // statusText, already set when the call returns.
    EXPECT_EQ(p.loadPreset(file), juce::String());
    const juce::ScopedLock hold(p.mutex);
    EXPECT_EQ(p.currentSound, playing);
    EXPECT_EQ(p.statusText, "The saved sound could not be read. Press MAKE to make it again.");
    EXPECT_TRUE(p.statusIsError);
}

TEST(PresetLoading, ResetControlsRestoresDefaultsAndClearsRoutesAndDetails)
{
    SorrelwickProcessor p;
    jobtest::setParameter(p, "cutoff", 500.0f);
    jobtest::setParameter(p, "voices", 3.0f);
    p.parameters.state.setProperty(sw::shape::kOrderProperty, "7,6,5,4,3,2,1,0", nullptr);
    p.parameters.state.setProperty("shapeRecall", "x", nullptr);
    {
        const juce::SpinLock::ScopedLockType hold(p.modMatrix.lock);
        p.modMatrix.routes.resize(5);
    }
    // Read after the routes were resized, so the check below counts only the step made by
    // resetControls.
    const int version = p.modMatrix.version.load();
    p.presetName = "Glass";
    p.presetAuthor = "Ann";
    p.presetTags = {"PAD"};
    p.presetFile = juce::File("/presets/Glass.swpreset");
    p.editorLfo = 2;
    p.stageView = 1;

    p.resetControls();
    for (auto* parameter : p.getParameters())
    {
        const auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
        // "voices" is the exception: it returns to the maxVoices of the global settings and not to
        // its own default.
        if (ranged->paramID != "voices")
        {
            EXPECT_NEAR(parameter->getValue(), parameter->getDefaultValue(), 1.0e-6f) << ranged->paramID;
        }
    }
    EXPECT_EQ(p.parameters.getRawParameterValue("voices")->load(),
              (float) sw::WickGlobalSettings::instance().maxVoices.load());
    EXPECT_FALSE(p.parameters.state.hasProperty(sw::shape::kOrderProperty));
    EXPECT_FALSE(p.parameters.state.hasProperty("shapeRecall"));
    EXPECT_TRUE(p.modMatrix.routes.empty());
    EXPECT_EQ(p.modMatrix.version.load(), version + 1);
    EXPECT_EQ(p.presetName, "Untitled");
    EXPECT_TRUE(p.presetAuthor.isEmpty());
    EXPECT_TRUE(p.presetTags.isEmpty());
    EXPECT_EQ(p.presetFile, juce::File());
    EXPECT_EQ(p.editorLfo, 0);
    // The view is not a control, so the reset leaves it as it was.
    EXPECT_EQ(p.stageView, 1);
}
