/*
 * Checks settings that are read from a file once, at construction, into atomics, and saved one key
 * at a time. Saving merges the key into what the file holds at that moment and leaves the atomics
 * to the caller, so several processes can share one file. A lock between processes guards the
 * reads and saves, but waiting for it is limited. Tests work on scratch files, and an environment
 * redirects the shared instance before the first test, since it can no longer be redirected once
 * built. One helper starts a second process to hold the lock.
 */
#include "core/WickGlobalSettings.h"
#include "platform/Folders.h"
#include "platform/SettingsLocation.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <utility>
#include <vector>

using sw::WickGlobalSettings;

namespace
{
// Points the process's settings object at a scratch file before any test can build it, so that no test
// in this binary reads or writes the user's own settings.
class ScratchInstanceSettings : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // Redirecting works only while the instance does not exist yet, and GoogleTest runs
        // environments ahead of the first test.
        ASSERT_TRUE(WickGlobalSettings::pointInstanceAt(file()))
            << "the settings object was built before the test environment";
    }

    static const juce::File& file()
    {
        // A local static gives every caller the same file and keeps it for the life of the
        // process, so the last test can read what the instance wrote. It is deleted on exit.
        static const juce::TemporaryFile scratch(".settings");
        return scratch.getFile();
    }
};

// The variable exists only so that the registration runs during static initialisation. GoogleTest
// takes ownership of the environment and deletes it.
[[maybe_unused]] auto* const scratchInstanceSettings = ::testing::AddGlobalTestEnvironment(new ScratchInstanceSettings);

// A folder of its own in the temporary folder, deleted with everything in it.
struct ScratchFolder
{
    ~ScratchFolder() { folder.deleteRecursively(); }
    // This only picks an unused name and creates nothing, so a test can still see whether saving
    // makes the folder.
    const juce::File folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                                  .getNonexistentChildFile("sorrelwick-settings-test", {}, false);
};

using Entries = std::vector<std::pair<juce::String, juce::String>>;

// Writes a settings file the way the framework does: root "PROPERTIES", one "VALUE" per key.
void writeSettings(const juce::File& file, const Entries& entries)
{
    juce::XmlElement root("PROPERTIES");
    for (const auto& [name, value] : entries)
    {
        auto* element = root.createNewChildElement("VALUE");
        element->setAttribute("name", name);
        element->setAttribute("val", value);
    }
    // A failed assertion here ends only this helper; the calling test is marked as failed but
    // carries on.
    ASSERT_TRUE(root.writeTo(file));
}

// The "val" texts in the file by key; an unreadable file gives nothing.
std::map<juce::String, juce::String> readSettings(const juce::File& file)
{
    std::map<juce::String, juce::String> entries;
    // If a key appears twice, the later element wins.
    if (const auto root = juce::parseXMLIfTagMatches(file, "PROPERTIES"))
        for (auto* element : root->getChildWithTagNameIterator("VALUE"))
            entries[element->getStringAttribute("name")] = element->getStringAttribute("val");
    return entries;
}

int valueOf(const WickGlobalSettings& settings, const juce::String& key)
{
    if (key == "makeCores")
        return settings.makeCores.load();
    if (key == "windowScale")
        return settings.windowScale.load();
    if (key == "bendRange")
        return settings.bendRange.load();
    if (key == "mpeBendRange")
        return settings.mpeBendRange.load();
    // The switch is turned into 1 or 0 so that one table of integers can cover every setting.
    if (key == "tooltips")
        return settings.tooltips.load() ? 1 : 0;
    if (key == "maxVoices")
        return settings.maxVoices.load();
    // A mistyped key in a table fails by name, and -1000 is outside the ranges tested, so it
    // cannot pass as an expected value.
    ADD_FAILURE() << "no setting " << key;
    return -1000;
}
} // namespace

TEST(WickGlobalSettings, MissingFileGivesDefaultsWithMakeCoresOneBelowTheProcessorCountFromThreeUp)
{
    // A TemporaryFile chooses a name without creating the file, which is what makes it missing
    // here.
    const juce::TemporaryFile missing(".settings");
    const struct
    {
        int cpus;
        // One processor is left free, but the result is at least 1: 10 gives 9, 2 gives 1, and a
        // reported count of 0 still gives 1.
        int makeCores;
    } cases[] = {{0, 1}, {1, 1}, {2, 1}, {3, 2}, {10, 9}};

    for (const auto& c : cases)
    {
        const WickGlobalSettings settings(missing.getFile(), c.cpus);
        EXPECT_EQ(settings.makeCores.load(), c.makeCores) << c.cpus << " processors";
        EXPECT_EQ(settings.windowScale.load(), 0);
        EXPECT_EQ(settings.bendRange.load(), 2);
        EXPECT_EQ(settings.mpeBendRange.load(), 48);
        EXPECT_TRUE(settings.tooltips.load());
        EXPECT_EQ(settings.maxVoices.load(), 16);
    }
    EXPECT_FALSE(missing.getFile().exists()) << "reading must not create the file";
}

TEST(WickGlobalSettings, StoredValuesAreReadAsLeadingIntegersAndClampedToTheirRanges)
{
    // Parsing comes first and clamping second. "2x" reads as 2, and "many" has no leading digits
    // and reads as 0, which maxVoices raises to its minimum of 1. For tooltips any non-zero number
    // means on, so "-1" is on and "off" is off.
    const struct
    {
        const char* key;
        const char* stored;
        int expected;
    } cases[] = {
        {"makeCores", "64", 10},  {"makeCores", "0", 1},    {"makeCores", "-3", 1},  {"makeCores", "4", 4},
        {"windowScale", "7", 4},  {"windowScale", "-1", 0}, {"windowScale", "3", 3}, {"windowScale", "2x", 2},
        {"bendRange", "60", 48},  {"bendRange", "-2", 0},   {"bendRange", "12", 12}, {"mpeBendRange", "49", 48},
        {"mpeBendRange", "0", 0}, {"tooltips", "5", 1},     {"tooltips", "0", 0},    {"tooltips", "-1", 1},
        {"tooltips", "off", 0},   {"maxVoices", "0", 1},    {"maxVoices", "40", 32}, {"maxVoices", "8", 8},
        {"maxVoices", "many", 1},
    };

    for (const auto& c : cases)
    {
        const juce::TemporaryFile file(".settings");
        writeSettings(file.getFile(), {{c.key, c.stored}});
        // The 10 processors are the upper limit for makeCores, so a stored 64 becomes 10, one more
        // than the default of 9.
        const WickGlobalSettings settings(file.getFile(), 10);
        EXPECT_EQ(valueOf(settings, c.key), c.expected) << c.key << " stored as \"" << c.stored << "\"";
    }
}

TEST(WickGlobalSettings, UnreadableFileGivesDefaults)
{
    const juce::TemporaryFile file(".settings");
    // Plain text is not the expected XML, so neither line may be picked up, although both name
    // real settings.
    ASSERT_TRUE(file.getFile().replaceWithText("maxVoices=4\nbendRange=12\n"));
    const WickGlobalSettings settings(file.getFile(), 10);
    EXPECT_EQ(settings.maxVoices.load(), 16);
    EXPECT_EQ(settings.bendRange.load(), 2);
    EXPECT_EQ(settings.makeCores.load(), 9);
}

TEST(WickGlobalSettings, KeysAreCaseSensitiveSoAKeyInOtherCaseIsIgnored)
{
    const juce::TemporaryFile file(".settings");
    writeSettings(file.getFile(), {{"MaxVoices", "4"}, {"BENDRANGE", "12"}});
    const WickGlobalSettings settings(file.getFile(), 10);
    EXPECT_EQ(settings.maxVoices.load(), 16);
    EXPECT_EQ(settings.bendRange.load(), 2);
}

TEST(WickGlobalSettings, SaveKeepsKeysAnotherProcessWroteAndLeavesTheAtomicsAlone)
{
    const juce::TemporaryFile file(".settings");
    writeSettings(file.getFile(), {{"bendRange", "2"}});
    WickGlobalSettings settings(file.getFile(), 10);

    // Another process adds its own key and saves a setting of its own after this one read the file.
    writeSettings(file.getFile(), {{"bendRange", "2"}, {"mpeBendRange", "24"}, {"otherKey", "kept"}});

    settings.save("bendRange", 12);

    const auto stored = readSettings(file.getFile());
    EXPECT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored.at("bendRange"), "12");
    EXPECT_EQ(stored.at("mpeBendRange"), "24");
    EXPECT_EQ(stored.at("otherKey"), "kept");
    EXPECT_EQ(settings.bendRange.load(), 2) << "the caller stores the atomic itself";
}

TEST(WickGlobalSettings, FirstSaveCreatesTheFileAndItsFolderInThePropertiesFormat)
{
    const ScratchFolder scratch;
    // Neither folder on this path exists yet, so the save has to create both before it can write.
    const auto file = scratch.folder.getChildFile("Osmarind").getChildFile("Sorrelwick.settings");
    WickGlobalSettings settings(file, 10);

    settings.save("maxVoices", 24);

    const auto root = juce::parseXML(file);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getTagName(), "PROPERTIES");
    // A single entry shows that defaults are not written out along with the saved key.
    ASSERT_EQ(root->getNumChildElements(), 1);
    const auto* value = root->getChildElement(0);
    EXPECT_EQ(value->getTagName(), "VALUE");
    EXPECT_EQ(value->getStringAttribute("name"), "maxVoices");
    EXPECT_EQ(value->getStringAttribute("val"), "24");
}

TEST(WickGlobalSettings, SaveWritesTheFileEvenWhenNothingChanged)
{
    const struct
    {
        const char* key;
        // The first case saves the value already stored; the second has an empty key, which must
        // add no entry. Both must still rewrite the file with its contents unchanged.
        int value;
    } cases[] = {{"bendRange", 12}, {"", 5}};

    for (const auto& c : cases)
    {
        const juce::TemporaryFile file(".settings");
        writeSettings(file.getFile(), {{"bendRange", "12"}});
        WickGlobalSettings settings(file.getFile(), 10);
        // Months count from 0 in juce::Time, so this is 1 January. A date far in the past makes a
        // rewrite visible without waiting for the clock to pass the file system's time step.
        const auto longAgo = juce::Time(2001, 0, 1, 0, 0);
        ASSERT_TRUE(file.getFile().setLastModificationTime(longAgo));

        settings.save(c.key, c.value);

        EXPECT_GT(file.getFile().getLastModificationTime(), longAgo) << "key \"" << c.key << "\"";
        EXPECT_EQ(readSettings(file.getFile()), (std::map<juce::String, juce::String>{{"bendRange", "12"}}))
            << "key \"" << c.key << "\"";
    }
}

TEST(WickGlobalSettings, SettingsWithoutAFileTakeDefaultsAndIgnoreSave)
{
    // With no file, the processor count still matters: 4 gives 3 for makeCores.
    WickGlobalSettings settings(juce::File(), 4);
    EXPECT_EQ(settings.makeCores.load(), 3);
    EXPECT_EQ(settings.maxVoices.load(), 16);
    settings.save("bendRange", 12); // nothing to write to, and no failure
}

// Another process that takes the settings lock and holds it until release() or the end of this one. It is
// this test binary started again in its lock-holding mode: a fresh process, so nothing of this one's
// threads or locks is carried into it.
class LockHoldingProcess
{
public:
    LockHoldingProcess()
    {
        // One pipe feeds the child's standard input and stays open for as long as the lock is
        // wanted; the other brings back one byte on its standard output.
        int toChild[2], fromChild[2];
        if (pipe(toChild) != 0 || pipe(fromChild) != 0)
            return;

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
        // The child must not keep copies of the pipe ends. With its own copy of the write end
        // open, it would never see its input close when release() closes this side.
        for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]})
            posix_spawn_file_actions_addclose(&actions, fd);

        const auto name = sw::platform::settingsLockName().toStdString();
        // On Linux this path names the running program, so the child is this same binary whatever
        // folder the tests were started from.
        char self[] = "/proc/self/exe";
        char mode[] = "--hold-lock";
        // The argument list takes pointers to writable characters, so the name is copied into a
        // vector and given the terminating zero that a vector does not add.
        std::vector<char> lockName(name.begin(), name.end());
        lockName.push_back('\0');
        char* args[] = {self, mode, lockName.data(), nullptr};
        if (posix_spawn(&child, self, &actions, nullptr, args, environ) != 0)
            child = -1;
        posix_spawn_file_actions_destroy(&actions);

        // These ends now belong to the child. If this process kept fromChild[1] open, the read
        // below would wait for ever for a child that died without answering.
        close(toChild[0]);
        close(fromChild[1]);
        releaseEnd = toChild[1];
        char entered = 0;
        // The read blocks until the child answers or ends, so once the constructor returns with
        // holding true the lock is already taken. The test on child comes first and skips the read
        // when nothing was started.
        holding = child > 0 && read(fromChild[0], &entered, 1) == 1 && entered == '1';
        close(fromChild[0]);
    }

    ~LockHoldingProcess() { release(); }

    void release()
    {
        // Closing the pipe has to come before the wait, since the closed input is what tells the
        // child to finish. Waiting for its exit also makes sure the lock is free on return.
        if (releaseEnd >= 0)
            close(releaseEnd);
        // Resetting both members makes a second call do nothing, as happens when the destructor
        // follows an explicit release.
        releaseEnd = -1;
        if (child > 0)
            waitpid(child, nullptr, 0);
        child = -1;
    }

    // True only if the child reported the lock as taken; a failed pipe or start leaves it false,
    // and tests must check it before relying on the lock.
    bool holding = false;

private:
    pid_t child = -1;
    // Write end of the pipe to the child's input, or -1 when there is none to close.
    int releaseEnd = -1;
};

TEST(WickGlobalSettings, ReadAndSaveGoAheadAfterAQuarterSecondWhenAnotherProcessHoldsTheLock)
{
    using Clock = std::chrono::steady_clock;
    const juce::TemporaryFile file(".settings");
    writeSettings(file.getFile(), {{"bendRange", "5"}});

    LockHoldingProcess other;
    ASSERT_TRUE(other.holding);

    const auto beforeRead = Clock::now();
    // The constructor does the reading, so its running time includes the wait for the lock.
    WickGlobalSettings settings(file.getFile(), 10);
    const auto readWaited = Clock::now() - beforeRead;

    const auto beforeSave = Clock::now();
    settings.save("bendRange", 7);
    const auto saveWaited = Clock::now() - beforeSave;
    other.release();

    for (const auto waited : {readWaited, saveWaited})
    {
        // The bounds are wide around 250 ms: the lower one shows that the lock was waited for, the
        // upper one leaves room for a busy machine.
        EXPECT_GE(waited, std::chrono::milliseconds(200));
        EXPECT_LT(waited, std::chrono::milliseconds(2000));
    }
    // Both operations still did their work without the lock: the stored 5 was read, and the 7
    // reached the file. The atomic stays at 5 because saving does not touch it.
    EXPECT_EQ(settings.bendRange.load(), 5);
    EXPECT_EQ(readSettings(file.getFile())["bendRange"], "7");
}

TEST(WickGlobalSettings, FileLivesInTheUsersConfigFolderAndTheLockNameIsPerUser)
{
    EXPECT_EQ(sw::platform::settingsFile(),
              sw::platform::userConfigFolder().getChildFile("Osmarind").getChildFile("Sorrelwick.settings"));
#if JUCE_MAC
    EXPECT_EQ(sw::platform::settingsLockName(), "OsmarindSorrelwickSettings");
#else
    // With the user id in the name, two users on one machine get different locks and do not hold
    // each other up.
    EXPECT_EQ(sw::platform::settingsLockName(), "OsmarindSorrelwickSettings" + juce::String((juce::uint64) getuid()));
#endif
}

TEST(WickGlobalSettings, InstanceIsOneObjectOnTheFileItWasPointedAtAndCannotBeRedirectedOnceBuilt)
{
    auto& settings = WickGlobalSettings::instance();
    EXPECT_EQ(&settings, &WickGlobalSettings::instance());

    // A key that is no setting is stored as well, which makes it a harmless marker for finding out
    // which file the instance uses.
    settings.save("testMarker", 3);
    EXPECT_EQ(readSettings(ScratchInstanceSettings::file())["testMarker"], "3");

    // The instance was built above at the latest, so this must be refused whether the test runs
    // alone or after others.
    EXPECT_FALSE(WickGlobalSettings::pointInstanceAt(
        juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("elsewhere.settings")));
}
