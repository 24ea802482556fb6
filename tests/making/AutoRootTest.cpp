#include "making/AutoRoot.h"
#include "making/SnippetMeasurements.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
} // namespace

TEST(AutoRoot, FollowsTheNameThenAPitchedMeasurementElseTheRootNote)
{
    struct Case
    {
        bool rootAuto;
        int nameNote;
        bool pitched;
        double hz;
        int expected;
    };
    const Case cases[] = {
        {true, 62, true, 220.0, 62},    // the file name's note first
        {true, -1, true, 220.0, 57},    // then a pitched sound's nearest note
        {true, -1, true, 226.0, 57},    // 57.46 rounds down
        {true, -1, false, 41.9, 60},    // noise: a pitch was measured, but the sound is not pitched
        {true, -1, false, 123.0, 60},   // a drum loop likewise
        {true, 62, false, 41.9, 62},    // a named note holds for an unpitched sound too
        {true, -1, true, 0.0, 60},      // no working pitch
        {true, -1, true, kNaN, 60},     // nor a broken one
        {true, -1, true, kInf, 60},     // nor an infinite one
        {true, -1, true, 20000.0, 127}, // clamped above
        {true, -1, true, 1.0, 0},       // and below
        {false, 62, true, 220.0, 60},   // rootAuto off: rootNote alone
    };
    for (const auto& c : cases)
        EXPECT_EQ(sw::autoroot::rootNote(c.rootAuto, 60, c.nameNote, c.pitched, c.hz), c.expected)
            << c.rootAuto << " " << c.nameNote << " " << c.pitched << " " << c.hz;
    EXPECT_EQ(sw::autoroot::rootNote(false, 300, -1, true, 220.0), 127);
}

TEST(AutoRoot, APitchedSoundNeedsItsFlagAndAFinitePitchAndAperiodicity)
{
    struct Case
    {
        bool flag;
        double hz, aperiodicity;
        bool pitched;
    };
    const Case cases[] = {{true, 220.0, 0.05, true},  {false, 220.0, 0.05, false}, {true, kNaN, 0.05, false},
                          {true, 220.0, kNaN, false}, {true, kInf, 0.05, false},   {true, 220.0, -kInf, false}};
    for (const auto& c : cases)
    {
        sw::LoopSet sound; // as restored from an archive, which stores these three fields
        sound.pitched = c.flag;
        sound.pitchHz = c.hz;
        sound.aperiodicity = c.aperiodicity;
        EXPECT_EQ(sw::autoroot::isPitched(sound), c.pitched) << c.flag << " " << c.hz << " " << c.aperiodicity;
    }
}

TEST(AutoRoot, AMeasurementIsSteadyOnlyInRangeBelowThePitchedAperiodicity)
{
    EXPECT_TRUE(sw::isSteadyPitch(220.0, 0.05));
    EXPECT_TRUE(sw::isSteadyPitch(30.0, 0.19));
    EXPECT_FALSE(sw::isSteadyPitch(41.9, 0.98)); // white noise
    EXPECT_FALSE(sw::isSteadyPitch(220.0, 0.2));
    EXPECT_FALSE(sw::isSteadyPitch(2001.6, 0.0));
    EXPECT_FALSE(sw::isSteadyPitch(kNaN, 0.05));
    EXPECT_FALSE(sw::isSteadyPitch(220.0, kNaN));
    EXPECT_FALSE(sw::isSteadyPitch(220.0, -kInf));
}
