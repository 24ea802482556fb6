/*
 * Checks where models are looked for and which file counts as the installed one, using real files
 * on disk. The fixture points XDG_DATA_HOME at a folder that does not exist yet; the functions
 * under test take no path, so this is what steers them there and away from the developer's own
 * models. put() then lays down files of a chosen age, and findInstalled() must name the newest one
 * that is a model, or return an empty File when there is none.
 */
#include "separation/ModelFolders.h"
#include "../platform/ScopedEnvironmentVariable.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
// A per-user data folder of its own for each test.
class ModelFolders : public ::testing::Test
{
protected:
    // TemporaryFile only picks an unused name, so `data` does not exist until a test writes below
    // it. Members are initialised in the order written and the later ones build on this path, so
    // keep the order.
    juce::TemporaryFile holder;
    juce::File data = holder.getFile();
    sw::test::ScopedEnvironmentVariable xdg{"XDG_DATA_HOME", data.getFullPathName().toRawUTF8()};
    juce::File models = data.getChildFile("Osmarind/Sorrelwick/Models");

    void TearDown() override { data.deleteRecursively(); }

    // A file in the models folder, `secondsAgo` old.
    juce::File put(const juce::String& name, int secondsAgo)
    {
        auto file = models.getChildFile(name);
        file.getParentDirectory().createDirectory();
        file.replaceWithText("model");
        // Explicit ages keep the order independent of how quickly the files were written; two made
        // in the same instant could otherwise tie.
        file.setLastModificationTime(juce::Time::getCurrentTime() - juce::RelativeTime::seconds(secondsAgo));
        return file;
    }
};
} // namespace

TEST_F(ModelFolders, liveInTheProductFolderOfThePerUserDataFolder)
{
    EXPECT_EQ(sw::models::baseFolder(), data.getChildFile("Osmarind/Sorrelwick"));
    EXPECT_EQ(sw::models::folder(), models);
    EXPECT_EQ(sw::models::cacheFolder(), data.getChildFile("Osmarind/Sorrelwick/Cache/CoreML"));
    EXPECT_FALSE(sw::models::baseFolder().exists()) << "nothing is created by asking";
}

TEST_F(ModelFolders, noFolderOrNoModelMeansNoInstalledModel)
{
    EXPECT_EQ(sw::models::findInstalled(), juce::File());
    put("notes.txt", 0);
    put("model.onnx.part", 0);
    EXPECT_EQ(sw::models::findInstalled(), juce::File());
}

TEST_F(ModelFolders, theNewestModelFileDirectlyInTheFolderIsInstalled)
{
    struct Case
    {
        const char* name;
        int secondsAgo;
    };
    struct Table
    {
        const char* what;
        std::vector<Case> files;
        const char* expected;
    };
    const Table tables[] = {
        {"newest wins", {{"old.onnx", 300}, {"new.onnx", 10}, {"middle.onnx", 100}}, "new.onnx"},
        {"letter case of the extension is ignored", {{"a.onnx", 300}, {"B.ONNX", 10}}, "B.ONNX"},
        {"a subfolder is not searched", {{"a.onnx", 300}, {"sub/b.onnx", 10}}, "a.onnx"},
        {"a folder named like a model is no model", {{"a.onnx", 300}, {"dir.onnx/x", 10}}, "a.onnx"},
        {"other extensions are not models", {{"a.onnx", 300}, {"b.onnx.part", 10}, {"c.bin", 5}}, "a.onnx"},
    };
    for (const auto& table : tables)
    {
        SCOPED_TRACE(table.what);
        // Files of an earlier row must go: new.onnx from the first row is 10 seconds old, just
        // like B.ONNX in the second, and would compete with it.
        models.deleteRecursively();
        for (const auto& file : table.files)
            put(file.name, file.secondsAgo);
        EXPECT_EQ(sw::models::findInstalled(), models.getChildFile(table.expected));
    }
}

TEST_F(ModelFolders, aLinkCountsWithTheTimeOfTheFileItPointsAt)
{
    const auto outside = data.getChildFile("elsewhere/linked.onnx");
    outside.getParentDirectory().createDirectory();
    outside.replaceWithText("model");
    outside.setLastModificationTime(juce::Time::getCurrentTime());
    // put() also creates the models folder, which symlink() needs to find in place.
    put("old.onnx", 300);
    ASSERT_EQ(::symlink(outside.getFullPathName().toRawUTF8(),
                        models.getChildFile("link.onnx").getFullPathName().toRawUTF8()),
              0);
    EXPECT_EQ(sw::models::findInstalled(), models.getChildFile("link.onnx"));

    // A dangling link is no model.
    outside.deleteFile();
    EXPECT_EQ(sw::models::findInstalled(), models.getChildFile("old.onnx"));
}

TEST_F(ModelFolders, onlyARegularFileIsAModelNeverAFifoOrADeviceOrALinkToThem)
{
    // Opening a FIFO blocks for ever and a device reads without end: neither may reach the loader.
    put("old.onnx", 300);
    const auto fifo = models.getChildFile("pipe.onnx");
    // The pipe is made just now and old.onnx is 300 seconds old, so the pipe would win if age
    // alone decided.
    ASSERT_EQ(::mkfifo(fifo.getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_EQ(::symlink(fifo.getFullPathName().toRawUTF8(),
                        models.getChildFile("to-pipe.onnx").getFullPathName().toRawUTF8()),
              0);
    ASSERT_EQ(::symlink("/dev/zero", models.getChildFile("zero.onnx").getFullPathName().toRawUTF8()), 0);
    EXPECT_EQ(sw::models::findInstalled(), models.getChildFile("old.onnx"));
}
